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

void Canvas::BrushCopy(const QRect &dest, const Bitmap &bitmap, const QRect &source,
                       const QColor &transparentColor)
{
    if (!m_painter || bitmap.isEmpty() || dest.isEmpty() || source.isEmpty())
        return;
    const QRect wanted(source.topLeft(), QSize(std::min(source.width(), dest.width()),
                                               std::min(source.height(), dest.height())));
    const QRect clipped = wanted & bitmap.picture().rect();
    if (clipped.isEmpty())
        return;

    QImage piece = bitmap.picture().copy(clipped).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparentColor.rgb() & RGB_MASK;
    const QRgb brush = m_brush.rgba();
    for (int y = 0; y < piece.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(piece.scanLine(y));
        for (int x = 0; x < piece.width(); ++x) {
            if ((line[x] & RGB_MASK) == key)
                line[x] = brush;
        }
    }
    // Clipping the source on the left or top moves the copy by as much, so
    // that each pixel lands where the unclipped copy would have put it.
    m_painter->drawImage(dest.topLeft() + (clipped.topLeft() - wanted.topLeft()), piece);
}

} // namespace host
