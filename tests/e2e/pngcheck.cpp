// pngcheck FILE: checks that a screenshot of the client shows the receipt
// window: a PNG at least as large as the window, not one flat colour, with
// the grids' info-background colour over a large area.

#include <QGuiApplication>
#include <QImage>
#include <QSet>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pngcheck FILE\n");
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]), "PNG");
    if (image.isNull()) {
        std::fprintf(stderr, "%s is no PNG picture\n", argv[1]);
        return 1;
    }
    if (image.width() < 764 || image.height() < 486) {
        std::fprintf(stderr, "picture is %dx%d, smaller than the window\n", image.width(), image.height());
        return 1;
    }
    QSet<QRgb> colours;
    qint64 infoBackground = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            colours.insert(pixel);
            if (pixel == qRgb(255, 255, 225))
                ++infoBackground;
        }
    }
    // The two grids alone cover more than 200000 pixels.
    if (colours.size() < 8 || infoBackground < 100000) {
        std::fprintf(stderr, "picture looks blank: %lld colours, %lld grid-background pixels\n",
                     qint64(colours.size()), infoBackground);
        return 1;
    }
    std::printf("screenshot ok: %dx%d, %lld colours, %lld grid-background pixels\n", image.width(),
                image.height(), qint64(colours.size()), infoBackground);
    return 0;
}
