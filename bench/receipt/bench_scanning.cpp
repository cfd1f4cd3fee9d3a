// One scan on large lists: a product's bar code read into the real receipt
// window's scan field (module loaded as the client loads it) with 10,000
// invoices and 200,000 items loaded, timed from the Enter that ends it to
// the count's cell repainted: the queue, the match (code, product, item of
// the current invoice), the count and the paint. Printed beside an anchor
// measured in the same run: a plain QHash lookup of the same code. Also:
// building the index (once per fetch) and an invoice scan (mark and move).
// Targets: a scan at most 1 ms in the median and 5 ms at the 99th
// percentile.
//   QT_QPA_PLATFORM=offscreen bench_scanning [--quick]

#include "barcodeserver.h"
#include "moduletesting.h"
#include "transferdata.h"

#include "host/edit.h"
#include "host/testing/useractions.h"

#include "records/displayformat.h"
#include "records/recordset.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int itemsPerInvoice = 20;

struct Figures
{
    int invoices = 0;
    double indexMs = 0;
    double invoiceScanMs = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double hashNs = 0;
    bool correct = true;
};

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min(values.size() - 1, qsizetype(p * double(values.size())));
    return values.at(at);
}

bool run(int invoices, int scans, Figures *out)
{
    out->invoices = invoices;
    moduletest::BarcodeServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return false;
    }
    moduletest::ModuleHost module(server.port());
    if (!module.load(&error)) {
        std::fprintf(stderr, "module: %s\n", qPrintable(error));
        return false;
    }
    module.iniProc();
    host::testing::showAndActivate(module.window());
    auto *notas = module.component<records::RecordSet>("cdsNotas");
    auto *itens = module.component<records::RecordSet>("cdsItemProduto");
    auto *field = module.component<host::Edit>("edtLeitura");
    auto *log = module.component<QAbstractItemView>("lstLeitura");
    auto *count = module.component<QAbstractItemView>("grdContagem");
    if (!notas || !itens || !field || !log || !count) {
        std::fprintf(stderr, "the receipt window lacks its lists or its scan panel\n");
        return false;
    }
    const moduletest::TransferData data = moduletest::transferData(invoices, itemsPerInvoice);
    notas->setData(data.invoices);
    itens->setData(data.items);
    host::testing::settle();

    int handled = 0;
    QObject::connect(log->model(), &QAbstractItemModel::rowsInserted, [&] { ++handled; });
    // Types the code, then times the Enter until the scan is handled and
    // what it changed painted.
    const auto scan = [&](const QString &code) {
        QTest::keyClicks(field, code);
        const int before = handled;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(field, Qt::Key_Return);
        while (handled == before)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the repaint the change asked for
        return double(timer.nsecsElapsed()) / 1e6;
    };

    // The first scan builds the index; the invoice in the middle of the list.
    const int middle = invoices / 2;
    out->indexMs = scan(moduletest::entryOf(middle));
    out->correct = out->correct && notas->currentRow() == middle;
    // The barcodes come with the first item scan (one call).
    const QString code = moduletest::barcodeOf(QStringLiteral("100007"));
    scan(code);

    QList<double> times;
    times.reserve(scans);
    for (int i = 0; i < scans; ++i)
        times.append(scan(code));
    out->medianMs = percentile(times, 0.5);
    out->p99Ms = percentile(times, 0.99);
    const QModelIndex counted = count->model()->index(6, 3);
    const QString expected = records::formatDisplayNumber(double(scans + 1), QStringLiteral("#,##0.000"));
    out->correct = out->correct && counted.data().toString() == expected;

    QList<double> invoiceTimes;
    for (int i = 0; i < 50; ++i)
        invoiceTimes.append(scan(moduletest::entryOf((middle + 1 + i * 97) % invoices)));
    out->invoiceScanMs = percentile(invoiceTimes, 0.5);

    // The anchor: the same code looked up in a plain hash of every item's
    // code.
    QHash<QString, QString> plain;
    for (int item = 1; item <= itemsPerInvoice; ++item) {
        const QString product = QString::number(100000 + item);
        plain.insert(moduletest::barcodeOf(product), product);
    }
    for (int i = 0; i < invoices * itemsPerInvoice; ++i)
        plain.insert(QString::number(1000000000000LL + i), QString());
    const int lookups = 100000;
    QElapsedTimer timer;
    timer.start();
    qsizetype found = 0;
    for (int i = 0; i < lookups; ++i)
        found += plain.value(code).size();
    out->hashNs = double(timer.nsecsElapsed()) / lookups;
    out->correct = out->correct && found == qsizetype(lookups) * 6;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int invoices = quick ? 500 : 10000;
    const int scans = quick ? 200 : 2000;
    Figures f;
    if (!run(invoices, scans, &f))
        return 1;
    std::printf("%6d invoices, %7d items: scan median %.3f ms, p99 %.3f ms (%d scans); "
                "invoice scan median %.3f ms; first scan with the index %.1f ms | "
                "anchor: QHash lookup %.0f ns%s\n",
                f.invoices, f.invoices * itemsPerInvoice, f.medianMs, f.p99Ms, scans, f.invoiceScanMs, f.indexMs,
                f.hashNs, f.correct ? "" : "  WRONG RESULT");
    if (!quick)
        std::printf("targets: median <= 1 ms: %s; p99 <= 5 ms: %s\n", f.medianMs <= 1 ? "met" : "MISSED",
                    f.p99Ms <= 5 ? "met" : "MISSED");
    return f.correct ? 0 : 1;
}
