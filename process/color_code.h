#pragma once
// Table form of the colour code, for the per-pixel loops of the histogram and the mapping: the
// code of (r, g, b) is the OR of one spread of each channel's five upper bits.
#include <array>
#include <cstdint>

namespace kivo::proc {

// Spreads bits 7..3 of a channel to code bits 12, 9, 6, 3, 0 (shifted up by the channel's
// place: 2 for red, 1 for green, 0 for blue).
constexpr std::array<uint16_t, 256> SpreadTable(int place) {
    std::array<uint16_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        uint16_t c = 0;
        for (int bit = 7; bit >= 3; --bit)
            if (v & (1 << bit))
                c |= uint16_t(1u << ((bit - 3) * 3 + place));
        t[v] = c;
    }
    return t;
}

inline constexpr std::array<uint16_t, 256> kRedSpread = SpreadTable(2);   // red's share of a code
inline constexpr std::array<uint16_t, 256> kGreenSpread = SpreadTable(1); // green's share
inline constexpr std::array<uint16_t, 256> kBlueSpread = SpreadTable(0);  // blue's share

// The colour code of (r, g, b) by table.
inline uint16_t CodeOf(unsigned r, unsigned g, unsigned b) {
    return uint16_t(kRedSpread[r] | kGreenSpread[g] | kBlueSpread[b]);
}

// The colour code of a 16-bit pixel word: fields 10-14, 5-9 and 0-4 are red, green and blue
// times 8, whatever the image's colour order.
inline uint16_t CodeOfWord(unsigned w) {
    return CodeOf(((w >> 10) & 31) << 3, ((w >> 5) & 31) << 3, (w & 31) << 3);
}

// Calls fn(code) for each of the `width` pixels of a 16-, 24- or 32-bit row, taking the
// channels as the histogram and the mapping take them. Other depths call nothing. One loop per
// depth and order keeps the per-pixel work to three table loads.
template <typename Fn>
inline void ForEachCode(const uint8_t *row, int32_t width, int bits, int colorOrder, Fn &&fn) {
    if (bits == 16) {
        for (int32_t i = 0; i < width; ++i, row += 2)
            fn(CodeOfWord(unsigned(row[0]) | unsigned(row[1]) << 8));
    } else if (bits == 24 || bits == 32) {
        const int step = bits / 8;
        if (colorOrder == 1) {
            for (int32_t i = 0; i < width; ++i, row += step)
                fn(CodeOf(row[2], row[1], row[0]));
        } else {
            for (int32_t i = 0; i < width; ++i, row += step)
                fn(CodeOf(row[0], row[1], row[2]));
        }
    }
}

} // namespace kivo::proc
