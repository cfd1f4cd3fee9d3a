/*
 * Paints the notes on a paged device, be it a printer, the preview or a PDF writer. NoteLayout
 * first breaks the entries into pages of placed texts and rules, measured in that device's own
 * pixels, which is why render() lays everything out again for each device. The pages are then
 * drawn in order, each with its footer; as all are laid out before painting starts, even the first
 * can state the total.
 */
#include "note/noterenderer.h"

#include "note/notelayout.h"

#include <QGlyphRun>
#include <QLineF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

// The entries are kept by reference, so the list must outlive the renderer.
NoteRenderer::NoteRenderer(const QList<NoteEntry> &entries, Options options)
    : m_entries(entries), m_options(std::move(options))
{
}

void NoteRenderer::preparePage(QPagedPaintDevice *device)
{
    // Painting then starts at the top left inside the margins, the point the layout counts from.
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12),
                                      QPageLayout::Millimeter));
}

int NoteRenderer::render(QPagedPaintDevice *device, QString *error) const
{
    if (m_entries.isEmpty()) {
        *error = QStringLiteral("Nenhuma entrada para a nota de recebimento.");
        return -1;
    }
    NoteLayout layout(device, m_options.productMask);
    for (const NoteEntry &entry : m_entries)
        layout.addEntry(entry);
    const std::vector<NotePage> &pages = layout.pages();

    QPainter painter;
    if (!painter.begin(device)) {
        *error = QStringLiteral("Não foi possível gerar a nota de recebimento (o arquivo ou a impressora não "
                                "aceitou a gravação).");
        return -1;
    }
    const QString printed =
        m_options.printedAt.isValid()
            ? QStringLiteral("Emitida em %1").arg(m_options.printedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")))
            : QString();
    const QFontMetricsF &small = layout.metrics(NoteSmall);
    const double footerTop = layout.height() - small.lineSpacing();
    QPen pen(Qt::black);
    // An inch has 254 tenths of a millimetre, so at 300 dpi the pen is about 1.18 pixels wide.
    pen.setWidthF(device->logicalDpiY() / 254.0); // 0.1 mm
    painter.setPen(pen);
    const int total = int(pages.size());
    for (int p = 0; p < total; ++p) {
        // begin() has already opened the first page; asking for one there would leave a blank
        // sheet in front.
        if (p > 0 && !device->newPage()) {
            *error = QStringLiteral("Não foi possível gerar a página %1 da nota de recebimento.").arg(p + 1);
            painter.end();
            return -1;
        }
        // Tracks the font set for drawText only. It starts unknown on each page, as the footer of
        // the page before has changed the painter's font.
        int current = -1;
        for (const NoteOp &op : pages[p].ops) {
            if (op.text.isEmpty()) {
                painter.drawLine(QLineF(op.at, op.to));
                continue;
            }
            // Glyphs straight from the font, shaped by no one: a note's texts
            // need no shaping, and drawText's shaping of each was most of
            // the time a large note took. A text the font lacks a glyph for
            // goes through drawText, which finds another font.
            const QRawFont &raw = layout.raw(op.font);
            const QList<quint32> glyphs = raw.isValid() ? raw.glyphIndexesForString(op.text) : QList<quint32>();
            // Glyph 0 is the font's mark for a missing character; a single one sends the whole
            // text to drawText.
            if (!glyphs.isEmpty() && !glyphs.contains(0u)) {
                const QList<QPointF> steps = raw.advancesForGlyphIndexes(glyphs);
                QList<QPointF> positions;
                positions.reserve(steps.size());
                // Each glyph stands after the widths of those before it: from x = 10, widths of 5,
                // 6 and 4 put three glyphs at 10, 15 and 21.
                QPointF at = op.at;
                for (const QPointF &step : steps) {
                    positions.append(at);
                    at.rx() += step.x();
                }
                QGlyphRun run;
                run.setRawFont(raw);
                run.setGlyphIndexes(glyphs);
                run.setPositions(positions);
                // The positions are already the page's, so the run is drawn with no further
                // offset.
                painter.drawGlyphRun(QPointF(), run);
                continue;
            }
            if (op.font != current) {
                painter.setFont(layout.font(op.font));
                current = op.font;
            }
            painter.drawText(op.at, op.text);
        }
        painter.setFont(layout.font(NoteSmall));
        current = NoteSmall;
        const double baseline = footerTop + small.ascent();
        QString left = pages[p].entryText;
        if (!printed.isEmpty())
            left += QStringLiteral(" - ") + printed;
        painter.drawText(QPointF(0, baseline), left);
        const QString number = QStringLiteral("Página %1 de %2").arg(p + 1).arg(total);
        painter.drawText(QPointF(layout.width() - layout.advance(NoteSmall, number), baseline), number);
    }
    // Some devices report a failed write only when painting ends, so this result counts as well.
    if (!painter.end()) {
        *error = QStringLiteral("Não foi possível concluir a nota de recebimento.");
        return -1;
    }
    return total;
}
