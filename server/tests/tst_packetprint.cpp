// qtr-call's tables: amounts and quantities as the clerk's grids show them,
// refusals explained beside their codes.
#include "server/tools/packetprint.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QTest>

namespace {

// Builds encoded packets from rows written as flat lists of name, value, name, value. Each value
// goes to its field's place in the layout, so a test names only the fields it cares about and the
// others stay invalid QVariants. A name must belong to the layout, because its index is used
// without a check.
QByteArray packetOf(const records::Layout &layout, const QList<QVariantList> &rows)
{
    records::Packet packet;
    packet.fields = layout.fields;
    for (const QVariantList &values : rows) {
        QVariantList row(layout.fields.size());
        // The step is one pair; a last name without a value is ignored.
        for (int i = 0; i + 1 < values.size(); i += 2)
            row[layout.indexOf(values.at(i).toString())] = values.at(i + 1);
        packet.rows << row;
    }
    return records::encodePacket(packet);
}

} // namespace

class TestPacketPrint : public QObject
{
    Q_OBJECT
private slots:
    // The expected texts use the C locale's comma for thousands and point for decimals, so the
    // default is set before any row runs, whatever the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void numbersInTheLayoutsFormats_data();
    void numbersInTheLayoutsFormats();
    void refusalsInWords_data();
    void refusalsInWords();
    void noLayoutKeepsTheGeneralForm();
};

void TestPacketPrint::numbersInTheLayoutsFormats_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    using namespace records::fields;
    // The double 940.8 has one decimal; the second comes from the field's format.
    QTest::newRow("invoice total keeps its cents") << "cdsNotas" << VRNOTAFISC << 940.8 << "940.80";
    QTest::newRow("thousands grouped") << "cdsNotas" << VRNOTAFISC << 1234567.5 << "1,234,567.50";
    QTest::newRow("quantity in thousandths") << "cdsItemProduto" << QTITEMPROD << 2.0 << "2.000";
    // The outbound layouts carry no formats: the list layouts' are used.
    QTest::newRow("outbound quantity") << "cdsItensAux" << QTITEMPROD << 1.5 << "1.500";
    QTest::newRow("outbound unit price") << "cdsItensAux" << VRUNITITEM << 0.1 << "0.10";
}

void TestPacketPrint::numbersInTheLayoutsFormats()
{
    QFETCH(QString, layout);
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QString, shown);
    const records::Layout *l = nullptr;
    // The rows carry a layout's name, which is looked up here. A new row for a fourth layout needs
    // that layout in this list, or it stops at the check below.
    for (const records::Layout *candidate : {&records::layouts::cdsNotas(), &records::layouts::cdsItemProduto(),
                                             &records::layouts::cdsItensAux()}) {
        if (candidate->name == layout)
            l = candidate;
    }
    QVERIFY(l);
    // The name is passed twice: inside the title, and as the last argument, which
    // noLayoutKeepsTheGeneralForm leaves out to get unformatted numbers.
    const QString table = server::packetTable(QStringLiteral("[0] ") + layout, packetOf(*l, {{field, value}}), layout);
    const QStringList lines = table.split(u'\n');
    QVERIFY2(lines.size() >= 4, qPrintable(table));
    // Index 3 is the first data row. Splitting it at blanks makes the match a whole cell, so
    // 940.80 would not be found inside 1,940.80.
    QVERIFY2(lines.at(3).split(u' ', Qt::SkipEmptyParts).contains(shown), qPrintable(table));
}

void TestPacketPrint::refusalsInWords_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("words");
    QTest::newRow("irregular stock") << "cdsIrrEsto" << "IrreEsto" << "receiving it would leave the stock irregular";
    // Here the code is itself the series, so the words must repeat it, unlike the fixed sentences
    // of the other two rows.
    QTest::newRow("series to register") << "cdsIrrEsto" << "D1" << "series D1 is not registered";
    QTest::newRow("no analysis profile") << "cdsSemVige" << "V" << "no valid analysis profile";
}

void TestPacketPrint::refusalsInWords()
{
    QFETCH(QString, layout);
    QFETCH(QString, code);
    QFETCH(QString, words);
    using namespace records::fields;
    // Any name other than cdsIrrEsto falls to cdsSemVige, so a row for a third layout needs a
    // branch here.
    const records::Layout &l = layout == QLatin1String("cdsIrrEsto") ? records::layouts::cdsIrrEsto()
                                                                     : records::layouts::cdsSemVige();
    QList<QVariant> row{CDFILIAL, QStringLiteral("0001"), NRLANCTONF, QStringLiteral("100001"), DSERRO, code};
    // The item number is added only where the layout has that field; packetOf would otherwise
    // index the row with a negative number.
    if (l.indexOf(NRSEQITPROD) >= 0)
        row << NRSEQITPROD << QStringLiteral("0001");
    const QString table = server::packetTable(QStringLiteral("[3] ") + layout, packetOf(l, {row}), layout);
    const QStringList lines = table.split(u'\n');
    QVERIFY2(lines.size() >= 4, qPrintable(table));
    QVERIFY2(lines.at(1).endsWith(QLatin1String("REASON")), qPrintable(table));
    // The explanation stands beside the code and does not replace it: both must be in the same
    // row.
    QVERIFY2(lines.at(3).contains(code) && lines.at(3).contains(words), qPrintable(table));
}

void TestPacketPrint::noLayoutKeepsTheGeneralForm()
{
    const QString table = server::packetTable(QStringLiteral("packet"),
                                              packetOf(records::layouts::cdsNotas(), {{records::fields::VRNOTAFISC, 940.8}}));
    // The text 940.80 contains 940.8, so the second condition is what shows that no format was
    // applied.
    QVERIFY2(table.contains(QLatin1String("940.8")) && !table.contains(QLatin1String("940.80")), qPrintable(table));
    QVERIFY(!table.contains(QLatin1String("REASON")));
}

QTEST_GUILESS_MAIN(TestPacketPrint)
#include "tst_packetprint.moc"
