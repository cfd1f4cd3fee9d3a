/*
 * Lays receipt notes out as pages of positioned text and rule operations, measured in the pixels
 * of a given paint device. The header of an entry is computed once and copied to each of its
 * pages. Items and closing totals become measured rows, which are placed downwards from a running
 * y, with a new page when a block no longer fits. The public class forwards to Impl, which holds
 * the fonts, the geometry and the pages; pages accumulate over successive addEntry calls.
 */
#include "note/notelayout.h"

#include "records/displayformat.h"
#include "records/mask.h"

#include <QFontInfo>
#include <QLineF>
#include <QLocale>
#include <QPaintDevice>
#include <QTextLayout>
#include <QTextOption>

#include <array>

namespace {

const QLocale &brazil()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

QString quantityText(records::Quantity quantity)
{
    return records::formatDisplayNumber(quantity.toDouble(), QStringLiteral("#,##0.000"), brazil());
}

QString moneyText(records::Money money)
{
    return records::formatDisplayNumber(money.toDouble(), QStringLiteral("#,##0.00"), brazil());
}

QString branchText(const QString &code, const QString &name)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the code is not taken
    // for a placeholder.
    return name.isEmpty() ? code : QStringLiteral("%1 - %2").arg(code, name);
}

using FontKind = NoteFont;
// These values index m_fonts, m_metrics and m_raw, so they must run from 0 and stay below
// FontCount.
constexpr NoteFont Body = NoteBody, Bold = NoteBold, Title = NoteTitle, Small = NoteSmall;
constexpr int FontCount = NoteFontCount;

using Op = NoteOp;
using Page = NotePage;

enum Align { Left, Right };

// The columns of the item table, as fractions of the text width.
struct Column
{
    const char *title;
    double share;
    Align align;
};
// The shares add up to 1 (0.06 + 0.14 + 0.32 + 4 * 0.12); a wider column must take its share from
// another. Titles hold UTF-8 and are decoded when the header is built.
constexpr std::array<Column, 7> columns{{{"Seq.", 0.06, Left},
                                         {"Produto", 0.14, Left},
                                         {"Descrição", 0.32, Left},
                                         {"Enviada", 0.12, Right},
                                         {"Recebida", 0.12, Right},
                                         {"Valor unit.", 0.12, Right},
                                         {"Valor total", 0.12, Right}}};
// Positions in columns and in Row::cells: a column added or moved there must be added or moved
// here as well.
enum ColumnIndex { Seq, Product, Name, Sent, Received, Unit, Total };

} // namespace

// Fonts and geometry are fixed by the constructor. The header, its height, the entry text and m_y
// belong to the entry being added, and addEntry sets them anew each time.
class NoteLayout::Impl
{
public:
    // The steps depend on each other: metrics need the finished fonts, the column widths need
    // m_gap, and the footer needs both the metrics and m_mm. The device is kept for later text
    // layout, so it must outlive this object.
    Impl(QPaintDevice *device, const QString &productMask) : m_device(device), m_productMask(productMask)
    {
        // Sizes in the device's pixels, so the glyphs measured here are the
        // ones drawn (see Face).
        const QString family = QStringLiteral("Liberation Sans");
        const double dpi = device->logicalDpiY();
        const auto sized = [&](double points, bool bold) {
            QFont font(family);
            // A point is 1/72 inch: 8 points at 600 dpi are 66.7, rounded to 67 pixels. The lower
            // bound matters on very coarse devices, as QFont does not accept a pixel size of 0.
            font.setPixelSize(std::max(1, qRound(points * dpi / 72)));
            font.setBold(bold);
            return font;
        };
        m_fonts[Body] = sized(8, false);
        m_fonts[Bold] = sized(8, true);
        m_fonts[Title] = sized(13, true);
        m_fonts[Small] = sized(7, false);
        // No ligatures ("fi" stays two letters a reader of the PDF can
        // search for), and plain text lays out faster without shaping.
        for (QFont &font : m_fonts) {
            // Steers the choice of a substitute when the named family is not installed.
            font.setStyleHint(QFont::SansSerif);
            font.setStyleStrategy(QFont::PreferNoShaping);
        }
        for (int i = 0; i < FontCount; ++i) {
            // Appended in index order, so that a font kind finds its own metrics. QFontMetricsF
            // has no default constructor, hence a vector and not an array.
            m_metrics.emplace_back(m_fonts[i], device);
            m_raw[i] = QRawFont::fromFont(m_fonts[i]);
        }
        m_width = device->width();
        m_height = device->height();
        // Pixels per millimetre, from the vertical resolution; horizontal gaps and indents use it
        // too.
        m_mm = device->logicalDpiY() / 25.4;
        m_gap = 1.2 * m_mm;
        double x = 0;
        for (const Column &column : columns) {
            m_columnX.push_back(x);
            // The gap is taken from the right of each column, so right-aligned numbers keep clear
            // of the next one. With a width of 1000 and a gap of 10, "Produto" starts at 60 and is
            // 130 wide.
            m_columnWidth.push_back(column.share * m_width - m_gap);
            x += column.share * m_width;
        }
        // Height kept free of rows at the foot of each page: one small line and 2 mm.
        m_footer = m_metrics[Small].lineSpacing() + 2 * m_mm;
    }

    const std::vector<Page> &pages() const { return m_pages; }
    const QFont &font(FontKind kind) const { return m_fonts[kind]; }
    const QFontMetricsF &metrics(FontKind kind) const { return m_metrics[kind]; }
    const QRawFont &raw(FontKind kind) const { return m_raw[kind]; }

    // The width of a single line of text: from the font's own glyphs when it
    // has them all (no shaping: the same glyphs drawGlyphRun draws), else
    // as the painter lays it out.
    double advance(FontKind kind, const QString &text) const
    {
        const QRawFont &raw = m_raw[kind];
        if (raw.isValid()) {
            // Glyph index 0 stands for a character the font lacks. A single one sends the whole
            // string to the metrics, which can draw on fallback fonts.
            const QList<quint32> glyphs = raw.glyphIndexesForString(text);
            if (!glyphs.contains(0u)) {
                double width = 0;
                for (const QPointF &step : raw.advancesForGlyphIndexes(glyphs))
                    width += step.x();
                return width;
            }
        }
        return m_metrics[kind].horizontalAdvance(text);
    }
    double height() const { return m_height; }
    double width() const { return m_width; }
    bool hasMetricFont() const
    {
        for (const QFont &font : m_fonts) {
            // QFontInfo gives the family actually matched; the QFont itself would only repeat the
            // one requested.
            if (QFontInfo(font).family() != QLatin1String("Liberation Sans"))
                return false;
        }
        return true;
    }

    // Starts a page before looking at the items, so an entry without items still gets its header,
    // totals and signatures.
    void addEntry(const NoteEntry &entry)
    {
        // headerOf only appends, so the operations of the previous entry must go first.
        m_header.clear();
        double y = 0;
        headerOf(entry, &m_header, &y);
        // headerOf counts y up from 0, so its end value is also where the first row of each page
        // starts.
        m_headerHeight = y;
        m_entryText = QStringLiteral("Nota de recebimento - entrada %1").arg(entry.entry);
        newPage();

        records::Quantity sent;
        records::Quantity received;
        records::Money total;
        std::array<records::Quantity, 3> lineQuantity{};
        std::array<records::Money, 3> lineValue{};
        std::array<int, 3> lineCount{};
        for (const NoteItem &item : entry.items) {
            sent += item.sent;
            received += item.received;
            total += item.totalValue;
            std::vector<Row> rows;
            rows.push_back(itemRow(item));
            for (const NoteDiscrepancy &line : item.discrepancies) {
                rows.push_back(discrepancyRow(line));
                // Slots 0, 1 and 2 match the order of names below; a reason other than "F" or "A"
                // counts in slot 2.
                const int kind = line.reason == QLatin1String("F") ? 0 : line.reason == QLatin1String("A") ? 1 : 2;
                lineQuantity[kind] += line.quantity;
                lineValue[kind] += line.value;
                ++lineCount[kind];
            }
            // An item and its discrepancy lines form one block, so a page break does not part them
            // unless they are taller than a page.
            placeTogether(rows);
        }

        // Totals and the signatures stay together, on a new page if need be.
        std::vector<Row> closing;
        Row rule;
        // Set by hand: the row has no text, and measured() would replace this height with its bare
        // 0.6 mm padding.
        rule.height = 1.5 * m_mm;
        rule.rule = true;
        closing.push_back(rule);
        Row totals;
        totals.cells[Name] = {QStringLiteral("Totais: %1 %2")
                                  .arg(entry.items.size())
                                  .arg(entry.items.size() == 1 ? QStringLiteral("item") : QStringLiteral("itens")),
                              Bold};
        totals.cells[Sent] = {quantityText(sent), Bold};
        totals.cells[Received] = {quantityText(received), Bold};
        totals.cells[Total] = {moneyText(total), Bold};
        closing.push_back(measured(totals));
        static const char *const names[] = {"Falta", "Avaria", "Sobra"};
        for (int kind = 0; kind < 3; ++kind) {
            // Kinds that did not occur get no line in the totals.
            if (!lineCount[kind])
                continue;
            Row row;
            row.cells[Name] = {
                QStringLiteral("%1: %2 linha(s)").arg(QString::fromUtf8(names[kind])).arg(lineCount[kind]), Body};
            row.cells[Received] = {quantityText(lineQuantity[kind]), Body};
            row.cells[Total] = {moneyText(lineValue[kind]), Body};
            closing.push_back(measured(row));
        }
        Row signatures;
        signatures.signatures = true;
        signatures.height = 22 * m_mm + 2 * metrics(Body).lineSpacing();
        closing.push_back(signatures);
        placeTogether(closing);
    }

private:
    // A cell left without text yields no lines and adds nothing to the row's height.
    struct Cell
    {
        Cell() = default;
        Cell(QString value, FontKind kind) : text(std::move(value)), font(kind) {}
        QString text;
        FontKind font = Body;
        QStringList lines; // filled by measured()
    };
    // A text row must go through measured() before it is placed, since place() draws the wrapped
    // lines and not the cell's text. Rule and signature rows carry only a height.
    struct Row
    {
        std::array<Cell, columns.size()> cells;
        double height = 0;
        bool rule = false;       // a line across the table
        bool signatures = false; // the two signature lines
        bool spanName = false;   // the name cell runs to the quantity columns
    };

    // Splits text into lines no wider than width. Empty text gives no lines, and text that fits
    // and has no line break is returned as it is, without the cost of a QTextLayout.
    QStringList wrap(const QString &text, FontKind kind, double width) const
    {
        if (text.isEmpty())
            return {};
        if (!text.contains(QLatin1Char('\n')) && advance(kind, text) <= width)
            return {text};
        QString flowing = text;
        // QTextLayout breaks at LineSeparator, not at a newline. The swap is one character for
        // one, so the positions it reports still index flowing.
        flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(flowing, m_fonts[kind], m_device);
        QTextOption option;
        // A word wider than the column is split inside rather than left to run over its neighbour.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where the line ends, so it must be set before the start and length
            // are read.
            line.setLineWidth(width);
            QString part = flowing.mid(line.textStart(), line.textLength());
            // Trailing blanks would count in advance() and push right-aligned text to the left. A
            // blank line in the source ends up as an empty string and still takes up its height.
            while (!part.isEmpty() && (part.back().isSpace() || part.back() == QChar::LineSeparator))
                part.chop(1);
            lines.append(part);
        }
        layout.endLayout();
        return lines;
    }

    double cellWidth(const Row &row, int column) const
    {
        // Joins the name and sent columns with the gap between them: at width 1000 and gap 10, 310
        // + 110 + 10 = 430. The sent cell of such a row must stay empty.
        if (row.spanName && column == Name)
            return m_columnWidth[Name] + m_columnWidth[Sent] + m_gap;
        return m_columnWidth[column];
    }

    // Works on its own copy and returns it with the lines filled in. The tallest cell sets the
    // height, each cell counted in the line spacing of its own font, plus 0.6 mm between rows.
    Row measured(Row row) const
    {
        double height = 0;
        for (int c = 0; c < int(columns.size()); ++c) {
            Cell &cell = row.cells[c];
            cell.lines = wrap(cell.text, cell.font, cellWidth(row, c));
            height = std::max(height, double(cell.lines.size()) * m_metrics[cell.font].lineSpacing());
        }
        row.height = height + 0.6 * m_mm;
        return row;
    }

    Row itemRow(const NoteItem &item) const
    {
        Row row;
        row.cells[Seq] = {item.sequence, Body};
        row.cells[Product] = {records::formatThroughMask(m_productMask, item.product), Body};
        row.cells[Name] = {item.productName, Body};
        row.cells[Sent] = {quantityText(item.sent), Body};
        row.cells[Received] = {quantityText(item.received), Body};
        row.cells[Unit] = {moneyText(item.unitValue), Body};
        row.cells[Total] = {moneyText(item.totalValue), Body};
        return measured(row);
    }

    Row discrepancyRow(const NoteDiscrepancy &line) const
    {
        Row row;
        QString text = QStringLiteral("%1 nº %2").arg(line.reasonText()).arg(line.number);
        if (!line.note.isEmpty())
            text += QStringLiteral(": ") + line.note;
        // A discrepancy has no sent quantity, so its text may take that column too.
        row.spanName = true;
        row.cells[Name] = {text, Small};
        row.cells[Received] = {quantityText(line.quantity), Small};
        row.cells[Total] = {moneyText(line.value), Small};
        return measured(row);
    }

    // Takes the top of the line but stores the baseline, one ascent lower. Width matters only for
    // Right: at x 100 and width 50, a text 30 wide starts at 120. Callers that align right must
    // therefore pass it.
    void text(std::vector<Op> *ops, double x, double top, FontKind kind, const QString &line, double width = -1,
              Align align = Left) const
    {
        double at = x;
        if (align == Right)
            at = x + width - advance(kind, line);
        ops->push_back({QPointF(at, top + m_metrics[kind].ascent()), line, {}, kind});
    }

    // A rule has no text and keeps its right end in the third member, which text operations leave
    // null; the font kind plays no part.
    void rule(std::vector<Op> *ops, double y, double from, double to) const
    {
        ops->push_back({QPointF(from, y), QString(), QPointF(to, y), Body});
    }

    // A label and its value on one line of the header, the value wrapping
    // under itself.
    void field(std::vector<Op> *ops, double x, double width, double *y, const QString &label,
               const QString &value) const
    {
        const QString caption = label + QStringLiteral(": ");
        // The label gets at most half the width, so a long one wraps and leaves the value the
        // other half.
        const double labelWidth = std::min(advance(Bold, caption), width / 2);
        // One pixel of slack, so that a label measured to fit exactly is not wrapped over a
        // rounding difference.
        const QStringList captionLines = wrap(caption, Bold, labelWidth + 1);
        const QStringList lines = wrap(value.isEmpty() ? QStringLiteral("-") : value, Body, width - labelWidth);
        for (int i = 0; i < captionLines.size(); ++i)
            text(ops, x, *y + i * m_metrics[Bold].lineSpacing(), Bold, captionLines.at(i));
        for (int i = 0; i < lines.size(); ++i)
            text(ops, x + labelWidth, *y + i * m_metrics[Body].lineSpacing(), Body, lines.at(i));
        *y += double(std::max(captionLines.size(), lines.size())) * m_metrics[Body].lineSpacing();
    }

    // Appends the operations from *y downwards and leaves *y below the last rule, where the rows
    // begin.
    void headerOf(const NoteEntry &entry, std::vector<Op> *ops, double *y) const
    {
        QString title = QStringLiteral("Nota de recebimento");
        const QString number = QStringLiteral("Entrada %1").arg(entry.entry);
        text(ops, 0, *y, Title, title);
        text(ops, 0, *y, Title, number, m_width, Right);
        *y += m_metrics[Title].lineSpacing();
        if (entry.reversed) {
            text(ops, 0, *y, Bold, QStringLiteral("ENTRADA ESTORNADA"));
            *y += m_metrics[Bold].lineSpacing();
        }
        *y += m_mm;
        // The halves stand two gaps apart: at width 1000 and gap 10 the left one covers 0 to 490,
        // the right one 510 to 1000.
        const double half = m_width / 2 - m_gap;
        // Each half runs down by itself, as wrapped values make them uneven; the header goes on
        // below the longer one.
        double left = *y;
        double right = *y;
        field(ops, 0, half, &left, QStringLiteral("Filial de origem"),
              branchText(entry.sendingBranch, entry.sendingName));
        field(ops, 0, half, &left, QStringLiteral("Filial de destino"),
              branchText(entry.receivingBranch, entry.receivingName));
        field(ops, 0, half, &left, QStringLiteral("Filial de processamento"),
              branchText(entry.processingBranch, entry.processingName));
        field(ops, 0, half, &left, QStringLiteral("Operador"), entry.operatorCode);
        const double x = m_width / 2 + m_gap;
        field(ops, x, half, &right, QStringLiteral("Data e hora"),
              entry.receivedAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        field(ops, x, half, &right, QStringLiteral("Lançamento"), entry.invoiceEntry);
        field(ops, x, half, &right, QStringLiteral("Nota fiscal"),
              QStringLiteral("%1   Série: %2").arg(entry.invoiceNumber, entry.series));
        field(ops, x, half, &right, QStringLiteral("Valor da nota"), moneyText(entry.invoiceValue));
        *y = std::max(left, right) + m_mm;
        rule(ops, *y, 0, m_width);
        *y += m_mm;
        double titles = 0;
        for (int c = 0; c < int(columns.size()); ++c) {
            // Titles wrap in the same widths as the cells beneath and share their alignment; the
            // one with the most lines sets the height of the title row.
            const QStringList lines = wrap(QString::fromUtf8(columns[c].title), Bold, m_columnWidth[c]);
            for (int i = 0; i < lines.size(); ++i)
                text(ops, m_columnX[c], *y + i * m_metrics[Bold].lineSpacing(), Bold, lines.at(i), m_columnWidth[c],
                     columns[c].align);
            titles = std::max(titles, double(lines.size()) * m_metrics[Bold].lineSpacing());
        }
        *y += titles + 0.5 * m_mm;
        rule(ops, *y, 0, m_width);
        *y += m_mm;
    }

    // Needs m_header, m_headerHeight and m_entryText of the current entry, so addEntry fills them
    // before its first call.
    void newPage()
    {
        Page page;
        page.entryText = m_entryText;
        page.ops = m_header;
        m_pages.push_back(std::move(page));
        m_y = m_headerHeight;
    }

    double bottom() const { return m_height - m_footer; }

    // The rows on this page when they all fit, else from a new one; rows of
    // a block taller than a page go row by row (a row taller than a page is
    // cut at the page's end, never lost from the page count).
    void placeTogether(const std::vector<Row> &rows)
    {
        double height = 0;
        for (const Row &row : rows)
            height += row.height;
        // The second condition asks whether the page already holds rows. Without it, a block
        // taller than a page would leave a page with only a header behind. With bottom() at 1000
        // and m_y at 900, a block of 150 moves to a new page.
        if (m_y + height > bottom() && m_y > m_headerHeight)
            newPage();
        for (const Row &row : rows) {
            // Takes effect only for blocks taller than a page; any other block fits whole after
            // the check above.
            if (m_y + row.height > bottom() && m_y > m_headerHeight)
                newPage();
            place(row);
        }
    }

    // Draws the row at m_y on the last page and moves m_y past it. It starts no page itself:
    // placeTogether has already decided that.
    void place(const Row &row)
    {
        std::vector<Op> &ops = m_pages.back().ops;
        if (row.rule) {
            rule(&ops, m_y + row.height / 2, 0, m_width);
        } else if (row.signatures) {
            // Leaves 20 mm of blank space above the line to sign in.
            const double lineY = m_y + 20 * m_mm;
            // Two lines of 42 % each leave 16 % of the width free between them.
            const double width = m_width * 0.42;
            const double rightX = m_width - width;
            rule(&ops, lineY, 0, width);
            rule(&ops, lineY, rightX, m_width);
            text(&ops, 0, lineY + 0.8 * m_mm, Body, QStringLiteral("Transportador"), width, Left);
            text(&ops, rightX, lineY + 0.8 * m_mm, Body, QStringLiteral("Recebedor"), width, Left);
            text(&ops, 0, lineY + 0.8 * m_mm + m_metrics[Body].lineSpacing(), Small,
                 QStringLiteral("Nome, documento e data"));
            text(&ops, rightX, lineY + 0.8 * m_mm + m_metrics[Body].lineSpacing(), Small,
                 QStringLiteral("Nome, documento e data"));
        } else {
            for (int c = 0; c < int(columns.size()); ++c) {
                const Cell &cell = row.cells[c];
                const double spacing = m_metrics[cell.font].lineSpacing();
                for (int i = 0; i < cell.lines.size(); ++i) {
                    const double top = m_y + i * spacing;
                    // The tolerance absorbs rounding in the summed heights, so a last line that
                    // just fits is not dropped.
                    if (top + spacing > bottom() + 0.01)
                        break; // only a single cell taller than a page reaches this
                    text(&ops, m_columnX[c] + (row.spanName && c == Name ? 2 * m_mm : 0), top, cell.font,
                         cell.lines.at(i), cellWidth(row, c), columns[c].align);
                }
            }
        }
        // The full height counts even when lines were cut, which puts m_y beyond bottom() and
        // sends the next row to a new page.
        m_y += row.height;
    }

    // Not owned; wrap() hands it to QTextLayout so that wrapping uses the device's resolution.
    QPaintDevice *m_device;
    QString m_productMask;
    std::array<QFont, FontCount> m_fonts;
    std::vector<QFontMetricsF> m_metrics;
    std::array<QRawFont, FontCount> m_raw;
    std::vector<double> m_columnX;
    std::vector<double> m_columnWidth;
    double m_width = 0;
    double m_height = 0;
    double m_mm = 1;
    double m_gap = 1;
    double m_footer = 0;
    std::vector<Op> m_header;
    double m_headerHeight = 0;
    QString m_entryText;
    std::vector<Page> m_pages;
    // Top of the next row on the last page; equal to m_headerHeight while that page has no rows.
    double m_y = 0;
};

NoteLayout::NoteLayout(QPaintDevice *device, const QString &productMask)
    : d(std::make_unique<Impl>(device, productMask))
{
}

// Defined here because deleting Impl through the unique_ptr needs its full definition.
NoteLayout::~NoteLayout() = default;

// Each call starts on a new page after those already laid out, so notes never share a page.
void NoteLayout::addEntry(const NoteEntry &entry)
{
    d->addEntry(entry);
}

// Refers to the live vector: a later addEntry may move its elements, so references to single pages
// do not outlast that call.
const std::vector<NotePage> &NoteLayout::pages() const
{
    return d->pages();
}

const QFont &NoteLayout::font(NoteFont kind) const
{
    return d->font(kind);
}

// The raw font may be invalid, as advance() allows for; check isValid() before taking glyphs from
// it.
const QRawFont &NoteLayout::raw(NoteFont kind) const
{
    return d->raw(kind);
}

const QFontMetricsF &NoteLayout::metrics(NoteFont kind) const
{
    return d->metrics(kind);
}

// The same measure that wraps and right-aligns the text inside the layout, so positions worked out
// with it agree with the pages.
double NoteLayout::advance(NoteFont kind, const QString &text) const
{
    return d->advance(kind, text);
}

double NoteLayout::width() const
{
    return d->width();
}

// The whole height of the device, including the strip at the foot that rows leave free.
double NoteLayout::height() const
{
    return d->height();
}

bool NoteLayout::hasMetricFont() const
{
    return d->hasMetricFont();
}
