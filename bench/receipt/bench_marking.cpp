// Mark all and unmark all on large lists: a real title click on the marker
// column of the real receipt window (module loaded as the client loads it),
// the lists loaded with generated transfers of 20 items per invoice. Every
// move of the walk runs the item filter over the whole item list. Printed
// beside two anchors measured in the same run on the same data:
//   walk   a plain walk over a copy of the invoice list, edit, write and
//          post on every row, no event bound (the least a walk can cost);
//   filter the item list's key filter switched off, rewritten and on again
//          once per invoice, as the item filter does (what the rule adds).
// Targets: at most 100 ms per gesture at 10,000 invoices, and 10x the
// invoices at most 12x the time.
//   QT_QPA_PLATFORM=offscreen bench_marking [--quick]

#include "moduletesting.h"
#include "transferdata.h"

#include "host/datagrid.h"
#include "host/testing/gridactions.h"
#include "host/testing/useractions.h"

#include "records/codes.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/recordset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

namespace fields = records::fields;

constexpr int itemsPerInvoice = 20;
constexpr int repeats = 3; // best of

struct Figures
{
    int invoices = 0;
    double markMs = 0;
    double unmarkMs = 0;
    double walkMs = 0;
    double filterMs = 0;
    bool correct = true;
};

double bestOf(const std::function<double()> &run)
{
    double best = run();
    for (int i = 1; i < repeats; ++i)
        best = std::min(best, run());
    return best;
}

// Every invoice of the list has `marker`.
bool allMarked(records::RecordSet &set, const QString &marker)
{
    const int field = set.fieldIndex(fields::IDMARCADO);
    for (int r = 0; r < set.recordCount(); ++r) {
        if (set.value(r, field).toString() != marker)
            return false;
    }
    return true;
}

double plainWalk(const QByteArray &invoices)
{
    records::RecordSet set(records::layouts::cdsNotas());
    set.setData(invoices);
    records::Field marker = set.fieldByName(fields::IDMARCADO);
    QElapsedTimer timer;
    timer.start();
    set.disableControls();
    set.first();
    while (!set.eof()) {
        set.edit();
        marker.setAsString(records::marker::Marked);
        set.post();
        set.next();
    }
    set.enableControls();
    return double(timer.nsecsElapsed()) / 1e6;
}

double filterSwitches(records::RecordSet &items, int invoices)
{
    QElapsedTimer timer;
    timer.start();
    items.disableControls();
    for (int i = 0; i < invoices; ++i) {
        items.setFiltered(false);
        items.setFilter(records::invoiceKeyFilter(moduletest::branchOf(i), moduletest::entryOf(i)));
        items.setFiltered(true);
    }
    items.enableControls();
    return double(timer.nsecsElapsed()) / 1e6;
}

bool run(int invoices, Figures *out)
{
    out->invoices = invoices;
    moduletest::LoginCountingServer server;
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
    auto *grid = module.component<host::DataGrid>("dbgNotas");
    if (!notas || !itens || !grid) {
        std::fprintf(stderr, "the receipt window lacks its lists\n");
        return false;
    }

    const moduletest::TransferData data = moduletest::transferData(invoices, itemsPerInvoice);
    // As a fetch loads them: the invoices first, then the items.
    notas->setData(data.invoices);
    itens->setData(data.items);
    host::testing::settle();

    const auto gesture = [&](const QString &expected) {
        QElapsedTimer timer;
        timer.start();
        host::testing::clickTitle(grid, fields::IDMARCADO);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        out->correct = out->correct && allMarked(*notas, expected)
                       && notas->currentRow() == invoices - 1
                       && itens->recordCount() == itemsPerInvoice;
        return ms;
    };
    // The first invoice is current and "N": the click marks all and leaves
    // the last one, "S", current; the next click unmarks all.
    out->markMs = gesture(records::marker::Marked);
    out->unmarkMs = gesture(records::marker::NotMarked);
    for (int i = 1; i < repeats; ++i) {
        out->markMs = std::min(out->markMs, gesture(records::marker::Marked));
        out->unmarkMs = std::min(out->unmarkMs, gesture(records::marker::NotMarked));
    }

    out->walkMs = bestOf([&] { return plainWalk(data.invoices); });
    out->filterMs = bestOf([&] { return filterSwitches(*itens, invoices); });
    return true;
}

void print(const Figures &f)
{
    std::printf("%7d invoices, %8d items: mark all %8.1f ms, unmark all %8.1f ms | "
                "anchors: plain walk %7.1f ms, item filter x%d %7.1f ms%s\n",
                f.invoices, f.invoices * itemsPerInvoice, f.markMs, f.unmarkMs, f.walkMs,
                f.invoices, f.filterMs, f.correct ? "" : "  WRONG RESULT");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const QList<int> sizes = quick ? QList<int>{500, 5000} : QList<int>{10000, 100000};

    QList<Figures> all;
    for (const int size : sizes) {
        Figures f;
        if (!run(size, &f))
            return 1;
        print(f);
        std::fflush(stdout);
        all.append(f);
    }
    bool correct = true;
    for (const Figures &f : std::as_const(all))
        correct = correct && f.correct;

    const Figures &small = all.first();
    const Figures &large = all.last();
    const double growth = std::max(large.markMs / small.markMs, large.unmarkMs / small.unmarkMs);
    std::printf("growth for %dx the invoices: %.1fx (mark %.1fx, unmark %.1fx)\n",
                large.invoices / small.invoices, growth, large.markMs / small.markMs,
                large.unmarkMs / small.unmarkMs);
    if (!quick) {
        const bool fast = small.markMs <= 100 && small.unmarkMs <= 100;
        std::printf("targets: <= 100 ms each at %d invoices: %s; <= 12x for 10x: %s\n",
                    small.invoices, fast ? "met" : "MISSED", growth <= 12 ? "met" : "MISSED");
    }
    return correct ? 0 : 1;
}
