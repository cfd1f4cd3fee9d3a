// Confirming the receipt and explaining its outcome, against the real
// application server on loopback: a June shipment from 0001 to 0002 built so
// that every verdict of the server happens (generated, refused for stock,
// refused for two different series, items without an analysis profile in
// force), the codes written back, the outcome message, the receiving
// entries in the database, the second run, the cases where nothing is sent,
// server failures, answers the real server never gives (edited on their
// way back), the double-click explanations, input that arrives while the
// server works, and the grids' picture while the outcome is shown.

#include "world.h"

#include "host/commandbutton.h"
#include "host/datagrid.h"
#include "host/guards.h"
#include "host/childwindowbase.h"
#include "host/hostcontext.h"
#include "host/presenter.h"
#include "host/hostcontext.h"
#include "host/testing/gridactions.h"
#include "host/testing/useractions.h"

#include "protocol/errors.h"
#include "protocol/server.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include "testsupport/logcapture.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace host::testing;
using e2e::World;
using e2e::startWorld;
using Kind = host::Presenter::Kind;
namespace fields = records::fields;

namespace {

// Compared with the text of the first busy event in mixedShipment, so a change of wording in the
// window has to be repeated here.
const QString generating = QStringLiteral("Gerando notas fiscais...");
const QString noneMarked = QStringLiteral("Nenhuma nota foi marcada pra geração");
const QString success = QStringLiteral("Notas geradas com sucesso!");
// Expected whenever the server's outcome text is "ERRO", while "OK" gives the success text above
// and a different outcome text is shown word for word (see the "another text, with rows" row of
// editedAnswers_data).
const QString someErrors =
    QStringLiteral("Alguns erros foram encontrados durante o recebimento da remessa.");
// The explanation for an invoice whose status is "I", given on its STATUS cell.
const QString irregularStock =
    QStringLiteral("A atualização de estoque de alguns produtos faria com que a posição de "
                   "estoque se tornasse irregular.");
// The explanation for an item whose status is "V", as long as its invoice was not generated.
const QString withoutProfile =
    QStringLiteral("Produto possui controle de versão no perfil de Produto x Análise mas a data "
                   "atual está fora de vigência, desta forma não é permitido lançamento de "
                   "análise.");
// Joined with + instead of arg(), so a series such as "S%s", "50%" or "%s e %d" stays literal on
// the expected side too. An empty series leaves two spaces in a row, which the "stSerie empty" row
// expects.
QString seriesText(const QString &series)
{
    return QStringLiteral("O código ") + series
           + QStringLiteral(" deve ser cadastrado como uma Série de Documento de Entrada.");
}

// The shipment, all from 0001 to 0002 in June 2025. Items are numbered
// 0001, 0002, ... in the order of their products, quantity = number.
struct Invoice
{
    // Stored as NRLANCTONF. The tests use it as the key of an invoice, since the shipment comes
    // from the one branch 0001, and its four characters let "entry/sequence" texts sort correctly.
    QString entry;
    // Only "1" is registered for 0002 by resetShipment, so another value makes the server refuse
    // the invoice, provided no earlier test data registered it.
    QString series;
    // Stored as DTENTRSAID, with the issue date one day earlier. It must lie within June 2025, or
    // fetchShipment will not bring the invoice.
    QDate exit;
    // One item per element, repeats included: "P4" twice in 5005 becomes the two separate items
    // 0002 and 0003.
    QStringList products;
};
// Kept in ascending order of exit date and of entry. The expected order of the sent invoices,
// codes(), codesWith() and entries() follow this order, and totals such as nine marked items or R$
// 904,50 are derived from it, so a new row here means new expected values in the tests.
const QList<Invoice> shipment = {
    {"5001", "1", {2025, 6, 2}, {"P1", "P2"}},       // generated
    {"5002", "1", {2025, 6, 3}, {"P3"}},             // refused: no P3 in transit
    {"5003", "S%s", {2025, 6, 4}, {"P1"}},           // refused: series S%s
    {"5004", "50%", {2025, 6, 5}, {"P2"}},           // refused: series 50%
    {"5005", "1", {2025, 6, 6}, {"P1", "P4", "P4"}}, // items 2 and 3: P4's profile expired
    {"5006", "1", {2025, 6, 7}, {"P2"}},             // never marked
    {"5007", "1", {2025, 6, 8}, {"P1"}},             // generated
};
// Every invoice but 5006, as the clerk marks them.
const QStringList marked = {"5001", "5002", "5003", "5004", "5005", "5007"};

// Leaves *error alone on success and otherwise puts the first 60 characters of the statement
// there. Callers chain the calls with &&, so nothing runs after a failure and the text names the
// statement that failed first.
bool run(World &world, const QString &sql, const QVariantList &values, QString *error)
{
    if (world.exec(sql, values))
        return true;
    *error = QStringLiteral("shipment data: %1").arg(sql.left(60));
    return false;
}

// Called once, from initTestCase. The products, profiles and invoices added here stay in the
// database for the whole run; between tests resetShipment only sets IDRECEBIDA back, so calling
// this again would insert the same invoices a second time.
bool addShipment(World &world, QString *error)
{
    // Both profiles ended in 2020, and only IDCONTVERS tells them apart. P4's 'S' is what makes
    // the server refuse 5005, while P1's 'N' proves that expired dates alone do not stop 5001 and
    // 5007 from being generated.
    bool ok = run(world, QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO)"
                                        " VALUES ('P4', '01010020004', 'Reagente')"), {}, error)
              // Version-controlled, with its only version over long ago.
              && run(world, QStringLiteral("INSERT INTO PERFANALPROD (CDPRODUTO, CDPERFANAL, NRVERSAO,"
                                           " IDCONTVERS, DTINIVIGE, DTFIMVIGE)"
                                           " VALUES ('P4', 'PF01', 1, 'S', '2020-01-01', '2020-12-31')"),
                     {}, error)
              // Not version-controlled: never in the way.
              && run(world, QStringLiteral("INSERT INTO PERFANALPROD (CDPRODUTO, CDPERFANAL, NRVERSAO,"
                                           " IDCONTVERS, DTINIVIGE, DTFIMVIGE)"
                                           " VALUES ('P1', 'PF02', 1, 'N', '2020-01-01', '2020-12-31')"),
                     {}, error);
    // Amounts as stored: values in hundredths, quantities in thousandths.
    for (const Invoice &n : shipment) {
        // The invoice's value is 10050 hundredths per item: 5001 with two items is stored as 20100
        // (R$ 201,00) and 5005 with three as 30150. Over the nine items of the marked invoices
        // that makes 90450, the total largeShipmentAsksFirst expects in its question.
        ok = ok
             && run(world, QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID,"
                                          " NRNOTAFISC, CDSERIE, VRNOTAFISC, CDFILIRECE, CDFILIEMIT,"
                                          " DTEMISSAO, CDTIPOOPER, CDEMPRESA, IDRECEBIDA)"
                                          " VALUES ('0001', ?, ?, ?, ?, ?, '0002', '0001', ?, '51', '01', 'N')"),
                    {n.entry, n.exit, QStringLiteral("NF") + n.entry, n.series,
                     qint64(10050) * n.products.size(), n.exit.addDays(-1)},
                    error);
        for (int i = 0; i < n.products.size(); ++i) {
            // For i = 1 the sequence is "0002", the quantity 2000 thousandths (2 units) and the
            // total 2000 hundredths, which is 2 units at the fixed unit value of 10,00. Warehouse
            // lot LT1/0001 must match the lot resetShipment puts in transit.
            ok = ok
                 && run(world, QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD,"
                                              " CDPRODUTO, QTITEMPROD, VRUNITITEM, VRTOTAITEM, VRDESCITEM,"
                                              " CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                              " VALUES ('0001', ?, ?, ?, ?, 1000, ?, 0, 'AL01', 'L01', 'LT1', '0001')"),
                        {n.entry, QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                         n.products.at(i), qint64(1000) * (i + 1), qint64(1000) * (i + 1)},
                        error);
        }
    }
    return ok;
}

// Nothing received yet: no entries, the goods in transit (no P3 among
// them), series "1" the only entry series of 0002.
bool resetShipment(World &world, QString *error)
{
    // Run before each test and each data row. Emptying SERIEENTRADA and ESTOQUE matters as much as
    // emptying the entries: secondRunSendsWhatIsStillMarked registers series "S%s" and adds P3
    // stock, and with those left over 5002 and 5003 would no longer be refused.
    bool ok = true;
    for (const char *sql : {"DELETE FROM MOVESTOQUE", "DELETE FROM ITEMENTRADA", "DELETE FROM ENTRADA",
                            "DELETE FROM ESTOQUE", "DELETE FROM SERIEENTRADA",
                            "UPDATE NOTATRANSF SET IDRECEBIDA = 'N'",
                            "INSERT INTO SERIEENTRADA (CDFILIAL, CDSERIE) VALUES ('0002', '1')"})
        ok = ok && run(world, QString::fromLatin1(sql), {}, error);
    // 100000 thousandths are 100 units, far more than the shipment takes of these products. P4 is
    // stocked on purpose, so that 5005 is refused for its expired profile and not for missing
    // goods.
    for (const char *product : {"P1", "P2", "P4"}) {
        ok = ok
             && run(world, QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ,"
                                          " CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                                          " VALUES ('0001', 'TRANSF', '0002', ?, 'LT1', '0001', 100000)"),
                    {QString::fromLatin1(product)}, error);
    }
    return ok;
}

// The values of each row must stand in the order of the layout's fields, since they are not
// matched by name. With no rows the packet still carries its fields, which is how nothingHappens
// empties the invoice list.
QByteArray packetOf(const records::Layout &layout, const QList<QVariantList> &rows)
{
    records::Packet packet;
    packet.fields = layout.fields;
    packet.rows = rows;
    return records::encodePacket(packet);
}

// A packet that cannot be decoded only logs a warning, because the helper has no way to end the
// calling test. The comparison made on the returned packet is what then reports the failure.
records::Packet decoded(const QVariant &packet)
{
    records::Packet out;
    QString error;
    if (!records::decodePacket(packet.toByteArray(), &out, &error))
        qWarning("undecodable packet: %s", qPrintable(error));
    return out;
}

// The column `field` of every row of a packet, as text.
QStringList columnOf(const records::Packet &packet, const QString &field)
{
    // Stays -1 when the packet has no such field, a case the loop over the rows below handles.
    int column = -1;
    for (int i = 0; i < packet.fields.size(); ++i) {
        if (packet.fields.at(i).name == field)
            column = i;
    }
    // A missing column gives "?" for each row, so the comparison fails visibly instead of looking
    // like blank values. A row shorter than the field list gives an empty text, and a packet
    // without rows gives an empty list even when the column is missing.
    QStringList values;
    for (const QVariantList &row : packet.rows)
        values << (column < 0 ? QStringLiteral("?") : row.value(column).toString());
    return values;
}

// An answer of GeraEntrada built by a test: "entry" rows of cdsNotasOk,
// "entry/sequence" rows of cdsSemVige, "entry=DSERRO" rows of cdsIrrEsto,
// all of branch 0001.
QVariantList answerOf(const QString &outcome, const QStringList &generated,
                      const QStringList &profiles, const QStringList &refused)
{
    // Each text is split at its separator: "5005/0002" becomes entry 5005 and sequence 0002,
    // "5002=IrreEsto" becomes entry 5002 and DSERRO "IrreEsto". "5003=" yields an empty DSERRO,
    // which one of the edited answers needs.
    QList<QVariantList> ok, semVige, irrEsto;
    for (const QString &entry : generated)
        ok << QVariantList{QStringLiteral("0001"), entry};
    for (const QString &item : profiles)
        semVige << QVariantList{QStringLiteral("0001"), item.section(u'/', 0, 0),
                                item.section(u'/', 1), QStringLiteral("PF01")};
    for (const QString &row : refused)
        irrEsto << QVariantList{QStringLiteral("0001"), row.section(u'=', 0, 0),
                                row.section(u'=', 1)};
    // Position is what identifies the packets: the outcome text first, then cdsNotasOk, cdsSemVige
    // and cdsIrrEsto. serverFailure relies on this when it puts a packet of the wrong layout at
    // index 2.
    return {outcome, packetOf(records::layouts::cdsNotasOk(), ok),
            packetOf(records::layouts::cdsSemVige(), semVige),
            packetOf(records::layouts::cdsIrrEsto(), irrEsto)};
}

// Takes the viewport alone, so headers and the frame do not enter the comparison. The grab makes
// the grid paint itself, which shows what it would draw at that very moment.
QImage pictureOf(host::DataGrid *grid)
{
    return grid->viewport()->grab().toImage();
}

// More than one colour: something is drawn.
bool drawn(const QImage &image)
{
    // Compares the pixels with the top left one and stops at the first difference. An image
    // without pixels counts as not drawn. Without this check, two blank pictures would compare
    // equal and the picture test would pass for nothing.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
        }
    }
    return false;
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around every test function and every data
// row, so a test finds seven freshly fetched invoices, no calls recorded and the default settings.
// The world with its window, server and database is shared by the whole run, so a test that
// changes something beyond what init and cleanup put back must restore it itself.
class ConfirmationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void mixedShipment();
    void secondRunSendsWhatIsStillMarked();
    void nothingMarked();
    void nothingHappens_data();
    void nothingHappens();
    void serverFailure_data();
    void serverFailure();
    void editedAnswers_data();
    void editedAnswers();
    void doubleClickExplains_data();
    void doubleClickExplains();
    // Both entry points end in explains(), which reads the columns by name, so they must share one
    // set of rows.
    void enterExplains_data() { doubleClickExplains_data(); }
    void enterExplains();
    void aNewFetchForgetsTheSeries();
    void doubleClickOnConfirmIsOneConfirmation();
    void largeShipmentAsksFirst_data();
    void largeShipmentAsksFirst();
    void outcomeDetails_data();
    void outcomeDetails();
    void inputDuringTheCallIsDropped();
    void inputDuringTheFetchIsDropped();
    void gridsShowTheirPictureWhileTheOutcomeIsShown();

private:
    // Looked up afresh by name at each use, and the tests use the result without a null check, so
    // the name has to be one the world holds.
    records::RecordSet *set(const char *name) const { return m_world->find<records::RecordSet>(name); }
    host::DataGrid *grid(const char *name) const { return m_world->find<host::DataGrid>(name); }
    host::CommandButton *confirm() const { return m_world->find<host::CommandButton>("sbtConfirma"); }
    // A reference into the loaded module, not a copy: assigning to it changes the value the window
    // will use in its next explanation.
    QString &stSerie() const { return m_world->variable<QString>("stSerie"); }
    bool fetchShipment();
    // Sets the markers as the marking rules would (they are not the subject).
    void mark(const QStringList &entries, const QString &code = QStringLiteral("S"));
    // A row number is valid only until the list changes; the tests ask again after a fetch or a
    // deletion.
    int rowOf(const QString &entry) const;
    // "entry marker status" of each invoice of the shipment still listed.
    QStringList codes() const;
    // "entry/sequence status" of every item whose status is not blank.
    QStringList itemCodes() const;
    // The codes before any confirmation with `changes` ("entry marker
    // status") in place.
    static QStringList codesWith(const QStringList &changes);
    // Copies of the recorded calls, in the order they were recorded since the last clearCalls().
    QList<e2e::Call> calls(const QString &method) const;
    // The explanation of a status cell, given by a double-click or by a
    // click on the cell and Enter; the data of doubleClickExplains.
    void explains(bool byEnter);
    QStringList entries() const; // ENTRADA: NRLANCTONF of each receiving entry
    // Leaves the two generated and four refused invoices on which the explanation tests build.
    void runMixedShipment();

    // Created in initTestCase and released in cleanupTestCase.
    std::unique_ptr<World> m_world;
    // Set by serverFailure and used up by init. The restart is left to init because a failed check
    // returns from the test at once, and a restart at the end of that test would then be skipped.
    bool m_serverStopped = false;
};

// One world for all: a module loaded again would not be the module the
// server link's wire types were registered by.
void ConfirmationTest::initTestCase()
{
    // Must come before addShipment, which writes through the world's database access.
    startWorld(m_world);
    QString error;
    // A failure here makes Qt Test skip the test functions, which could only fail on a missing
    // shipment.
    QVERIFY2(addShipment(*m_world, &error), qPrintable(error));
}

void ConfirmationTest::cleanupTestCase()
{
    m_world.reset();
}

void ConfirmationTest::init()
{
    // The order counts: the database is put back first, then the server is brought up if a test
    // stopped it, and only then is the list fetched, so that the fetch reads the restored data.
    QString error;
    QVERIFY2(resetShipment(*m_world, &error), qPrintable(error));
    // The flag is cleared before the restart is tried, so one stop leads to one attempt.
    if (std::exchange(m_serverStopped, false))
        QVERIFY2(m_world->startServer(&error), qPrintable(error));
    // A set left open by an earlier run would hide whether this run created it: nothingHappens
    // checks that these five stay closed.
    for (const char *name : {"cdsNotasAux", "cdsItensAux", "cdsNotasOk", "cdsSemVige", "cdsIrrEsto"})
        set(name)->close();
    // A fetch does not do this: aNewFetchForgetsTheSeries shows that stSerie keeps its value over
    // a new fetch.
    stSerie().clear();
    QVERIFY(fetchShipment());
    QCOMPARE(set("cdsNotas")->recordCount(), int(shipment.size()));
    // Cleared after the fetch, which makes server calls of its own (getNotas among them). Cleared
    // earlier, those would count in tests that expect exact numbers of calls and messages.
    m_world->presenter().clear();
    m_world->clearCalls();
}

// Runs after a failed test too, so settings and hooks are undone here and not at the end of the
// tests that set them. With 0 in both thresholds no question is asked.
void ConfirmationTest::cleanup()
{
    host::hostValues().confirmAskAboveInvoices = 0;
    host::hostValues().confirmAskAboveCents = 0;
    host::hostValues().confirmServerDetails = false;
    // The hooks capture local variables of the finished test by reference, so none may be called
    // again after it.
    m_world->presenter().onMessage = nullptr;
    // An empty function takes the edit away and the server's own answer goes through again.
    m_world->setReplyEdit(QStringLiteral("GeraEntrada"), {});
    m_world->setReplyEdit(QStringLiteral("getNotas"), {});
    m_world->setReplyEdit(QStringLiteral("DetalheEntrada"), {});
    m_world->setCallDelay(QStringLiteral("GeraEntrada"), 0);
    // Checked after each test: whichever way a confirmation ends, the busy indicator must not stay
    // on the screen.
    QVERIFY(!m_world->presenter().busyShown);
}

// Returns a bool and logs the reason instead of using QVERIFY, which inside a helper would only
// leave the helper and let the test go on. Callers wrap the call in QVERIFY.
bool ConfirmationTest::fetchShipment()
{
    QString error;
    // The whole of June covers the exit dates from the 2nd to the 8th.
    const bool ok = m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 6, 1),
                                   QDate(2025, 6, 30), &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

// Each entry must be in the list, since rowOf gives -1 otherwise and the move would not reach its
// record. Besides the default "S" a test may write another marker: nothingMarked uses "G".
void ConfirmationTest::mark(const QStringList &entries, const QString &code)
{
    records::RecordSet *notas = set("cdsNotas");
    // Kept and restored, so marking does not move the clerk's place in the list and the row checks
    // after a run tell only of the confirmation.
    const int current = notas->currentRow();
    for (const QString &entry : entries) {
        notas->moveTo(rowOf(entry));
        notas->edit();
        notas->fieldByName(fields::IDMARCADO).setAsString(code);
        notas->post();
    }
    notas->moveTo(current);
    settle();
}

// Reads the values by row number and leaves the current record where it is, so it can be called
// from an onMessage hook in the middle of a run without disturbing what is being observed. Gives
// -1 when the invoice is not listed.
int ConfirmationTest::rowOf(const QString &entry) const
{
    records::RecordSet *notas = set("cdsNotas");
    const int column = notas->fieldIndex(fields::NRLANCTONF);
    for (int row = 0; row < notas->recordCount(); ++row) {
        if (notas->value(row, column).toString() == entry)
            return row;
    }
    return -1;
}

// Follows the order of the shipment and not of the list, so the result compares directly with
// codesWith(). An invoice that is no longer listed is left out without a trace.
QStringList ConfirmationTest::codes() const
{
    records::RecordSet *notas = set("cdsNotas");
    QStringList out;
    for (const Invoice &n : shipment) {
        const int row = rowOf(n.entry);
        if (row < 0)
            continue;
        // Trimmed because a blank status would leave a space at the end: "5006 N " becomes "5006
        // N".
        out << QStringLiteral("%1 %2 %3")
                   .arg(n.entry, notas->value(row, notas->fieldIndex(fields::IDMARCADO)).toString(),
                        notas->value(row, notas->fieldIndex(fields::STATUS)).toString())
                   .trimmed();
    }
    return out;
}

QStringList ConfirmationTest::itemCodes() const
{
    // The whole item list, whatever invoice it is narrowed to.
    const records::Packet items = decoded(set("cdsItemProduto")->data());
    // The three columns come from the same rows, so one index addresses the same item in each of
    // them.
    const QStringList entries = columnOf(items, fields::NRLANCTONF);
    const QStringList sequences = columnOf(items, fields::NRSEQITPROD);
    const QStringList statuses = columnOf(items, fields::STATUS);
    QStringList out;
    for (int i = 0; i < statuses.size(); ++i) {
        if (!statuses.at(i).isEmpty())
            out << QStringLiteral("%1/%2 %3").arg(entries.at(i), sequences.at(i), statuses.at(i));
    }
    // Sorted so that the expected lists need not follow the order of the packet. Entries and
    // sequences have four characters each, so text order is also numeric order.
    out.sort();
    return out;
}

// Starts from "S" for the marked invoices and "N" for 5006, then lets a change replace the whole
// line of its entry. codesWith({"5001 G O"}) gives "5001 G O", "5002 S" and so on up to "5006 N"
// and "5007 S".
QStringList ConfirmationTest::codesWith(const QStringList &changes)
{
    QStringList out;
    for (const Invoice &n : shipment) {
        QString line = n.entry + (marked.contains(n.entry) ? QStringLiteral(" S") : QStringLiteral(" N"));
        for (const QString &change : changes) {
            // The space keeps an entry from matching a longer number that begins alike. A change
            // for an entry outside the shipment has no effect, and of two changes for one entry
            // the later wins.
            if (change.startsWith(n.entry + u' '))
                line = change;
        }
        out << line;
    }
    return out;
}

// Filters by method because one action may call several methods, and the tests count only the one
// they are about.
QList<e2e::Call> ConfirmationTest::calls(const QString &method) const
{
    QList<e2e::Call> out;
    for (const e2e::Call &call : m_world->calls()) {
        if (call.method == method)
            out << call;
    }
    return out;
}

// Repeats an entry once per row found, so an invoice received twice shows as "5001", "5001" and
// fails the comparison instead of passing as present.
QStringList ConfirmationTest::entries() const
{
    QStringList out;
    for (const Invoice &n : shipment) {
        const qint64 count = m_world->count(
            QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE CDFILIAL = '0001' AND NRLANCTONF = ?"),
            {n.entry});
        for (qint64 i = 0; i < count; ++i)
            out << n.entry;
    }
    return out;
}

// The click runs the handler to its end, since the recording presenter notes the outcome message
// without waiting for a person. The recorded messages are kept, so a test interested in later ones
// has to clear them first.
void ConfirmationTest::runMixedShipment()
{
    mark(marked);
    click(confirm());
}

void ConfirmationTest::mixedShipment()
{
    // The confirmation's warnings: a result row that names nothing it sent.
    const testsupport::LogCapture log("qtr.receipt.confirmation", {QtWarningMsg});
    // A reference to the live recorder: messages and busy events added by the run below are seen
    // through it.
    auto &recorder = m_world->presenter();
    bool firstRowBeforeMessage = false;
    // The state has to be read while the message is being shown; after the run it would no longer
    // tell whether the list was moved before or after the message.
    recorder.onMessage = [&](const auto &) {
        firstRowBeforeMessage = set("cdsNotas")->currentRow() == 0 && !set("cdsNotas")->filtered();
    };
    runMixedShipment();

    // One call, with the six marked invoices in their exit-date order and
    // their nine items by sequence, the host's branch and operator.
    const QList<e2e::Call> sent = calls(QStringLiteral("GeraEntrada"));
    // Checked before sent[0] is used; a failed comparison leaves the test, so the index below is
    // always valid.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].arguments.size(), 4);
    const records::Packet invoices = decoded(sent[0].arguments[0]);
    QCOMPARE(invoices.fields.size(), 11);
    QCOMPARE(columnOf(invoices, fields::NRLANCTONF), marked);
    QCOMPARE(columnOf(invoices, fields::CDSERIE),
             (QStringList{"1", "1", "S%s", "50%", "1", "1"}));
    QCOMPARE(columnOf(invoices, fields::NRNOTAFISC).first(), QStringLiteral("NF5001"));
    QCOMPARE(columnOf(invoices, fields::CDFILIRECE).first(), QStringLiteral("0002"));
    // The date travels as a number, so the expected value is converted in the same way and
    // compared as text.
    QCOMPARE(columnOf(invoices, fields::DTENTRSAID).first(),
             QString::number(e2e::oleOf({2025, 6, 2})));
    const records::Packet items = decoded(sent[0].arguments[1]);
    QCOMPARE(items.fields.size(), 14);
    // The items go by sequence first and by invoice within a sequence: six times 0001, then 0002
    // of 5001 and 5005, then 0003 of 5005, nine in all.
    QCOMPARE(columnOf(items, fields::NRSEQITPROD),
             (QStringList{"0001", "0001", "0001", "0001", "0001", "0001", "0002", "0002", "0003"}));
    QCOMPARE(columnOf(items, fields::NRLANCTONF),
             (QStringList{"5001", "5002", "5003", "5004", "5005", "5007", "5001", "5005", "5005"}));
    QCOMPARE(sent[0].arguments[2].toString(), QStringLiteral("0002"));
    QCOMPARE(sent[0].arguments[3].toString(), QStringLiteral("clerk"));

    // Only a generated invoice gets the marker "G". A refused one keeps "S", which is what makes
    // the next run send it again, and its status tells the reason: "I" for stock, "S" for the
    // series, "X" for an item without profile.
    QCOMPARE(codes(), codesWith({"5001 G O", "5002 S I", "5003 S S", "5004 S S", "5005 S X",
                                 "5007 G O"}));
    // Items of generated invoices get "O" and only the items named in cdsSemVige get "V".
    // 5005/0001 therefore stays blank although its invoice was refused, and so do the items of
    // 5002, 5003 and 5004.
    QCOMPARE(itemCodes(), (QStringList{"5001/0001 O", "5001/0002 O", "5005/0002 V",
                                       "5005/0003 V", "5007/0001 O"}));
    // The later of the two series refusals, in the order the server met them.
    QCOMPARE(stSerie(), QStringLiteral("50%"));

    // One message, over the busy indicator, with the list already back on
    // its first row; the indicator gone afterwards.
    QCOMPARE(recorder.messages.size(), 1);
    // A run with generated and refused invoices counts as an error, even though two of them were
    // received.
    QCOMPARE(recorder.messages[0].kind, Kind::Error);
    QCOMPARE(recorder.messages[0].text, someErrors);
    QVERIFY(recorder.messages[0].busyShown);
    QVERIFY(firstRowBeforeMessage);
    QCOMPARE(recorder.busyShows(), 1);
    QCOMPARE(recorder.busyEvents[0].text, generating);
    QCOMPARE(recorder.busyEvents[0].kind, 6);
    QCOMPARE(recorder.busyEvents[0].window.data(), m_world->window());
    QVERIFY(!recorder.busyShown);
    QCOMPARE(set("cdsNotas")->currentRow(), 0);
    QVERIFY(!set("cdsNotas")->controlsDisabled());
    QVERIFY(!set("cdsItemProduto")->controlsDisabled());
    // The item grid follows the first invoice again.
    QCOMPARE(grid("dbgItens")->model()->rowCount(), 2);

    // One receiving entry per generated invoice, and those two received.
    QCOMPARE(entries(), (QStringList{"5001", "5007"}));
    // Two items of 5001 and one of 5007. A refused invoice must leave no items behind.
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM ITEMENTRADA")), 3);
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE CDFILIAL = '0001'"
                                           " AND IDRECEBIDA = 'S'")),
             2);
    // Each result row of the real server must match an invoice or item of the lists, so no warning
    // is due.
    QCOMPARE(log.lines(), QStringList());
}

void ConfirmationTest::secondRunSendsWhatIsStillMarked()
{
    // The first run leaves 5001 and 5007 with "G" and the other four marked invoices with "S".
    runMixedShipment();
    // The clerk has the series registered and the missing goods arrive.
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO SERIEENTRADA (CDFILIAL, CDSERIE) VALUES ('0002', 'S%s')")));
    // 5000 thousandths are 5 units, enough for the single unit of P3 on 5002.
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ,"
                                         " CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                                         " VALUES ('0001', 'TRANSF', '0002', 'P3', 'LT1', '0001', 5000)")));
    // Without clearing both recorders the checks below would count the first run as well.
    m_world->presenter().clear();
    m_world->clearCalls();

    click(confirm());

    const QList<e2e::Call> sent = calls(QStringLiteral("GeraEntrada"));
    QCOMPARE(sent.size(), 1);
    // 5001 and 5007 are left out because of their "G", so a second click cannot receive them
    // twice.
    QCOMPARE(columnOf(decoded(sent[0].arguments[0]), fields::NRLANCTONF),
             (QStringList{"5002", "5003", "5004", "5005"}));
    // A new outcome replaces the old status: "I" of 5002 and "S" of 5003 turn into "O". 5004 and
    // 5005 meet the same obstacles again.
    QCOMPARE(codes(), codesWith({"5001 G O", "5002 G O", "5003 G O", "5004 S S", "5005 S X",
                                 "5007 G O"}));
    QCOMPARE(itemCodes(), (QStringList{"5001/0001 O", "5001/0002 O", "5002/0001 O", "5003/0001 O",
                                       "5005/0002 V", "5005/0003 V", "5007/0001 O"}));
    QCOMPARE(m_world->presenter().texts(), QStringList{someErrors});
    QCOMPARE(entries(), (QStringList{"5001", "5002", "5003", "5007"}));
    // Only 5004 is refused for its series this time, so stSerie holds that series again.
    QCOMPARE(stSerie(), QStringLiteral("50%"));
}

void ConfirmationTest::nothingMarked()
{
    // An invoice already generated does not count as marked, so together with the six "N" the list
    // has nothing to send.
    mark({"5001"}, QStringLiteral("G"));
    // Left from an earlier run: the working sets are emptied all the same.
    records::RecordSet *ok = set("cdsNotasOk");
    // Creates the set and puts one row in it, so that the check for empty sets below can fail if
    // the run does not clear them.
    ok->createDataSet();
    ok->insert();
    ok->fieldByName(fields::CDFILIAL).setAsString(QStringLiteral("0001"));
    ok->post();

    click(confirm());

    auto &recorder = m_world->presenter();
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(recorder.messages[0].kind, Kind::Error);
    QCOMPARE(recorder.messages[0].text, noneMarked);
    // Unlike a server failure, this message is shown from within the run, while the indicator is
    // still up.
    QVERIFY(recorder.messages[0].busyShown);
    QCOMPARE(recorder.busyShows(), 1);
    QVERIFY(!recorder.busyShown);
    QVERIFY(calls(QStringLiteral("GeraEntrada")).isEmpty());
    // Open and empty, not closed as init left them: the sets are prepared before the list turns
    // out to have no marked invoice.
    for (const char *name : {"cdsNotasAux", "cdsItensAux", "cdsNotasOk", "cdsSemVige", "cdsIrrEsto"}) {
        QVERIFY2(set(name)->isOpen(), name);
        QVERIFY2(set(name)->isEmpty(), name);
    }
    // The search for marked invoices walks the list to its end and leaves it there. Only a run
    // that reaches an outcome puts the list back on its first row.
    QCOMPARE(set("cdsNotas")->currentRow(), set("cdsNotas")->recordCount() - 1);
    QCOMPARE(codes(), (QStringList{"5001 G", "5002 N", "5003 N", "5004 N", "5005 N", "5006 N",
                                   "5007 N"}));
    QVERIFY(!set("cdsNotas")->controlsDisabled());
}

// The two conditions are tested apart, so each row fails if its own check is dropped from the
// command.
void ConfirmationTest::nothingHappens_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("emptyList");
    QTest::newRow("command disabled") << false << false;
    QTest::newRow("command enabled, list empty") << true << true;
}

void ConfirmationTest::nothingHappens()
{
    QFETCH(bool, enabled);
    QFETCH(bool, emptyList);
    // Marked in both cases, so that a missing marker cannot be the reason why nothing is sent.
    mark(marked);
    if (emptyList)
        set("cdsNotas")->setData(packetOf(records::layouts::cdsNotas(), {}));
    confirm()->SetEnabled(enabled);

    // Once through the mouse and once through the command itself: a disabled button would swallow
    // the mouse click alone, which would say nothing about the second way in.
    click(confirm());
    confirm()->Click(); // the handler itself

    QCOMPARE(m_world->presenter().busyShows(), 0);
    QVERIFY(m_world->presenter().messages.isEmpty());
    QVERIFY(calls(QStringLiteral("GeraEntrada")).isEmpty());
    // Still closed as init left them, so the command returned before it prepared its working sets.
    // That sets this case apart from nothingMarked, where they are open.
    for (const char *name : {"cdsNotasAux", "cdsItensAux", "cdsNotasOk", "cdsSemVige", "cdsIrrEsto"})
        QVERIFY2(!set(name)->isOpen(), name);
}

// The number selects the disturbance in serverFailure, and "shown" is only a part of the expected
// message, since the rest may carry details of the failure.
void ConfirmationTest::serverFailure_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("shown");
    QTest::newRow("an error reply") << 0 << QStringLiteral("Falha simulada do servidor");
    QTest::newRow("an answer that is no list") << 1 << QStringLiteral("esperava-se uma lista");
    QTest::newRow("a result packet of another layout")
        << 2 << QStringLiteral("Os dados dos itens sem perfil");
    QTest::newRow("the server gone") << 3 << QStringLiteral("servidor inacessível");
}

void ConfirmationTest::serverFailure()
{
    QFETCH(int, failure);
    QFETCH(QString, shown);
    // Stopping the server needs no edited reply. The flag makes init start it again before the
    // next data row.
    if (failure == 3) {
        m_world->stopServer();
        m_serverStopped = true;
    } else {
        // Only the reply is changed on its way back, so the client sees a failure whatever the
        // server did with the shipment; init clears the database afterwards.
        m_world->setReplyEdit(QStringLiteral("GeraEntrada"),
                              [failure](protocol::Reply &reply, QVariantList &) {
                                  if (failure == 0) {
                                      reply = protocol::Reply::failure(protocol::codes::Server,
                                                                       QStringLiteral("Falha simulada do servidor"));
                                  } else if (failure == 1) {
                                      reply.answer = QStringLiteral("OK");
                                  } else {
                                      // The first packet is valid and names 5001 as generated, and
                                      // only the second one has a wrong layout. As the codes must
                                      // stay unchanged, the packets have to be checked together
                                      // before a row of any of them is applied.
                                      QVariantList answer = answerOf(QStringLiteral("OK"), {"5001"}, {}, {});
                                      answer[2] = packetOf(records::layouts::cdsNotasOk(), {});
                                      reply.answer = answer;
                                  }
                              });
    }
    mark(marked);

    click(confirm());

    auto &recorder = m_world->presenter();
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(recorder.messages[0].kind, Kind::Error);
    QVERIFY2(recorder.messages[0].text.contains(shown), qPrintable(recorder.messages[0].text));
    // Reported once the handler is left: the indicator is gone by then.
    QVERIFY(!recorder.messages[0].busyShown);
    QVERIFY(!recorder.busyShown);
    // The markers are still "S" and no status is written, so the clerk can confirm the same
    // invoices again.
    QCOMPARE(codes(), codesWith({}));
    QCOMPARE(itemCodes(), QStringList());
    // The list stays where the collecting of the invoices left it, on its last row, since the step
    // that goes back to the first row belongs to a received outcome.
    QCOMPARE(set("cdsNotas")->currentRow(), set("cdsNotas")->recordCount() - 1);
    // The shipment as it was gathered for sending remains in the working sets, six invoices and
    // nine items.
    QCOMPARE(set("cdsNotasAux")->recordCount(), int(marked.size()));
    QCOMPARE(set("cdsItensAux")->recordCount(), 9);
    // Both sets must be released on the failure path too, or the grids would stay frozen after the
    // message.
    QVERIFY(!set("cdsNotas")->controlsDisabled());
    QVERIFY(!set("cdsItemProduto")->controlsDisabled());
}

void ConfirmationTest::editedAnswers_data()
{
    QTest::addColumn<QVariantList>("answer");
    QTest::addColumn<QString>("dropped");  // an invoice taken out of the list before the run
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("serie");    // stSerie afterwards; it holds "antes" before
    QTest::addColumn<QStringList>("logged");

    const QString error = QString::number(int(Kind::Error));
    // The message follows the outcome text alone: "OK" counts as success even when no invoice is
    // named, and the markers then stay as they were.
    QTest::newRow("OK with nothing in the results")
        << answerOf("OK", {}, {}, {}) << QString() << codesWith({}) << QStringList() << success
        << int(Kind::Information) << "antes" << QStringList();
    // Applying a row twice must give the same result as once, without a warning for the second.
    QTest::newRow("the same invoice twice in a row of cdsNotasOk")
        << answerOf("OK", {"5001", "5001"}, {}, {}) << QString() << codesWith({"5001 G O"})
        << QStringList{"5001/0001 O", "5001/0002 O"} << success << int(Kind::Information)
        << "antes" << QStringList();
    // Both rows lead to the same invoice, which gets its "X" while each item gets its own "V".
    QTest::newRow("consecutive cdsSemVige rows of one invoice")
        << answerOf("ERRO", {}, {"5005/0002", "5005/0003"}, {}) << QString()
        << codesWith({"5005 S X"}) << QStringList{"5005/0002 V", "5005/0003 V"} << someErrors
        << int(Kind::Error) << "antes" << QStringList();
    // The last row of cdsNotasOk and the first of cdsSemVige name the same invoice. Its items
    // first become "O", then 0002 is overwritten with "V", but the invoice itself keeps "G O": "X"
    // is written only for an invoice that was not generated, here 5005.
    QTest::newRow("the last generated invoice is the first one without profile")
        << answerOf("ERRO", {"5007", "5001"}, {"5001/0002", "5005/0002"}, {}) << QString()
        << codesWith({"5001 G O", "5005 S X", "5007 G O"})
        << QStringList{"5001/0001 O", "5001/0002 V", "5005/0002 V", "5007/0001 O"} << someErrors
        << int(Kind::Error) << "antes" << QStringList();
    // The refusals are applied after the generated invoices, so the status "O" is replaced by "I"
    // or "S" while the marker "G" and the "O" of the items remain. "9" is not the stock word, so
    // it is taken as a series and kept in stSerie.
    QTest::newRow("an invoice both generated and refused")
        << answerOf("ERRO", {"5001", "5007"}, {}, {"5001=IrreEsto", "5007=9"}) << QString()
        << codesWith({"5001 G I", "5007 G S"})
        << QStringList{"5001/0001 O", "5001/0002 O", "5007/0001 O"} << someErrors
        << int(Kind::Error) << "9" << QStringList();
    // Only the exact spelling "IrreEsto" means stock. Other spellings are series codes, and of the
    // two the later, "IRREESTO", ends up in stSerie.
    QTest::newRow("irreesto in other letters is a series")
        << answerOf("ERRO", {}, {}, {"5002=irreesto", "5003=IRREESTO"}) << QString()
        << codesWith({"5002 S S", "5003 S S"}) << QStringList() << someErrors << int(Kind::Error)
        << "IRREESTO" << QStringList();
    // stSerie must change from "antes" to empty, which shows that an empty series is stored and
    // not skipped.
    QTest::newRow("an empty DSERRO is a series too")
        << answerOf("ERRO", {}, {}, {"5003="}) << QString() << codesWith({"5003 S S"})
        << QStringList() << someErrors << int(Kind::Error) << "" << QStringList();
    // An outcome that is neither "OK" nor "ERRO" is shown unchanged as an error, yet the rows that
    // came with it are applied, since those invoices were generated.
    QTest::newRow("another text, with rows")
        << answerOf("Tempo limite do servidor esgotado: 1 de 6 notas tratadas.", {"5001"}, {}, {})
        << QString() << codesWith({"5001 G O"}) << QStringList{"5001/0001 O", "5001/0002 O"}
        << "Tempo limite do servidor esgotado: 1 de 6 notas tratadas." << int(Kind::Error)
        << "antes" << QStringList();
    // Unknown rows are mixed with valid ones to show that a bad row is skipped and the next still
    // applied. The order of the warnings reflects the order of processing: cdsNotasOk, cdsIrrEsto,
    // then cdsSemVige. 5005/0099 names a listed invoice but no item of it, so the warning speaks
    // of an item.
    QTest::newRow("rows naming nothing the lists hold")
        << answerOf("ERRO", {"9999", "5001"}, {"5005/0099", "9997/0001", "5005/0002"},
                    {"9998=IrreEsto", "5002=IrreEsto"})
        << QString() << codesWith({"5001 G O", "5002 S I", "5005 S X"})
        << QStringList{"5001/0001 O", "5001/0002 O", "5005/0002 V"} << someErrors
        << int(Kind::Error) << "antes"
        << QStringList{
               "GeraEntrada: a row of cdsNotasOk names an invoice the lists do not hold "
               "(CDFILIAL = '0001' AND NRLANCTONF = '9999'); nothing was changed for it",
               "GeraEntrada: a row of cdsIrrEsto names an invoice the lists do not hold "
               "(CDFILIAL = '0001' AND NRLANCTONF = '9998'); nothing was changed for it",
               "GeraEntrada: a row of cdsSemVige names an item the lists do not hold "
               "(CDFILIAL = '0001' AND NRLANCTONF = '5005' AND NRSEQITPROD = '0099'); nothing "
               "was changed for it",
               "GeraEntrada: a row of cdsSemVige names an item the lists do not hold "
               "(CDFILIAL = '0001' AND NRLANCTONF = '9997' AND NRSEQITPROD = '0001'); nothing "
               "was changed for it"};
    // 5006's items stay in the item list while the invoice is gone.
    QTest::newRow("an item whose invoice the list does not hold")
        << answerOf("ERRO", {}, {"5006/0001", "5005/0002"}, {}) << QString("5006")
        << codesWith({"5005 S X"}) << QStringList{"5005/0002 V", "5006/0001 V"} << someErrors
        << int(Kind::Error) << "antes"
        << QStringList{"GeraEntrada: a row of cdsSemVige names an invoice the lists do not hold "
                       "(CDFILIAL = '0001' AND NRLANCTONF = '5006'); nothing was changed for it"};
}

void ConfirmationTest::editedAnswers()
{
    QFETCH(QVariantList, answer);
    QFETCH(QString, dropped);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, items);
    QFETCH(QString, message);
    QFETCH(int, kind);
    QFETCH(QString, serie);
    QFETCH(QStringList, logged);

    // Created before the click, because only lines logged while it exists are captured.
    const testsupport::LogCapture log("qtr.receipt.confirmation", {QtWarningMsg});
    // A value no server answer holds, so an untouched stSerie can be told from one that was
    // emptied.
    stSerie() = QStringLiteral("antes");
    m_world->setReplyEdit(QStringLiteral("GeraEntrada"),
                          [answer](protocol::Reply &reply, QVariantList &) { reply.answer = answer; });
    mark(marked);
    // Taken out after the marking, which needs every marked entry listed. codesWith() builds a
    // line for all seven invoices, so the line of the removed one has to leave the expected list
    // as well.
    if (!dropped.isEmpty()) {
        records::RecordSet *notas = set("cdsNotas");
        notas->moveTo(rowOf(dropped));
        notas->deleteCurrent();
        codes.removeIf([&](const QString &line) { return line.startsWith(dropped); });
    }
    // Before the message: every code in place, the list on its first row.
    QStringList seenAtMessage;
    // -1 is no valid row, so the check on it fails if the message never appears.
    int rowAtMessage = -1;
    // The local list "codes" hides the method of that name, hence this->codes() here and below.
    m_world->presenter().onMessage = [&](const auto &) {
        seenAtMessage = this->codes();
        rowAtMessage = set("cdsNotas")->currentRow();
    };

    click(confirm());

    QCOMPARE(this->codes(), codes);
    QCOMPARE(itemCodes(), items);
    QCOMPARE(seenAtMessage, codes);
    QCOMPARE(rowAtMessage, 0);
    // Comparing the whole list of texts also proves that there is exactly one message, so
    // messages[0] exists on the next line.
    QCOMPARE(m_world->presenter().texts(), QStringList{message});
    QCOMPARE(int(m_world->presenter().messages[0].kind), kind);
    QCOMPARE(stSerie(), serie);
    QCOMPARE(log.lines(), logged);
    QVERIFY(!set("cdsNotas")->filtered());
    QVERIFY(!set("cdsNotas")->controlsDisabled());
    QVERIFY(!set("cdsItemProduto")->controlsDisabled());
}

// An explanation depends on the grid, the column, the status and whether the invoice was
// generated. The rows change one of these at a time, and the rows without a message are as
// important as the others.
void ConfirmationTest::doubleClickExplains_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("sequence"); // the item's, in dbgItens
    QTest::addColumn<QString>("field");
    // Empty for no change. A slash in the part before "=" selects the item list instead of the
    // invoice list.
    QTest::addColumn<QString>("preset");   // "entry=status" or "entry/sequence=status" set before
    // Null and empty differ here: QString() leaves what the run stored, while "" sets stSerie to
    // an empty text.
    QTest::addColumn<QString>("serie");    // stSerie set before (null: as the run left it)
    QTest::addColumn<QString>("message");  // empty: none

    QTest::newRow("invoice refused for stock")
        << "dbgNotas" << "5002" << "" << "STATUS" << "" << QString() << irregularStock;
    // After the run stSerie holds "50%", the later refusal, yet 5003 must be explained with its
    // own "S%s". The window therefore has to remember the series per invoice.
    QTest::newRow("invoice refused for its series")
        << "dbgNotas" << "5003" << "" << "STATUS" << "" << QString() << seriesText("S%s");
    QTest::newRow("invoice refused for another series")
        << "dbgNotas" << "5004" << "" << "STATUS" << "" << QString() << seriesText("50%");
    QTest::newRow("invoice refused, another column")
        << "dbgNotas" << "5003" << "" << "NRNOTAFISC" << "" << QString() << "";
    QTest::newRow("generated invoice")
        << "dbgNotas" << "5001" << "" << "STATUS" << "" << QString() << "";
    // Status "X" is not explained on the invoice; the explanation is found on the item that has
    // the "V".
    QTest::newRow("invoice with an item without profile")
        << "dbgNotas" << "5005" << "" << "STATUS" << "" << QString() << "";
    QTest::newRow("invoice never sent")
        << "dbgNotas" << "5006" << "" << "STATUS" << "" << QString() << "";
    // The marker is "G", so even a status "I" gives no explanation.
    QTest::newRow("generated invoice refused afterwards")
        << "dbgNotas" << "5001" << "" << "STATUS" << "5001=I" << QString() << "";
    // 5006 was never sent, so no series is remembered for it and the text falls back on stSerie,
    // even when that is empty.
    QTest::newRow("series status no run wrote, stSerie empty")
        << "dbgNotas" << "5006" << "" << "STATUS" << "5006=S" << "" << seriesText("");
    // Format characters in the series must reach the message literally and not be taken for
    // placeholders.
    QTest::newRow("series status no run wrote, stSerie holding %s")
        << "dbgNotas" << "5006" << "" << "STATUS" << "5006=S" << "%s e %d" << seriesText("%s e %d");
    QTest::newRow("item without profile")
        << "dbgItens" << "5005" << "0002" << "STATUS" << "" << QString() << withoutProfile;
    QTest::newRow("item without profile, another column")
        << "dbgItens" << "5005" << "0002" << "NMPRODUTO" << "" << QString() << "";
    QTest::newRow("item of the same invoice, no status")
        << "dbgItens" << "5005" << "0001" << "STATUS" << "" << QString() << "";
    QTest::newRow("item of a generated invoice")
        << "dbgItens" << "5001" << "0001" << "STATUS" << "" << QString() << "";
    // As with invoices, a generated invoice silences the explanation: the "V" set here is not
    // explained.
    QTest::newRow("item without profile of a generated invoice")
        << "dbgItens" << "5001" << "0002" << "STATUS" << "5001/0002=V" << QString() << "";
}

void ConfirmationTest::doubleClickExplains()
{
    explains(false);
}

void ConfirmationTest::enterExplains()
{
    explains(true);
}

// Starts from a real run, optionally overwrites one status and stSerie, then asks for the
// explanation in the grid. QFETCH reads the current data row, so this works only when called from
// a test that has these columns.
void ConfirmationTest::explains(bool byEnter)
{
    QFETCH(QString, gridName);
    QFETCH(QString, entry);
    QFETCH(QString, sequence);
    QFETCH(QString, field);
    QFETCH(QString, preset);
    QFETCH(QString, serie);
    QFETCH(QString, message);

    runMixedShipment();
    if (!preset.isEmpty()) {
        const QString key = preset.section(u'=', 0, 0);
        const bool item = key.contains(u'/');
        records::RecordSet *target = set(item ? "cdsItemProduto" : "cdsNotas");
        // The item list is normally narrowed to the current invoice. Its filter is saved here and
        // put back below, otherwise the item grid would no longer follow the invoice clicked
        // later.
        const QString filter = target->filter();
        const bool filtered = target->filtered();
        // Keeps the grids from following the temporary filter. The guard lives until the end of
        // this block, so the grids are active again before the first click.
        const host::ControlsGuard suspended(*target);
        // For "5001/0002=V" the filter becomes NRLANCTONF = '5001' AND NRSEQITPROD = '0002', which
        // leaves the one record to edit.
        target->setFilter(item ? QStringLiteral("NRLANCTONF = '%1' AND NRSEQITPROD = '%2'")
                                     .arg(key.section(u'/', 0, 0), key.section(u'/', 1))
                               : QStringLiteral("NRLANCTONF = '%1'").arg(key));
        target->setFiltered(true);
        target->edit();
        target->fieldByName(fields::STATUS).setAsString(preset.section(u'=', 1));
        target->post();
        target->setFilter(filter);
        target->setFiltered(filtered);
    }
    if (!serie.isNull())
        stSerie() = serie;
    // Drops the run's own outcome message, so that the texts compared below are explanations only.
    m_world->presenter().clear();

    // Returns false when the cell cannot be clicked, so a wrong row or column fails the test
    // instead of passing as "no message".
    const auto explain = [&](host::DataGrid *target, int row) {
        if (!byEnter)
            return doubleClickCell(target, row, field);
        if (!clickCell(target, row, field))
            return false;
        // Enter explains the current cell, which is why the cell is clicked first; that single
        // click must not bring up a message itself.
        pressGridKey(target, Qt::Key_Return);
        return true;
    };
    host::DataGrid *notas = grid("dbgNotas");
    if (gridName == QLatin1String("dbgNotas")) {
        QVERIFY(explain(notas, rowOf(entry)));
    } else {
        // Clicking the invoice narrows the item list to it; before that the item grid shows the
        // items of another invoice.
        QVERIFY(clickCell(notas, rowOf(entry), fields::NRLANCTONF));
        host::DataGrid *itens = grid("dbgItens");
        // Items are shown by sequence from 0001 on, so "0002" is row 1.
        const int row = rowOf(entry) < 0 ? -1 : sequence.toInt() - 1;
        // Makes sure the item list has followed the click before a row number is used in it.
        QCOMPARE(set("cdsItemProduto")->fieldByName(fields::NRLANCTONF).asString(), entry);
        QVERIFY(explain(itens, row));
        QCOMPARE(set("cdsItemProduto")->fieldByName(fields::NRSEQITPROD).asString(), sequence);
    }

    // With no message expected the list is empty, so an unexpected explanation fails as well.
    const QStringList expected = message.isEmpty() ? QStringList() : QStringList{message};
    QCOMPARE(m_world->presenter().texts(), expected);
    if (!message.isEmpty())
        QCOMPARE(m_world->presenter().messages[0].kind, Kind::Error);
    // Asking for an explanation must not move the invoice list.
    QCOMPARE(set("cdsNotas")->fieldByName(fields::NRLANCTONF).asString(), entry);
}

void ConfirmationTest::aNewFetchForgetsTheSeries()
{
    // Makes the window remember "S%s" as the series of 5003, the value that must be gone after the
    // fetch.
    runMixedShipment();
    // Differs from both series of the shipment, so the message shows clearly where its text came
    // from.
    stSerie() = QStringLiteral("Z9");
    // A new fetch replaces the lists; a status "S" in it is explained by
    // stSerie alone.
    QVERIFY(fetchShipment());
    mark({"5003"});
    records::RecordSet *notas = set("cdsNotas");
    // The status is written by hand, without a run, so the window has no newer series for this
    // invoice. Had it kept the old one, the message would name "S%s" instead of "Z9".
    notas->moveTo(rowOf(QStringLiteral("5003")));
    notas->edit();
    notas->fieldByName(fields::STATUS).setAsString(QStringLiteral("S"));
    notas->post();
    m_world->presenter().clear();
    // The row is looked up again because the new list need not hold the invoices just received,
    // which shifts the rows.
    QVERIFY(doubleClickCell(grid("dbgNotas"), rowOf(QStringLiteral("5003")), fields::STATUS));
    QCOMPARE(m_world->presenter().texts(), QStringList{seriesText("Z9")});
}

// A threshold of 0 is switched off. The question comes when either value is exceeded, and the
// answer given matters only when it comes.
void ConfirmationTest::largeShipmentAsksFirst_data()
{
    QTest::addColumn<int>("aboveInvoices");
    QTest::addColumn<qint64>("aboveCents");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("sent");

    // Six invoices marked, worth R$ 904,50.
    QTest::newRow("never asks") << 0 << qint64(0) << false << false << true;
    // Six invoices and 90450 hundredths equal the thresholds exactly: the comparison is "more
    // than", so no question is asked and the "no" held ready has no effect.
    QTest::newRow("at both thresholds") << 6 << qint64(90450) << false << false << true;
    QTest::newRow("more invoices, yes") << 5 << qint64(0) << true << true << true;
    QTest::newRow("more invoices, no") << 5 << qint64(0) << false << true << false;
    // One hundredth below the total is enough to ask, with the limit on invoices switched off.
    QTest::newRow("worth more, no") << 0 << qint64(90449) << false << true << false;
    // Far below the limit on invoices, but worth more than R$ 500,00, so one exceeded threshold
    // suffices.
    QTest::newRow("worth more, few invoices, yes") << 100 << qint64(50000) << true << true << true;
}

void ConfirmationTest::largeShipmentAsksFirst()
{
    QFETCH(int, aboveInvoices);
    QFETCH(qint64, aboveCents);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, sent);
    host::hostValues().confirmAskAboveInvoices = aboveInvoices;
    host::hostValues().confirmAskAboveCents = aboveCents;
    mark(marked);
    // Taken after the marking, so that a refused question is compared with the state the clerk
    // left.
    const QStringList before = codes();
    // Must be in place before the click, since the question is answered during it.
    m_world->presenter().answers = {answer};
    click(confirm());

    // The nine items of the six marked invoices at 10050 hundredths each make 90450, written as
    // 904,50.
    const QStringList question{QStringLiteral("Serão recebidas 6 notas, no total de R$ 904,50. "
                                              "Confirma o recebimento?")};
    QCOMPARE(m_world->presenter().questions, asked ? question : QStringList());
    QCOMPARE(calls(QStringLiteral("GeraEntrada")).size(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(m_world->presenter().texts(), QStringList{someErrors});
    } else {
        // Nothing sent, nothing changed, no busy indicator shown.
        QCOMPARE(m_world->presenter().texts(), QStringList());
        QCOMPARE(codes(), before);
        QCOMPARE(m_world->presenter().busyShows(), 0);
        QVERIFY(entries().isEmpty());
    }
}

// The third row stands for a server without the DetalheEntrada method, where the client must
// manage with what GeraEntrada returned.
void ConfirmationTest::outcomeDetails_data()
{
    QTest::addColumn<bool>("serverDetails"); // asked for
    QTest::addColumn<bool>("answered");      // by a server that knows the method
    QTest::newRow("with the server's details") << true << true;
    QTest::newRow("without") << false << false;
    QTest::newRow("a server without them") << true << false;
}

void ConfirmationTest::outcomeDetails()
{
    QFETCH(bool, serverDetails);
    QFETCH(bool, answered);
    host::hostValues().confirmServerDetails = serverDetails;
    // The failure carries the code for an unknown method, so the client meets the same reply as
    // from a server that lacks it.
    if (serverDetails && !answered) {
        m_world->setReplyEdit(QStringLiteral("DetalheEntrada"), [](protocol::Reply &reply, QVariantList &) {
            reply = protocol::Reply::failure(protocol::codes::NoSuchMethod,
                                             QStringLiteral("O objeto não tem o método \"DetalheEntrada\"."));
        });
    }
    runMixedShipment();
    m_world->setReplyEdit(QStringLiteral("DetalheEntrada"), {});

    // The message as it always was; the counts beside the window's line.
    QCOMPARE(m_world->presenter().texts(), QStringList{someErrors});
    QCOMPARE(m_world->find<host::ChildWindowBase>("frmRecebRemes")->outcomeText(), QStringLiteral("2 recebidas, 4 recusadas"));
    // Asked once for the whole run, and not at all when the setting is off. A refusal is not
    // followed by another try.
    QCOMPARE(calls(QStringLiteral("DetalheEntrada")).size(), serverDetails ? 1 : 0);

    // count() returns the number a query yields, so it serves here to read NRENTRADA. The entry
    // numbers are given out during the run, so the expected text is built from the database.
    const auto entryOf = [this](const char *entry) {
        return m_world->count(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE CDFILIAL = '0001' AND NRLANCTONF = ?"),
                              {QString::fromLatin1(entry)});
    };
    QVERIFY(entryOf("5001") > 0 && entryOf("5007") > 0);
    // Without the server's details the lines keep branch and entry but have no entry number after
    // them.
    const QString generated = answered
                                  ? QStringLiteral("0001/5001: %1\n0001/5007: %2").arg(entryOf("5001")).arg(entryOf("5007"))
                                  : QStringLiteral("0001/5001\n0001/5007");
    // 5002 has one unit of its product and nothing of it is in transit: 0,000 less 1,000 leaves
    // -1,000. The short form holds only what the client knows by itself.
    const QString stock = answered
                              ? QStringLiteral("o estoque ficaria irregular: produto 01010010003 (Arruela), lote LT1/0001: "
                                               "o estoque em trânsito da filial 0001 tem 0,000, a nota tira 1,000 e "
                                               "ficaria em -1,000")
                              : QStringLiteral("o estoque ficaria irregular");
    // The "%s" and "50%" in the text are no place markers for arg(), which looks for a percent
    // sign followed by a digit. Both arguments are given in one call, so the texts put in are not
    // searched for markers again.
    const QString expected =
        QStringLiteral("2 recebidas, 4 recusadas.\n\n"
                       "Entradas geradas (filial/lançamento: entrada):\n%1\n\n"
                       "Recusadas (filial/lançamento: motivo):\n"
                       "0001/5002: %2\n"
                       "0001/5003: a série S%s não está cadastrada como Série de Documento de Entrada\n"
                       "0001/5004: a série 50% não está cadastrada como Série de Documento de Entrada\n"
                       "0001/5005: o item 0002 não tem versão vigente do perfil de análise PF01; "
                       "o item 0003 não tem versão vigente do perfil de análise PF01")
            .arg(generated, stock);
    QCOMPARE(m_world->presenter().messages[0].detail, expected);

    // The entries stay with the window for a later receiving note.
    for (const char *entry : {"5001", "5002"}) {
        // Neither a valid entry number nor the 0 for "none", so a call that returns nothing is
        // noticed.
        qint64 kept = -1;
        // Called by name through the meta-object, as the window is only known here as a QObject. A
        // wrong name or signature makes invokeMethod return false.
        QVERIFY(QMetaObject::invokeMethod(m_world->find<QObject>("frmRecebRemes"), "receivingEntryOf",
                                          Q_RETURN_ARG(qint64, kept), Q_ARG(QString, QStringLiteral("0001")),
                                          Q_ARG(QString, QString::fromLatin1(entry))));
        // A number is kept only for a generated invoice, and only when the server gave its
        // details; 5002 was refused and gives 0 in each case.
        QCOMPARE(kept, answered && QByteArray(entry) == "5001" ? entryOf(entry) : 0);
    }
}

void ConfirmationTest::doubleClickOnConfirmIsOneConfirmation()
{
    mark(marked);
    // Keeps the first confirmation busy long enough for the rest of the double click to be waiting
    // in the queue meanwhile.
    m_world->setCallDelay(QStringLiteral("GeraEntrada"), 200);
    // As the window system delivers a double click: all four events are
    // queued before the first release reaches the button.
    host::CommandButton *button = confirm();
    const QPoint at = button->rect().center();
    const QPoint global = button->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // The state after the event: a release leaves no button down, a press or double click has
        // the left one held.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        // Posted and not sent, so nothing is handled until settle() and the four events are queued
        // together. The queue owns the events and deletes them.
        QCoreApplication::postEvent(button, new QMouseEvent(type, QPointF(at), QPointF(global),
                                                            Qt::LeftButton, held, Qt::NoModifier));
    }
    settle();
    settle();

    // The second half of the double click must neither send the shipment again nor bring a second
    // message or indicator; the entries show the same on the server's side.
    QCOMPARE(calls(QStringLiteral("GeraEntrada")).size(), 1);
    QCOMPARE(m_world->presenter().texts(), QStringList{someErrors});
    QCOMPARE(m_world->presenter().busyShows(), 1);
    QCOMPARE(entries(), (QStringList{"5001", "5007"}));
}

void ConfirmationTest::inputDuringTheCallIsDropped()
{
    mark(marked);
    host::DataGrid *notas = grid("dbgNotas");
    // Without the focus on the grid the key events would not be a fair test of what a clerk's key
    // press does.
    focusByUser(notas);
    // Worked out here on the window's thread, because the hook below runs on the server's thread,
    // where widgets must not be asked for geometry.
    const QPoint lastCell =
        cellCentre(notas, set("cdsNotas")->recordCount() - 1, fields::NRLANCTONF);
    const QPoint button = confirm()->rect().center();
    QVERIFY(!lastCell.isNull());

    // While the server works the clerk clicks "Confirma" again, presses
    // Down in the invoice grid and clicks its last row. The events are
    // posted from the server's thread before it answers.
    QWidget *confirmButton = confirm();
    // Taken beforehand for the same reason; from the other thread the pointers serve only as
    // targets for postEvent, which may be called from any thread.
    QWidget *cells = notas->viewport();
    QWidget *gridWidget = notas;
    m_world->setCallDelay(QStringLiteral("GeraEntrada"), 100);
    // Only the first answer posts the input, or a second confirmation would bring more clicks in
    // its turn. Shared so that copies of the hook use one flag, and atomic because it is touched
    // outside the window's thread.
    auto once = std::make_shared<std::atomic<bool>>(false);
    m_world->setReplyEdit(QStringLiteral("GeraEntrada"), [=](protocol::Reply &, QVariantList &) {
        if (once->exchange(true))
            return;
        // The event's global position is of no interest here, so the local one is used for both.
        const auto clickOn = [](QWidget *target, QPoint at) {
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const Qt::MouseButtons held = type == QEvent::MouseButtonPress
                                                  ? Qt::MouseButtons(Qt::LeftButton)
                                                  : Qt::NoButton;
                QCoreApplication::postEvent(target, new QMouseEvent(type, QPointF(at), QPointF(at),
                                                                    Qt::LeftButton, held,
                                                                    Qt::NoModifier));
            }
        };
        // Three kinds of input are tried, each with a visible effect if it got through: another
        // GeraEntrada, one row down, or the last row.
        clickOn(confirmButton, button);
        QCoreApplication::postEvent(gridWidget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        QCoreApplication::postEvent(gridWidget, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
        clickOn(cells, lastCell);
    });
    // The outcome box runs its own event loop; so does this stand-in.
    m_world->presenter().onMessage = [](const auto &) { QCoreApplication::processEvents(); };

    click(confirm());
    settle();

    QCOMPARE(calls(QStringLiteral("GeraEntrada")).size(), 1);
    QCOMPARE(m_world->presenter().texts(), QStringList{someErrors});
    // Row 0 is where the outcome puts the list. The record set and the grid are checked
    // separately, since a click could move the grid's current cell alone.
    QCOMPARE(set("cdsNotas")->currentRow(), 0);
    QCOMPARE(notas->currentIndex().row(), 0);

    // Input after the confirmation acts again.
    host::testing::pressGridKey(notas, Qt::Key_Down);
    // Shows that the input was dropped for the time of the call only, and that the test would
    // notice a key that gets through.
    QCOMPARE(set("cdsNotas")->currentRow(), 1);
}

void ConfirmationTest::inputDuringTheFetchIsDropped()
{
    host::DataGrid *notas = grid("dbgNotas");
    // The starting row is known, so a Down key acting on the old or the new list would show as a
    // different row at the end.
    QCOMPARE(set("cdsNotas")->currentRow(), 0);
    QWidget *gridWidget = notas;
    // Posted from the hook, so the key reaches the queue while the client is still waiting for the
    // answer.
    m_world->setReplyEdit(QStringLiteral("getNotas"), [=](protocol::Reply &, QVariantList &) {
        QCoreApplication::postEvent(gridWidget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
    });
    m_world->clearCalls();

    QVERIFY(fetchShipment());
    // Removed before settle(), so a later getNotas could not post another key.
    m_world->setReplyEdit(QStringLiteral("getNotas"), {});
    settle();

    // One fetch only, and the key pressed meanwhile has not moved the new list.
    QCOMPARE(calls(QStringLiteral("getNotas")).size(), 1);
    QCOMPARE(set("cdsNotas")->currentRow(), 0);
}

void ConfirmationTest::gridsShowTheirPictureWhileTheOutcomeIsShown()
{
    mark(marked);
    host::DataGrid *notas = grid("dbgNotas");
    host::DataGrid *itens = grid("dbgItens");
    // Lets the grids finish showing the new markers, so that the pictures below are the state just
    // before the click.
    settle();
    const QImage notasBefore = pictureOf(notas);
    const QImage itensBefore = pictureOf(itens);
    // Guards the comparisons below against two blank pictures.
    QVERIFY(drawn(notasBefore) && drawn(itensBefore));

    QImage notasDuring, itensDuring;
    bool suspended = false;
    // Takes the pictures at the only moment that matters, with the new codes already in the lists
    // and the controls still disabled. A grid that simply painted nothing in that state, or
    // painted the new codes, would differ from the picture taken before.
    m_world->presenter().onMessage = [&](const auto &) {
        suspended = set("cdsNotas")->controlsDisabled() && set("cdsItemProduto")->controlsDisabled();
        notasDuring = pictureOf(notas);
        itensDuring = pictureOf(itens);
    };
    click(confirm());
    settle();

    // Without this the equal pictures would prove little, because the sets might not have been
    // suspended at all.
    QVERIFY(suspended);
    QCOMPARE(notasDuring, notasBefore);
    QCOMPARE(itensDuring, itensBefore);
    // Closed: the new codes show.
    const QImage notasAfter = pictureOf(notas);
    // The difference checked next could also come from an emptied grid, so something must be
    // drawn.
    QVERIFY(drawn(notasAfter));
    QVERIFY(notasAfter != notasBefore);
    // Names the change the pictures only hint at: the grid's own model now gives "O" for 5001.
    QCOMPARE(notas->model()->index(rowOf("5001"), host::ColumnIndexOf(notas, fields::STATUS))
                 .data().toString(),
             QStringLiteral("O"));
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(ConfirmationTest)
#include "tst_confirmation.moc"
