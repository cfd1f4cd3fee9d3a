// Canvas drawing as the grids' cell painters use it: FillRect and BrushCopy
// with its transparent colour, on small pictures whose every pixel is known.

#include "host/bitmap.h"
#include "host/canvas.h"
#include "host/colors.h"
#include "host/image.h"

#include <QPainter>
#include <QTest>

namespace {

// One letter per pixel: o olive, r red, b blue, g green, w white, Y yellow.
QColor colorOf(QChar c)
{
    // A letter outside the alphabet becomes magenta, which has no letter of its own, so letters()
    // reads it back as '?' and a mistyped picture fails its comparison instead of passing
    // unnoticed.
    switch (c.toLatin1()) {
    case 'o': return host::clOlive;
    case 'r': return host::clRed;
    case 'b': return host::clBlue;
    case 'g': return host::clGreen;
    case 'w': return host::clWhite;
    case 'Y': return QColor(255, 255, 0);
    default: return Qt::magenta;
    }
}

QImage picture(const QStringList &rows)
{
    // The width comes from the first row, so there must be at least one row and all must be
    // equally long: a shorter row would leave pixels uninitialised, a longer one would write
    // outside the image.
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            image.setPixelColor(x, y, colorOf(rows[y][x]));
    return image;
}

QStringList letters(const QImage &image)
{
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The '?' stays when no candidate has the pixel's colour, for example after blending.
            // The comparison uses rgb(), which leaves alpha out.
            QChar letter = u'?';
            for (QChar candidate : QStringLiteral("orbgwY"))
                if (colorOf(candidate).rgb() == c.rgb())
                    letter = candidate;
            row += letter;
        }
        rows << row;
    }
    return rows;
}

// The picture the tests copy from (3 x 2).
const QStringList kBitmap = {QStringLiteral("oro"), QStringLiteral("bog")};

} // namespace

class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    void brushCopy_data()
    {
        // The expected pictures are the whole 6 x 4 surface after a copy with a yellow brush, so a
        // pixel written outside the destination shows as a letter other than w.
        QTest::addColumn<QRect>("dest");
        QTest::addColumn<QRect>("source");
        QTest::addColumn<QStringList>("expected");

        // With olive turned yellow, "oro" over "bog" becomes "YrY" over "bYg", placed one pixel in
        // from the left and the top.
        QTest::newRow("whole picture, olive becomes the brush")
            << QRect(1, 1, 3, 2) << QRect(0, 0, 3, 2)
            << QStringList{"wwwwww", "wYrYww", "wbYgww", "wwwwww"};
        QTest::newRow("source taller than the picture stops at its last row")
            << QRect(1, 1, 3, 10) << QRect(0, 0, 3, 10)
            << QStringList{"wwwwww", "wYrYww", "wbYgww", "wwwwww"};
        // The source starts at column 1, so two columns remain: "ro" gives "rY" and "og" gives
        // "Yg". The other three columns of the destination stay white, as nothing is stretched.
        QTest::newRow("source wider than the picture stops at its last column")
            << QRect(0, 0, 5, 2) << QRect(1, 0, 5, 2)
            << QStringList{"rYwwww", "Ygwwww", "wwwwww", "wwwwww"};
        // Source column -1 has no pixel, so destination column 0 stays white and the picture
        // starts at column 1. Its third column would land on column 3, outside the three-pixel
        // destination, and is cut off.
        QTest::newRow("source starting left of the picture keeps pixels in place")
            << QRect(0, 0, 3, 2) << QRect(-1, 0, 3, 2)
            << QStringList{"wYrwww", "wbYwww", "wwwwww", "wwwwww"};
        // Two by one pixels fit, so only the "or" at the picture's top left arrives, as "Yr" at
        // (2, 2). The copy is cut, not scaled down.
        QTest::newRow("destination smaller than the source copies the overlap")
            << QRect(2, 2, 2, 1) << QRect(0, 0, 3, 2)
            << QStringList{"wwwwww", "wwwwww", "wwYrww", "wwwwww"};
        QTest::newRow("source outside the picture copies nothing")
            << QRect(0, 0, 2, 2) << QRect(5, 5, 2, 2)
            << QStringList{"wwwwww", "wwwwww", "wwwwww", "wwwwww"};
        QTest::newRow("empty source rectangle copies nothing")
            << QRect(0, 0, 3, 2) << QRect(0, 0, 0, 2)
            << QStringList{"wwwwww", "wwwwww", "wwwwww", "wwwwww"};
    }

    void brushCopy()
    {
        QFETCH(QRect, dest);
        QFETCH(QRect, source);
        QFETCH(QStringList, expected);

        host::Bitmap bitmap;
        bitmap.Assign(picture(kBitmap));
        QImage surface(6, 4, QImage::Format_RGB32);
        surface.fill(host::clWhite);
        {
            // The block ends the painter before the surface is read. The canvas is declared after
            // the painter it draws with and is therefore destroyed first.
            QPainter painter(&surface);
            host::Canvas canvas(&painter, QColor(255, 255, 0));
            canvas.BrushCopy(dest, bitmap, source, host::clOlive);
        }
        QCOMPARE(letters(surface), expected);
    }

    void brushCopyComparesColourNotAlpha()
    {
        // A picture with an alpha channel: olive pixels are still replaced.
        QImage withAlpha = picture(kBitmap).convertToFormat(QImage::Format_ARGB32);
        host::Bitmap bitmap;
        bitmap.Assign(withAlpha);
        QImage surface(3, 2, QImage::Format_RGB32);
        surface.fill(host::clWhite);
        {
            QPainter painter(&surface);
            host::Canvas canvas(&painter, host::clBlue);
            canvas.BrushCopy(QRect(0, 0, 3, 2), bitmap, QRect(0, 0, 3, 2), host::clOlive);
        }
        // In the second row the first b is the picture's own blue and the second a replaced olive;
        // both b's of the first row are replaced olives.
        QCOMPARE(letters(surface), (QStringList{"brb", "bbg"}));
    }

    void brushCopyOfIndexedPicturesOneAfterAnother()
    {
        // Indexed pictures, as the module's are, several through one canvas
        // as in a paint pass: each copy shows its own pixels only.
        const auto indexed = [](const QStringList &rows) {
            host::Bitmap bitmap;
            // AvoidDither keeps the exact colours of a picture with so few of them. Dithered
            // pixels would match no letter, nor the transparent colour.
            bitmap.Assign(picture(rows).convertToFormat(QImage::Format_Indexed8,
                                                        Qt::ThresholdDither | Qt::AvoidDither));
            return bitmap;
        };
        // The two pictures have different colour tables, so the same index can stand for another
        // colour in each. Anything kept from the first copy would show up in the second.
        const host::Bitmap large = indexed(kBitmap);
        const host::Bitmap small = indexed({QStringLiteral("g")});
        // Makes sure the bitmap kept the indexed format; otherwise the copies below would test
        // ordinary 32-bit pictures.
        QCOMPARE(large.picture().format(), QImage::Format_Indexed8);
        QImage surface(6, 4, QImage::Format_RGB32);
        surface.fill(host::clWhite);
        {
            QPainter painter(&surface);
            host::Canvas canvas(&painter, QColor(255, 255, 0));
            canvas.BrushCopy(QRect(0, 0, 3, 2), large, QRect(0, 0, 3, 2), host::clOlive);
            // The source asks for 2 x 2 pixels of a 1 x 1 picture, so only (4, 2) turns green.
            canvas.BrushCopy(QRect(4, 2, 2, 2), small, QRect(0, 0, 2, 2), host::clOlive);
            // The new brush counts for the next copy only: columns 3 to 5 of the top row become
            // "brb", while the "YrY" already drawn beside them stays yellow.
            canvas.setBrushColor(host::clBlue);
            canvas.BrushCopy(QRect(3, 0, 3, 1), large, QRect(0, 0, 3, 1), host::clOlive);
        }
        QCOMPARE(letters(surface), (QStringList{"YrYbrb", "bYgwww", "wwwwgw", "wwwwww"}));
    }

    void emptyBitmapAndNoPainterDoNothing()
    {
        host::Bitmap empty;
        QVERIFY(empty.isEmpty());
        QCOMPARE(empty.Width(), 0);
        QCOMPARE(empty.Height(), 0);

        QImage surface(4, 4, QImage::Format_RGB32);
        surface.fill(host::clWhite);
        {
            QPainter painter(&surface);
            host::Canvas canvas(&painter, host::clRed);
            canvas.BrushCopy(QRect(0, 0, 4, 4), empty, QRect(0, 0, 4, 4), host::clOlive);
        }
        QCOMPARE(letters(surface), (QStringList{"wwww", "wwww", "wwww", "wwww"}));

        // A canvas built without a painter has nothing to draw on. The two calls below have no
        // result to compare; the test is that they return.
        host::Canvas idle; // outside a paint pass
        host::Bitmap bitmap;
        bitmap.Assign(picture(kBitmap));
        idle.FillRect(QRect(0, 0, 10, 10));
        idle.BrushCopy(QRect(0, 0, 3, 2), bitmap, QRect(0, 0, 3, 2), host::clOlive);
    }

    void fillRectUsesTheBrush()
    {
        QImage surface(4, 3, QImage::Format_RGB32);
        surface.fill(host::clWhite);
        {
            QPainter painter(&surface);
            host::Canvas canvas(&painter);
            canvas.setBrushColor(host::clGreen);
            // The rectangle covers x 1 to 2 on row 1 only, so an off-by-one in width or height
            // would colour one of the white neighbours.
            canvas.FillRect(QRect(1, 1, 2, 1));
        }
        QCOMPARE(letters(surface), (QStringList{"wwww", "wggw", "wwww"}));
    }

    void bitmapTakesTheImagesPicture()
    {
        host::Image image;
        image.setPicture(picture(kBitmap));
        host::Bitmap bitmap;
        bitmap.Assign(image);
        QCOMPARE(bitmap.Width(), 3);
        QCOMPARE(bitmap.Height(), 2);
        QCOMPARE(letters(bitmap.picture()), kBitmap);

        // Assigning an image without a picture has to empty the bitmap, not leave the 3 x 2
        // picture from before.
        host::Image none;
        bitmap.Assign(none);
        QVERIFY(bitmap.isEmpty());
    }
};

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
