#pragma once
// What the JFIF parser records of a frame for the extended decoder: JPEG files that the
// baseline path (one interleaved scan of one or three components in 1 x 1, 2 x 1 or 2 x 2
// sampling, 8-bit tables 0 and 1) does not cover. These are progressive frames (SOF2, ITU-T
// T.81 Annex G), extended sequential frames with 16-bit quantisation tables (SOF1), every
// sampling with factors 1 to 4, frames coded in several scans, four-component (CMYK, YCCK)
// and RGB frames (Adobe APP14, T.872). The parser fills it for every stream; the extended
// decoder (ext_decode.h) takes over when the baseline path cannot decode the stream.
#include "host/memory.h"

#include <cstdint>

namespace kivo::codec {

// Most components of a frame, and most of one scan (ITU-T T.81 B.2.2, B.2.3).
inline constexpr int kExtMaxComponents = 4;
// Bytes of one stored Huffman specification: 16 counts and up to 256 values.
inline constexpr int kExtHuffBytes = 16 + 256;

// Colour model of the frame's samples.
enum class ExtColour {
    Grey,  // one component
    YCbCr, // three components, ITU-R BT.601 (JFIF)
    Rgb,   // three components stored as red, green, blue (Adobe transform 0, ids 'R' 'G' 'B')
    Cmyk,  // four components, Adobe files store them inverted
    Ycck,  // four components, YCbCr of inverted CMY plus K (Adobe transform 2)
};

// One component of the frame.
struct ExtComponent {
    uint8_t id = 0;          // component identifier from SOF
    uint8_t h = 1;           // horizontal sampling factor 1..4
    uint8_t v = 1;           // vertical sampling factor 1..4
    uint8_t tq = 0;          // quantisation table number 0..3
    uint8_t td = 0;          // DC table of the current scan
    uint8_t ta = 0;          // AC table of the current scan
    uint32_t blocksW = 0;    // blocks per row in the coefficient store (whole MCUs)
    uint32_t blocksH = 0;    // block rows in the coefficient store (whole MCUs)
    uint32_t usedW = 0;      // blocks per row that hold picture (ceil(width * h / Hmax / 8))
    uint32_t usedH = 0;      // block rows that hold picture
    int16_t *coef = nullptr; // coefficients, 64 per block in zig-zag order, rows of blocksW
    int dcPredictor = 0;     // DC prediction of the current scan
};

// One scan's header (ITU-T T.81 B.2.3).
struct ExtScan {
    int count = 0;                     // components in the scan
    int index[kExtMaxComponents] = {}; // their frame component indices, in scan order
    int ss = 0;                        // start of spectral selection
    int se = 63;                       // end of spectral selection
    int ah = 0;                        // successive approximation, high bit
    int al = 0;                        // successive approximation, low bit
};

// The frame and its tables.
struct ExtFrame {
    int sof = 0;         // 0, 1 or 2: the SOFn marker's n
    int precision = 8;   // sample precision
    uint32_t width = 0;  // picture width
    uint32_t height = 0; // picture height
    int count = 0;       // components in the frame
    ExtComponent comp[kExtMaxComponents];
    int hMax = 1, vMax = 1;     // largest sampling factors
    uint16_t quant[4][64] = {}; // quantisation tables, zig-zag order, 8- or 16-bit values
    bool quantWide[4] = {};     // a table held a value above 255
    uint8_t dcSpec[4][kExtHuffBytes] = {}; // DC specifications 0..3
    uint8_t acSpec[4][kExtHuffBytes] = {}; // AC specifications 0..3
    bool dcDefined[4] = {};                // the stream has defined DC table n
    bool acDefined[4] = {};                // the stream has defined AC table n
    int adobeTransform = -1;               // APP14 Adobe colour transform, -1 without the segment
    uint16_t restartInterval = 0;          // MCUs (or blocks of a one-component scan) per interval
    ExtScan scan;                          // the scan whose header was read last
    bool active = false;                   // the extended decoder decodes this stream
};

// This thread's frame record.
ExtFrame &Ext();

} // namespace kivo::codec

namespace kivo::codec {

// The colour model of a frame: by component count, the Adobe transform and, without that
// segment, component identifiers 'R', 'G', 'B' (T.872 6.5.3; libjpeg's reading of it).
inline ExtColour ColourOf(const ExtFrame &f) {
    if (f.count == 1)
        return ExtColour::Grey;
    if (f.count == 4)
        return f.adobeTransform == 2 ? ExtColour::Ycck : ExtColour::Cmyk;
    if (f.adobeTransform == 0)
        return ExtColour::Rgb;
    if (f.adobeTransform < 0 && f.comp[0].id == 'R' && f.comp[1].id == 'G' && f.comp[2].id == 'B')
        return ExtColour::Rgb;
    return ExtColour::YCbCr;
}

} // namespace kivo::codec
