#pragma once
// The user's QFactor: the codec's quantisation factor and the halving and full-chroma options.
#include <cstdint>

namespace kivo {

// Lowest and highest QFactor a user can hold.
inline constexpr int QFACTOR_MIN = -9;
inline constexpr int QFACTOR_MAX = 255;

// One named preset of the KIVO type (QFactor -1..-9).
struct QPreset {
    int qFactor;         // the QFactor value
    const char *text;    // its text in the QFactor dialog
    const char *profile; // its code in the profile
    int q;               // quantisation factor
    int halveRows;       // 1: every second row coded
    int fullChroma;      // 1: luminance horizontal sampling 1
};
// The presets, -1 first.
extern const QPreset kQPresets[9];

// Sets q, halveRows and fullChroma of the job from a QFactor for the job's type (isKivo must be
// known). Returns 1, or -21 for a value outside -9..255 or a preset with a type other than KIVO.
[[nodiscard]] int ResolveQFactor(int qFactor);

} // namespace kivo
