#pragma once
// The settings of the one compression or decompression under way on this thread (CodecJob),
// the compressed type codes and the output callbacks through which the decompress driver hands
// rows to a streaming file writer.
#include <cstdint>

namespace kivo {

// Compressed type codes.
inline constexpr int COMP_KIVO = 0;   // KIVO header, optional palette, offset raw coded data
inline constexpr int COMP_JFIF = 1;   // JFIF marker stream, full-chroma sampling
inline constexpr int COMP_JTIF = 2;   // TIFF file holding the JPEG data, full-chroma sampling
inline constexpr int COMP_K_JFIF = 3; // JFIF marker stream, luminance sampled 2 x 1
inline constexpr int COMP_K_JTIF = 4; // TIFF file holding the JPEG data, luminance 2 x 1

// Source kinds of CodecJob::sourceKind.
inline constexpr int SOURCE_TGA_DIRECT = -5;  // a TGA file of more than 8 bits read by the driver
inline constexpr int SOURCE_MEMORY_LAST = -1; // -4..-1: rows from the shared source image

// Output formats of CodecJob::outFormat.
inline constexpr int OUT_TGA = 0;  // TGA file or the screen
inline constexpr int OUT_GIF = 1;  // GIF file
inline constexpr int OUT_PCX = 2;  // PCX file
inline constexpr int OUT_TIFF = 3; // TIFF file
inline constexpr int OUT_BMP = 5;  // BMP file

// Output callbacks of the decompress driver (24-bit BMP and TIFF output).
// Opens the output: file name, width, height, bits per pixel (24), palette (null) and the row
// order (1 when the first row delivered is the top row of the picture, else -1). Returns the
// writer's handle (0 or more), or a negative code that ends the job with that code.
using OutputOpenFn = int (*)(const char *fileName, int32_t width, int32_t height, int bits,
                             const uint8_t *palette, int rowOrder);
// Writes count rows of 3 x width bytes each (blue, green, red), consecutive in memory; the
// writer may reorder the bytes in place. Returns 1, or a negative code (a failed write) that
// ends the job with that code.
using OutputWriteFn = int (*)(int handle, uint8_t *rows, int32_t count, int bits);
// Closes the output; called once after the last row, also after a failure.
using OutputCloseFn = void (*)(int handle);

// The settings of one job, shared by the entry points, the drivers and (through the codec's
// setters) the codec core. One per thread: one job per thread.
struct CodecJob {
    int type = 0;                // compressed type code 0..4
    int isKivo = 0;              // 1 for the KIVO type
    int tiffWrapped = 0;         // 1 for types 2 and 4, and on decompression of a JTIF file
    int q = 4;                   // quantisation factor handed to the codec
    int halveRows = 0;           // 1: code every second row (KIVO only)
    int fullChroma = 0;          // 1: luminance horizontal sampling 1 (KIVO only)
    int noPalette = 1;           // 1: the KIVO file gets no palette
    int components = 3;          // 3 for colour, 1 for grey
    int sourceKind = 0;          // -5: TGA file read directly; -4..-1: rows from the shared image
    int sourceBits = 24;         // bits per pixel of the source file
    int topDownSource = 0;       // 1: the source rows reach the codec top row first
    int rowPerBlock = 0;         // 1: every band row has a block of its own
    uint8_t *ioBuffer = nullptr; // coded bytes on their way to or from the file
    uint32_t ioBufferSize = 0;   // its size in bytes
    int inFile = -1;             // handle of the file read
    int outFile = -1;            // handle of the file written
    int sourceIsKivo = 0;        // 1: the compressed file is a KIVO file
    int outBytesPerPixel = 3;    // 2, 3 or 4: pixel size the decoder delivers
    int toImage = 0;             // 1: rows go into an ImageDesc rather than straight to a file
    int outFormat = 0;           // OUT_TGA, OUT_GIF, OUT_PCX, OUT_TIFF or OUT_BMP
    int tiffBits = 0;            // TIFF depth asked for: 8 or 24
    int bmpBits = 0;             // BMP depth asked for: 4, 8 or 24
    int bmpVariant = 1;          // 1 Windows bitmap header, 2 OS/2 bitmap header
    int forDisplay = 0;          // 1: decode in full colour for the screen, ignore a palette
    int greyFile = 0;            // GREY_FILE_*: the 8-bit output a grey stream may stream to
    int greyStreamed = 0;        // 1: the driver wrote the 8-bit grey file itself, row by row
    int hasPalette = 0;          // 1: decoded rows are mapped to a palette
    int imageMade = 0;           // 1: the driver made storage for the caller's image
    int fullChromaStream = 0;    // 1: the stream's luminance horizontal sampling is 1
    int prevRowValid = 0;        // 1: row doubling has emitted a row already
    int halvedStream = 0;        // 1: the KIVO file has the halved-rows flag
    int oddHalved = 0;           // 1: halved from an odd height (one doubled row left out)
    int topDown = 0;             // 1: decoded rows start with the top row of the picture
    int32_t rowsDone = 0;        // rows produced so far
    int32_t outWidth = 0;        // output width
    int32_t outHeight = 0;       // output height (doubled for a halved stream)
    uint8_t probedFlags = 0;     // byte 6 of a KIVO file as ProbeFileKind found it
    uint8_t probedMapType = 0;   // byte 5 of a KIVO file (colour-map type)
    int32_t probedWidth = 0;     // bytes 12..13 read as a TGA width
    int32_t probedHeight = 0;    // bytes 14..15 read as a TGA height
};

// This thread's job record.
CodecJob &Job();

// True when the Escape key (or the host's cancel request) was waiting; asks the host's poll.
bool EscapePressed();

} // namespace kivo
