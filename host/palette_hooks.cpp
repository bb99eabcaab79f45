/*
 * Keeps one process-wide hook and forwards palette changes to it.
 */
#include "host/palette_hooks.h"

#include <atomic>

namespace kivo::host {

namespace {
std::atomic<PaletteAnimateHook> animateHook{nullptr}; // installed hook, null = none
} // namespace

void SetPaletteAnimateHook(PaletteAnimateHook hook) {
    animateHook = hook;
}

void AnimatePalette(uintptr_t paletteHandle, int first, int count, const uint8_t *rgb) {
    // One load, so a concurrent SetPaletteAnimateHook cannot null the pointer between test and
    // call.
    if (PaletteAnimateHook h = animateHook)
        h(paletteHandle, first, count, rgb);
}

} // namespace kivo::host
