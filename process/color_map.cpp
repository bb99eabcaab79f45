#include "process/color_map.h"

#include <algorithm>
#include <cstring>

#include "process/color_code.h"
#include "process/palette_gen.h"

namespace kivo {

namespace {

// One entry of the mapping table.
struct MapEntry {
    uint16_t code;  // colour code of the palette colour
    uint16_t index; // its palette number
};

// Marks a memo slot whose answer is not known yet.
constexpr uint16_t kUnknown = 0xFFFF;

// The one mapping table of a thread, with a memo of the answers already found: the answer
// depends only on the pixel's code and the number of valid entries, so each code is searched
// for once per table.
struct ColorMapState {
    MapEntry table[MAP_ENTRIES] = {};  // ascending by code
    int memoCount = -1;                // entry count the memo was filled for; -1 none
    uint16_t memo[HIST_COUNTERS] = {}; // palette number by code, kUnknown when not yet found
};

thread_local ColorMapState state;

// Binary search of code k among the first `count` entries, then the choice between the last
// entry examined and its neighbours by the exclusive-or of the codes.
uint16_t Lookup(uint16_t k, int count) {
    const MapEntry *t = state.table;
    if (count <= 0)
        return t[0].index;
    int low = 0, high = count - 1, m = 0;
    while (low <= high) {
        m = (low + high) / 2;
        if (k == t[m].code)
            return t[m].index;
        if (k > t[m].code)
            low = m + 1;
        else
            high = m - 1;
    }
    // A missing neighbour counts as the farthest possible; entries at or beyond `count` are
    // not part of this palette.
    const unsigned dm = k ^ t[m].code;
    const unsigned dprev = m > 0 ? unsigned(k ^ t[m - 1].code) : 0xFFFFu;
    const unsigned dnext = m + 1 < count ? unsigned(k ^ t[m + 1].code) : 0xFFFFu;
    int chosen = m;
    if (dprev < dnext) {
        if (dm > dprev)
            chosen = m - 1;
    } else if (dm > dnext) {
        chosen = m + 1;
    }
    return t[chosen].index;
}

} // namespace

void BuildColorMap(const uint8_t *palette, int count) {
    count = std::clamp(count, 0, MAP_ENTRIES);
    MapEntry *t = state.table;
    t[0].index = 0;
    for (int c = 0; c < count; ++c) {
        const uint8_t *p = palette + 3 * c;
        const uint16_t code = ColorCode(p[0], p[1], p[2]);
        // The first entry whose code is not smaller; the later colour goes before equal codes.
        MapEntry *pos = std::lower_bound(t, t + c, code,
                                         [](const MapEntry &e, uint16_t v) { return e.code < v; });
        std::copy_backward(pos, t + c, t + c + 1);
        *pos = MapEntry{code, uint16_t(c)};
    }
    state.memoCount = -1;
}

void MapRow(const uint8_t *row, int32_t width, int bits, uint8_t *out, int count, int colorOrder) {
    if (bits != 16 && bits != 24 && bits != 32)
        return;
    count = std::clamp(count, 0, MAP_ENTRIES);
    if (state.memoCount != count) {
        std::fill(std::begin(state.memo), std::end(state.memo), kUnknown);
        state.memoCount = count;
    }
    uint16_t *memo = state.memo;
    proc::ForEachCode(row, width, bits, colorOrder, [&out, memo, count](uint16_t k) {
        uint16_t v = memo[k];
        if (v == kUnknown)
            v = memo[k] = Lookup(k, count);
        *out++ = uint8_t(v);
    });
}

} // namespace kivo
