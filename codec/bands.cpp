#include "codec/bands.h"

#include "codec/job_state.h"
#include "image/return_codes.h"

#include <algorithm>
#include <initializer_list>

namespace kivo::codec {

uint64_t RowBytes(uint64_t n) {
    return (n * uint64_t(Job().layout.bitsPerPixel) + 7) / 8;
}

namespace {

// Band size from the caller's proposal (BW, BH both nonzero) or from the budget M.
int ChooseBand(Geometry &g, uint64_t &budget) {
    const uint32_t minW = g.MW < g.W ? g.MW : g.W;
    const uint32_t minH = g.MH < g.H ? g.MH : g.H;
    for (;;) {
        if (g.BW != 0 && g.BH != 0) {
            if (g.BW < minW || g.BH < minH)
                return IMG_ERR_BUDGET;
            budget = 0;
            if (g.BW < g.TW) {
                g.BH = minH;
                g.BW -= g.BW % g.MW;
                g.bandShape = 0;
            } else if (g.BH < g.TH) {
                g.BW = g.TW;
                g.BH -= g.BH % g.MH;
                g.bandShape = 1;
            } else if (g.BW < g.W) {
                g.BH = g.TH;
                g.BW -= g.BW % g.TW;
                g.bandShape = 2;
            } else {
                g.BW = g.W;
                g.BH = g.BH >= g.H ? g.H : g.BH - g.BH % g.TH;
                g.bandShape = 3;
            }
        } else {
            const uint64_t M = budget;
            if (M == 0)
                return IMG_ERR_BUDGET;
            const uint64_t tileRow = RowBytes(g.TW), imageRow = RowBytes(g.W);
            if (M >= g.TH * tileRow) {
                if (M >= g.H * imageRow) {
                    g.BW = g.W;
                    g.BH = g.H;
                    g.bandShape = 3;
                } else if (M < g.TH * imageRow) {
                    g.BH = g.TH;
                    g.BW = uint32_t(M / (g.TH * tileRow)) * g.TW;
                    g.bandShape = 2;
                } else {
                    g.BW = g.W;
                    g.BH = uint32_t(M / (g.TH * imageRow)) * g.TH;
                    g.bandShape = 3;
                }
            } else {
                if (M < minH * RowBytes(minW))
                    return IMG_ERR_BUDGET;
                if (M >= minH * tileRow) {
                    g.BW = g.TW;
                    g.BH = uint32_t(M / (g.MH * tileRow)) * g.MH;
                    g.bandShape = 1;
                } else {
                    g.BH = minH;
                    g.BW = uint32_t(M / (minH * RowBytes(g.MW))) * g.MW;
                    g.bandShape = 0;
                }
            }
        }
        // Rows of an encoder's band stay within 64 KiB: a wider band is planned again from a
        // budget of BH rows of 64 KiB. Memory is flat, so the decoder lets its rows be as long
        // as the picture is wide (a band narrower than the picture is one its callers refuse).
        if (!Job().wideRows && RowBytes(g.BW) > 65536) {
            budget = uint64_t(g.BH) * 65536;
            g.BW = g.BH = 0;
            continue;
        }
        return 0;
    }
}

// Strip width S, a multiple of MW dividing both the tile width and the window width.
void ChooseStrip(Geometry &g, uint64_t budget) {
    const uint32_t n = g.TWr / g.MW;
    const uint32_t limMcus = g.LIM / g.MW;
    if (g.bandShape == 0 && budget != 0) {
        const uint32_t b = g.BW / g.MW;
        uint64_t best = UINT64_MAX;
        for (uint32_t i = 1; uint64_t(i) * i <= n; ++i) {
            if (n % i != 0)
                continue;
            for (uint32_t h : {n / i, i}) {
                if (h * g.MW > g.LIM || h > b)
                    continue;
                uint32_t m = b - b % h;
                uint64_t per = (n + m - 1) / m;
                uint64_t cost = uint64_t(n / h) * per * per;
                if (cost < best) {
                    best = cost;
                    g.S = h * g.MW;
                    g.BW = m * g.MW;
                }
            }
        }
        return;
    }
    const uint32_t k = g.bandShape == 0 ? g.BW / g.MW : n;
    for (uint32_t i = 1; uint64_t(i) * i <= k && i <= limMcus; ++i) {
        if (k % i != 0)
            continue;
        uint32_t j = k / i;
        if (n % j == 0 && j <= limMcus) {
            g.S = j * g.MW;
            return;
        }
        if (n % i == 0)
            g.S = i * g.MW;
    }
}

// One tile dimension: a tile smaller than the image must be a nonzero multiple of the MCU;
// otherwise the tile is the image, rounded up to whole MCUs.
// Tile size and its rounded form along one direction. With `of16` (a JTIF file, whose TIFF
// tiles are multiples of 16 pixels, TIFF 6.0 section 15) a tile is rounded up to 16 pixels and
// a tile as large as the picture codes its MCUs up to the next multiple of 16.
int ClampTile(uint32_t tile, uint32_t size, uint32_t mcu, bool of16, uint32_t *t,
              uint32_t *rounded) {
    const uint32_t unit = of16 ? std::max<uint32_t>(mcu, 16) : mcu;
    if (tile < size) {
        if (tile == 0 || tile % mcu != 0)
            return IMG_ERR_TILE;
        const uint32_t whole = (tile + unit - 1) / unit * unit;
        if (whole < size) {
            *t = *rounded = whole;
            return 0;
        }
    }
    *t = size;
    *rounded = (size + unit - 1) / unit * unit;
    return 0;
}

} // namespace

uint32_t TileCount() {
    const Geometry &g = Job().geo;
    return ((g.W + g.TW - 1) / g.TW) * ((g.H + g.TH - 1) / g.TH);
}

int PlanBands() {
    CodecJobState &job = Job();
    Geometry &g = job.geo;
    const CodecParams &p = job.params;
    g = Geometry{};
    g.W = p.width;
    g.H = p.height;
    g.MW = uint32_t(job.layout.mcuWidth);
    g.MH = uint32_t(job.layout.mcuHeight);
    if (g.W == 0 || g.H == 0)
        return IMG_ERR_SIZE;
    if (int rc = ClampTile(p.tileWidth, g.W, g.MW, job.tilesOf16, &g.TW, &g.TWr))
        return rc;
    if (int rc = ClampTile(p.tileHeight, g.H, g.MH, job.tilesOf16, &g.TH, &g.THr))
        return rc;
    g.LIM = uint32_t(job.layout.limit) * g.MW;
    g.BW = p.bandWidth;
    g.BH = p.bandHeight;
    uint64_t budget = p.memoryBudget;
    if (int rc = ChooseBand(g, budget))
        return rc;
    job.params.memoryBudget = budget;
    ChooseStrip(g, budget);

    g.Wt = (g.W + g.TWr - 1) / g.TWr * g.TWr;
    g.Ht = (g.H + g.THr - 1) / g.THr * g.THr;
    switch (g.bandShape) {
    case 0:
        g.WW = g.BW;
        g.bandW = g.BW;
        g.bandH = g.MH;
        break;
    case 1:
        g.WW = g.TWr;
        g.bandW = g.TWr;
        g.bandH = g.BH;
        break;
    case 2:
        g.WW = g.TWr;
        g.bandW = g.BW;
        g.bandH = g.THr;
        break;
    default:
        g.WW = g.TWr;
        g.bandW = g.Wt;
        g.bandH = g.BH == g.H ? g.Ht : g.BH;
        break;
    }
    g.x0 = 0;
    g.y0 = 0;
    g.x1 = g.WW - 1;
    g.y1 = g.MH - 1;
    g.bx0 = 0;
    g.by0 = 0;
    g.bx1 = g.bandW - 1;
    g.by1 = g.bandH - 1;
    g.mcusPerStrip = g.S / g.MW;
    g.stripsPerTile = (g.TWr / g.S) * (g.THr / g.MH);
    return 0;
}

int NextWindow() {
    Geometry &g = Job().geo;
    const uint32_t nx = g.x1 + 1;
    if (nx % g.TWr != 0) {
        g.x0 = nx;
        if (g.x1 % g.TWr + g.WW < g.TWr)
            g.x1 += g.WW;
        else
            g.x1 += g.TWr % g.WW;
        return WINDOW_SAME_TILE;
    }
    const uint32_t ny = g.y1 + 1;
    if (ny % g.THr != 0) {
        g.x0 -= g.x0 % g.TWr;
        g.x1 = g.x0 + g.WW - 1;
        g.y0 = ny;
        g.y1 += g.MH;
        return WINDOW_SAME_TILE;
    }
    if (nx < g.W) {
        g.x0 = nx;
        g.x1 += g.WW;
        g.y0 -= g.y0 % g.THr;
        g.y1 = g.y0 + g.MH - 1;
        return WINDOW_NEW_TILE;
    }
    if (ny < g.H) {
        g.x0 = 0;
        g.x1 = g.WW - 1;
        g.y0 = ny;
        g.y1 += g.MH;
        return WINDOW_NEW_TILE;
    }
    return WINDOW_DONE;
}

void NextBand() {
    Geometry &g = Job().geo;
    g.bx0 = g.x0;
    g.by0 = g.y0;
    switch (g.bandShape) {
    case 0:
        g.bx1 = g.x1;
        g.by1 = g.y1;
        break;
    case 1:
        g.bx1 = g.x1;
        g.by1 =
            g.by0 % g.THr + g.BH <= g.THr ? g.by0 + g.BH - 1 : g.by0 - g.by0 % g.THr + g.THr - 1;
        break;
    case 2:
        g.bx1 = g.bx0 + g.BW <= g.W ? g.bx0 + g.BW - 1 : g.Wt - 1;
        g.by1 = g.by0 + g.THr - 1;
        break;
    default:
        g.bx1 = g.Wt - 1;
        g.by1 = g.by0 + g.BH <= g.H ? g.by0 + g.BH - 1 : g.Ht - 1;
        break;
    }
}

} // namespace kivo::codec
