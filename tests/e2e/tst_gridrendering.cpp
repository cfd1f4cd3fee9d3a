// The marker and status columns as the clerk sees them: the real window's
// grids painted offscreen and read pixel by pixel. What each picture must
// look like is described here from the window's own description of its
// pictures, independently of how the module draws them.

#include "world.h"
#include "transferdata.h"

#include "host/colors.h"
#include "host/datagrid.h"
#include "host/gridcolumn.h"
#include "host/image.h"
#include "host/testing/useractions.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include <functional>

using e2e::World;
using e2e::startWorld;

namespace {

const QColor olive = host::clOlive;
const QColor black = host::clBlack;
const QColor white = host::clWhite;
const QColor lightGrey = host::clSilver;
const QColor darkGrey = host::clGray;
const QColor red = host::clRed;

// A picture as described: the colour each pixel must have, or a fully
// transparent pixel where the description leaves the artwork open.
QImage blank(int width, int height, const QColor &fill)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

void hRun(QImage &image, int x1, int x2, int y, const QColor &colour)
{
    for (int x = x1; x <= x2; ++x)
        image.setPixelColor(x, y, colour);
}

// Box from x 2 to 11 and y 2 to 11, black top row and left column, inside
// x 3..11, y 3..11; shadow down x 13 (y 1..13) and along y 13 (x 1..13);
// the tick in columns 4..10, runs of three from y 6, 7, 8, 7, 6, 5, 4.
QImage describedBox(const QColor &inside, bool tick)
{
    QImage image = blank(16, 16, olive);
    for (int y = 3; y <= 11; ++y)
        hRun(image, 3, 11, y, inside);
    hRun(image, 2, 11, 2, black);
    for (int y = 2; y <= 11; ++y)
        image.setPixelColor(2, y, black);
    for (int y = 1; y <= 13; ++y)
        image.setPixelColor(13, y, lightGrey);
    hRun(image, 1, 13, 13, lightGrey);
    if (tick) {
        const int starts[] = {6, 7, 8, 7, 6, 5, 4};
        for (int i = 0; i < 7; ++i) {
            for (int y = starts[i]; y < starts[i] + 3; ++y)
                image.setPixelColor(4 + i, y, black);
        }
    }
    return image;
}

QImage describedCross()
{
    QImage image = blank(15, 16, olive);
    struct Run
    {
        int y, x1, x2;
    };
    const Run runs[] = {{3, 3, 4},   {3, 10, 11}, {4, 3, 5},   {4, 9, 11},  {5, 4, 6},
                        {5, 8, 10},  {6, 5, 9},   {7, 6, 8},   {8, 6, 8},   {9, 5, 9},
                        {10, 4, 6},  {10, 8, 10}, {11, 3, 5},  {11, 9, 11}, {12, 3, 4},
                        {12, 10, 11}};
    for (const Run &run : runs)
        hRun(image, run.x1, run.x2, run.y, red);
    return image;
}

// A disc 13 pixels across (x and y 2 to 14) around (8, 8), olive outside.
// Along the axes, from the outside in: the rim, a black, a white and a
// black ring, then the centre (x 6 to 10). The rim's and the centre's
// shading, and the pixels off the axes, are left open.
QImage describedLamp()
{
    QImage image = blank(17, 17, olive);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 17; ++x) {
            const int dx = x - 8, dy = y - 8;
            if (dx * dx + dy * dy <= 42) // within 6.5 of the centre
                image.setPixelColor(x, y, Qt::transparent);
        }
    }
    for (int d : {-1, 1}) {
        const QColor rings[] = {black, white, black}; // at 5, 4 and 3 from the centre
        for (int i = 0; i < 3; ++i) {
            const int r = 5 - i;
            image.setPixelColor(8 + d * r, 8, rings[i]);
            image.setPixelColor(8, 8 + d * r, rings[i]);
        }
    }
    return image;
}

QImage described(const QString &picture)
{
    if (picture == QLatin1String("imgUncheck"))
        return describedBox(white, false);
    if (picture == QLatin1String("imgCheck"))
        return describedBox(white, true);
    if (picture == QLatin1String("imgDescheck"))
        return describedBox(lightGrey, false);
    if (picture == QLatin1String("imgModelo"))
        return describedCross();
    return describedLamp();
}

// What a cell must show: the picture at its top, `offset` from its left
// edge, olive turned into the cell's background, the background elsewhere
// (no picture: the whole cell). Where the description is open, the
// window's own picture gives the pixel, which must not be olive there.
QImage expectedCell(QSize cell, const QString &picture, const QImage &own, int offset,
                    const QColor &background)
{
    QImage expected = blank(cell.width(), cell.height(), background);
    if (picture.isEmpty())
        return expected;
    const QImage want = described(picture);
    for (int y = 0; y < want.height() && y < cell.height(); ++y) {
        for (int x = 0; x < want.width() && x + offset < cell.width(); ++x) {
            QColor c = want.pixelColor(x, y);
            if (c.alpha() == 0) {
                c = own.pixelColor(x, y);
                if (c == olive)
                    c = Qt::magenta; // an olive hole where the artwork must be: fails
            }
            expected.setPixelColor(x + offset, y, c == olive ? background : c);
        }
    }
    return expected;
}

QString firstDifference(const QImage &got, const QImage &want)
{
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            if (got.pixelColor(x, y).rgb() != want.pixelColor(x, y).rgb())
                return QStringLiteral("(%1, %2) is %3, should be %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.pixelColor(x, y).name(), want.pixelColor(x, y).name());
        }
    }
    return {};
}

QImage snapshot(host::DataGrid *grid)
{
    return grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The cell of `row` in the column of `field` as painted, scrolled into
// view: the cell without its lines, and the pixels just right of it and
// just below it (the grid draws its column and row lines there).
struct PaintedCell
{
    QImage image;
    QColor columnLine;
    QColor rowLine;
};

PaintedCell paintedCell(host::DataGrid *grid, int row, const QString &field)
{
    const QModelIndex index = grid->model()->index(row, host::ColumnIndexOf(grid, field));
    grid->scrollTo(index);
    const QRect rect = grid->visualRect(index);
    const QImage whole = snapshot(grid);
    return {whole.copy(rect.adjusted(0, 0, -1, -1)), whole.pixelColor(rect.right(), rect.top()),
            whole.pixelColor(rect.left(), rect.bottom())};
}

int fieldIndex(const records::Layout &layout, const QString &name)
{
    return layout.indexOf(name);
}

// Changes the rows of generated packets (cells in field order) before they
// are loaded.
using Edit = std::function<void(QList<QVariantList> &invoices, QList<QVariantList> &items)>;

} // namespace

class GridRenderingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void picturesAsDescribed_data();
    void picturesAsDescribed();
    void cellShowsItsPicture_data();
    void cellShowsItsPicture();
    void eachRowShowsItsOwnPicture_data();
    void eachRowShowsItsOwnPicture();
    void emptyListsDrawNothing();
    void tallCellShowsBackgroundBelowThePicture();
    void markerTitleShowsACheckMark();
    void fetchedWindow();

private:
    // Loads `invoices` generated invoices with `itemsEach` items each into
    // the window's lists, after `edit`; the first invoice is current.
    void load(int invoices, int itemsEach, const Edit &edit);
    host::DataGrid *grid(const QString &name)
    {
        return m_world->find<host::DataGrid>(name.toLatin1().constData());
    }
    QImage ownPicture(const QString &name)
    {
        return m_world->find<host::Image>(name.toLatin1().constData())
            ->picture()
            .convertToFormat(QImage::Format_ARGB32);
    }
    // Paints the grid with its draw-cell rule switched off for one
    // snapshot: what the grid's default drawing alone shows.
    QImage defaultSnapshot(host::DataGrid *grid);
    // Empty when the cell shows `picture` (empty: none) as described, at
    // `offset`, on `background`, within the grid's lines; else what is
    // wrong.
    QString cellMismatch(host::DataGrid *grid, int row, const QString &field,
                         const QString &picture, int offset, const QColor &background);

    std::unique_ptr<World> m_world;
    records::RecordSet *m_invoices = nullptr;
    records::RecordSet *m_items = nullptr;
};

void GridRenderingTest::initTestCase()
{
    startWorld(m_world);
    QString error;
    // One fetch as the clerk makes it: the panel is left and the focus is
    // in the invoice grid, where the selected cell shows.
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), {2025, 1, 1},
                            {2025, 1, 31}, &error),
             qPrintable(error));
    m_invoices = m_world->find<records::RecordSet>("cdsNotas");
    m_items = m_world->find<records::RecordSet>("cdsItemProduto");
    QVERIFY(m_invoices && m_items);
}

void GridRenderingTest::cleanupTestCase()
{
    m_world.reset();
}

void GridRenderingTest::init()
{
    m_world->presenter().clear();
}

// A rule that failed while painting would have been reported by now.
void GridRenderingTest::cleanup()
{
    QApplication::processEvents();
    QVERIFY2(m_world->presenter().messages.isEmpty(),
             qPrintable(m_world->presenter().texts().join(QLatin1String(" | "))));
}

void GridRenderingTest::load(int invoices, int itemsEach, const Edit &edit)
{
    const moduletest::TransferData data = moduletest::transferData(invoices, itemsEach);
    records::Packet notas, itens;
    QString error;
    QVERIFY2(records::decodePacket(data.invoices, &notas, &error), qPrintable(error));
    QVERIFY2(records::decodePacket(data.items, &itens, &error), qPrintable(error));
    if (edit)
        edit(notas.rows, itens.rows);
    // Items first: loading the invoices makes the first one current, which
    // narrows the item list to its items.
    m_items->setData(records::encodePacket(itens));
    m_invoices->setData(records::encodePacket(notas));
    QApplication::processEvents();
}

QImage GridRenderingTest::defaultSnapshot(host::DataGrid *grid)
{
    auto rule = std::exchange(grid->onDrawColumnCell, nullptr);
    const QImage picture = snapshot(grid);
    grid->onDrawColumnCell = std::move(rule);
    return picture;
}

QString GridRenderingTest::cellMismatch(host::DataGrid *grid, int row, const QString &field,
                                        const QString &picture, int offset,
                                        const QColor &background)
{
    const PaintedCell cell = paintedCell(grid, row, field);
    const QImage want = expectedCell(cell.image.size(), picture,
                                     picture.isEmpty() ? QImage() : ownPicture(picture), offset,
                                     background);
    QString wrong = firstDifference(cell.image, want);
    if (wrong.isEmpty() && (cell.columnLine != lightGrey || cell.rowLine != lightGrey))
        wrong = QStringLiteral("the cell's lines are %1 and %2")
                    .arg(cell.columnLine.name(), cell.rowLine.name());
    if (!wrong.isEmpty())
        wrong = QStringLiteral("%1 row %2 %3: %4").arg(grid->objectName()).arg(row).arg(field, wrong);
    return wrong;
}

void GridRenderingTest::picturesAsDescribed_data()
{
    QTest::addColumn<QString>("picture");
    for (const char *name :
         {"imgUncheck", "imgCheck", "imgDescheck", "imgVermelho", "imgVerde", "imgModelo"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every pixel the description fixes, and for the lamps the colours it
// names for the rim and the centre.
void GridRenderingTest::picturesAsDescribed()
{
    QFETCH(QString, picture);
    const QImage own = ownPicture(picture);
    const QImage want = described(picture);
    QCOMPARE(own.size(), want.size());
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const QColor c = want.pixelColor(x, y);
            if (c.alpha() == 0)
                QVERIFY2(own.pixelColor(x, y) != olive, qPrintable(QStringLiteral("(%1, %2) olive inside the disc").arg(x).arg(y)));
            else
                QVERIFY2(own.pixelColor(x, y) == c,
                         qPrintable(QStringLiteral("(%1, %2) is %3, should be %4")
                                        .arg(x).arg(y).arg(own.pixelColor(x, y).name(), c.name())));
        }
    }
    if (!picture.startsWith(QLatin1String("imgV")))
        return;
    const bool isRed = picture == QLatin1String("imgVermelho");
    const QColor light = isRed ? red : host::clLime;
    const QColor dark = isRed ? host::clMaroon : host::clGreen;
    // Rim: white and light grey towards the upper left, dark grey towards
    // the lower right.
    for (QPoint p : {QPoint(8, 2), QPoint(2, 8), QPoint(4, 4)})
        QVERIFY(own.pixelColor(p) == white || own.pixelColor(p) == lightGrey);
    for (QPoint p : {QPoint(14, 8), QPoint(8, 14), QPoint(12, 12)})
        QCOMPARE(own.pixelColor(p), darkGrey);
    // Centre: the light colour in the middle, shaded towards the lower
    // right, a white glint at the upper left, and nothing else.
    QCOMPARE(own.pixelColor(8, 8), light);
    QCOMPARE(own.pixelColor(10, 9), dark);
    bool glint = false;
    for (int y = 6; y <= 8; ++y) {
        for (int x = 6; x <= 8; ++x)
            glint = glint || own.pixelColor(x, y) == white;
    }
    QVERIFY(glint);
    for (int y = 6; y <= 10; ++y) {
        for (int x = 6; x <= 10; ++x) {
            const QColor c = own.pixelColor(x, y);
            if ((x - 8) * (x - 8) + (y - 8) * (y - 8) <= 4)
                QVERIFY2(c == light || c == dark || c == white, qPrintable(c.name()));
        }
    }
}

void GridRenderingTest::cellShowsItsPicture_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("picture"); // empty: none
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("selected");

    const QString notas = QStringLiteral("dbgNotas"), itens = QStringLiteral("dbgItens");
    const QString marker = records::fields::IDMARCADO, status = records::fields::STATUS;
    struct Case
    {
        const char *value;
        const char *picture;
    };
    const auto rows = [](const QString &grid, const QString &field, int offset,
                         std::initializer_list<Case> cases) {
        for (const Case &c : cases) {
            for (bool selected : {false, true}) {
                QTest::addRow("%s %s '%s'%s", qPrintable(grid), qPrintable(field), c.value,
                              selected ? " selected" : "")
                    << grid << field << QString::fromLatin1(c.value)
                    << QString::fromLatin1(c.picture) << offset << selected;
            }
        }
    };
    rows(notas, marker, 1,
         {{"N", "imgUncheck"}, {"S", "imgCheck"}, {"G", "imgDescheck"}, {"", "imgDescheck"},
          {"s", "imgDescheck"}, {"X", "imgDescheck"}});
    rows(notas, status, 8,
         {{"X", "imgModelo"}, {"S", "imgModelo"}, {"I", "imgVermelho"}, {"O", "imgVerde"},
          {"V", ""}, {"", ""}, {"o", ""}});
    rows(itens, status, 8,
         {{"X", ""}, {"S", ""}, {"I", ""}, {"O", "imgVerde"}, {"V", "imgVermelho"}, {"", ""},
          {"v", ""}});
}

// The value sits on the second row. The current row is the first one, or,
// for a selected cell, the cell itself with the focus in its grid.
void GridRenderingTest::cellShowsItsPicture()
{
    QFETCH(QString, gridName);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, picture);
    QFETCH(int, offset);
    QFETCH(bool, selected);

    const bool invoiceGrid = gridName == QLatin1String("dbgNotas");
    const records::Layout &layout =
        invoiceGrid ? records::layouts::cdsNotas() : records::layouts::cdsItemProduto();
    const int column = fieldIndex(layout, field);
    load(3, 3, [&](QList<QVariantList> &invoices, QList<QVariantList> &items) {
        (invoiceGrid ? invoices : items)[1][column] = value;
    });
    host::DataGrid *view = grid(gridName);
    records::RecordSet *set = invoiceGrid ? m_invoices : m_items;
    QCOMPARE(set->recordCount(), 3);
    if (selected) {
        host::testing::focusByUser(view);
        QVERIFY(view->hasFocus());
        set->moveTo(1);
        view->setSelectedIndex(host::ColumnIndexOf(view, field));
    } else {
        set->moveTo(0);
    }
    QApplication::processEvents();

    const QColor background = selected ? host::clHighlight : host::clInfoBk;
    const QString wrong = cellMismatch(view, 1, field, picture, offset, background);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    if (selected) {
        const QImage shot = paintedCell(view, 1, field).image;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                QVERIFY(shot.pixelColor(x, y) != olive);
        }
    }
}

void GridRenderingTest::eachRowShowsItsOwnPicture_data()
{
    QTest::addColumn<int>("current");
    QTest::newRow("first current") << 0;
    QTest::newRow("middle current") << 2;
    QTest::newRow("last current") << 4;
}

// Five invoices with five different marker and status pictures, the items
// of the current one with theirs: whichever row is current, every row
// shows its own.
void GridRenderingTest::eachRowShowsItsOwnPicture()
{
    QFETCH(int, current);
    const QStringList markers = {"S", "N", "G", "S", "N"};
    const QStringList statuses = {"O", "I", "X", "", "S"};
    const QStringList markerPictures = {"imgCheck", "imgUncheck", "imgDescheck", "imgCheck",
                                        "imgUncheck"};
    const QStringList statusPictures = {"imgVerde", "imgVermelho", "imgModelo", "", "imgModelo"};
    const QStringList itemStatuses = {"V", "", "O", "I"};
    const QStringList itemPictures = {"imgVermelho", "", "imgVerde", ""};

    const int marker = fieldIndex(records::layouts::cdsNotas(), records::fields::IDMARCADO);
    const int status = fieldIndex(records::layouts::cdsNotas(), records::fields::STATUS);
    const int itemStatus = fieldIndex(records::layouts::cdsItemProduto(), records::fields::STATUS);
    load(5, 4, [&](QList<QVariantList> &invoices, QList<QVariantList> &items) {
        for (int r = 0; r < 5; ++r) {
            invoices[r][marker] = markers[r];
            invoices[r][status] = statuses[r];
        }
        for (int i = 0; i < 4; ++i)
            items[current * 4 + i][itemStatus] = itemStatuses[i];
    });
    host::DataGrid *notas = grid(QStringLiteral("dbgNotas"));
    host::DataGrid *itens = grid(QStringLiteral("dbgItens"));
    // The focus in the invoice grid, its current cell in a column of text,
    // so that no picture shows selected.
    host::testing::focusByUser(notas);
    notas->setSelectedIndex(host::ColumnIndexOf(notas, records::fields::NRLANCTONF));
    m_invoices->moveTo(current);
    QApplication::processEvents();
    QCOMPARE(m_items->recordCount(), 4);

    QVERIFY(!itens->hasFocus());
    for (int r = 0; r < 5; ++r) {
        QString wrong = cellMismatch(notas, r, records::fields::IDMARCADO, markerPictures[r], 1,
                                     host::clInfoBk);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = cellMismatch(notas, r, records::fields::STATUS, statusPictures[r], 8,
                             host::clInfoBk);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    for (int r = 0; r < 4; ++r) {
        const QString wrong = cellMismatch(itens, r, records::fields::STATUS, itemPictures[r], 8,
                                           host::clInfoBk);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
}

// Calls a grid's draw-cell rule for `field` as the grid does, on a canvas
// of its own; true when the rule left every pixel as it was.
bool ruleLeavesCellAlone(host::DataGrid *grid, const QString &field)
{
    QImage surface(40, 20, QImage::Format_RGB32);
    surface.fill(Qt::cyan);
    {
        QPainter painter(&surface);
        grid->canvas().setPainter(&painter);
        grid->canvas().setBrushColor(host::clInfoBk);
        grid->onDrawColumnCell(grid, surface.rect(), host::ColumnIndexOf(grid, field),
                               grid->columnByField(field), {});
        grid->canvas().setPainter(nullptr);
    }
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            if (surface.pixelColor(x, y) != QColor(Qt::cyan))
                return false;
        }
    }
    return true;
}

// An empty invoice list, and an invoice without items (while other
// invoices have some): the rules draw nothing, and the grids look as their
// default drawing alone makes them. Columns of text are left alone too.
void GridRenderingTest::emptyListsDrawNothing()
{
    host::DataGrid *notas = grid(QStringLiteral("dbgNotas"));
    host::DataGrid *itens = grid(QStringLiteral("dbgItens"));
    const QString marker = records::fields::IDMARCADO, status = records::fields::STATUS;

    load(0, 0, {});
    QVERIFY(m_invoices->isOpen() && m_invoices->isEmpty());
    QVERIFY(ruleLeavesCellAlone(notas, marker));
    QVERIFY(ruleLeavesCellAlone(notas, status));
    QCOMPARE(snapshot(notas), defaultSnapshot(notas));

    // Invoice 0 loses its items; invoice 1 keeps two.
    load(2, 2, [](QList<QVariantList> &, QList<QVariantList> &items) { items.remove(0, 2); });
    QVERIFY(!m_invoices->isEmpty());
    QCOMPARE(m_invoices->currentRow(), 0);
    QVERIFY(m_items->isEmpty());
    QVERIFY(ruleLeavesCellAlone(itens, status));
    QCOMPARE(snapshot(itens), defaultSnapshot(itens));

    // With rows, only the owner-drawn columns are drawn over.
    QVERIFY(ruleLeavesCellAlone(notas, records::fields::NRLANCTONF));
    QVERIFY(ruleLeavesCellAlone(notas, records::fields::CDSERIE));
    QVERIFY(!ruleLeavesCellAlone(notas, status));
    m_invoices->moveTo(1);
    QCOMPARE(m_items->recordCount(), 2);
    QVERIFY(ruleLeavesCellAlone(itens, records::fields::NMPRODUTO));
    QVERIFY(!ruleLeavesCellAlone(itens, status));
}

// Rows taller than the pictures (a larger grid font): the picture stays at
// the cell's top and the rest of the cell is its background.
void GridRenderingTest::tallCellShowsBackgroundBelowThePicture()
{
    host::DataGrid *notas = grid(QStringLiteral("dbgNotas"));
    const QFont font = notas->font();
    QFont tall = font;
    tall.setPixelSize(30);
    notas->setFont(tall);
    const int marker = fieldIndex(records::layouts::cdsNotas(), records::fields::IDMARCADO);
    const int status = fieldIndex(records::layouts::cdsNotas(), records::fields::STATUS);
    load(3, 1, [&](QList<QVariantList> &invoices, QList<QVariantList> &) {
        invoices[1][marker] = QStringLiteral("S");
        invoices[1][status] = QStringLiteral("O");
    });
    notas->setSelectedIndex(host::ColumnIndexOf(notas, records::fields::NRLANCTONF));
    QApplication::processEvents();

    QVERIFY(paintedCell(notas, 1, records::fields::IDMARCADO).image.height() > 17 + 10);
    const QString markerWrong = cellMismatch(notas, 1, records::fields::IDMARCADO,
                                             QStringLiteral("imgCheck"), 1, host::clInfoBk);
    const QString statusWrong = cellMismatch(notas, 1, records::fields::STATUS,
                                             QStringLiteral("imgVerde"), 8, host::clInfoBk);
    notas->setFont(font);
    QVERIFY2(markerWrong.isEmpty(), qPrintable(markerWrong));
    QVERIFY2(statusWrong.isEmpty(), qPrintable(statusWrong));
}

// The dark pixels of `image`, cut to their bounding box.
QImage ink(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 96)
                box |= QRect(x, y, 1, 1);
        }
    }
    QImage mask(box.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x)
            mask.setPixel(x, y, qGray(image.pixel(box.x() + x, box.y() + y)) < 96 ? 1 : 0);
    }
    return mask;
}

QImage inkOf(const QString &text, const QFont &font)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(4, 20), text);
    painter.end();
    return ink(image);
}

// The marker column's title is the caption "4" in the symbol character
// set: the clerk sees a check mark, the heavy check mark of DejaVu Sans.
void GridRenderingTest::markerTitleShowsACheckMark()
{
    host::DataGrid *notas = grid(QStringLiteral("dbgNotas"));
    host::GridColumn *column = notas->columnByField(records::fields::IDMARCADO);
    QCOMPARE(column->titleCaption(), QStringLiteral("4"));

    notas->horizontalScrollBar()->setValue(0);
    QHeaderView *titles = notas->horizontalHeader();
    const int index = column->Index();
    const QImage row = titles->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage title =
        row.copy(titles->sectionViewportPosition(index), 0, titles->sectionSize(index), row.height());
    const QImage shown = ink(title);

    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPixelSize(11);
    QVERIFY(QFontMetrics(dejaVu).inFont(QChar(0x2714)));
    QCOMPARE(shown, inkOf(QString(QChar(0x2714)), dejaVu));
    QVERIFY(shown != inkOf(QStringLiteral("4"), dejaVu));
    QVERIFY(shown != inkOf(QStringLiteral("4"), notas->font()));
}

// A fetch as the clerk makes it: every invoice comes unmarked and without
// an outcome, so the marker column shows empty check boxes and the status
// column blank cells. With QTR_RENDER_SHOT set, the window is saved there.
void GridRenderingTest::fetchedWindow()
{
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), {2025, 1, 1},
                            {2025, 1, 31}, &error),
             qPrintable(error));
    host::DataGrid *notas = grid(QStringLiteral("dbgNotas"));
    // The rules draw over the grids' own drawing, which stays on.
    QVERIFY(notas->defaultDrawing());
    QVERIFY(grid(QStringLiteral("dbgItens"))->defaultDrawing());
    QCOMPARE(m_invoices->recordCount(), 3);
    QApplication::processEvents();
    QVERIFY(notas->hasFocus());
    const QModelIndex current = notas->currentIndex();
    const int markerColumn = host::ColumnIndexOf(notas, records::fields::IDMARCADO);
    for (int r = 0; r < 3; ++r) {
        const bool selected = current.row() == r && current.column() == markerColumn;
        QString wrong = cellMismatch(notas, r, records::fields::IDMARCADO,
                                     QStringLiteral("imgUncheck"), 1,
                                     selected ? host::clHighlight : host::clInfoBk);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = cellMismatch(notas, r, records::fields::STATUS, {}, 8, host::clInfoBk);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    notas->scrollTo(current);

    const QString file = qEnvironmentVariable("QTR_RENDER_SHOT");
    if (!file.isEmpty()) {
        QWidget *frame = m_world->window()->parentWidget();
        QVERIFY((frame ? frame : m_world->window())->grab().save(file, "PNG"));
    }
}

QTEST_MAIN(GridRenderingTest)
#include "tst_gridrendering.moc"
