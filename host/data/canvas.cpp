/*
 * Drawing calls for paint handlers, made on a painter the canvas borrows and does not own. With no
 * painter set, each call returns without drawing. FillRect uses the brush colour, and BrushCopy
 * puts that colour in place of a bitmap's transparent one.
 */
#include "host/canvas.h"

#include "host/bitmap.h"

#include <QPainter>

#include <algorithm>

namespace host {

Canvas::Canvas(QPainter *painter, const QColor &brushColor)
    : m_painter(painter), m_brush(brushColor)
{
}

void Canvas::setPainter(QPainter *painter)
{
    m_painter = painter;
}

void Canvas::FillRect(const QRect &rect)
{
    if (!m_painter || rect.isEmpty())
        return;
    m_painter->fillRect(rect, m_brush);
}

void Canvas::TextRect(const QRect &rect, const QString &text, Qt::Alignment alignment,
                      const QColor &color)
{
    if (!m_painter || rect.isEmpty() || text.isEmpty())
        return;
    m_painter->save();
    // Intersecting keeps whatever clip the painter already had, so text cannot spill out of the
    // area being painted.
    m_painter->setClipRect(rect, Qt::IntersectClip);
    m_painter->setPen(color);
    m_painter->drawText(
        rect.adjusted(2, 0, -2, 0),
        int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine), text);
    m_painter->restore();
}

void Canvas::BrushCopy(const QRect &dest, const Bitmap &bitmap, const QRect &source,
                       const QColor &transparentColor)
{
    if (!m_painter || bitmap.isEmpty() || dest.isEmpty() || source.isEmpty())
        return;
    // Copies without scaling, taking the smaller of the two sizes: a 16x16 source into a 10x20
    // destination copies 10x16.
    const QRect wanted(source.topLeft(), QSize(std::min(source.width(), dest.width()),
                                               std::min(source.height(), dest.height())));
    // Keeps the pixel reads below inside the picture. A source starting at x = -3 is cut to start
    // at 0 and is drawn 3 pixels further right.
    const QRect clipped = wanted & bitmap.picture().rect();
    if (clipped.isEmpty())
        return;

    // The work image is kept between calls and only grows, so it can be larger than this copy and
    // hold old pixels; the drawImage call takes just the clipped part.
    if (m_piece.width() < clipped.width() || m_piece.height() < clipped.height())
        m_piece = QImage(std::max(m_piece.width(), clipped.width()),
                         std::max(m_piece.height(), clipped.height()),
                         QImage::Format_ARGB32_Premultiplied);
    const QImage &picture = bitmap.picture();
    // The module's pictures are 16-colour indexed ones: read through the
    // colour table; any other format pixel by pixel.
    const bool indexed = picture.format() == QImage::Format_Indexed8;
    const QList<QRgb> colours = picture.colorTable();
    // Alpha is masked off on both sides, so a pixel matches the key by its red, green and blue
    // alone.
    const QRgb key = transparentColor.rgb() & RGB_MASK;
    // The work image stores premultiplied colours, so the brush and each copied pixel are
    // converted before they are written.
    const QRgb brush = qPremultiply(m_brush.rgba());
    for (int y = 0; y < clipped.height(); ++y) {
        const int sy = clipped.y() + y;
        const uchar *indices = indexed ? picture.constScanLine(sy) : nullptr;
        auto *line = reinterpret_cast<QRgb *>(m_piece.scanLine(y));
        for (int x = 0; x < clipped.width(); ++x) {
            const int sx = clipped.x() + x;
            // An index outside the colour table gives 0 here, not a read past its end.
            const QRgb pixel = indexed ? colours.value(indices[sx]) : picture.pixel(sx, sy);
            line[x] = (pixel & RGB_MASK) == key ? brush : qPremultiply(pixel);
        }
    }
    // Clipping the source on the left or top moves the copy by as much, so
    // that each pixel lands where the unclipped copy would have put it.
    m_painter->drawImage(QRect(dest.topLeft() + (clipped.topLeft() - wanted.topLeft()),
                               clipped.size()),
                         m_piece, QRect(QPoint(0, 0), clipped.size()));
}

} // namespace host
