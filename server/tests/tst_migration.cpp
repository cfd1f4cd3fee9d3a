/*
 * Builds a database at schema version 1, where amounts are doubles, fills it with awkward values
 * and migrates it to the latest version. initTestCase does this once; the tests then check the
 * converted amounts, the untouched columns, the types, keys and indexes, and finally that a
 * receipt can be generated from the result. Before migrating it keeps a text copy of the columns
 * that hold no amounts, to compare with afterwards. The last test builds a database of its own for
 * each value that cannot be converted and checks that the migration stops and leaves it as it was.
 */
#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/decimal.h"
#include "server/migrations.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"

#include <QLoggingCategory>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <limits>

using namespace server;

namespace {

// The schema that stored amounts as doubles, and the one that converts them.
constexpr int DoubleSchema = 1;
// Used only as a lower bound for the latest version; the migration itself runs on to the last one.
constexpr int UnitSchema = 2;

// The branch that issues the invoices in these rows; b is the one that is to receive them.
const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
// A fixed date, so that the rows do not depend on the day the test runs.
const QDate day(2025, 1, 6);

// The tables of schema version 1 apart from QTR_SCHEMA. The last test counts on this list being
// complete when it looks for tables left over by a failed migration.
const QStringList allTables{QStringLiteral("FILIAL"),       QStringLiteral("TIPOOPERAC"),   QStringLiteral("PRODUTO"),
                            QStringLiteral("NOTATRANSF"),   QStringLiteral("ITEMNOTATRANSF"), QStringLiteral("ESTOQUE"),
                            QStringLiteral("SERIEENTRADA"), QStringLiteral("PERFANALPROD"), QStringLiteral("ENTRADA"),
                            QStringLiteral("ITEMENTRADA"),  QStringLiteral("MOVESTOQUE"),   QStringLiteral("OPERADOR"),
                            QStringLiteral("OPERFILIAL")};

// Every row of every table, amount columns left out, in one order.
// `columns`: the columns read per table; those of the first reading are
// read again later, so columns added by later versions are left out.
QStringList otherColumns(DbConnection &c, QHash<QString, QStringList> *columns)
{
    QStringList rows;
    for (const QString &table : allTables) {
        // The first call fills the map from the database as it is then, and later calls keep to
        // it. The call before the migration therefore settles which columns are compared.
        if (!columns->contains(table)) {
            const QSqlRecord record = c.db().record(table);
            QStringList names;
            for (int i = 0; i < record.count(); ++i) {
                // A negative scale marks a column that holds no amount. Those with a scale are
                // converted and are checked by value in amountsRoundedAsDisplayed.
                if (storedScale(record.fieldName(i)) < 0)
                    names << record.fieldName(i);
            }
            columns->insert(table, names);
        }
        const QStringList names = columns->value(table);
        QSqlQuery q(c.db());
        // Sorted by all the columns read, because a rebuilt table may give its rows in another
        // order. Rows that tie are equal in every cell, so their order makes no difference.
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(names.join(QStringLiteral(", ")), table))) {
            // A failed read becomes a line of its own, so a column or table that is gone shows up
            // in the comparison with its error.
            rows << table + QStringLiteral(": ") + describe(q.lastError());
            continue;
        }
        while (q.next()) {
            QStringList cells{table};
            for (int i = 0; i < names.size(); ++i)
                cells << names.at(i).toUpper() + u'=' + q.value(i).toString();
            rows << cells.join(u'|');
        }
    }
    QSqlQuery schema(c.db());
    // Only the entry of version 1: the migration adds others. Its time is read as well, so
    // applying version 1 again would be noticed.
    schema.exec(QStringLiteral("SELECT VERSION, DESCRIPTION, DTHRAPLICADA FROM QTR_SCHEMA WHERE VERSION = 1"));
    while (schema.next())
        rows << QStringLiteral("QTR_SCHEMA|%1|%2|%3").arg(schema.value(0).toString(), schema.value(1).toString(),
                                                          schema.value(2).toString());
    return rows;
}

// Gives the type in capitals on both databases, or an empty text if there is no such column, which
// then fails the caller's comparison.
QString declaredType(DbConnection &c, const QString &table, const QString &column)
{
    QSqlQuery q(c.db());
    if (c.isPostgres())
        q.prepare(QStringLiteral("SELECT data_type FROM information_schema.columns WHERE table_name = ? AND column_name = ?"));
    else
        q.prepare(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ?"));
    // PostgreSQL keeps unquoted names in lower case in its catalogue and the comparison there
    // minds the case; SQLite keeps them as declared.
    q.addBindValue(c.isPostgres() ? table.toLower() : table);
    q.addBindValue(c.isPostgres() ? column.toLower() : column);
    return q.exec() && q.next() ? q.value(0).toString().toUpper() : QString();
}

// A database as the program of schema version 1 left it.
std::unique_ptr<DbConnection> oldDatabase(TestDatabase &db, QString *error)
{
    if (!db.create(error, false))
        return nullptr;
    auto c = db.connect(error);
    // Stops at version 1 instead of going on to the latest, so that the amount columns are still
    // doubles.
    if (!c || !migrateTo(*c, DoubleSchema, nullptr, nullptr, error))
        return nullptr;
    Fixture f(*c);
    // Branches, type and products come first because the series and the later invoices, items and
    // stock refer to them.
    if (!f.branch(a) || !f.branch(b) || !f.operationType(QStringLiteral("51")) || !f.product(QStringLiteral("P1"))
        || !f.product(QStringLiteral("P2")) || !f.series(b, QStringLiteral("1"))) {
        *error = QStringLiteral("cannot write the base rows");
        return nullptr;
    }
    return c;
}

// An invoice from a to b, not yet received unless told otherwise. The value is bound as a double,
// so that the column keeps exactly the bits the test chose.
bool oldInvoice(Fixture &f, const QString &entry, double value, const QString &received = QStringLiteral("N"))
{
    return f.exec(QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC, CDSERIE, VRNOTAFISC,"
                                 " CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER, CDEMPRESA, IDRECEBIDA)"
                                 " VALUES (?, ?, ?, ?, '1', ?, ?, ?, ?, '51', '01', ?)"),
                  {a, entry, day, QStringLiteral("NF") + entry, value, b, a, day, received});
}

// Quantity, unit value, total and discount need not agree with one another: each is there to test
// the rounding of its own column.
bool oldItem(Fixture &f, const QString &entry, const QString &sequence, const QString &lot, double quantity, double unit,
             double total, double discount)
{
    return f.exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD, CDPRODUTO, QTITEMPROD,"
                                 " VRUNITITEM, VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                 " VALUES (?, ?, ?, 'P1', ?, ?, ?, ?, 'AL01', 'L01', ?, '0001')"),
                  {a, entry, sequence, quantity, unit, total, discount, lot});
}

// A stock position whose quantity is the double sum, done by the database,
// of the parts given.
bool oldStock(Fixture &f, const QString &branch, const QString &warehouse, const QString &location, const QString &product,
              const QString &lot, const QList<double> &parts)
{
    // The parts must not be empty: the first one makes the row, and the others are added to it.
    if (!f.exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                               " QTESTOQUE) VALUES (?, ?, ?, ?, ?, '0001', ?)"),
                {branch, warehouse, location, product, lot, parts.first()}))
        return false;
    // Added one by one in the database, as stock would build up, so that its rounding errors stay
    // in. A sum done first and bound once would not show that.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!f.exec(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = QTESTOQUE + ? WHERE CDFILIAL = ? AND CDALMOXARIFE = ?"
                                   " AND CDLOCALESTOQ = ? AND CDPRODUTO = ? AND NRLOTEESTQ = ?"),
                    {parts.at(i), branch, warehouse, location, product, lot}))
            return false;
    }
    // The lots have to differ between calls, since the updates find their row by them.
    return true;
}

} // namespace

// The tests share the one migrated database and run in the order declared. The one that receives
// an invoice adds entries, stock and moves, so it comes after those that compare rows with the
// state before.
class TestMigration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void amountsRoundedAsDisplayed_data();
    void amountsRoundedAsDisplayed();
    void everythingElseUnchanged();
    void columnsHoldIntegersOnly();
    void keysAndIndexesKept();
    void migratedDatabaseReceives();
    void unstorableValueStopsTheMigration_data();
    void unstorableValueStopsTheMigration();

private:
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    // The lines from otherColumns before the migration, for everythingElseUnchanged.
    QStringList m_before;
    // The columns read into m_before, by table. Passed to the second reading so that both are of
    // the same columns.
    QHash<QString, QStringList> m_columns;
    double m_summedStock = 0;
};

// One database at schema version 1 with awkward amounts in every amount
// column, migrated once; the tests look at what the migration left.
void TestMigration::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    // Keeps the program's own information messages out of the test output; warnings still come
    // through.
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString error;
    m_c = oldDatabase(m_db, &error);
    QVERIFY2(m_c, qPrintable(error));
    QCOMPARE(schemaVersion(*m_c, &error), DoubleSchema);
    Fixture f(*m_c);
    // In doubles 0.1 + 0.2 is 0.30000000000000004, so the column holds more than it would ever
    // show.
    QVERIFY(oldInvoice(f, QStringLiteral("X1"), 0.1 + 0.2));
    QVERIFY(oldInvoice(f, QStringLiteral("X2"), 2.675));
    // Unlike most decimal halves, 0.125 is exact in binary, so it really tests how a tie is
    // rounded.
    QVERIFY(oldInvoice(f, QStringLiteral("X3"), 0.125));
    QVERIFY(oldInvoice(f, QStringLiteral("X4"), -0.0));
    // 1234567890123.45 becomes 15 digits in hundredths, close to the end of what may be stored.
    QVERIFY(oldInvoice(f, QStringLiteral("X5"), 1234567890123.45));
    QVERIFY(oldInvoice(f, QStringLiteral("X6"), -12.345));
    // Marked as received because the entry written further down belongs to it.
    QVERIFY(oldInvoice(f, QStringLiteral("X7"), 20.7, QStringLiteral("S")));
    QVERIFY(oldInvoice(f, QStringLiteral("R1"), 0.1 + 0.2));
    QVERIFY(oldItem(f, QStringLiteral("X1"), QStringLiteral("0001"), QStringLiteral("LX"), 1e-4, 2.675, 0.0005, -0.0));
    // 0.0005 is half a thousandth and 0.005 half a hundredth; as doubles both lie just above the
    // half. The total is the largest that may be stored in hundredths.
    QVERIFY(oldItem(f, QStringLiteral("X1"), QStringLiteral("0002"), QStringLiteral("LX"), 0.0005, 0.125, 9999999999999.99, 0.005));
    // The quantity is the largest in thousandths: 12 digits before the point and 3 after it. 1.005
    // looks like a tie but its double is slightly smaller.
    QVERIFY(oldItem(f, QStringLiteral("X1"), QStringLiteral("0003"), QStringLiteral("LX"), 999999999999.999, 1.005, 0.1 + 0.2, 2.675));
    QVERIFY(oldItem(f, QStringLiteral("X1"), QStringLiteral("0004"), QStringLiteral("LX"), 2.675, 0.0, -12.345, 0.0));
    QVERIFY(oldItem(f, QStringLiteral("R1"), QStringLiteral("0001"), QStringLiteral("LR"), 0.1, 1.0, 0.1, 0.0));
    QVERIFY(oldItem(f, QStringLiteral("R1"), QStringLiteral("0002"), QStringLiteral("LR"), 0.2, 1.0, 0.2, 0.0));
    // The goods of invoice R1 on their way: held by the sender, in the transit warehouse, at a
    // location named after the receiver. Its 0.1 + 0.2 is the sum of the two items above, which
    // migratedDatabaseReceives relies on.
    QVERIFY(oldStock(f, a, TransitWarehouse, b, QStringLiteral("P1"), QStringLiteral("LR"), {0.1, 0.2}));
    QVERIFY(oldStock(f, b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), QStringLiteral("LS"),
                     QList<double>(10, 0.1)));
    // 0.0625 is exact in binary, so in thousandths it is a true tie at 62.5.
    QVERIFY(oldStock(f, b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P2"), QStringLiteral("LT"), {0.0625}));
    QVERIFY(oldStock(f, b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P2"), QStringLiteral("LU"), {-0.0}));
    QVERIFY(oldStock(f, b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P2"), QStringLiteral("LV"), {-0.0015}));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR, DTHRENTRADA,"
                                  " NRNOTAFISC, CDSERIE, VRNOTAFISC) VALUES (?, 'X7', ?, ?, 'sistema', ?, 'NFX7', '1', ?)"),
                   {a, b, b, QDateTime(day, QTime(9, 0), Qt::UTC), 20.7}));
    // The number of the entry is given by the database, so it is read back for the item and the
    // moves that refer to it. This is the only entry so far.
    QSqlQuery entry(m_c->db());
    QVERIFY(entry.exec(QStringLiteral("SELECT NRENTRADA FROM ENTRADA")) && entry.next());
    const qint64 number = entry.value(0).toLongLong();
    // Ends the SELECT. On SQLite a statement still open can keep a table from being dropped, which
    // the rebuild in the migration may need.
    entry.finish();
    QVERIFY(f.exec(QStringLiteral("INSERT INTO ITEMENTRADA (NRENTRADA, NRSEQITPROD, CDPRODUTO, QTITEMPROD, VRUNITITEM,"
                                  " VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                  " VALUES (?, '0001', 'P1', ?, ?, ?, ?, 'AL01', 'L01', 'LX', '0001')"),
                   {number, 0.1 + 0.2, 2.675, 0.125, -0.0}));
    // The same quantity out of one branch and into the other, to test that both signs are rounded
    // alike.
    for (const auto &[branch, quantity] : {std::pair{a, -(0.1 + 0.2)}, std::pair{b, 0.1 + 0.2}}) {
        QVERIFY(f.exec(QStringLiteral("INSERT INTO MOVESTOQUE (NRENTRADA, NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ,"
                                      " CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTMOVESTQ, DTHRMOVESTQ)"
                                      " VALUES (?, '0001', ?, 'AL01', 'L01', 'P1', 'LX', '0001', ?, ?)"),
                       {number, branch, quantity, QDateTime(day, QTime(9, 0), Qt::UTC)}));
    }
    OperatorStore operators(*m_c);
    // migratedDatabaseReceives acts as this operator, who therefore needs the right on b.
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), QStringLiteral("pw-ana"), {b}, 10000, &error), qPrintable(error));

    // The doubles as they were: ten times 0.1 summed by the database.
    QSqlQuery summed(m_c->db());
    QVERIFY(summed.exec(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE WHERE NRLOTEESTQ = 'LS'")) && summed.next());
    m_summedStock = summed.value(0).toDouble();
    summed.finish();
    // Guards the test data: were the sum exactly 1.0, the stock case for lot LS would pass without
    // any rounding being done.
    QVERIFY2(m_summedStock != 1.0, "ten times 0.1 is not 1.0 in doubles");
    // Has to come after the last row is written and before the migration.
    m_before = otherColumns(*m_c, &m_columns);

    int from = -1, to = -1;
    QVERIFY2(migrate(*m_c, &from, &to, &error), qPrintable(error));
    // The program found out the old version by itself; it was not told.
    QCOMPARE(from, DoubleSchema);
    // Through version 2 to the last one: later versions add tables and
    // leave what version 2 made of the amounts as it is.
    QCOMPARE(to, latestSchemaVersion());
    QVERIFY(latestSchemaVersion() >= UnitSchema);
}

void TestMigration::amountsRoundedAsDisplayed_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("column");
    QTest::addColumn<qint64>("units");
    auto add = [](const char *tag, const char *table, const char *where, const char *column, qint64 units) {
        QTest::newRow(tag) << QString::fromLatin1(table) << QString::fromLatin1(where) << QString::fromLatin1(column) << units;
    };
    add("invoice 0.1 + 0.2", "NOTATRANSF", "NRLANCTONF = 'X1'", "VRNOTAFISC", 30);
    // The double nearest to 2.675 is a little less than it, so it goes down to 2.67. Multiplying
    // by 100 first could land on 267.5 and go up to 268.
    add("invoice 2.675 is below the half", "NOTATRANSF", "NRLANCTONF = 'X2'", "VRNOTAFISC", 267);
    // 12.5 hundredths go up to 13: a true tie is rounded away from zero, not to the even 12.
    add("invoice exact half", "NOTATRANSF", "NRLANCTONF = 'X3'", "VRNOTAFISC", 13);
    add("invoice negative zero", "NOTATRANSF", "NRLANCTONF = 'X4'", "VRNOTAFISC", 0);
    add("invoice large", "NOTATRANSF", "NRLANCTONF = 'X5'", "VRNOTAFISC", 123456789012345);
    // The double lies just beyond -12.345, so it goes to -12.35, away from zero.
    add("invoice negative", "NOTATRANSF", "NRLANCTONF = 'X6'", "VRNOTAFISC", -1235);
    // 0.1 of a thousandth, which leaves nothing.
    add("item 1e-4 quantity", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0001'", "QTITEMPROD", 0);
    add("item 2.675 unit value", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0001'", "VRUNITITEM", 267);
    // The same 0.0005 that makes one thousandth as a quantity is only 0.05 of a hundredth here, so
    // the scale follows the column and not the number.
    add("item 0.0005 value", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0001'", "VRTOTAITEM", 0);
    add("item negative zero discount", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0001'", "VRDESCITEM", 0);
    add("item 0.0005 quantity", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0002'", "QTITEMPROD", 1);
    add("item exact half unit value", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0002'", "VRUNITITEM", 13);
    add("item largest value", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0002'", "VRTOTAITEM", MaxStoredUnits);
    add("item 0.005 discount", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0002'", "VRDESCITEM", 1);
    add("item largest quantity", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0003'", "QTITEMPROD", MaxStoredUnits);
    add("item 1.005 unit value", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0003'", "VRUNITITEM", 100);
    add("item 0.1 + 0.2 value", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0003'", "VRTOTAITEM", 30);
    add("item 2.675 discount", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0003'", "VRDESCITEM", 267);
    // As a quantity 2.675 needs no rounding, while as a value it does.
    add("item 2.675 quantity", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0004'", "QTITEMPROD", 2675);
    add("item negative value", "ITEMNOTATRANSF", "NRLANCTONF = 'X1' AND NRSEQITPROD = '0004'", "VRTOTAITEM", -1235);
    add("stock summed 0.1 + 0.2", "ESTOQUE", "NRLOTEESTQ = 'LR'", "QTESTOQUE", 300);
    // The database's sum of ten times 0.1 falls just short of 1; rounding brings it to 1000, where
    // cutting off would give 999.
    add("stock summed ten times 0.1", "ESTOQUE", "NRLOTEESTQ = 'LS'", "QTESTOQUE", 1000);
    add("stock exact half", "ESTOQUE", "NRLOTEESTQ = 'LT'", "QTESTOQUE", 63);
    add("stock negative zero", "ESTOQUE", "NRLOTEESTQ = 'LU'", "QTESTOQUE", 0);
    // -1.5 thousandths become -2, away from zero like the positive ones.
    add("stock negative", "ESTOQUE", "NRLOTEESTQ = 'LV'", "QTESTOQUE", -2);
    add("entry value", "ENTRADA", "NRLANCTONF = 'X7'", "VRNOTAFISC", 2070);
    add("entry item quantity", "ITEMENTRADA", "NRSEQITPROD = '0001'", "QTITEMPROD", 300);
    add("entry item unit value", "ITEMENTRADA", "NRSEQITPROD = '0001'", "VRUNITITEM", 267);
    add("entry item value", "ITEMENTRADA", "NRSEQITPROD = '0001'", "VRTOTAITEM", 13);
    add("entry item discount", "ITEMENTRADA", "NRSEQITPROD = '0001'", "VRDESCITEM", 0);
    add("move out", "MOVESTOQUE", "CDFILIAL = '0001'", "QTMOVESTQ", -300);
    add("move in", "MOVESTOQUE", "CDFILIAL = '0002'", "QTMOVESTQ", 300);
}

void TestMigration::amountsRoundedAsDisplayed()
{
    QFETCH(QString, table);
    QFETCH(QString, where);
    QFETCH(QString, column);
    QFETCH(qint64, units);
    QSqlQuery q(m_c->db());
    QVERIFY2(q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(column, table, where)), qPrintable(describe(q.lastError())));
    QVERIFY(q.next());
    // An integer (Qt's PostgreSQL driver gives non-negative BIGINTs unsigned).
    const int type = q.value(0).metaType().id();
    // The type is checked before the value, because a column still holding the double 30.0 would
    // pass toLongLong just as well.
    QVERIFY2(type == QMetaType::LongLong || type == QMetaType::ULongLong, q.value(0).metaType().name());
    QCOMPARE(q.value(0).toLongLong(), units);
    // A second row would mean that the condition does not single out the amount it names.
    QVERIFY(!q.next());
}

void TestMigration::everythingElseUnchanged()
{
    const QStringList after = otherColumns(*m_c, &m_columns);
    // The sizes come first, so that the index is good for both lists; after that the first line
    // that differs is the one shown.
    QCOMPARE(after.size(), m_before.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        QCOMPARE(after.at(i), m_before.at(i));
}

void TestMigration::columnsHoldIntegersOnly()
{
    for (const QString &table : allTables) {
        const QSqlRecord record = m_c->db().record(table);
        for (int i = 0; i < record.count(); ++i) {
            // The counterpart of the test in otherColumns: between them they cover each column of
            // these tables.
            if (storedScale(record.fieldName(i)) >= 0)
                QCOMPARE(declaredType(*m_c, table, record.fieldName(i)), QStringLiteral("BIGINT"));
        }
    }
    // No amount column keeps a fraction: SQLite, which would keep 1.5 as REAL
    // in an INTEGER column, refuses it; PostgreSQL's BIGINT casts it to an
    // integer on the way in. Nulls are refused on both.
    Fixture f(*m_c);
    const QString insert = QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                                          " NRSUBLOTE, QTESTOQUE) VALUES ('0002', 'AL09', 'L09', 'P1', 'LF', '0001', ?)");
    // The fixture warns when a statement fails. An announced message that never comes fails the
    // test, so it is announced only where the insert is refused.
    if (!m_c->isPostgres())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QCOMPARE(f.exec(insert, {1.5}), m_c->isPostgres());
    // PostgreSQL turned 1.5 into 2 and stored that; on SQLite there must be no row at all.
    QCOMPARE(f.count(QStringLiteral("ESTOQUE"), QStringLiteral("NRLOTEESTQ = 'LF' AND QTESTOQUE = 2")),
             m_c->isPostgres() ? 1 : 0);
    // Clears the key for the inserts below, which use the same one.
    QVERIFY(f.exec(QStringLiteral("DELETE FROM ESTOQUE WHERE NRLOTEESTQ = 'LF'")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    // A null with a type, so that it is bound as an integer NULL and refused for being null, not
    // for its type.
    QVERIFY(!f.exec(insert, {QVariant(QMetaType::fromType<qlonglong>())}));
    QVERIFY(f.exec(insert, {qint64(1500)}));
    // 1500 units read back as 1.5: the reading side divides by the scale of the column.
    QCOMPARE(f.stockOf(b, QStringLiteral("AL09"), QStringLiteral("L09"), QStringLiteral("P1"), QStringLiteral("LF")), 1.5);
    QVERIFY(f.exec(QStringLiteral("DELETE FROM ESTOQUE WHERE NRLOTEESTQ = 'LF'")));
}

void TestMigration::keysAndIndexesKept()
{
    Fixture f(*m_c);
    // Foreign keys still hold (on SQLite they are on again after the rebuild).
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    // The product exists and the amounts are whole numbers, so what is left to refuse is the
    // invoice NONE, which does not exist.
    QVERIFY(!f.exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD, CDPRODUTO, QTITEMPROD,"
                                   " VRUNITITEM, VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                   " VALUES ('0001', 'NONE', '0001', 'P1', 1, 1, 1, 0, 'A', 'L', 'T', 'S')")));
    // The source invoice of an entry is still unique.
    QSqlQuery q(m_c->db());
    // Run without the fixture, because the error itself is needed to tell a broken unique key from
    // some other failure. X7 already has the entry written before the migration.
    q.prepare(QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR, DTHRENTRADA,"
                             " NRNOTAFISC, CDSERIE, VRNOTAFISC) VALUES ('0001', 'X7', '0002', '0002', 'x', ?, 'NF', '1', 0)"));
    q.addBindValue(QDateTime::currentDateTimeUtc());
    QVERIFY(!q.exec());
    QVERIFY2(isUniqueViolation(q.lastError(), m_c->isPostgres()), qPrintable(describe(q.lastError())));
    // The indexes of the rebuilt tables are there again.
    QSqlQuery indexes(m_c->db());
    // The names are in lower case for PostgreSQL, which stores them that way. Both indexes have to
    // be found.
    QVERIFY(indexes.exec(m_c->isPostgres()
                             ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname IN"
                                              " ('notatransf_pendente', 'movestoque_entrada')")
                             : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN"
                                              " ('NOTATRANSF_PENDENTE', 'MOVESTOQUE_ENTRADA')")));
    QVERIFY(indexes.next());
    QCOMPARE(indexes.value(0).toInt(), 2);
    // Version 2 is recorded once, beside version 1 and not in its place.
    QCOMPARE(f.count(QStringLiteral("QTR_SCHEMA"), QStringLiteral("VERSION = 2")), 1);
}

// The migrated database serves: the transit position of 0.1 + 0.2, summed as
// doubles before, holds exactly what the two items take; the entry and the
// moves get new numbers after the old ones.
void TestMigration::migratedDatabaseReceives()
{
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, QDate(2025, 3, 1));
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    // Only invoice R1 is asked for, and no items are changed by the packet given. Its two items of
    // 0.1 and 0.2 are now 100 and 200 units.
    const ReceiptAnswer r = generator.run(invoicesPacket({QStringLiteral("0001/R1")}), itemsPacket({}), b,
                                          QStringLiteral("ana"), context);
    QCOMPARE(r.text, QStringLiteral("OK"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), QStringList{QStringLiteral("R1")});
    Fixture f(*m_c);
    // 300 - 100 - 200 is exactly 0. In doubles such a difference may leave a tiny rest above or
    // below zero.
    QCOMPARE(f.count(QStringLiteral("ESTOQUE"), QStringLiteral("NRLOTEESTQ = 'LR' AND CDFILIAL = '0001' AND QTESTOQUE = 0")), 1);
    // Both items have the same product and lot, so they end up in one position of the receiver.
    QCOMPARE(f.count(QStringLiteral("ESTOQUE"), QStringLiteral("NRLOTEESTQ = 'LR' AND CDFILIAL = '0002' AND QTESTOQUE = 300")), 1);
    QCOMPARE(f.count(QStringLiteral("ENTRADA")), 2);
    // Two moves from before the migration, and one out and one in for each of the two items.
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), 2 + 4);
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("NRLANCTONF = 'R1' AND VRNOTAFISC = 30")), 1);
}

// The message has to lead to the row: it gives the table, the key parts joined by slashes, the
// column and the value.
void TestMigration::unstorableValueStopsTheMigration_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("infinite value") << "NOTATRANSF" << "VRNOTAFISC" << std::numeric_limits<double>::infinity()
                                    << "NOTATRANSF 0001/X1: VRNOTAFISC = inf is not a finite number";
    QTest::newRow("minus infinity") << "ITEMNOTATRANSF" << "VRDESCITEM" << -std::numeric_limits<double>::infinity()
                                    << "ITEMNOTATRANSF 0001/X1/0001: VRDESCITEM = -inf is not a finite number";
    // In thousandths 1e13 would be 10000000000000000 units, far more than 15 digits can hold.
    QTest::newRow("16 digits") << "ITEMNOTATRANSF" << "QTITEMPROD" << 1e13 << "QTITEMPROD = 10000000000000 has more than 15 digits";
    // SQLite keeps no NaN (it stores NULL, which the column refuses).
    if (TestDatabase::postgres())
        QTest::newRow("NaN") << "NOTATRANSF" << "VRNOTAFISC" << std::numeric_limits<double>::quiet_NaN()
                             << "VRNOTAFISC = nan is not a finite number";
}

void TestMigration::unstorableValueStopsTheMigration()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(double, value);
    QFETCH(QString, mentions);
    // A new database for each row, since the one shared by the other tests is already migrated.
    TestDatabase db;
    QString error;
    auto c = oldDatabase(db, &error);
    QVERIFY2(c, qPrintable(error));
    Fixture f(*c);
    QVERIFY(oldInvoice(f, QStringLiteral("X1"), 10.0));
    QVERIFY(oldItem(f, QStringLiteral("X1"), QStringLiteral("0001"), QStringLiteral("LX"), 1.0, 1.0, 1.0, 0.0));
    // The invoice and its item are valid until here, so the one value put in is the only thing
    // that can stop the migration.
    QVERIFY(f.exec(QStringLiteral("UPDATE %1 SET %2 = ?").arg(table, column), {value}));

    QVERIFY(!migrate(*c, nullptr, nullptr, &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
    // Nothing changed: still at version 1, the doubles as they were, no
    // table left over, foreign keys on again.
    QCOMPARE(schemaVersion(*c, &error), DoubleSchema);
    // The column keeps its old type: the conversion was undone as a whole, not only the entry of
    // the version.
    QCOMPARE(declaredType(*c, table, column), QStringLiteral("DOUBLE PRECISION"));
    QSqlQuery q(c->db());
    QVERIFY(q.exec(QStringLiteral("SELECT %1 FROM %2").arg(column, table)) && q.next());
    // Compared as text because NaN is not equal to itself, so a comparison of the numbers would
    // fail for that case.
    QCOMPARE(QString::number(q.value(0).toDouble()), QString::number(value));
    // The SELECT is closed before the second migration, for the same reason as in initTestCase.
    q.finish();
    const QStringList tables = c->db().tables();
    // One more or fewer would be a table that the stopped rebuild made or dropped.
    QCOMPARE(tables.size(), allTables.size() + 1);   // and QTR_SCHEMA
    if (!c->isPostgres()) {
        // SQLite keeps this setting per connection, so it is asked on the one that ran the
        // migration. Left off, broken references would go in unnoticed from then on.
        QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        q.finish();
    }
    // Corrected, it migrates.
    QVERIFY(f.exec(QStringLiteral("UPDATE %1 SET %2 = 1.25").arg(table, column)));
    // On the same connection and database: the stopped attempt must leave nothing behind that gets
    // in the way of the next.
    QVERIFY2(migrate(*c, nullptr, nullptr, &error), qPrintable(error));
    QCOMPARE(schemaVersion(*c, &error), latestSchemaVersion());
}

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
