#pragma once

#include "note/receivingnote.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QPagedPaintDevice;

// The receiving note ("Nota de recebimento") painted on a printer, the
// preview or a QPdfWriter, as NoteLayout lays it out, with "Página n de m"
// in every footer.
//
// Laid out for QPainter rather than QTextDocument (12 times slower,
// bench_note --compare): the lines are measured once and drawn as glyph runs of the
// font's own glyphs, with no shaping; a text the font lacks a glyph for goes
// through drawText, which finds another font.
class NoteRenderer
{
public:
    struct Options
    {
        QString productMask; // QLineEdit notation; empty shows the raw code
        QDateTime printedAt; // in the footer; none when invalid
    };

    NoteRenderer(const QList<NoteEntry> &entries, Options options);

    // A4 portrait and the note's margins, on a printer or PDF writer.
    static void preparePage(QPagedPaintDevice *device);
    // Lays the notes out on `device` (prepared as above) and paints them;
    // the number of pages, or -1 with *error when the device cannot be
    // painted on (a PDF file that cannot be written).
    int render(QPagedPaintDevice *device, QString *error) const;

private:
    const QList<NoteEntry> &m_entries;
    Options m_options;
};
