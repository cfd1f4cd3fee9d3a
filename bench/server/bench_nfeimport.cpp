// Measures import-nfe's work: N NF-e files (layout 4.00 in nfeProc, 20
// items each, from branch 0001 to 0002) written to a folder, then each file
// read, parsed and imported in a transaction of its own (NfeImporter, the
// files parsed ahead on worker threads by NfeFileReader, as `qtr-server
// import-nfe FOLDER` does it, without its printing), beside the anchor: the
// same files read and parsed on one thread with no database. Usage:
//   bench_nfeimport [--pg-conninfo FILE] [--documents 10000] [--items 20]

#include "benchreport.h"
#include "benchdatabase.h"

#include "records/checkdigits.h"
#include "server/nfefilereader.h"
#include "server/nfeimport.h"
#include "server/nfereader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace server;


// Formats an amount held in cents as a decimal with a point and two digits, the form the price
// fields of the XML take: 152 gives "1.52" and 1005 gives "10.05", where the zero padding keeps
// the cents from reading as "10.5". It expects amounts of zero or more; document() passes nothing
// else.
QString money(qint64 cents)
{
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// Builds the whole XML of one NF-e from its number alone, with no randomness, so two runs with the
// same options parse and import the same bytes. The CNPJs of emit and dest are those main() gives
// to branches 0001 and 0002 in FILIAL; change them in both places together.
QByteArray document(int number, int items, int products)
{
    // cUF, AAMM, CNPJ, model, series, number, emission type, code.
    const QString head = QStringLiteral("3525011122233300018155001") + QStringLiteral("%1").arg(number, 9, 10, QLatin1Char('0'))
                         + QStringLiteral("100000001");
    // The head has 43 digits (25 fixed, 9 of the padded number, 9 fixed) and the check digit makes
    // 44. The key is then used three times below: in the Id, in chNFe, and its last digit as cDV,
    // so the three agree.
    const QString key = head + QString::number(records::accessKeyCheckDigit(head));
    QString det;
    qint64 total = 0;
    for (int i = 1; i <= items; ++i) {
        // Successive documents walk through the catalogue. With 20 items and 2000 products,
        // document 1 takes products 22 to 41 and document 2 takes 42 to 61. The result lies
        // between 1 and products, the range main() inserts into PRODUTO, and a document repeats no
        // product while items does not exceed products.
        const int product = (number * items + i) % products + 1;
        const qint64 quantity = i % 5 + 1;          // whole units
        // Between 150 and 1049 cents. For document 1, item 1 the quantity is 2 and the unit 152
        // cents, so vUnCom is 1.52 and vProd 3.04.
        const qint64 unit = 150 + (number + i) % 900; // cents
        // Summed in whole cents, so the vProd and vNF written in the totals equal the sum of the
        // items exactly, with no rounding of doubles.
        total += quantity * unit;
        // A repeated placeholder is filled everywhere by one arg(), so the product code also names
        // the product and the quantity reappears in qTrib and qLote. The lot depends on the
        // document only: its items share L(number % 97), and document 98 comes back to L1.
        det += QStringLiteral(
                   "<det nItem=\"%1\"><prod><cProd>P%2</cProd><cEAN>SEM GTIN</cEAN><xProd>Produto %2</xProd>"
                   "<NCM>48191000</NCM><CFOP>5152</CFOP><uCom>UN</uCom><qCom>%3.0000</qCom><vUnCom>%4</vUnCom>"
                   "<vProd>%5</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>%3.0000</qTrib>"
                   "<vUnTrib>%4</vUnTrib><indTot>1</indTot><rastro><nLote>L%6</nLote><qLote>%3.000</qLote>"
                   "<dFab>2024-12-01</dFab><dVal>2026-12-01</dVal></rastro></prod><imposto><ICMS><ICMS00><orig>0</orig>"
                   "<CST>00</CST><modBC>3</modBC><vBC>0.00</vBC><pICMS>0.00</pICMS><vICMS>0.00</vICMS></ICMS00></ICMS>"
                   "<PIS><PISNT><CST>08</CST></PISNT></PIS><COFINS><COFINSNT><CST>08</CST></COFINSNT></COFINS></imposto></det>\n")
                   .arg(i)
                   .arg(product, 5, 10, QLatin1Char('0'))
                   .arg(quantity)
                   .arg(money(unit))
                   .arg(money(quantity * unit))
                   .arg(number % 97);
    }
    // The last arg() takes three strings at once and fills %3, %4 and %5 in a single pass, so the
    // long item text is not searched again for placeholders when the total is put in.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
               "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe%1\" versao=\"4.00\"><ide><cUF>35</cUF>"
               "<cNF>00000001</cNF><natOp>Transferencia</natOp><mod>55</mod><serie>1</serie><nNF>%2</nNF>"
               "<dhEmi>2025-01-06T08:00:00-03:00</dhEmi><dhSaiEnt>2025-01-06T10:00:00-03:00</dhSaiEnt><tpNF>1</tpNF>"
               "<idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>%3</cDV><tpAmb>1</tpAmb>"
               "<finNFe>1</finNFe><indFinal>0</indFinal><indPres>9</indPres><procEmi>0</procEmi><verProc>1</verProc></ide>"
               "<emit><CNPJ>11222333000181</CNPJ><xNome>Matriz</xNome><IE>1</IE><CRT>3</CRT></emit>"
               "<dest><CNPJ>11222333000262</CNPJ><xNome>Filial</xNome><indIEDest>1</indIEDest></dest>\n%4"
               "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>"
               "<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>%5</vProd>"
               "<vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI>"
               "<vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>%5</vNF>"
               "</ICMSTot></total><transp><modFrete>9</modFrete></transp></infNFe><Signature "
               "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>AAAA</SignatureValue></Signature></NFe>"
               "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><chNFe>%1</chNFe><nProt>1</nProt><cStat>100</cStat>"
               "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>\n")
        .arg(key)
        .arg(number)
        .arg(key.right(1), det, money(total))
        .toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("pg-conninfo"), QStringLiteral("run on the PostgreSQL cluster of this conninfo file instead of SQLite"),
         QStringLiteral("file")},
        {QStringLiteral("documents"), QStringLiteral("NF-e files"), QStringLiteral("n"), QStringLiteral("10000")},
        {QStringLiteral("items"), QStringLiteral("items per document"), QStringLiteral("n"), QStringLiteral("20")},
    });
    parser.process(app);
    const QString conninfo = parser.value(QStringLiteral("pg-conninfo"));
    const bool postgres = !conninfo.isEmpty();
    // toInt() gives 0 for text that is no number, which the lower bound turns into 1; at least one
    // file is therefore written, parsed and imported.
    const int documents = std::max(1, parser.value(QStringLiteral("documents")).toInt());
    // The upper bound also stays below the 2000 products, which keeps the products of one document
    // distinct.
    const int items = std::clamp(parser.value(QStringLiteral("items")).toInt(), 1, 990);
    const int products = 2000;

    // The folder and its files are removed when this object is destroyed, on the early returns as
    // well.
    QTemporaryDir folder;
    for (int n = 1; n <= documents; ++n) {
        // Six padded digits make the order by name the order by number up to 999999 documents; the
        // listing below sorts by name.
        QFile file(QDir(folder.path()).filePath(QStringLiteral("nfe-%1.xml").arg(n, 6, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(document(n, items, products)) < 0) {
            print(QStringLiteral("cannot write %1").arg(file.fileName()));
            return 1;
        }
    }
    const QFileInfoList files = QDir(folder.path()).entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);

    BenchDatabase db;
    QString error;
    if (!db.create(postgres, conninfo, &error)) {
        print(error);
        return 1;
    }
    auto c = DbConnection::open(db.settings().database, QStringLiteral("bench"), 0, &error);
    if (!c) {
        print(error);
        return 1;
    }
    {
        // The block ends the life of q, and with it its prepared statement, before the importer
        // works on the same connection.
        QSqlQuery q(c->db());
        bool ok = q.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ) VALUES ('0001', 'Matriz', '11222333000181')"))
                  && q.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ) VALUES ('0002', 'Filial', '11222333000262')"))
                  && q.exec(QStringLiteral("INSERT INTO TIPOOPERAC VALUES ('51', 'Transferencia', 'S', 'L')"));
        q.prepare(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) VALUES (?, '01', 'Produto')"));
        for (int p = 1; ok && p <= products; ++p) {
            // The same form as cProd in document(): a P and five padded digits. The two must
            // change together.
            q.addBindValue(QStringLiteral("P%1").arg(p, 5, 10, QLatin1Char('0')));
            ok = q.exec();
        }
        if (!ok) {
            print(describe(q.lastError()));
            return 1;
        }
    }

    // The anchor: read and parse only.
    QElapsedTimer clock;
    // The anchor's time covers opening, reading and parsing, one file after the other on this
    // thread.
    clock.start();
    qint64 parsedItems = 0;
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        NfeFile nfe;
        QString why;
        if (!file.open(QIODevice::ReadOnly) || !readNfeFile(file.readAll(), &nfe, &why)) {
            print(QStringLiteral("%1: %2").arg(info.fileName(), why));
            return 1;
        }
        // Printed in the report as a check on the work done: 10000 documents of 20 items should
        // show 200000.
        parsedItems += nfe.document.items.size();
    }
    const double parseSeconds = double(clock.nsecsElapsed()) / 1e9;

    NfeImportOptions options;
    // Ties the two ends of the test data: 5152 is the CFOP document() writes on the items, and 51
    // the code of the row inserted into TIPOOPERAC above.
    NfeImportOptions::parseCfops(QStringLiteral("5152=51"), &options.operationTypeOfCfop, &error);
    options.warehouse = QStringLiteral("AL01");
    options.location = QStringLiteral("L01");
    options.company = QStringLiteral("01");
    // From here the import's time also takes in the importer's load(), the start of the reader and
    // the last commit, not just the loop over the documents.
    clock.restart();
    NfeImporter importer(*c, options);
    if (!importer.load(&error)) {
        print(error);
        return 1;
    }
    int imported = 0;
    QStringList paths;
    for (const QFileInfo &info : files)
        paths << info.filePath();
    NfeFileReader reader(paths);
    NfeFileReader::Parsed parsed;
    QElapsedTimer waiting;
    qint64 waited = 0;
    for (;;) {
        // Times only the stay in next(), that is, how long the importing thread had no parsed file
        // at hand. The last call, which finds no more files, leaves the loop before its time is
        // added.
        waiting.start();
        if (!reader.next(&parsed))
            break;
        waited += waiting.nsecsElapsed();
        if (!parsed.ok) {
            print(QStringLiteral("%1: %2").arg(parsed.path, parsed.reason));
            return 1;
        }
        const NfeImporter::Result r = importer.import(parsed.file.document, {});
        // The database is new and the keys differ by number, so any outcome but Imported means the
        // measurement would not be of N imports; the run ends instead of reporting a smaller one.
        if (r.outcome != NfeImporter::Outcome::Imported) {
            print(QStringLiteral("%1: %2").arg(parsed.path, r.reason));
            return 1;
        }
        ++imported;
        // Commits are grouped: commit() is called when uncommitted() has reached 100, so its cost
        // is spread over many documents. Another threshold would change what the bench measures.
        if (importer.uncommitted() >= 100 && !importer.commit(&error)) {
            print(error);
            return 1;
        }
    }
    // Writes what the loop left under the threshold, and must come before the time is taken so
    // that the figure includes it.
    if (!importer.commit(&error)) {
        print(error);
        return 1;
    }
    const double importSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double waitSeconds = double(waited) / 1e9;
    // Both rates are documents per second and the ratio is time over time: an import of 20 s
    // beside a parse of 4 s prints 5.0x. The waiting time is part of the import time, not an
    // addition to it.
    print(QStringLiteral("%1: import-nfe of %2 documents x %3 items: %4 s, %5 documents/s; anchor, the plain parse "
                         "of the same files (%6 items), no database: %7 s, %8 documents/s; import / parse = %9x; "
                         "waiting for the parse: %10 s")
              .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"))
              .arg(imported)
              .arg(items)
              .arg(importSeconds, 0, 'f', 2)
              .arg(imported / importSeconds, 0, 'f', 0)
              .arg(parsedItems)
              .arg(parseSeconds, 0, 'f', 2)
              .arg(double(files.size()) / parseSeconds, 0, 'f', 0)
              .arg(importSeconds / parseSeconds, 0, 'f', 1)
              .arg(waitSeconds, 0, 'f', 2));
    return 0;
}
