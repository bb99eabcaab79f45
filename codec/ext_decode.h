#pragma once
// The extended decoder: JFIF streams the baseline path does not cover (ext_frame.h). Every
// component's coefficients go to a store of 2 bytes per coefficient: the whole picture for a
// progressive stream or one coded in several scans (ITU-T T.81 Annex G, G.1.2), one MCU row
// for a single interleaved sequential scan, which is decoded row by row as the bands are asked
// for. Bands are then made from the store by the inverse transform of the baseline path, chroma
// repeated to the largest sampling factors, and the colour conversion of the frame's model
// (YCbCr through the baseline kernels; grey; RGB; CMYK and YCCK to RGB). The bands are as wide
// as the picture, a whole number of MCU rows high, within the caller's memory budget.
#include "codec/codec.h"

namespace kivo::codec {

// Takes over a decoder init whose header the JFIF parser left to the extended decoder
// (Ext().active): checks the frame, plans the bands and completes *params (size, band size,
// clipped decode window). Nothing is allocated or decoded before the first band. 0, -9 for a
// frame it cannot decode (2 components, sampling ratios that are not whole numbers), -56 for a
// decode window outside the picture, or a layout code.
[[nodiscard]] int ExtDecoderInit(CodecParams *params);

// DecodeBand of the extended decoder (same contract). The first call decodes every scan of a
// progressive or multi-scan stream. A stream cut short sets the job's cut flag: the rest of
// the picture comes from what was decoded (black past the cut of a sequential stream), and
// the job ends with -7. 0, -1 when the store cannot be had, or an input error.
[[nodiscard]] int ExtDecodeBand(uint8_t *const *rows, BandRect *rect);

// Frees the store and the extended decoder's tables.
void ExtFree();

} // namespace kivo::codec
