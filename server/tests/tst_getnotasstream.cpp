// getNotas streams its packets from the database's own API. These tests
// hold it to the packets the Qt SQL path made before, byte for byte: the
// reference below is that path (every cell a QVariant, every row a list,
// records::encodePacket), on the same rows, for texts of every kind of
// character, empty values, keys whose order depends on the collation, and
// (SQLite) stored bytes that are no UTF-8.

#include "fixture.h"
#include "testdb.h"

#include "server/decimal.h"
#include "server/getnotas.h"
#include "server/oledate.h"
#include "server/packetio.h"

#include "protocol/errors.h"
#include "protocol/value.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/packetstream.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace server;
using records::PacketStream;

namespace {

// Builds the condition shared by both reference queries. Issue dates and operation types add
// placeholders only when the filter uses them, and bindOf must follow the same two tests. For the
// types 51,53 the last part reads IN (:OP0, :OP1).
QString whereOf(const InvoiceFilter &filter)
{
    QString where = QStringLiteral(" WHERE N.CDFILIAL = :SAIDA AND N.CDFILIRECE = :DESTINO AND N.IDRECEBIDA = 'N'"
                                   " AND N.DTENTRSAID >= :ENTRINI AND N.DTENTRSAID <= :ENTRFIN");
    if (filter.filterIssueDates)
        where += QStringLiteral(" AND N.DTEMISSAO >= :EMISINI AND N.DTEMISSAO <= :EMISFIN");
    if (!filter.allOperationTypes) {
        QStringList holders;
        for (int i = 0; i < filter.operationTypes.size(); ++i)
            holders << QStringLiteral(":OP%1").arg(i);
        where += QStringLiteral(" AND N.CDTIPOOPER IN (%1)").arg(holders.join(QStringLiteral(", ")));
    }
    return where;
}

// Binds exactly the placeholders whereOf wrote for the same filter. The type loop stops at once
// when every type is allowed, since no :OP holders exist then.
void bindOf(QSqlQuery &q, const InvoiceFilter &filter)
{
    q.bindValue(QStringLiteral(":SAIDA"), filter.sendingBranch);
    q.bindValue(QStringLiteral(":DESTINO"), filter.receivingBranch);
    q.bindValue(QStringLiteral(":ENTRINI"), filter.entryFrom);
    q.bindValue(QStringLiteral(":ENTRFIN"), filter.entryTo);
    if (filter.filterIssueDates) {
        q.bindValue(QStringLiteral(":EMISINI"), filter.issueFrom);
        q.bindValue(QStringLiteral(":EMISFIN"), filter.issueTo);
    }
    for (int i = 0; i < filter.operationTypes.size() && !filter.allOperationTypes; ++i)
        q.bindValue(QStringLiteral(":OP%1").arg(i), filter.operationTypes.at(i));
}

// Expects an executed query standing before its first row. Cells are placed by column name, so the
// order of the SELECT list need not be that of the layout, but each selected name has to exist in
// the layout.
QByteArray referencePacket(QSqlQuery &q, const records::Layout &layout, const QList<QPair<QString, QString>> &constants)
{
    PacketWriter writer(layout);
    const QSqlRecord record = q.record();
    while (q.next()) {
        QVariantList &row = writer.newRow();
        for (int c = 0; c < record.count(); ++c) {
            // PostgreSQL folds unquoted names to lower case while the layout's are upper case, so
            // the name is raised before the lookup.
            const int column = layout.indexOf(record.fieldName(c).toUpper());
            const QVariant v = q.value(c);
            switch (layout.fields.at(column).kind) {
            case records::FieldKind::Text:
                // A null text goes out as an empty string, whereas null numbers and dates below
                // stay null cells. The streamed packet has to make the same distinction.
                row[column] = v.isNull() ? QString() : v.toString();
                break;
            case records::FieldKind::Float:
                // Amounts are stored as whole units and scaled by column: with two decimals,
                // 123456 units become 1234.56.
                row[column] = v.isNull() ? QVariant()
                                         : QVariant(doubleFromUnits(v.toLongLong(), storedScale(record.fieldName(c))));
                break;
            case records::FieldKind::DateTime: {
                const QDate d = sqlDate(v);
                row[column] = d.isValid() ? QVariant(oleFromDate(d)) : QVariant();
                break;
            }
            }
        }
        // These fields have no column in the query, so they are filled with the same value in
        // every row.
        for (const auto &[field, value] : constants)
            row[layout.indexOf(field)] = value;
    }
    return writer.encode();
}

// The two packets as the Qt SQL path made them.
bool reference(DbConnection &c, const InvoiceFilter &filter, QByteArray *invoices, QByteArray *items)
{
    // One condition serves both queries, so the items belong to exactly the invoices selected.
    const QString where = whereOf(filter);
    QSqlQuery q(c.db());
    // Rows are read once from first to last, so the driver need not keep them. Qt wants this set
    // before the query is executed.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT N.CDFILIAL, N.NRLANCTONF, N.DTENTRSAID, N.NRNOTAFISC, N.CDSERIE, N.VRNOTAFISC,"
                             " N.CDFILIRECE, N.CDFILIEMIT, N.DTEMISSAO, N.CDTIPOOPER, N.CDEMPRESA FROM NOTATRANSF N")
              + where + QStringLiteral(" ORDER BY N.DTENTRSAID, N.CDFILIAL, N.NRLANCTONF"));
    bindOf(q, filter);
    if (!q.exec())
        return false;
    *invoices = referencePacket(q, records::layouts::cdsNotas(),
                                {{QStringLiteral("IDMARCADO"), QStringLiteral("N")}, {QStringLiteral("STATUS"), QStringLiteral("")}});
    // The items are sorted by branch, entry and item number, not by date as the invoices are. The
    // entry number is text, so its order is the database's collation, and the streamed query must
    // give the same.
    QSqlQuery i(c.db());
    i.setForwardOnly(true);
    i.prepare(QStringLiteral("SELECT I.CDFILIAL, I.NRLANCTONF, I.NRSEQITPROD, I.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO,"
                             " I.QTITEMPROD, I.VRUNITITEM, I.VRTOTAITEM, I.VRDESCITEM, I.CDALMOXARIFE,"
                             " I.CDLOCALESTOQ, I.NRLOTEESTQ, I.NRSUBLOTE FROM NOTATRANSF N"
                             " JOIN ITEMNOTATRANSF I ON I.CDFILIAL = N.CDFILIAL AND I.NRLANCTONF = N.NRLANCTONF"
                             " JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO")
              + where + QStringLiteral(" ORDER BY I.CDFILIAL, I.NRLANCTONF, I.NRSEQITPROD"));
    bindOf(i, filter);
    if (!i.exec())
        return false;
    *items = referencePacket(i, records::layouts::cdsItemProduto(), {{QStringLiteral("STATUS"), QStringLiteral("")}});
    return true;
}

// Some calls below pass an invalid QDate for the issue dates; they do so with the switch at T,
// where those dates are not used.
QVariant ole(QDate d)
{
    return QVariant::fromValue(protocol::OleDate{oleFromDate(d)});
}

// Texts of every kind: accents, symbols, other scripts, characters outside
// the basic plane, controls, quotes and the empty text.
QStringList kindsOfText()
{
    QStringList texts{QStringLiteral("Parafuso inox 6 mm"), QStringLiteral("Porca d'aço \"M8\""), QStringLiteral(""),
                      QStringLiteral("€ 12,50 — ½ dúzia"), QStringLiteral("螺丝 ボルト 볼트"), QStringLiteral("😀 🇧🇷 𝄞"),
                      QStringLiteral("tab\there, line\nbreak, \x01\x1f"), QStringLiteral("ÀÉÎÕÜ àéîõü çÇ ñÑ"),
                      QStringLiteral("\u200b\ufeff\ufffd"), QStringLiteral("%1 ; DROP TABLE PRODUTO; --")};
    if (!TestDatabase::postgres())
        texts << QStringLiteral("nul") + QChar(0) + QStringLiteral("inside");  // PostgreSQL texts cannot hold it
    return texts;
}

} // namespace

class TestGetNotasStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsQtPath_data();
    void sameAsQtPath();
    void bytesThatAreNoUtf8();
    void manyItems();
    void writerMatchesEncoder();
    void utf8Check_data();
    void utf8Check();

private:
    // The database is declared first so that it outlives the connection, which is destroyed before
    // it.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

void TestGetNotasStream::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    for (const char *b : {"0001", "0002", "0003"})
        QVERIFY(f.branch(QString::fromLatin1(b)));
    for (const char *t : {"51", "52", "53"})
        QVERIFY(f.operationType(QString::fromLatin1(t)));
    const QStringList texts = kindsOfText();
    // Each text becomes one product's name and, shifted by three places and cut to 20 characters,
    // another's tree code. A mix-up of the two columns therefore changes the packet.
    for (int p = 0; p < texts.size(); ++p)
        QVERIFY(f.product(QStringLiteral("P%1").arg(p), texts.at((p + 3) % texts.size()).left(20), texts.at(p)));
    // Entry numbers whose order differs between byte order and a language's
    // collation, and item numbers out of their insertion order.
    const QStringList entries{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("A"),
                              QStringLiteral("a"), QStringLiteral("Á"), QStringLiteral("b"), QStringLiteral("ç-1"),
                              QStringLiteral("Z 2"), QStringLiteral("z-1")};
    int n = 0;
    for (const QString &entry : entries) {
        // The counter spreads the entries over the filters. Every fifth goes to branch 0003 (a and
        // z-1), leaving eight for 0002. The type follows n % 3, so n = 1 gives 52, 2 gives 53 and
        // 3 gives 51. Exit dates cycle through four days, so several invoices share a day and the
        // entry number decides their order.
        ++n;
        const QString to = n % 5 == 0 ? QStringLiteral("0003") : QStringLiteral("0002");
        const QString op = QStringLiteral("5%1").arg(1 + n % 3);
        QVERIFY(f.invoice(QStringLiteral("0001"), entry, to, QDate(2025, 1, 1 + n % 4), QDate(2024, 12, 20 + n), op,
                          QStringLiteral("1"), 1234.56 * n));
        for (const QString &seq : {QStringLiteral("0003"), QStringLiteral("0001"), QStringLiteral("0010"), QStringLiteral("0002")}) {
            // The remainder keeps p within the products made above; a missing product would drop
            // the item from the join. For n = 1 and item 0003, p is 4 and the quantity 3.001,
            // which uses all three decimals.
            const qsizetype p = (n + seq.toInt()) % texts.size();
            QVERIFY(f.item(QStringLiteral("0001"), entry, seq, QStringLiteral("P%1").arg(p), 0.001 * n + seq.toInt(),
                           texts.at((p + 1) % texts.size()).left(20)));
        }
    }
    // Empty warehouse, location and sub-lot texts, and the largest amounts.
    QVERIFY(f.exec(QStringLiteral("UPDATE ITEMNOTATRANSF SET CDALMOXARIFE = '', CDLOCALESTOQ = '', NRSUBLOTE = ''"
                                  " WHERE NRLANCTONF = '9'")));
    // Written as raw stored units, past the fixture's conversion. Fifteen nines are still below
    // 2^53, so a double holds the integer exactly. Entry a goes to branch 0003, so the other
    // receiver case is the one that reads these values.
    QVERIFY(f.exec(QStringLiteral("UPDATE ITEMNOTATRANSF SET VRUNITITEM = 999999999999999, VRDESCITEM = 0,"
                                  " QTITEMPROD = -999999999999999 WHERE NRLANCTONF = 'a'")));
}

void TestGetNotasStream::sameAsQtPath_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("receiving");
    QTest::addColumn<bool>("issue");
    QTest::newRow("every type") << QStringLiteral("T") << QStringLiteral("0002") << false;
    QTest::newRow("type list") << QStringLiteral("51,53") << QStringLiteral("0002") << false;
    QTest::newRow("issue range") << QStringLiteral("T") << QStringLiteral("0002") << true;
    QTest::newRow("other receiver") << QStringLiteral("T") << QStringLiteral("0003") << false;
    // Both invoices for 0003 drop out, for different reasons: a has type 53, and z-1 has type 52
    // but was issued on December 30, after the range ends. Empty packets must match the reference
    // too.
    QTest::newRow("nothing selected") << QStringLiteral("52") << QStringLiteral("0003") << true;
}

void TestGetNotasStream::sameAsQtPath()
{
    QFETCH(QString, types);
    QFETCH(QString, receiving);
    QFETCH(bool, issue);
    // The issue dates are passed in every case and the switch decides whether they count. From
    // December 24 to 28 they keep n = 4 to 8, of which n = 5 goes to the other receiver.
    const QVariantList args{QStringLiteral("0001"), receiving, types, ole(QDate(2025, 1, 1)), ole(QDate(2025, 1, 31)),
                            ole(QDate(2024, 12, 24)), ole(QDate(2024, 12, 28)), issue ? QString() : QStringLiteral("T")};
    InvoiceFilter filter;
    Refusal refusal;
    QVERIFY(parseGetNotasArguments(args, &filter, &refusal));
    QByteArray invoices, items, refInvoices, refItems;
    const protocol::CallContext context(QStringLiteral("test"), QDeadlineTimer(60000), nullptr);
    QVERIFY2(runGetNotas(*m_c, filter, context, &invoices, &items, &refusal), qPrintable(refusal.message));
    QVERIFY(reference(*m_c, filter, &refInvoices, &refItems));
    records::Packet decoded;
    QString error;
    QVERIFY2(records::decodePacket(items, &decoded, &error), qPrintable(error));
    // Guards against two equally wrong packets agreeing: eight invoices with four items each must
    // give 32 rows.
    if (types == QLatin1String("T") && receiving == QLatin1String("0002") && !issue)
        QCOMPARE(decoded.rows.size(), 8 * 4);
    // The raw bytes are compared, not the decoded values, so a different encoding of the same
    // value also fails.
    QCOMPARE(invoices, refInvoices);
    QCOMPARE(items, refItems);
}

// Changes the shared rows for good. Qt Test runs slots in declaration order, so sameAsQtPath has
// already read the original texts by now.
void TestGetNotasStream::bytesThatAreNoUtf8()
{
    if (TestDatabase::postgres())
        QSKIP("PostgreSQL keeps only valid UTF-8 in a UTF8 database");
    Fixture f(*m_c);
    // A lone lead byte and an encoded surrogate kept as text, and a blob in
    // a text column: SQLite stores such bytes as they come.
    QVERIFY(f.exec(QStringLiteral("UPDATE PRODUTO SET NMPRODUTO = CAST(X'41C3' AS TEXT), CDARVPROD = CAST(X'EDA080' AS TEXT)"
                                  " WHERE CDPRODUTO = 'P1'")));
    // FF cannot occur in UTF-8 at all, while C3A9 is a valid é that is stored as a blob instead of
    // text. Both sit on entry 10, which goes to branch 0002 and so is in the selection.
    QVERIFY(f.exec(QStringLiteral("UPDATE ITEMNOTATRANSF SET NRLOTEESTQ = CAST(X'FF41' AS TEXT), NRSUBLOTE = X'C3A9'"
                                  " WHERE NRLANCTONF = '10'")));
    const QVariantList args{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), ole(QDate(2025, 1, 1)),
                            ole(QDate(2025, 1, 31)), ole(QDate()), ole(QDate()), QStringLiteral("T")};
    InvoiceFilter filter;
    Refusal refusal;
    QVERIFY(parseGetNotasArguments(args, &filter, &refusal));
    QByteArray invoices, items, refInvoices, refItems;
    const protocol::CallContext context(QStringLiteral("test"), QDeadlineTimer(60000), nullptr);
    QVERIFY2(runGetNotas(*m_c, filter, context, &invoices, &items, &refusal), qPrintable(refusal.message));
    QVERIFY(reference(*m_c, filter, &refInvoices, &refItems));
    // The changed columns belong to products and items, so the item packet is the one to compare.
    // Both paths must replace the bad bytes in the same way, and the result must still decode.
    QCOMPARE(items, refItems);
    records::Packet decoded;
    QString error;
    QVERIFY2(records::decodePacket(items, &decoded, &error), qPrintable(error));
}

// More items than one fetch of the database brings, so the packet is made
// across the fetches' boundaries; and a read stopped part-way by its
// deadline, after which the connection serves the next call.
void TestGetNotasStream::manyItems()
{
    Fixture f(*m_c);
    // One transaction holds all 10500 items; otherwise each insert would be a commit of its own
    // and the setup far slower.
    QVERIFY(m_c->db().transaction());
    for (const char *entry : {"M1", "M2", "M3"})
        QVERIFY(f.invoiceWithItems(QStringLiteral("0003"), QString::fromLatin1(entry), QStringLiteral("0001"), QDate(2025, 2, 3),
                                   3500, QStringLiteral("P0"), 1.5));
    QVERIFY(m_c->db().commit());
    const QVariantList args{QStringLiteral("0003"), QStringLiteral("0001"), QStringLiteral("T"), ole(QDate(2025, 2, 1)),
                            ole(QDate(2025, 2, 28)), ole(QDate()), ole(QDate()), QStringLiteral("T")};
    InvoiceFilter filter;
    Refusal refusal;
    QVERIFY(parseGetNotasArguments(args, &filter, &refusal));
    QByteArray invoices, items;

    // A deadline of zero has expired before the call starts. The run must end with Timeout and
    // leave no partial item packet behind.
    const protocol::CallContext late(QStringLiteral("test"), QDeadlineTimer(0), nullptr);
    QVERIFY(!runGetNotas(*m_c, filter, late, &invoices, &items, &refusal));
    QCOMPARE(refusal.code, protocol::codes::Timeout);
    QVERIFY(items.isEmpty());

    // The same connection and filter are used again straight after the timeout, so a statement
    // left open or a broken state would show here.
    const protocol::CallContext context(QStringLiteral("test"), QDeadlineTimer(60000), nullptr);
    QVERIFY2(runGetNotas(*m_c, filter, context, &invoices, &items, &refusal), qPrintable(refusal.message));
    QByteArray refInvoices, refItems;
    QVERIFY(reference(*m_c, filter, &refInvoices, &refItems));
    records::Packet decoded;
    QString error;
    QVERIFY2(records::decodePacket(items, &decoded, &error), qPrintable(error));
    QCOMPARE(decoded.rows.size(), 3 * 3500);
    QCOMPARE(invoices, refInvoices);
    QCOMPARE(items, refItems);
}

// The writer against records::encodePacket on random rows of a layout with
// every kind: nulls in every column, empty and long texts, any double.
void TestGetNotasStream::writerMatchesEncoder()
{
    const records::Layout &layout = records::layouts::cdsItemProduto();
    const QStringList texts = kindsOfText();
    // The seed is fixed, so each run builds the same rows and a failure can be repeated.
    QRandomGenerator random(20251218);
    for (int rows : {0, 1, 23, 24, 255, 256, 70000}) {
        records::Packet packet;
        packet.fields = layout.fields;
        PacketStream stream(layout);
        for (int r = 0; r < rows; ++r) {
            QVariantList row;
            stream.beginRow();
            for (const records::FieldDef &field : layout.fields) {
                // Zero makes a null cell and one a special value, either 300 letters or negative
                // zero; two to seven give ordinary random cells. Every pick writes one cell to the
                // stream and one to the row, which keeps the two in step.
                const int pick = int(random.bounded(8));
                if (pick == 0) {
                    row << QVariant();
                    stream.null();
                } else if (field.kind == records::FieldKind::Text) {
                    const QString text = pick == 1 ? QString(300, QChar(u'x')) : texts.at(random.bounded(int(texts.size())));
                    row << text;
                    const QByteArray utf8 = text.toUtf8();
                    // Odd picks go through textCell and even ones try the direct UTF-8 path, so
                    // both ways of writing a text are compared with the encoder. When utf8()
                    // returns false the cell is written by raw() instead, which relies on the
                    // failed call having written nothing.
                    if (pick % 2 || !stream.utf8(utf8.constData(), utf8.size()))
                        stream.raw(PacketStream::textCell(text));
                } else {
                    // Negative zero equals zero in a comparison, so a lost sign shows only in the
                    // bytes. Other values grow with the pick, from at most 5e5 in size for 2 to
                    // 5e20 for 7.
                    const double value = pick == 1 ? -0.0 : (random.generateDouble() - 0.5) * std::pow(10.0, pick * 3);
                    row << value;
                    stream.number(value);
                }
            }
            packet.rows << row;
        }
        // The count is read before take() hands over the finished packet.
        QCOMPARE(stream.rowCount(), rows);
        QCOMPARE(stream.take(), records::encodePacket(packet));
    }
}

void TestGetNotasStream::utf8Check_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ascii, long") << QByteArray(100, 'a') << true;
    QTest::newRow("two, three, four bytes") << QStringLiteral("ç€😀").toUtf8() << true;
    // F4 8F BF BF is U+10FFFF, the last code point. F4 90 80 80 further down is the next value and
    // must fail, so the pair fixes the upper limit.
    QTest::newRow("highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    // The length is given because the constructor would otherwise stop at the nul and test just
    // the letter a.
    QTest::newRow("nul") << QByteArray("a\0b", 3) << true;
    // Eight plain letters come before the lead byte, so a check that takes ASCII in blocks still
    // has to look at the tail and see that the sequence is cut off.
    QTest::newRow("lone lead byte at the end") << QByteArray("abcdefgh\xc3") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    // C0 AF would decode to 2F, the slash, which has a one-byte form. UTF-8 allows the shortest
    // form only, so this and the two longer spellings below are refused.
    QTest::newRow("overlong two bytes") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x80\x80\xaf") << false;
    // ED A0 80 encodes U+D800, half of a surrogate pair, which is no character of its own in
    // UTF-8.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    // E2 82 starts a three-byte character such as the euro sign, E2 82 AC, but a plain letter A
    // stands where the last byte belongs.
    QTest::newRow("bad second continuation") << QByteArray("\xe2\x82\x41") << false;
    QTest::newRow("invalid lead") << QByteArray("\xff") << false;
}

void TestGetNotasStream::utf8Check()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wellFormed);
    QCOMPARE(PacketStream::wellFormedUtf8(bytes.constData(), bytes.size()), wellFormed);
    // Bytes accepted as well formed must survive Qt's decoder unchanged. Malformed ones are left
    // out because the decoder puts replacement characters in their place, so they would not come
    // back the same.
    if (wellFormed)
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
}

QTEST_GUILESS_MAIN(TestGetNotasStream)
#include "tst_getnotasstream.moc"
