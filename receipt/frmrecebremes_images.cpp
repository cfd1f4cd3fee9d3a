// The six hidden pictures that the grids draw for markers and statuses:
// 16-colour bitmaps on olive (128, 128, 0), the colour the drawing treats as
// transparent. Drawn here pixel by pixel; x to the right, y downwards.

#include "receipt/frmrecebremes.h"

#include "host/colors.h"

#include <QImage>
#include <QVector>

#include <cmath>

namespace {

// The 16 colours of a 4-bit bitmap, in the usual order.
const QVector<QRgb> &palette16()
{
    static const QVector<QRgb> colours = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
        qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return colours;
}

// A picture of one colour per pixel from the 16-colour palette.
class Picture
{
public:
    Picture(int width, int height)
        : m_image(width, height, QImage::Format_Indexed8)
    {
        m_image.setColorTable(palette16());
        m_image.fill(index(host::clOlive));
    }

    void set(int x, int y, const QColor &colour) { m_image.setPixel(x, y, index(colour)); }
    void hLine(int x1, int x2, int y, const QColor &colour)
    {
        for (int x = x1; x <= x2; ++x)
            set(x, y, colour);
    }
    void vLine(int x, int y1, int y2, const QColor &colour)
    {
        for (int y = y1; y <= y2; ++y)
            set(x, y, colour);
    }
    QImage image() const { return m_image; }

private:
    static uint index(const QColor &colour)
    {
        const int i = int(palette16().indexOf(colour.rgb()));
        Q_ASSERT(i >= 0);
        return uint(i);
    }
    QImage m_image;
};

// A box from (2, 2) to (11, 11): black top row and left column, the inside
// (3..11, 3..11) in `inside`, and a light grey shadow one pixel clear of it
// down x 13 and along y 13.
Picture checkBox(const QColor &inside)
{
    Picture p(16, 16);
    p.hLine(2, 11, 2, host::clBlack);
    p.vLine(2, 2, 11, host::clBlack);
    for (int y = 3; y <= 11; ++y)
        p.hLine(3, 11, y, inside);
    p.vLine(13, 1, 13, host::clSilver);
    p.hLine(1, 13, 13, host::clSilver);
    return p;
}

QImage uncheckPicture()
{
    return checkBox(host::clWhite).image();
}

QImage checkPicture()
{
    Picture p = checkBox(host::clWhite);
    // The tick: vertical runs of three pixels in columns 4 to 10.
    const int runStarts[] = {6, 7, 8, 7, 6, 5, 4};
    for (int i = 0; i < 7; ++i)
        p.vLine(4 + i, runStarts[i], runStarts[i] + 2, host::clBlack);
    return p.image();
}

QImage descheckPicture()
{
    return checkBox(host::clSilver).image();
}

// A lamp: a disc 13 pixels across centred on (8, 8), from the outside in a
// bevelled rim (light towards the upper left, dark grey towards the lower
// right), a black, a white and a black ring, and a centre about 5 pixels
// across in `light`, shaded with `dark` towards the lower right, with a
// white glint at its upper left.
QImage lampPicture(const QColor &light, const QColor &dark)
{
    Picture p(17, 17);
    constexpr int c = 8;
    for (int y = 2; y <= 14; ++y) {
        for (int x = 2; x <= 14; ++x) {
            const int dx = x - c;
            const int dy = y - c;
            const double r = std::sqrt(double(dx * dx + dy * dy));
            const int diagonal = dx + dy; // negative towards the upper left
            if (r > 6.5)
                continue;
            if (r > 5.5)
                p.set(x, y, diagonal < -3 ? host::clWhite
                            : diagonal < 0 ? host::clSilver
                                           : host::clGray);
            else if (r > 4.5)
                p.set(x, y, host::clBlack);
            else if (r > 3.5)
                p.set(x, y, host::clWhite);
            else if (r > 2.5)
                p.set(x, y, host::clBlack);
            else
                p.set(x, y, diagonal >= 2 ? dark : light);
        }
    }
    p.set(7, 7, host::clWhite);
    return p.image();
}

// A red X of horizontal runs, 15 x 16.
QImage crossPicture()
{
    Picture p(15, 16);
    struct Run
    {
        int y, x1, x2;
    };
    const Run runs[] = {
        {3, 3, 4},  {3, 10, 11}, {4, 3, 5},  {4, 9, 11},  {5, 4, 6},   {5, 8, 10},
        {6, 5, 9},  {7, 6, 8},   {8, 6, 8},  {9, 5, 9},   {10, 4, 6},  {10, 8, 10},
        {11, 3, 5}, {11, 9, 11}, {12, 3, 4}, {12, 10, 11},
    };
    for (const Run &run : runs)
        p.hLine(run.x1, run.x2, run.y, host::clRed);
    return p.image();
}

host::Image *makeImage(const char *name, QWidget *parent, const QRect &geometry,
                       const QImage &picture)
{
    auto *image = new host::Image(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setGeometry(geometry);
    image->setPicture(picture);
    image->hide();
    return image;
}

} // namespace

void TfrmRecebRemes::buildImages()
{
    // In a row at the right end of the branch panel, never shown.
    imgUncheck = makeImage("imgUncheck", panFiltro, QRect(563, 43, 16, 16), uncheckPicture());
    imgCheck = makeImage("imgCheck", panFiltro, QRect(579, 43, 16, 16), checkPicture());
    imgDescheck = makeImage("imgDescheck", panFiltro, QRect(596, 43, 16, 16), descheckPicture());
    imgVermelho = makeImage("imgVermelho", panFiltro, QRect(612, 42, 17, 17),
                            lampPicture(host::clRed, host::clMaroon));
    imgVerde = makeImage("imgVerde", panFiltro, QRect(629, 42, 17, 17),
                         lampPicture(host::clLime, host::clGreen));
    imgModelo = makeImage("imgModelo", panFiltro, QRect(645, 42, 17, 17), crossPicture());
    // Beside them, an item received with discrepancies: an amber lamp.
    imgDivergencia = makeImage("imgDivergencia", panFiltro, QRect(662, 42, 17, 17),
                               lampPicture(host::clYellow, host::clMaroon));
}
