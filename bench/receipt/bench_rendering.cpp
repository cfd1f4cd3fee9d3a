// Painting the receipt window's invoice grid with its marker and status
// pictures: the time to paint one full page, every row of it with a check
// box and a lamp or cross, at two list sizes so that growth shows, beside
// the anchor measured in the same run: the same page with those two columns
// left to the grid's default drawing (their letters). The module is loaded
// and entered as the host client does; the grid is found by name.
//
//   QT_QPA_PLATFORM=offscreen bench_rendering [--quick]
//
// Targets: the page costs the same at both sizes within 1.5x, and at most
// 2x the anchor's page.

#include "moduletesting.h"
#include "transferdata.h"

#include "host/datagrid.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Every operator new of the process (Qt's included: each QImage made
// creates its QImageData with it) is counted, so that the allocations a
// painted page makes can be told apart with and without the pictures.
namespace {
std::atomic<long> newCalls{0};
}

void *operator new(std::size_t size)
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// The nothrow forms too: whatever one form allocates, the other may free.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace {

struct Options
{
    int small = 10000;
    int large = 100000;
    int batches = 15;      // median of these
    int pagesPerBatch = 200;
};

// `invoices` invoices whose markers and statuses all have pictures:
// markers S, N, G in turn, statuses O, I, X, S in turn.
QByteArray invoicePacket(int invoices)
{
    records::Packet packet;
    QString error;
    if (!records::decodePacket(moduletest::transferData(invoices, 0).invoices, &packet, &error)) {
        std::fprintf(stderr, "bench_rendering: %s\n", qPrintable(error));
        std::exit(1);
    }
    const records::Layout &layout = records::layouts::cdsNotas();
    const int marker = layout.indexOf(records::fields::IDMARCADO);
    const int status = layout.indexOf(records::fields::STATUS);
    const QString markers[] = {QStringLiteral("S"), QStringLiteral("N"), QStringLiteral("G")};
    const QString statuses[] = {QStringLiteral("O"), QStringLiteral("I"), QStringLiteral("X"),
                                QStringLiteral("S")};
    for (int i = 0; i < packet.rows.size(); ++i) {
        packet.rows[i][marker] = markers[i % 3];
        packet.rows[i][status] = statuses[i % 4];
    }
    return records::encodePacket(packet);
}

// Milliseconds per painted page: the median over batches of repaints of
// the page at the top, in the middle and at the bottom of the list.
double pageMs(host::DataGrid *grid, const Options &options)
{
    QScrollBar *bar = grid->verticalScrollBar();
    const int positions[] = {0, bar->maximum() / 2, bar->maximum()};
    std::vector<double> batches;
    for (int b = 0; b < options.batches; ++b) {
        QElapsedTimer timer;
        timer.start();
        for (int p = 0; p < options.pagesPerBatch; ++p) {
            bar->setValue(positions[p % 3]);
            grid->viewport()->repaint();
        }
        batches.push_back(double(timer.nsecsElapsed()) / 1e6 / options.pagesPerBatch);
    }
    std::nth_element(batches.begin(), batches.begin() + batches.size() / 2, batches.end());
    return batches[batches.size() / 2];
}

// operator new calls per repaint of the page.
double newsPerPage(host::DataGrid *grid)
{
    constexpr int pages = 100;
    const long before = newCalls.load();
    for (int p = 0; p < pages; ++p)
        grid->viewport()->repaint();
    return double(newCalls.load() - before) / pages;
}

struct Figures
{
    int rowsPerPage = 0; // whole rows in view
    int rowsPainted = 0;
    double withPictures = 0;
    double anchor = 0;
    double newsPerPictureCell = 0; // made by the rule, per cell it covers
};

Figures measure(moduletest::ModuleHost &module, int invoices, const Options &options)
{
    auto *list = module.component<records::RecordSet>("cdsNotas");
    auto *grid = module.component<host::DataGrid>("dbgNotas");
    if (!list || !grid) {
        std::fprintf(stderr, "bench_rendering: the window has no cdsNotas or dbgNotas\n");
        std::exit(1);
    }
    list->setData(invoicePacket(invoices));
    QApplication::processEvents();

    Figures figures;
    figures.rowsPerPage = grid->viewport()->height() / grid->rowHeight();
    // The last row shows in part, and is painted too.
    figures.rowsPainted = (grid->viewport()->height() + grid->rowHeight() - 1) / grid->rowHeight();
    auto rule = grid->onDrawColumnCell;
    if (!rule) {
        std::fprintf(stderr, "bench_rendering: dbgNotas has no draw-cell rule\n");
        std::exit(1);
    }
    // A page that shows no check box would measure nothing: the top left
    // corner of the first row's box is black in all three.
    const QRect first = grid->visualRect(
        grid->model()->index(0, host::ColumnIndexOf(grid, records::fields::IDMARCADO)));
    if (grid->viewport()->grab().toImage().pixelColor(first.left() + 1 + 2, first.top() + 2)
        != QColor(Qt::black)) {
        std::fprintf(stderr, "bench_rendering: dbgNotas shows no check box\n");
        std::exit(1);
    }
    // Warm-up, then the rule and the anchor in turn, so that both see the
    // same state of the machine.
    pageMs(grid, Options{0, 0, 1, 50});
    double with = 0, without = 0;
    for (int round = 0; round < 2; ++round) {
        grid->onDrawColumnCell = rule;
        with += pageMs(grid, options);
        grid->onDrawColumnCell = nullptr;
        without += pageMs(grid, options);
    }
    // The rule's own allocations: against a handler that draws nothing, so
    // that the grid's raising of the event (for every cell) is on both sides.
    grid->onDrawColumnCell = [](QObject *, const QRect &, int, host::GridColumn *,
                                host::GridDrawState) {};
    const double eventNews = newsPerPage(grid);
    grid->onDrawColumnCell = rule;
    const double withNews = newsPerPage(grid);
    figures.newsPerPictureCell = (withNews - eventNews) / (2 * figures.rowsPainted);
    figures.withPictures = with / 2;
    figures.anchor = without / 2;
    list->close();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            options = Options{1000, 10000, 3, 30};
    }

    moduletest::LoginCountingServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "bench_rendering: %s\n", qPrintable(error));
        return 1;
    }
    moduletest::ModuleHost module(server.port());
    if (!module.load(&error)) {
        std::fprintf(stderr, "bench_rendering: %s\n", qPrintable(error));
        return 1;
    }
    module.area.resize(1024, 768);
    module.iniProc();
    // Painting needs the window on screen (offscreen: exposed).
    if (!host::testing::showAndActivate(&module.area)) {
        std::fprintf(stderr, "bench_rendering: the window was never shown\n");
        return 1;
    }

    const Figures small = measure(module, options.small, options);
    const Figures large = measure(module, options.large, options);
    for (const auto &[invoices, f] : {std::pair{options.small, small}, std::pair{options.large, large}}) {
        std::printf("%7d invoices: %2d rows per page (%d painted), %.3f ms per page with pictures, "
                    "%.3f ms with letters (anchor), %.2fx the anchor; "
                    "%.2f allocations (operator new) per picture cell\n",
                    invoices, f.rowsPerPage, f.rowsPainted, f.withPictures, f.anchor,
                    f.withPictures / f.anchor, f.newsPerPictureCell);
    }
    std::printf("page with pictures at %d / at %d invoices: %.2fx (target at most 1.5x)\n",
                options.large, options.small, large.withPictures / small.withPictures);
    std::printf("pictures / anchor at %d invoices: %.2fx (target at most 2x)\n", options.large,
                large.withPictures / large.anchor);
    if (!module.presenter->messages.isEmpty()) {
        std::fprintf(stderr, "bench_rendering: the window showed a message: %s\n",
                     qPrintable(module.presenter->texts().join(QLatin1String(" | "))));
        return 1;
    }
    return 0;
}
