// Scrolling a data grid over large record sets: the time to bind the grid
// and the time per painted page while paging from the top to the bottom,
// at two sizes so that growth shows. Run headless:
//   QT_QPA_PLATFORM=offscreen bench_host_datagrid

#include "host/datagrid.h"

#include "records/datasource.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextStream>

#include <cstdio>

namespace {

// Field order is a contract here: run() appends each row's values by position, so a field added,
// removed or moved needs the same change in the row literal there. The packet, the record set and
// the grid's columns all take their fields from this one function.
records::Layout layout()
{
    records::Layout l;
    auto text = [](const char *name, int size) {
        records::FieldDef f;
        f.name = QString::fromLatin1(name);
        f.size = size;
        return f;
    };
    records::FieldDef value;
    value.name = QStringLiteral("VRNOTAFISC");
    value.kind = records::FieldKind::Float;
    value.displayFormat = QStringLiteral("#,##0.00");
    l.fields = {text("IDMARCADO", 1), text("NRLANCTONF", 10), text("NRNOTAFISC", 20), value,
                text("STATUS", 1)};
    return l;
}

// Builds one data set of the given size, binds a grid to it and prints one line of timings. The
// packet is filled before the first timer starts, so generating rows is in none of the figures.
void run(int rows)
{
    records::Packet packet;
    packet.fields = layout().fields;
    packet.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        // Values follow the order of layout(): row 4 becomes N, 4, NF4, 5.0 and O.
        packet.rows.append({QStringLiteral("N"), QString::number(i), QStringLiteral("NF%1").arg(i),
                            double(i) * 1.25, QStringLiteral("O")});
    }
    records::RecordSet set(layout());
    set.setData(packet);
    records::DataSource source;
    source.setDataSet(&set);

    host::DataGrid grid;
    grid.resize(685, 400);
    for (const auto &field : layout().fields)
        grid.addColumn(field.name);
    int drawn = 0;
    // The handler reads the cell's value back through the column, so the timings include that
    // lookup as well as the painting. Each generated row holds O in STATUS, so each STATUS cell
    // painted adds one, whether during bind, scroll or jump.
    grid.onDrawColumnCell = [&](QObject *, const QRect &, int, host::GridColumn *column,
                                host::GridDrawState) {
        if (column->FieldName() == QLatin1String("STATUS") && column->Field().asString() == "O")
            ++drawn;
    };

    QElapsedTimer bind;
    bind.start();
    grid.setDataSource(&source);
    grid.show();
    // Showing only queues work for the event loop; draining it here puts the first layout and
    // paint inside the bind figure.
    QApplication::processEvents();
    const qint64 bindMs = bind.elapsed();

    QScrollBar *bar = grid.verticalScrollBar();
    QElapsedTimer scroll;
    scroll.start();
    int pages = 0;
    // Steps by whole pages, so with a maximum of 95 and a page step of 10 the last position
    // painted is 90. The cap of 2000 pages bounds the time for large sets, and the average below
    // divides by the pages actually painted.
    for (int value = 0; value <= bar->maximum() && pages < 2000; value += bar->pageStep()) {
        bar->setValue(value);
        // repaint() paints at once, where update() could merge several scroll steps into one paint
        // and make the time per page meaningless.
        grid.viewport()->repaint();
        ++pages;
    }
    const qint64 scrollNs = scroll.nsecsElapsed();

    QElapsedTimer jump;
    jump.start();
    // Moves the record set's cursor rather than the scroll bar, so this measures the grid
    // following its data source to the last row.
    set.last();
    QApplication::processEvents();
    grid.viewport()->repaint();
    const qint64 jumpUs = jump.nsecsElapsed() / 1000;

    std::printf("%8d rows: bind+show %5lld ms, %4d pages painted, %7.3f ms per page, "
                "jump to last row %6lld us (%d status cells drawn)\n",
                rows, static_cast<long long>(bindMs), pages,
                double(scrollNs) / 1e6 / std::max(1, pages), static_cast<long long>(jumpUs), drawn);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    run(10000);
    run(100000);
    return 0;
}
