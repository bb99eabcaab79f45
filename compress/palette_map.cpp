// Palette mapping of decoded rows.
#include "compress/palette_map.h"

#include <cstring>

#include "image/image_desc.h"
#include "process/color_map.h"

namespace kivo {

namespace {

// The mapping of this thread's job.
struct MapState {
    int method = MAP_METHOD_COLOR; // MAP_METHOD_COLOR or MAP_METHOD_GREY
    bool on = false;               // a mapping table is built
};

MapState &State() {
    static thread_local MapState state;
    return state;
}

} // namespace

int PaletteMapSetup(const uint8_t *palette, int method) {
    MapState &s = State();
    s.method = method;
    s.on = palette != nullptr;
    if (palette)
        BuildColorMap(palette, MAP_ENTRIES);
    return IMG_OK;
}

int PaletteMapRows(uint8_t *rows, int32_t width, int32_t count) {
    const MapState &s = State();
    if (!s.on)
        return IMG_OK;
    // Colour rows arrive blue, green, red; grey rows have three equal bytes.
    const int colorOrder = s.method == MAP_METHOD_COLOR ? 1 : 0;
    auto *out = static_cast<uint8_t *>(BlockAlloc(uint32_t(width)));
    if (!out)
        return IMG_ERR_MEMORY;
    // Row i's indices land at i x width, never past the start of row i's own pixels, so each
    // row can be mapped into the scratch row and copied down before a later row is touched.
    for (int32_t i = 0; i < count; ++i) {
        MapRow(rows + int64_t(3) * width * i, width, 24, out, MAP_ENTRIES, colorOrder);
        std::memcpy(rows + int64_t(width) * i, out, size_t(width));
    }
    BlockFree(out);
    return IMG_OK;
}

int PaletteMapEnd() {
    return IMG_OK;
}

} // namespace kivo
