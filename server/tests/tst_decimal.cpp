/*
 * Checks that storedScale() tells a column's scale from its name, in either letter case: money,
 * quantity, or -1 for neither.
 */
#include "server/decimal.h"

#include <QTest>

using namespace server;

class TestDecimal : public QObject
{
    Q_OBJECT

private slots:
    void storedScales();
};

void TestDecimal::storedScales()
{
    for (const char *value : {"VRNOTAFISC", "VRUNITITEM", "VRTOTAITEM", "vrdescitem"})
        QCOMPARE(storedScale(QString::fromLatin1(value)), MoneyScale);
    for (const char *quantity : {"QTITEMPROD", "QTESTOQUE", "qtmovestq"})
        QCOMPARE(storedScale(QString::fromLatin1(quantity)), QuantityScale);
    // VRNOTAFISCX begins with a whole money column name and still gets -1: the prefix alone does
    // not decide.
    for (const char *other : {"DTENTRSAID", "NRLANCTONF", "", "VRNOTAFISCX"})
        QCOMPARE(storedScale(QString::fromLatin1(other)), -1);
}

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
