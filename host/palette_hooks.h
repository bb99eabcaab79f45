#pragma once
// The palette-animation hook: the image window installs it so that a brightness change on a
// palette image shows at once, by changing the entries of the window's display palette in
// place. The default does nothing.
#include <cstdint>

namespace kivo::host {

// Changes `count` entries of the display palette `paletteHandle`, from entry `first` on, to the
// colours in `rgb` (three bytes each: red, green, blue).
using PaletteAnimateHook = void (*)(uintptr_t paletteHandle, int first, int count,
                                    const uint8_t *rgb);

// Installs the hook (null restores the default, which does nothing).
void SetPaletteAnimateHook(PaletteAnimateHook hook);
// Hands new colours to the installed hook.
void AnimatePalette(uintptr_t paletteHandle, int first, int count, const uint8_t *rgb);

} // namespace kivo::host
