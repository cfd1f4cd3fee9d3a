#pragma once

#include "host/export.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace host {

class Bitmap;

// The drawing surface a draw-cell handler paints on, in the manner of the
// platform's canvas. Rectangles are Qt rectangles (x, y, width, height).
// Outside a paint pass (no painter) every operation does nothing.
class QTR_HOST_EXPORT Canvas
{
public:
    Canvas() = default;
    explicit Canvas(QPainter *painter, const QColor &brushColor = Qt::white);
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // The painter of the current paint pass; null outside one. The grid sets
    // it around each cell; not for module code.
    void setPainter(QPainter *painter);
    QPainter *painter() const { return m_painter; }

    // The brush colour: what FillRect fills with and what BrushCopy puts in
    // place of the transparent colour.
    QColor brushColor() const { return m_brush; }
    void setBrushColor(const QColor &color) { m_brush = color; }

    // Fills `rect` with the brush colour.
    void FillRect(const QRect &rect);

    // Copies the `source` rectangle of `bitmap` 1:1 (no scaling) to the
    // canvas, its top-left corner at dest's, every pixel of
    // `transparentColor` (compared on red, green and blue) replaced by the
    // brush colour. The area copied is the smaller of the two rectangles'
    // sizes, clipped to the bitmap: nothing outside the bitmap's rows and
    // columns is read, and canvas pixels the clipped source does not cover
    // are left as they were. An empty bitmap or rectangle copies nothing.
    // Allocates nothing once the canvas has copied a piece as large.
    void BrushCopy(const QRect &dest, const Bitmap &bitmap, const QRect &source,
                   const QColor &transparentColor);

    // Writes `text` on one line inside `rect` (2 pixels in from its sides),
    // placed by `alignment` and centred vertically, in `color` and the
    // painter's font; cut at the rectangle's edges.
    void TextRect(const QRect &rect, const QString &text, Qt::Alignment alignment,
                  const QColor &color);

private:
    QPainter *m_painter = nullptr;
    QColor m_brush = Qt::white;
    // Where BrushCopy puts the piece it draws; kept for the next copy, so
    // that painting a page of cells does not allocate for every cell.
    QImage m_piece;
};

} // namespace host
