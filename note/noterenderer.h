#pragma once

#include "note/receivingnote.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QPagedPaintDevice;

// The receiving note ("Nota de recebimento") on paper: one note per entry,
// each starting on a page of its own, A4 portrait. On every page the
// entry's header (branches, processing branch, operator, date and time,
// entry, invoice and series) and the items' column titles; per item the
// product code through the product mask, its name, the quantities sent and
// received, the values and its discrepancy lines; at the end of each entry
// the totals (exact sums) and the carrier's and receiver's signature lines;
// "Página n de m" in every footer. Every text wraps within its column, a
// word too long for it broken anywhere.
//
// Laid out with QPainter rather than QTextDocument: the lines are measured
// once and drawn as single-line texts, which keeps a 1,000-entry
// confirmation within the time a clerk waits (bench_note).
class NoteRenderer
{
public:
    struct Options
    {
        QString productMask;   // QLineEdit notation; empty shows the raw code
        QDateTime printedAt;   // in the footer; none when invalid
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
