// The scanner's parts without the window: the code's shape, the index, the
// count and its undo, the queue, and the wedge detector telling a scanner's
// burst from typing (on a clock the test moves).

#include "receipt/scan/countmodel.h"
#include "receipt/scan/scancode.h"
#include "receipt/scan/scancount.h"
#include "receipt/scan/scanindex.h"
#include "receipt/scan/scanlog.h"
#include "receipt/scan/scanqueue.h"
#include "receipt/scan/wedgedetector.h"

#include "host/busy.h"

#include "records/displayformat.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A quantity as the grids show it, in the client's locale.
QString q(double units)
{
    return records::formatDisplayNumber(units, QStringLiteral("#,##0.000"));
}

const QString goodKey = QStringLiteral("35251212345678000195550010000123451876543214");

records::Quantity qty(double units)
{
    return *records::Quantity::fromDouble(units);
}

// Two invoices of branch 0001: entry 120 (invoice 12345, series 1) with two
// items of product 10 and one of product 20; entry 121 (invoice 77, series
// 2) with one item of product 20.
ScanIndex sampleIndex()
{
    ScanIndex index;
    index.build(
        {{0, "0001", "0000000120", "12345", "1"}, {1, "0001", "0000000121", "000077", "002"}},
        {{"0001", "0000000120", "1", "10", "01.02.003.0010", "Parafuso", qty(5)},
         {"0001", "0000000120", "2", "10", "01.02.003.0010", "Parafuso", qty(2)},
         {"0001", "0000000120", "3", "20", "01.02.003.0020", "Porca", qty(1)},
         {"0001", "0000000121", "1", "20", "01.02.003.0020", "Porca", qty(4)}});
    index.setBarcodes({{"7891000000014", "10"}, {"036000291452", "20"}, {"123", "30"}});
    return index;
}

ScanCount::Step countStep(int item, qint64 units)
{
    ScanCount::Step step;
    step.item = item;
    step.units = units;
    return step;
}

// A key press and its release as a scanner or the clerk sends them, at the
// test's clock.
void key(QWidget *to, QChar c)
{
    QTest::keyClick(to, c.toLatin1());
}

} // namespace

class ScanCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void codeShapes_data();
    void codeShapes();
    void indexFindsInvoicesAndProducts();
    void countFillsItemsInOrderAndUndoes();
    void closingProposesShortAndOver();
    void countModelRepaintsOneCellAndHidesSentInBlindCount();
    void logKeepsNewestFirstAndMarksUndone();
    void queueWaitsForTheModalAndKeepsOrder();
    void detectorTellsBurstFromTyping();
    void detectorKeepsScansUnderTheBusyGate();
    void detectorCatchesScansMeantForAModalBox();
};

void ScanCoreTest::codeShapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("multiplier");
    QTest::addColumn<QString>("code");
    using S = ScanCode::Shape;
    QTest::newRow("ean-13") << "4006381333931" << int(S::Gtin) << 1 << "4006381333931";
    QTest::newRow("ean-13 bad digit") << "4006381333932" << int(S::Digits) << 1 << "4006381333932";
    QTest::newRow("upc-a") << "036000291452" << int(S::Gtin) << 1 << "036000291452";
    QTest::newRow("ean-8") << "96385074" << int(S::Gtin) << 1 << "96385074";
    QTest::newRow("gtin-14") << "10012345678902" << int(S::Gtin) << 1 << "10012345678902";
    QTest::newRow("access key") << goodKey << int(S::AccessKey) << 1 << goodKey;
    QTest::newRow("access key bad digit")
        << "35251212345678000195550010000123451876543215" << int(S::BadAccessKey) << 1
        << "35251212345678000195550010000123451876543215";
    QTest::newRow("entry number") << " 120 " << int(S::Digits) << 1 << "120";
    QTest::newRow("tree code") << "01.02.003.0010" << int(S::Text) << 1 << "01.02.003.0010";
    QTest::newRow("multiplier and code")
        << "12*4006381333931" << int(S::Gtin) << 12 << "4006381333931";
    QTest::newRow("multiplier alone") << "12*" << int(S::Empty) << 12 << "";
    QTest::newRow("zero multiplier")
        << "0*4006381333931" << int(S::BadMultiplier) << 1 << "4006381333931";
    QTest::newRow("multiplier too large")
        << "10000*4006381333931" << int(S::BadMultiplier) << 1 << "4006381333931";
    QTest::newRow("multiplier of many digits")
        << "99999999999*1" << int(S::BadMultiplier) << 1 << "1";
    QTest::newRow("star without number")
        << "*4006381333931" << int(S::Text) << 1 << "*4006381333931";
    QTest::newRow("empty") << "   " << int(S::Empty) << 1 << "";
}

void ScanCoreTest::codeShapes()
{
    QFETCH(QString, text);
    QFETCH(int, shape);
    QFETCH(int, multiplier);
    QFETCH(QString, code);
    const ScanCode scan = ScanCode::parse(text);
    QCOMPARE(int(scan.shape), shape);
    QCOMPARE(scan.multiplier, multiplier);
    QCOMPARE(scan.code, code);
    if (scan.shape == ScanCode::Shape::AccessKey) {
        QCOMPARE(scan.series, 1);
        QCOMPARE(scan.number, 12345);
    }
    if (scan.shape == ScanCode::Shape::Gtin)
        QCOMPARE(scan.gtin14.size(), 14);
}

void ScanCoreTest::indexFindsInvoicesAndProducts()
{
    const ScanIndex index = sampleIndex();
    QCOMPARE(index.invoicesByEntry("120"), QList<int>{0});
    QCOMPARE(index.invoicesByEntry("0000000121"), QList<int>{1});
    QCOMPARE(index.invoicesByNumber("77"), QList<int>{1});
    QCOMPARE(index.invoicesByNumber("0012345"), QList<int>{0});
    QCOMPARE(index.invoicesByKey(1, 12345), QList<int>{0});
    QCOMPARE(index.invoicesByKey(2, 77), QList<int>{1});
    QVERIFY(index.invoicesByKey(2, 12345).isEmpty()); // right number, other series
    QVERIFY(index.invoicesByEntry("999").isEmpty());

    // UPC-A and its EAN-13 with a leading zero are the same code.
    QCOMPARE(index.productOfGtin(ScanCode::parse("0036000291452").gtin14), QString("20"));
    QCOMPARE(index.productOfGtin(ScanCode::parse("7891000000014").gtin14), QString("10"));
    QVERIFY(index.productOfGtin(ScanCode::parse("4006381333931").gtin14).isEmpty());
    QCOMPARE(index.productOfCode("01.02.003.0020"), QString("20"));
    QCOMPARE(index.productOfCode("010200300 10"), QString("10"));
    QCOMPARE(index.productOfCode("10"), QString("10"));
    QVERIFY(index.productOfCode("...").isEmpty());

    QCOMPARE(index.itemsOf(0, "10"), (QList<int>{0, 1}));
    QCOMPARE(index.itemsOf(1, "20"), QList<int>{3});
    QVERIFY(index.itemsOf(1, "10").isEmpty());
    QCOMPARE(index.invoiceOf("0001", "0000000121"), 1);

    // A new fetch keeps the products' bar codes.
    ScanIndex again = index;
    again.build({}, {});
    QVERIFY(again.hasBarcodes());
    QCOMPARE(again.productOfGtin(ScanCode::parse("7891000000014").gtin14), QString("10"));
    QCOMPARE(again.invoiceCount(), 0);
}

void ScanCoreTest::countFillsItemsInOrderAndUndoes()
{
    const ScanIndex index = sampleIndex();
    ScanCount count;
    // Product 10 of invoice 0: item 0 takes 5, item 1 the next 2, then the
    // surplus goes to the last.
    QList<int> targets;
    for (int scan = 0; scan < 8; ++scan) {
        const int item = count.target(index, 0, "10");
        targets.append(item);
        count.add(index, item, 1000);
        count.push(countStep(item, 1000));
    }
    QCOMPARE(targets, (QList<int>{0, 0, 0, 0, 0, 1, 1, 1}));
    QCOMPARE(count.counted(0), qty(5));
    QCOMPARE(count.counted(1), qty(3));
    QVERIFY(count.isOpen(0));
    QVERIFY(!count.isOpen(1));

    // A multiplier counts its units at once and is undone at once.
    count.add(index, 2, 12000);
    count.push(countStep(2, 12000));
    QCOMPARE(count.counted(2), qty(12));
    QCOMPARE(count.undo().units, 12000);
    QCOMPARE(count.counted(2), qty(0));
    count.undo();
    QCOMPARE(count.counted(1), qty(2));
    QCOMPARE(count.target(index, 0, "10"), 1); // item 1 is full again: the last
    QCOMPARE(count.target(index, 0, "30"), -1);

    // A multiplier spreads over the product's items as single scans would,
    // and is undone as one step.
    ScanCount spread;
    spread.add(index, 0, 4000);
    const ScanCount::Step many = spread.count(index, 0, "10", 10000);
    QCOMPARE(many.parts, (QList<std::pair<int, qint64>>{{0, 1000}, {1, 9000}}));
    spread.push(many);
    QCOMPARE(spread.counted(0), qty(5));
    QCOMPARE(spread.counted(1), qty(9));
    spread.undo();
    QCOMPARE(spread.counted(0), qty(4));
    QCOMPARE(spread.counted(1), qty(0));
    QVERIFY(spread.count(index, 1, "10", 1000).parts.isEmpty()); // no item of it there

    // An invoice step comes back to the caller untouched.
    ScanCount::Step invoiceStep;
    invoiceStep.kind = ScanCount::Step::Kind::Invoice;
    invoiceStep.invoice = 1;
    invoiceStep.previousMarker = QStringLiteral("N");
    count.push(invoiceStep);
    const ScanCount::Step step = count.undo();
    QCOMPARE(step.kind, ScanCount::Step::Kind::Invoice);
    QCOMPARE(step.previousMarker, QString("N"));
    QCOMPARE(count.counted(1), qty(2));
}

void ScanCoreTest::closingProposesShortAndOver()
{
    const ScanIndex index = sampleIndex();
    ScanCount count;
    count.add(index, 0, 5000); // as sent
    count.add(index, 1, 3500); // 1.5 over
    // item 2 never scanned: 1 short
    const QList<ScanCount::Difference> lines = count.close(index, 0);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].item, 1);
    QCOMPARE(lines[0].kind, ScanCount::Difference::Kind::Over);
    QCOMPARE(lines[0].quantity, qty(1.5));
    QCOMPARE(lines[1].item, 2);
    QCOMPARE(lines[1].kind, ScanCount::Difference::Kind::Short);
    QCOMPARE(lines[1].quantity, qty(1));
    QVERIFY(!count.isOpen(0));
    // Nothing scanned in invoice 1: all it sent is short.
    const QList<ScanCount::Difference> other = count.close(index, 1);
    QCOMPARE(other.size(), 1);
    QCOMPARE(other[0].quantity, qty(4));
}

void ScanCoreTest::countModelRepaintsOneCellAndHidesSentInBlindCount()
{
    const ScanIndex index = sampleIndex();
    ScanCount count;
    CountModel model(index, count);
    model.setInvoice(0);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, CountModel::Sent).data().toString(), q(5));
    model.setBlind(true);
    QCOMPARE(model.index(0, CountModel::Sent).data().toString(),
             q(5)); // count not open
    count.add(index, 1, 1000);
    model.countStateChanged();
    QVERIFY(model.index(0, CountModel::Sent).data().toString().isEmpty());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    count.add(index, 1, 1000);
    model.itemCounted(1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model.index(1, CountModel::Counted));
    QCOMPARE(changed[0][1].toModelIndex(), model.index(1, CountModel::Counted));
    QCOMPARE(model.index(1, CountModel::Counted).data().toString(), q(2));
    model.itemCounted(3); // another invoice's item: nothing to repaint here
    QCOMPARE(changed.size(), 1);

    count.close(index, 0);
    model.countStateChanged();
    QCOMPARE(model.index(0, CountModel::Sent).data().toString(), q(5));
}

void ScanCoreTest::logKeepsNewestFirstAndMarksUndone()
{
    ScanLog log;
    const quint64 first = log.add("120", "nota 12345 marcada", true);
    log.add("999", "nota não encontrada", false);
    QCOMPARE(log.rowCount(), 2);
    QCOMPARE(log.entry(0).code, QString("999"));
    QVERIFY(!log.entry(0).ok);
    QVERIFY(log.index(0).data(Qt::ForegroundRole).isValid());
    log.markUndone(first);
    QVERIFY(log.entry(1).undone);
    QVERIFY(log.index(1).data().toString().endsWith("(desfeita)"));
    for (int i = 0; i < ScanLog::capacity + 10; ++i)
        log.add(QString::number(i), "x", true);
    QCOMPARE(log.rowCount(), ScanLog::capacity);
    QCOMPARE(log.entry(0).code, QString::number(ScanLog::capacity + 9));
}

void ScanCoreTest::queueWaitsForTheModalAndKeepsOrder()
{
    ScanQueue queue;
    QStringList handled;
    bool nested = false;
    bool inHandler = false;
    queue.setHandler([&](const QString &code) {
        nested = nested || inHandler;
        inHandler = true;
        handled.append(code);
        QCoreApplication::processEvents(); // a handler that runs the loop is not re-entered
        inHandler = false;
    });

    QDialog box;
    box.setModal(true);
    QTimer::singleShot(0, &box, [&] {
        for (int i = 0; i < 50; ++i)
            queue.enqueue(QString::number(i));
        // Some time with the box up: nothing is handled under it.
        QTimer::singleShot(100, &box, [&] {
            QVERIFY(handled.isEmpty());
            QCOMPARE(queue.pending(), 50);
            box.accept();
        });
    });
    box.exec();
    QTRY_COMPARE(handled.size(), 50);
    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected.append(QString::number(i));
    QCOMPARE(handled, expected);
    QVERIFY(!nested);
}

void ScanCoreTest::detectorTellsBurstFromTyping()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    QLineEdit outside; // another window's field
    window.show();
    outside.show();

    qint64 now = 1000;
    WedgeDetector detector(&window);
    detector.setClock([&] { return now; });
    detector.setEnabled(true);
    QSignalSpy scans(&detector, &WedgeDetector::scanned);

    // A burst 5 ms apart ending in Enter: a scan, nothing typed.
    for (const QChar c : QStringLiteral("7891000000014")) {
        key(field, c);
        now += 5;
    }
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(scans.size(), 1);
    QCOMPARE(scans[0][0].toString(), QString("7891000000014"));
    QVERIFY(field->text().isEmpty());

    // Typing, 150 ms apart: each key held only until the next one comes
    // late, then typed in order; the Enter goes on as itself.
    now += 1000;
    for (const QChar c : QStringLiteral("0001")) {
        key(field, c);
        now += 150;
    }
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), QString("0001"));
    QCOMPARE(scans.size(), 1);

    // Fast but short, then Tab: typed (a human's quick "12" and Tab).
    field->clear();
    now += 1000;
    key(field, '1');
    now += 5;
    key(field, '2');
    now += 5;
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(field->text(), QString("12"));
    QCOMPARE(scans.size(), 1);

    // A held run that stops is typed when its time is up, without a key.
    field->clear();
    field->setFocus();
    now += 1000;
    key(field, '9');
    QVERIFY(field->text().isEmpty());
    QTRY_COMPARE(field->text(), QString("9"));

    // A pause inside a run splits it: the part before it was typed.
    field->clear();
    now += 1000;
    for (const QChar c : QStringLiteral("55")) {
        key(field, c);
        now += 5;
    }
    now += 200;
    for (const QChar c : QStringLiteral("4006381333931")) {
        key(field, c);
        now += 5;
    }
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(scans.size(), 2);
    QCOMPARE(scans[1][0].toString(), QString("4006381333931"));
    QCOMPARE(field->text(), QString("55"));

    // Keys for another window are not looked at.
    now += 1000;
    for (const QChar c : QStringLiteral("4006381333931")) {
        key(&outside, c);
        now += 5;
    }
    QTest::keyClick(&outside, Qt::Key_Return);
    QCOMPARE(outside.text(), QString("4006381333931"));
    QCOMPARE(scans.size(), 2);

    // Disabled, everything is typed as it comes.
    detector.setEnabled(false);
    field->clear();
    for (const QChar c : QStringLiteral("4006381333931"))
        key(field, c);
    QCOMPARE(field->text(), QString("4006381333931"));
}

void ScanCoreTest::detectorKeepsScansUnderTheBusyGate()
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    window.show();
    qint64 now = 1000;
    WedgeDetector detector(&window);
    detector.setClock([&] { return now; });
    detector.setEnabled(true);
    QSignalSpy scans(&detector, &WedgeDetector::scanned);

    host::ShowBusy(&window, 6, QStringLiteral("Buscando dados do Servidor..."));
    for (const QChar c : QStringLiteral("7891000000021")) {
        key(field, c);
        now += 5;
    }
    QTest::keyClick(field, Qt::Key_Return);
    // Typing under the indicator is dropped, as the gate drops it.
    now += 500;
    key(field, 'x');
    now += 500;
    host::HideBusy();
    detector.flush();
    QCOMPARE(scans.size(), 1);
    QCOMPARE(scans[0][0].toString(), QString("7891000000021"));
    QVERIFY(field->text().isEmpty());
}

void ScanCoreTest::detectorCatchesScansMeantForAModalBox()
{
    QWidget window;
    window.show();
    qint64 now = 1000;
    WedgeDetector detector(&window);
    detector.setClock([&] { return now; });
    detector.setEnabled(true);
    QSignalSpy scans(&detector, &WedgeDetector::scanned);

    QDialog box(&window);
    auto *answer = new QLineEdit(&box);
    auto *ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    auto *boxLayout = new QVBoxLayout(&box);
    boxLayout->addWidget(answer);
    boxLayout->addWidget(ok);
    bool closedByEnter = false;
    QTimer::singleShot(10000, &box, &QDialog::reject); // a failed test still ends
    QTimer::singleShot(0, &box, [&] {
        answer->setFocus();
        for (const QChar c : QStringLiteral("120120")) {
            key(answer, c);
            now += 5;
        }
        QTest::keyClick(answer, Qt::Key_Return); // a scan's Enter: the box stays
        QVERIFY(box.isVisible());
        now += 1000;
        QTest::keyClick(answer, Qt::Key_Return); // the clerk's Enter: it closes
        closedByEnter = !box.isVisible();
    });
    box.exec();
    QVERIFY(closedByEnter);
    QCOMPARE(scans.size(), 1);
    QCOMPARE(scans[0][0].toString(), QString("120120"));
    QVERIFY(answer->text().isEmpty());
}

QTEST_MAIN(ScanCoreTest)
#include "tst_scancore.moc"
