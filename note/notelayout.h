#pragma once

#include "note/receivingnote.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <memory>
#include <vector>

class QPaintDevice;

// The receiving note laid out on pages, in the device's pixels from the
// top left of the printable area: what NoteRenderer paints and NotePdf
// writes. One note per entry, each starting on a page of its own, A4
// portrait; on every page the entry's header (branches, processing branch,
// operator, date and time, entry, invoice and series) and the items' column
// titles; per item the product code through the product mask, its name,
// the quantities sent and received, the values and its discrepancy lines;
// at the end of each entry the totals (exact sums) and the carrier's and
// receiver's signature lines. Every text wraps within its column, a word
// too long for it broken anywhere. The footer ("Página n de m") is left to
// the painter, which knows the page count.
//
// The texts are in Liberation Sans, whose widths are Helvetica's: the
// direct PDF names Helvetica and its widths are the ones measured here.

enum NoteFont : quint8 { NoteBody, NoteBold, NoteTitle, NoteSmall, NoteFontCount };

// One single-line text at its baseline, or a rule from `at` to `to`.
struct NoteOp
{
    QPointF at;
    QString text; // empty: a rule
    QPointF to;
    NoteFont font = NoteBody;
};

struct NotePage
{
    std::vector<NoteOp> ops;
    QString entryText; // the footer's left part
};

class NoteLayout
{
public:
    NoteLayout(QPaintDevice *device, const QString &productMask);
    ~NoteLayout();
    NoteLayout(const NoteLayout &) = delete;
    NoteLayout &operator=(const NoteLayout &) = delete;

    void addEntry(const NoteEntry &entry);
    const std::vector<NotePage> &pages() const;

    const QFont &font(NoteFont kind) const;
    // The font's own glyphs (invalid when the font cannot give them).
    const QRawFont &raw(NoteFont kind) const;
    const QFontMetricsF &metrics(NoteFont kind) const;
    // The width of a single line of text, as drawn.
    double advance(NoteFont kind, const QString &text) const;
    double width() const; // of the printable area
    double height() const;
    // Whether the texts are measured in Liberation Sans (Helvetica's widths).
    bool hasMetricFont() const;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
