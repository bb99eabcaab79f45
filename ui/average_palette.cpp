#include "ui/average_palette.h"

#include "ui/app_state.h"
#include "ui/image_window.h"
#include "ui/main_window.h"
#include "ui/win/messages.h"
#include "ui/win/palette.h"

#include "host/hooks.h"
#include "host/memory.h"
#include "process/palette_gen.h"

#include <QPointer>

#include <vector>

namespace kivo::ui {

namespace {

// The shared colour table (256 entries of blue, green, red, 0), made at the first computation.
host::Block gTable;
// The shared palette object made from the table, replaced at every computation.
win::HPALETTE gPalette = 0;

// The window enumeration callback: adds the palette of one image window of up to 8 bits per
// pixel to the histogram, and the number of its colours to the running count.
int HWNDPALETTEAVERAGE(win::Window *window, uint16_t *histogram, int32_t *count) {
    auto *w = dynamic_cast<ImageWindow *>(window);
    ImageDesc *d = w ? w->Image() : nullptr;
    if (!d || d->bitsPerPixel > 8 || !d->paletteHandle)
        return 1;
    win::PaletteEntryRgb e[256];
    int n = std::min(win::GetPaletteEntries(d->paletteHandle, 0, 256, e), d->colorCount);
    uint8_t row[256 * 3];
    for (int i = 0; i < n; i++) {
        row[3 * i] = e[i].red;
        row[3 * i + 1] = e[i].green;
        row[3 * i + 2] = e[i].blue;
    }
    *count += d->colorCount;
    if (n > 0)
        AddRowToHistogram(row, n, 24, histogram, 0);
    return 1;
}

// Sends (or posts) a message with both parameters 0 to every image window.
void SENDHWNDMESSAGE(unsigned msg) {
    win::BroadcastMessage("BitmapClass", msg, false);
}
void POSTHWNDMESSAGE(unsigned msg) {
    win::BroadcastMessage("BitmapClass", msg, true);
}

} // namespace

int ComputeAveragePalette() {
    if (!gTable && !gTable.Allocate(256 * sizeof(PaletteEntry)))
        return IMG_ERR_NOCACHE;
    host::Block histogram(HIST_BYTES);
    if (!histogram)
        return IMG_ERR_NOCACHE; // -3: the histogram cannot be had
    auto *counters = reinterpret_cast<uint16_t *>(histogram.data());
    int32_t count = 0;
    // The most recent image window first, then the others.
    std::vector<win::Window *> windows = win::WindowsOfClass("BitmapClass");
    if (ImageWindow *recent = MostRecentImageWindow()) {
        std::erase(windows, static_cast<win::Window *>(recent));
        windows.insert(windows.begin(), recent);
    }
    for (win::Window *w : windows)
        if (!HWNDPALETTEAVERAGE(w, counters, &count))
            break;
    // The threshold (count + 256) >> 8 in 16 bits, widened afterwards.
    const int16_t threshold = int16_t(int16_t(count + 256) >> 8);
    uint8_t result[256 * 3] = {};
    int n = GeneratePalette(uint32_t(int32_t(threshold)), counters, HIST_COUNTERS, result, 256);
    auto *table = reinterpret_cast<PaletteEntry *>(gTable.data());
    for (int i = 0; i < 256; i++)
        table[i] = i < n ? PaletteEntry{result[3 * i + 2], result[3 * i + 1], result[3 * i], 0}
                         : PaletteEntry{};
    if (gPalette)
        win::DeletePalette(gPalette);
    win::PaletteEntryRgb entries[256];
    for (int i = 0; i < 256; i++)
        entries[i] = {table[i].red, table[i].green, table[i].blue, 0};
    gPalette = win::CreatePalette(entries, 256);
    return 1;
}

uintptr_t AveragePaletteHandle() {
    return gPalette;
}

const PaletteEntry *AveragePaletteTable() {
    return gTable ? reinterpret_cast<const PaletteEntry *>(gTable.data()) : nullptr;
}

void FreeAveragePalette() {
    if (gPalette)
        win::DeletePalette(gPalette);
    gPalette = 0;
    gTable.Free();
}

void UseAveragePaletteCommand(MainWindow &main) {
    host::ScopedCursor busy(host::CURSOR_BUSY);
    if (gUseAveragePalette) {
        gUseAveragePalette = false;
        SENDHWNDMESSAGE(win::KV_USE_OWN);
        POSTHWNDMESSAGE(win::KV_FOCUS_REPAINT);
    } else {
        gUseAveragePalette = true;
        main.SetStatus("Averaging...");
        (void)ComputeAveragePalette();
        SENDHWNDMESSAGE(win::KV_USE_AVERAGE);
        main.SetStatus("");
        SENDHWNDMESSAGE(win::KV_FOCUS_REPAINT);
    }
}

void AveragePaletteAfterLoad() {
    if (gUseAveragePalette) {
        (void)ComputeAveragePalette();
        SENDHWNDMESSAGE(win::KV_USE_AVERAGE);
    }
    POSTHWNDMESSAGE(win::KV_FOCUS_REPAINT);
}

void AveragePaletteAfterClose() {
    if (!gUseAveragePalette)
        return;
    (void)ComputeAveragePalette();
    SENDHWNDMESSAGE(win::KV_USE_AVERAGE);
}

} // namespace kivo::ui
