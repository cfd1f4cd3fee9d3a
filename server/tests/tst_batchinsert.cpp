// BatchInsert binds its values through SQLite's own API on SQLite, and
// through Qt SQL on PostgreSQL. Either way a row must be stored exactly as
// Qt's driver stores the same values bound to a prepared statement: the
// same storage class and the same bytes, for every kind of value the
// server binds.

#include "testdb.h"

#include "server/batchinsert.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTest>

using namespace server;

// Writes the same rows into two tables of one shape, through a prepared QSqlQuery and through
// BatchInsert, and compares text dumps of both, so that Qt's driver supplies the expected result.
// Both tests share one connection and lean on their order: the tables are created first, the
// comparison fills them, and the last test counts on the rows it left in LOTE_BI. That last test
// covers the values a RETURNING clause hands back and a batch the database refuses.
class TestBatchInsert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedAsQtStoresThem();
    void returnedValuesAndErrors();

private:
    QStringList stored(const QString &table);

    TestDatabase m_db;
    // Declared after m_db, so it is destroyed first.
    std::unique_ptr<DbConnection> m_c;
};

namespace {

const QStringList columns{QStringLiteral("K"), QStringLiteral("T"), QStringLiteral("I"), QStringLiteral("D"),
                          QStringLiteral("DT"), QStringLiteral("TS")};

QList<QVariantList> rows()
{
    const QDateTime when(QDate(2025, 3, 15), QTime(13, 4, 5, 67), Qt::UTC);
    return {
        {1, QStringLiteral("ação ☃ 😀 \"'"), qint64(123456789012345), 2.675, QDate(2025, 1, 31), when},
        {2, QStringLiteral(""), qint64(-1), -0.0, QDate(1999, 12, 31), when.addMSecs(1)},
        {3, QString(), 0, 1e300, QVariant(), QDateTime(QDate(2025, 3, 15), QTime(0, 0), Qt::UTC)},
        {4, QStringLiteral("x"), QVariant(), QVariant(), QDate(2025, 2, 28), QVariant()},
    };
}

} // namespace

void TestBatchInsert::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    for (const char *table : {"LOTE_QT", "LOTE_BI"}) {
        QSqlQuery q(m_c->db());
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE %1 (K INTEGER PRIMARY KEY, T VARCHAR(40), I BIGINT, D DOUBLE PRECISION,"
                                       " DT DATE, TS TIMESTAMP)")
                            .arg(QString::fromLatin1(table))),
                 qPrintable(q.lastError().text()));
    }
}

QStringList TestBatchInsert::stored(const QString &table)
{
    QSqlQuery q(m_c->db());
    // On SQLite quote() turns a null into the word NULL, so one null column does not make the
    // whole || chain null. On PostgreSQL CONCAT_WS skips nulls, which is why T IS NULL is written
    // out as a value of its own.
    const QString sql = TestDatabase::postgres()
                            ? QStringLiteral("SELECT K, CONCAT_WS('|', pg_typeof(T), T IS NULL, T, I, D, DT, TS) FROM %1 ORDER BY K")
                            : QStringLiteral("SELECT K, typeof(T) || '|' || quote(T) || '|' || typeof(I) || '|' || quote(I) || '|'"
                                             " || typeof(D) || '|' || quote(D) || '|' || typeof(DT) || '|' || quote(DT) || '|'"
                                             " || typeof(TS) || '|' || quote(TS) FROM %1 ORDER BY K");
    QStringList out;
    // A failed query yields its error text as the only element, which the size check in
    // storedAsQtStoresThem then rejects, 1 against 4.
    if (!q.exec(sql.arg(table)))
        return {q.lastError().text()};
    while (q.next())
        out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    return out;
}

void TestBatchInsert::storedAsQtStoresThem()
{
    QSqlQuery qt(m_c->db());
    QVERIFY(qt.prepare(QStringLiteral("INSERT INTO LOTE_QT (K, T, I, D, DT, TS) VALUES (?, ?, ?, ?, ?, ?)")));
    for (const QVariantList &row : rows()) {
        for (const QVariant &v : row)
            qt.addBindValue(v);
        QVERIFY2(qt.exec(), qPrintable(qt.lastError().text()));
    }
    BatchInsert batch(*m_c, QStringLiteral("LOTE_BI"), columns);
    QString error;
    for (const QVariantList &row : rows())
        QVERIFY2(batch.add(row, &error), qPrintable(error));
    // Sends what add() still holds, so it must come before LOTE_BI is read.
    QVERIFY2(batch.flush(&error), qPrintable(error));
    const QStringList expected = stored(QStringLiteral("LOTE_QT"));
    // Without this, two empty dumps would compare equal.
    QCOMPARE(expected.size(), rows().size());
    QCOMPARE(stored(QStringLiteral("LOTE_BI")), expected);
}

void TestBatchInsert::returnedValuesAndErrors()
{
    // Key 1 is still there from the previous test with I = 123456789012345, so adding 5 returns
    // 123456789012350; key 9 is new and returns its own 7.
    BatchInsert upsert(*m_c, QStringLiteral("LOTE_BI"), {QStringLiteral("K"), QStringLiteral("I")},
                       QStringLiteral("ON CONFLICT (K) DO UPDATE SET I = LOTE_BI.I + EXCLUDED.I RETURNING I"));
    QList<qint64> returned;
    upsert.onReturnedValue([&returned](qint64 v) { returned << v; });
    QString error;
    QVERIFY(upsert.add({1, qint64(5)}, &error));
    QVERIFY(upsert.add({9, qint64(7)}, &error));
    QVERIFY2(upsert.flush(&error), qPrintable(error));
    // RETURNING promises no row order.
    std::sort(returned.begin(), returned.end());
    QCOMPARE(returned, (QList<qint64>{7, 123456789012350}));

    // A key given twice in one statement is an error, reported and dropped.
    BatchInsert twice(*m_c, QStringLiteral("LOTE_BI"), {QStringLiteral("K"), QStringLiteral("T")});
    QVERIFY(twice.add({20, QStringLiteral("a")}, &error));
    QVERIFY(twice.add({20, QStringLiteral("b")}, &error));
    // Both add() calls succeed; the primary key is violated only when the statement runs.
    QVERIFY(!twice.flush(&error));
    QVERIFY(isUniqueViolation(twice.lastSqlError(), m_c->isPostgres()));
    QVERIFY(twice.flush(&error));     // nothing left to send
}

QTEST_GUILESS_MAIN(TestBatchInsert)
#include "tst_batchinsert.moc"
