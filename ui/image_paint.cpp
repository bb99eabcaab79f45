#include "ui/image_paint.h"

#include "host/memory.h"
#include "process/resample.h"

#include <algorithm>
#include <cstring>

namespace kivo::ui {

PaintGeometry PaintGeometryFor(int32_t width, int32_t height, int clientWidth, int clientHeight) {
    PaintGeometry g;
    g.displayWidth = (std::max(clientWidth, 0) + 3) & ~3;
    g.displayHeight = std::max(clientHeight, 0);
    if (width <= 0 || height <= 0)
        return g;
    // Each axis: w' = ((W x 256 / width) x width) >> 8, every source pixel repeated w' / width
    // times plus once where the pattern of the remaining fraction marks it.
    const ResampleAxis ax = ResampleAxisFor(width, g.displayWidth);
    const ResampleAxis ay = ResampleAxisFor(height, g.displayHeight);
    g.shownWidth = ax.effective;
    g.shownHeight = ay.effective;
    uint8_t px[256], py[256];
    ResamplePattern(ax.fraction, px);
    ResamplePattern(ay.fraction, py);

    // The source column of each output column; columns left over after the last source column
    // show the last source pixel.
    g.columnOf.assign(size_t(g.displayWidth), width - 1);
    int32_t out = 0;
    for (int32_t x = 0; x < width && out < g.displayWidth; x++)
        for (int32_t n = ax.repeat + px[x & 255]; n > 0 && out < g.displayWidth; n--)
            g.columnOf[size_t(out++)] = x;
    g.rowRepeat.resize(size_t(height));
    for (int32_t k = 0; k < height; k++)
        g.rowRepeat[size_t(k)] = ay.repeat + py[k & 255];
    return g;
}

QImage::Format PaintFrameFormat(int bitsPerPixel) {
    return bitsPerPixel <= 8 ? QImage::Format_Indexed8 : QImage::Format_BGR888;
}

namespace {

// Builds one output line of W pixels from a source row. Each output column reads its source
// column from the geometry's table, so the loop is one lookup and one store per shown pixel
// whatever the scale; a switch outside the loop picks the depth.
void BuildLine(const uint8_t *row, int bits, int colorOrder, const PaintGeometry &g,
               const PaintTarget &t, uint8_t *line) {
    const int32_t W = g.displayWidth;
    const int32_t *col = g.columnOf.data();
    switch (bits) {
    case 1: // most significant bit first
        for (int32_t x = 0; x < W; x++)
            line[x] = t.lut[(row[col[x] >> 3] >> (7 - (col[x] & 7))) & 1];
        break;
    case 2: // high pair first
        for (int32_t x = 0; x < W; x++)
            line[x] = t.lut[(row[col[x] >> 2] >> (6 - 2 * (col[x] & 3))) & 3];
        break;
    case 4: // high nibble first
        for (int32_t x = 0; x < W; x++)
            line[x] = t.lut[(row[col[x] >> 1] >> ((col[x] & 1) ? 0 : 4)) & 15];
        break;
    case 8:
        for (int32_t x = 0; x < W; x++)
            line[x] = t.lut[row[col[x]]];
        break;
    case 16: // 5-5-5: BGR format low, middle, high field; RGB format high, middle, low
        for (int32_t x = 0; x < W; x++) {
            const uint8_t *p = row + 2 * col[x];
            const unsigned w = unsigned(p[0]) | unsigned(p[1]) << 8;
            const uint8_t lo = uint8_t((w & 31) * 8), mid = uint8_t(((w >> 5) & 31) * 8),
                          hi = uint8_t(((w >> 10) & 31) * 8);
            line[3 * x] = t.rgbFormat ? hi : lo;
            line[3 * x + 1] = mid;
            line[3 * x + 2] = t.rgbFormat ? lo : hi;
        }
        break;
    default: { // 24 and 32 bits: blue, green, red (BGR format) or red, green, blue (RGB)
        const int bytes = bits / 8;
        // Source bytes in blue, green, red order when colorOrder is 1; the RGB format wants
        // them the other way round.
        const bool reverse = (colorOrder == 1) == t.rgbFormat;
        for (int32_t x = 0; x < W; x++) {
            const uint8_t *p = row + bytes * col[x];
            line[3 * x] = reverse ? p[2] : p[0];
            line[3 * x + 1] = p[1];
            line[3 * x + 2] = reverse ? p[0] : p[2];
        }
        break;
    }
    }
}

} // namespace

bool PaintImageRows(ImageDesc *image, const PaintGeometry &g, const PaintTarget &target,
                    QImage *frame, int top, int bottom) {
    const int bits = image->bitsPerPixel;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (g.shownWidth <= 0 || g.shownHeight <= 0 || frame->isNull())
        return true;
    host::Block rowBuffer(size_t(std::max<int32_t>(image->bytesPerRow, 4)));
    if (!rowBuffer)
        return false;
    const int lineBytes = bits <= 8 ? 1 : 3;
    const bool topFirst = RowZeroIsTop(*image);
    top = std::max(top, 0);
    bottom = std::min(bottom, g.shownHeight);

    // Fetches source row k (in processing order) and builds its line into output row `at`.
    auto build = [&](int32_t k, int at) {
        const int32_t src = topFirst ? k : image->height - 1 - k;
        if (ImageGetRow(image, rowBuffer.data(), src, image->bytesPerRow) < 0)
            std::memset(rowBuffer.data(), 0, rowBuffer.size());
        BuildLine(rowBuffer.data(), bits, image->colorOrder, g, target, frame->scanLine(at));
    };
    // Copies output row `from` into the rows [first, end) that lie in the painted area.
    auto repeat = [&](int from, int first, int end) {
        for (int y = std::max(first, top); y < std::min(end, bottom); y++)
            if (y != from)
                std::memcpy(frame->scanLine(y), frame->scanLine(from),
                            size_t(g.displayWidth) * size_t(lineBytes));
    };

    int out = 0;       // the next output row
    int32_t last = -1; // the last source row (processing order) that got rows
    for (int32_t k = 0; k < image->height && out < g.shownHeight; k++) {
        const int r = g.rowRepeat[size_t(k)];
        if (r == 0)
            continue;
        last = k;
        const int end = std::min(out + r, g.shownHeight);
        // Only groups with a row in the painted area are fetched.
        if (end > top && out < bottom) {
            const int at = std::max(out, top);
            build(k, at);
            repeat(at, out, end);
        }
        out = end;
    }
    // Rows left over up to h' repeat the last line.
    if (out < g.shownHeight && last >= 0 && g.shownHeight > top && out < bottom) {
        const int at = std::max(out, top);
        build(last, at);
        repeat(at, out, g.shownHeight);
    }
    return true;
}

} // namespace kivo::ui
