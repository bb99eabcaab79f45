#include "process/palette_gen.h"

#include <algorithm>
#include <cstdlib>

#include "process/color_code.h"

namespace kivo {

namespace {

// One run of consecutive colour codes of the partition.
struct Run {
    uint16_t first; // first code of the run
    uint16_t last;  // last code of the run
    uint32_t total; // pixels counted in the run
};

// A colour channel sum stops taking codes once it reaches this value, so that no 32-bit sum can
// overflow (one code adds at most 248 x 65535).
constexpr uint32_t kSumLimit = 0xFF000000u;

// Runs whose colours differ by less than this in every channel are merged; runs whose code
// range is below it are not split.
constexpr int kCloseness = 7;

// The fill-up step stops when the most different neighbours differ by less than this in total.
constexpr int kFillMinDiff = 2;

// Step 1: cuts the codes into runs of about `threshold` pixels each. Returns the number of runs.
int Partition(uint32_t threshold, const uint16_t *histogram, int counterCount, Run *runs,
              int maxRuns) {
    int n = 0;
    int code = 0;
    while (code < counterCount && n < maxRuns) {
        if (histogram[code] == 0) {
            ++code;
            continue;
        }
        Run r{uint16_t(code), 0, histogram[code]};
        ++code;
        while (r.total < threshold && code < counterCount)
            r.total += histogram[code++];
        r.last = uint16_t(code - 1);
        runs[n++] = r;
    }
    return n;
}

// True when the colours of two codes differ by less than kCloseness in every channel.
bool CloseColors(uint16_t a, uint16_t b) {
    uint8_t ra, ga, ba, rb, gb, bb;
    CodeColor(a, &ra, &ga, &ba);
    CodeColor(b, &rb, &gb, &bb);
    return std::abs(ra - rb) < kCloseness && std::abs(ga - gb) < kCloseness &&
           std::abs(ba - bb) < kCloseness;
}

// Step 2: a run whose first colour is close to its successor's takes the successor over.
int MergeClose(Run *runs, int n) {
    for (int r = 0; r < n - 1; ++r) {
        if (CloseColors(runs[r].first, runs[r + 1].first)) {
            runs[r].last = runs[r + 1].last;
            runs[r].total += runs[r + 1].total;
            std::copy(runs + r + 2, runs + n, runs + r + 1);
            --n;
        }
    }
    return n;
}

// Step 3: halves the run of the widest code range until the table is full or no run is wide.
int SplitWide(Run *runs, int n, int maxRuns, int counterCount) {
    while (n < maxRuns && n < counterCount) {
        int widest = 0;
        for (int r = 1; r < n; ++r)
            if (runs[r].last - runs[r].first > runs[widest].last - runs[widest].first)
                widest = r;
        if (n == 0 || runs[widest].last - runs[widest].first < kCloseness)
            break;
        const uint16_t first = runs[widest].first;
        const uint16_t last = runs[widest].last;
        const uint16_t mid = uint16_t((unsigned(first) + last) / 2);
        std::copy_backward(runs + widest + 1, runs + n, runs + n + 1);
        runs[widest].last = mid;
        runs[widest + 1] = Run{uint16_t(mid + 1), last, 0};
        ++n;
    }
    return n;
}

// Step 4: the count-weighted mean colour of each run, in run order. Returns the colour count.
int RunColors(const Run *runs, int n, const uint16_t *histogram, uint8_t *palette) {
    int colors = 0;
    for (int r = 0; r < n; ++r) {
        uint8_t *out = palette + 3 * colors;
        if (runs[r].first == runs[r].last) {
            if (histogram[runs[r].first] != 0) {
                CodeColor(runs[r].first, &out[0], &out[1], &out[2]);
                ++colors;
            }
            continue;
        }
        uint32_t sumR = 0, sumG = 0, sumB = 0, count = 0;
        for (unsigned code = runs[r].first; code <= runs[r].last; ++code) {
            if (sumR >= kSumLimit || sumG >= kSumLimit || sumB >= kSumLimit)
                break; // every further code is left out
            const uint32_t c = histogram[code];
            if (c == 0)
                continue;
            uint8_t cr, cg, cb;
            CodeColor(uint16_t(code), &cr, &cg, &cb);
            sumR += cr * c;
            sumG += cg * c;
            sumB += cb * c;
            count += c;
        }
        if (count == 0)
            continue;
        out[0] = uint8_t(sumR / count);
        out[1] = uint8_t(sumG / count);
        out[2] = uint8_t(sumB / count);
        ++colors;
    }
    return colors;
}

// Sum of the absolute channel differences of two colours.
int ColorDistance(const uint8_t *a, const uint8_t *b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Step 5: inserts the mean of the most different neighbours until the list is full or every
// pair of neighbours is nearly the same.
int FillUp(uint8_t *palette, int colors, int maxColors) {
    while (colors < maxColors && colors >= 2) {
        int best = 0;
        int bestDiff = -1;
        for (int i = 0; i + 1 < colors; ++i) {
            const int d = ColorDistance(palette + 3 * i, palette + 3 * (i + 1));
            if (d > bestDiff) {
                bestDiff = d;
                best = i;
            }
        }
        if (bestDiff < kFillMinDiff)
            break;
        uint8_t mean[3];
        for (int ch = 0; ch < 3; ++ch)
            mean[ch] = uint8_t((palette[3 * best + ch] + palette[3 * (best + 1) + ch]) / 2);
        std::copy_backward(palette + 3 * (best + 1), palette + 3 * colors,
                           palette + 3 * (colors + 1));
        std::copy(mean, mean + 3, palette + 3 * (best + 1));
        ++colors;
    }
    return colors;
}

} // namespace

uint16_t ColorCode(uint8_t r, uint8_t g, uint8_t b) {
    return proc::CodeOf(r, g, b);
}

void CodeColor(uint16_t code, uint8_t *r, uint8_t *g, uint8_t *b) {
    unsigned cr = 0, cg = 0, cb = 0;
    // Code bits 3k+2, 3k+1, 3k hold bit k+3 of red, green and blue.
    for (int k = 0; k < 5; ++k) {
        cr |= ((code >> (3 * k + 2)) & 1u) << (k + 3);
        cg |= ((code >> (3 * k + 1)) & 1u) << (k + 3);
        cb |= ((code >> (3 * k)) & 1u) << (k + 3);
    }
    *r = uint8_t(cr);
    *g = uint8_t(cg);
    *b = uint8_t(cb);
}

void AddRowToHistogram(const uint8_t *row, int32_t width, int bits, uint16_t *histogram,
                       int colorOrder) {
    // Branch-free saturating increment: a counter at 65535 adds 0.
    proc::ForEachCode(row, width, bits, colorOrder, [histogram](uint16_t code) {
        uint16_t &c = histogram[code];
        c = uint16_t(c + (c != 0xFFFF));
    });
}

int GeneratePalette(uint32_t threshold, const uint16_t *histogram, int counterCount,
                    uint8_t *palette, int maxColors) {
    counterCount = std::clamp(counterCount, 0, HIST_COUNTERS);
    maxColors = std::clamp(maxColors, 0, PAL_MAX_COLORS);
    Run runs[PAL_MAX_COLORS];
    int n = Partition(threshold, histogram, counterCount, runs, maxColors);
    n = MergeClose(runs, n);
    n = SplitWide(runs, n, maxColors, counterCount);
    const int colors = RunColors(runs, n, histogram, palette);
    return FillUp(palette, colors, maxColors);
}

} // namespace kivo
