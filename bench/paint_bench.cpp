// Paint benchmark of the image window: one full repaint of a 12- and a 48-megapixel picture
// into a 1920 x 1080 client area, as the window does it: the paint rule builds the scaled
// frame (fetching only the rows it shows) and the frame goes to the window's backing store in
// one drawImage. 24-bit pictures on a true-colour display and their 8-bit display copies on
// the emulated palette display. Prints the median of several repaints in milliseconds.
// Usage: paint_bench [runs]
#include "image/image_desc.h"
#include "ui/image_paint.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kivo;
using namespace kivo::ui;

namespace {

// The client area the picture is painted into.
constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;

// A width x height picture of the depth in memory, filled with a cheap pattern.
bool MakePicture(ImageDesc *d, int width, int height, int bits) {
    if (ImageSetGeometry(d, width, height, bits) < 0 || ImageAllocate(d, 0) != 1)
        return false;
    std::vector<uint8_t> row(size_t(d->bytesPerRow));
    for (int y = 0; y < height; y++) {
        for (size_t i = 0; i < row.size(); i++)
            row[i] = uint8_t(i * 7 + size_t(y) * 3);
        if (ImagePutRow(d, row.data(), y, d->bytesPerRow) < 0)
            return false;
    }
    return true;
}

// Median milliseconds of `runs` full repaints.
double TimeRepaint(ImageDesc *d, int runs) {
    const PaintGeometry g = PaintGeometryFor(d->width, d->height, kClientWidth, kClientHeight);
    PaintTarget target;
    for (int v = 0; v < 256; v++)
        target.lut[size_t(v)] = uint8_t(v);
    QImage frame(g.displayWidth, g.displayHeight, PaintFrameFormat(d->bitsPerPixel));
    if (d->bitsPerPixel <= 8) {
        QList<QRgb> colors(256);
        for (int v = 0; v < 256; v++)
            colors[v] = qRgb(v, 255 - v, v / 2);
        frame.setColorTable(colors);
    }
    QImage backing(kClientWidth, kClientHeight, QImage::Format_RGB32);
    std::vector<double> ms;
    for (int r = 0; r < runs; r++) {
        auto t0 = std::chrono::steady_clock::now();
        ImageLock(d);
        PaintImageRows(d, g, target, &frame, 0, kClientHeight);
        ImageUnlock(d);
        QPainter p(&backing);
        p.drawImage(0, 0, frame);
        p.end();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    struct Case {
        const char *name; // what is painted
        int width, height, bits;
    };
    const Case cases[] = {{"12 MP 24-bit (4000 x 3000), true colour", 4000, 3000, 24},
                          {"12 MP 8-bit display copy, palette display", 4000, 3000, 8},
                          {"48 MP 24-bit (8000 x 6000), true colour", 8000, 6000, 24},
                          {"48 MP 8-bit display copy, palette display", 8000, 6000, 8}};
    std::printf("repaint into %d x %d, median of %d runs\n", kClientWidth, kClientHeight, runs);
    for (const Case &c : cases) {
        ImageDesc d;
        if (!MakePicture(&d, c.width, c.height, c.bits)) {
            std::printf("%-45s  cannot be allocated\n", c.name);
            continue;
        }
        std::printf("%-45s  %7.2f ms\n", c.name, TimeRepaint(&d, runs));
        ImageFree(&d);
    }
    return 0;
}
