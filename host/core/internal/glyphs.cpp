/*
 * Paints 16 x 16 ARGB pictures in memory, loading nothing from disk. Each picture starts from a
 * blank image: the calendar is set pixel by pixel on silver, the others go through a QPainter over
 * a transparent ground. Nothing is kept between calls, so every call paints afresh and their order
 * does not matter.
 */
#include "core/internal/glyphs.h"

#include "host/colors.h"

#include <QPainter>
#include <QPainterPath>

namespace host::internal {

namespace {

QImage blank(const QColor &background)
{
    // A QImage made from a size has undefined pixels, so the fill must come before any drawing.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(background);
    return image;
}

// 3 x 5 pixel digits, one string per row.
void drawDigit(QImage &image, int left, int top, const char *const rows[5], const QColor &ink)
{
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 3; ++x) {
            if (rows[y][x] == 'X')
                image.setPixelColor(left + x, top + y, ink);
        }
    }
}

} // namespace

QImage calendarGlyph()
{
    QImage image = blank(clSilver);
    // The leaf: x 2..12, y 0..10, a grey border, a red band for the month.
    for (int y = 0; y <= 10; ++y) {
        for (int x = 2; x <= 12; ++x) {
            const bool border = x == 2 || x == 12 || y == 0 || y == 10;
            const bool band = !border && y <= 2;
            image.setPixelColor(x, y, border ? clGray : band ? clRed : clWhite);
        }
    }
    static const char *const one[5] = {".X.", "XX.", ".X.", ".X.", "XXX"};
    static const char *const two[5] = {"XXX", "..X", "XXX", "X..", "XXX"};
    // At left 4 and 8 and top 4 the digits cover x 4..6 and 8..10, y 4..8, inside the white of the
    // leaf.
    drawDigit(image, 4, 4, one, clBlack);
    drawDigit(image, 8, 4, two, clBlack);
    // The downward arrow under the leaf.
    for (int row = 0; row < 4; ++row) {
        // Each row loses a pixel at both ends: x 4..10 at y 12, down to x 7 alone at y 15, the
        // image's last row.
        for (int x = 4 + row; x <= 10 - row; ++x)
            image.setPixelColor(x, 12 + row, clBlack);
    }
    return image;
}

QImage helpGlyph()
{
    QImage image = blank(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(clBlue);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    // The disc was filled without an outline; text is drawn with the pen, so one must be set
    // again.
    painter.setPen(clWhite);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

QImage confirmGlyph()
{
    QImage image = blank(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(clGreen, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(2, 8);
    tick.lineTo(6, 12);
    tick.lineTo(14, 3);
    painter.drawPath(tick);
    return image;
}

QImage cancelGlyph()
{
    QImage image = blank(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(clRed, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(3, 3, 13, 13);
    painter.drawLine(13, 3, 3, 13);
    return image;
}

QImage saveGlyph()
{
    QImage image = blank(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(1, 1, 14, 14, clBlue);
    painter.fillRect(4, 1, 8, 5, clSilver);
    painter.fillRect(3, 9, 10, 6, clWhite);
    return image;
}

QImage loadGlyph()
{
    QImage image = blank(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(clMaroon);
    painter.setBrush(QColor(255, 215, 0));
    painter.drawRect(1, 4, 13, 10);
    // An outline reaches one pixel past the given width and height, so this tab covers y 2..4 and
    // shares row 4 with the body's top edge.
    painter.drawRect(1, 2, 5, 2);
    return image;
}

} // namespace host::internal
