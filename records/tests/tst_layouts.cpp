/*
 * Holds the built-in record layouts, the key filter texts and the short code constants to literal
 * values written out by hand. Each data function fills a table and the test function of the same
 * name fetches a row from it, with QTEST taking the expected value from the column it names. A
 * layout is first flattened by describe() into one string per field, so two layouts compare as
 * string lists and a mismatch prints readable text. The tests share no state and can run in any
 * order. A deliberate change to a layout, a filter or a code has to be made here as well.
 */
#include "records/codes.h"
#include "records/layouts.h"

#include <QtTest>

using namespace records;

namespace {

// "NAME kind size [fixed] [format] [centred]" per field.
QStringList describe(const Layout &layout)
{
    QStringList out;
    for (const FieldDef &def : layout.fields) {
        QString s = def.name + QLatin1Char(' ') + kindName(def.kind);
        // Text alone shows its size: a text of size 4 gives "CDFILIAL text 4", a date gives just
        // "DTEMISSAO datetime".
        if (def.kind == FieldKind::Text)
            s += QLatin1Char(' ') + QString::number(def.size);
        if (def.fixed)
            s += QStringLiteral(" fixed");
        if (!def.displayFormat.isEmpty())
            s += QLatin1Char(' ') + def.displayFormat;
        // The mask picks out the horizontal bit, so Qt::AlignCenter, which also carries the
        // vertical one, counts as centred too.
        if (def.effectiveAlignment() & Qt::AlignHCenter)
            s += QStringLiteral(" centred");
        out.append(s);
    }
    return out;
}

} // namespace

class TestLayouts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layouts_data();
    void layouts();
    void keyFilters_data();
    void keyFilters();
    void codes();
};

void TestLayouts::layouts_data()
{
    // The pointers are read in layouts(), after this function has returned, so each accessor must
    // give a reference to an object that lives on.
    QTest::addColumn<const Layout *>("layout");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("index");

    using L = QStringList;
    // IDMARCADO and STATUS are both fixed texts of size 1; only STATUS is centred, so the size
    // alone does not decide the alignment.
    QTest::newRow("cdsNotas") << &layouts::cdsNotas() << "cdsNotas"
        << L{"IDMARCADO text 1 fixed", "CDFILIAL text 4", "NRLANCTONF text 10", "DTENTRSAID datetime",
             "NRNOTAFISC text 20", "CDSERIE text 5", "VRNOTAFISC float #,##0.00", "CDFILIRECE text 4",
             "CDFILIEMIT text 4", "DTEMISSAO datetime", "CDTIPOOPER text 2", "CDEMPRESA text 2",
             "STATUS text 1 fixed centred"}
        << L{};
    QTest::newRow("cdsItemProduto") << &layouts::cdsItemProduto() << "cdsItemProduto"
        << L{"CDFILIAL text 4", "NRLANCTONF text 10", "NRSEQITPROD text 4", "CDPRODUTO text 10",
             "CDARVPROD text 20", "NMPRODUTO text 50", "QTITEMPROD float #,##0.000",
             "VRUNITITEM float #,##0.00", "VRTOTAITEM float #,##0.00", "VRDESCITEM float #,##0.00",
             "CDALMOXARIFE text 6", "CDLOCALESTOQ text 6", "NRLOTEESTQ text 20", "NRSUBLOTE text 4",
             "STATUS text 1 fixed centred"}
        << L{};
    // The fields of cdsNotas without IDMARCADO and STATUS, this time with an index field.
    QTest::newRow("cdsNotasAux") << &layouts::cdsNotasAux() << "cdsNotasAux"
        << L{"CDFILIAL text 4", "NRLANCTONF text 10", "DTENTRSAID datetime", "NRNOTAFISC text 20",
             "CDSERIE text 5", "VRNOTAFISC float #,##0.00", "CDFILIRECE text 4", "CDFILIEMIT text 4",
             "DTEMISSAO datetime", "CDTIPOOPER text 2", "CDEMPRESA text 2"}
        << L{"DTENTRSAID"};
    // The fields of cdsItemProduto without STATUS; the floats carry no display format here, so
    // nothing follows the kind.
    QTest::newRow("cdsItensAux") << &layouts::cdsItensAux() << "cdsItensAux"
        << L{"CDFILIAL text 4", "NRLANCTONF text 10", "NRSEQITPROD text 4", "CDPRODUTO text 10",
             "CDARVPROD text 20", "NMPRODUTO text 50", "QTITEMPROD float", "VRUNITITEM float",
             "VRTOTAITEM float", "VRDESCITEM float", "CDALMOXARIFE text 6", "CDLOCALESTOQ text 6",
             "NRLOTEESTQ text 20", "NRSUBLOTE text 4"}
        << L{"NRSEQITPROD"};
    QTest::newRow("cdsNotasOk") << &layouts::cdsNotasOk() << "cdsNotasOk"
        << L{"CDFILIAL text 4", "NRLANCTONF text 10"} << L{};
    QTest::newRow("cdsSemVige") << &layouts::cdsSemVige() << "cdsSemVige"
        << L{"CDFILIAL text 4", "NRLANCTONF text 10", "NRSEQITPROD text 4", "DSERRO text 10"} << L{};
    QTest::newRow("cdsIrrEsto") << &layouts::cdsIrrEsto() << "cdsIrrEsto"
        << L{"CDFILIAL text 4", "NRLANCTONF text 10", "DSERRO text 10"} << L{};
}

void TestLayouts::layouts()
{
    QFETCH(const Layout *, layout);
    QTEST(layout->name, "name");
    // The order of the fields counts as well: two fields swapped in a layout fail here.
    QTEST(describe(*layout), "fields");
    QTEST(layout->indexFieldNames, "index");
}

void TestLayouts::keyFilters_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("invoice");
    QTest::addColumn<QString>("item");

    QTest::newRow("plain") << "0001" << "123" << "7"
        << "CDFILIAL = '0001' AND NRLANCTONF = '123'"
        << "CDFILIAL = '0001' AND NRLANCTONF = '123' AND NRSEQITPROD = '7'";
    // Each quote inside a value becomes two, then one is put at each end: the entry of two quotes
    // gives four plus two, six in all.
    QTest::newRow("quotes doubled") << "0'1" << "''" << "x'"
        << "CDFILIAL = '0''1' AND NRLANCTONF = ''''''"
        << "CDFILIAL = '0''1' AND NRLANCTONF = '''''' AND NRSEQITPROD = 'x'''";
    // Values are neither trimmed nor dropped: an empty entry still gives a comparison with ''.
    QTest::newRow("blanks kept") << " 01" << "" << " "
        << "CDFILIAL = ' 01' AND NRLANCTONF = ''"
        << "CDFILIAL = ' 01' AND NRLANCTONF = '' AND NRSEQITPROD = ' '";
}

void TestLayouts::keyFilters()
{
    QFETCH(QString, branch);
    QFETCH(QString, entry);
    QFETCH(QString, sequence);
    QTEST(invoiceKeyFilter(branch, entry), "invoice");
    QTEST(itemKeyFilter(branch, entry, sequence), "item");
}

void TestLayouts::codes()
{
    QCOMPARE(quoted(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    // A null string is quoted like an empty one, so a filter built from it stays well formed.
    QCOMPARE(quoted(QString()), QStringLiteral("''"));
    QCOMPARE(QStringList({marker::Marked, marker::NotMarked, marker::Generated}),
             QStringList({"S", "N", "G"}));
    // Codes have a meaning only within their group: "S" is Marked among the markers and
    // SeriesNotRegistered here, and Generated is "G" there but "O" here.
    QCOMPARE(QStringList({invoiceStatus::Generated, invoiceStatus::IrregularStock,
                          invoiceStatus::SeriesNotRegistered, invoiceStatus::ItemWithoutProfile}),
             QStringList({"O", "I", "S", "X"}));
    QCOMPARE(QStringList({itemStatus::Generated, itemStatus::NoValidProfile}), QStringList({"O", "V"}));
    QCOMPARE(IrregularStockError, QStringLiteral("IrreEsto"));
    QCOMPARE(All, QStringLiteral("T"));
}

QTEST_GUILESS_MAIN(TestLayouts)
#include "tst_layouts.moc"
