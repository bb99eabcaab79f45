#pragma once
// Public face of the codec core: a baseline sequential DCT codec with Huffman coding (8-bit
// samples, one or three components, one scan) that writes and reads a bare entropy-coded
// stream (KIVO files), a JFIF marker stream and a TIFF file holding the coded tiles (JTIF).
// JFIF streams of other programs beyond that (progressive, extended, other samplings, CMYK)
// are decoded by the extended decoder behind the same entry points (codec/ext_decode.h).
// The caller fills a CodecParams record, calls EncoderInit or DecoderInit, then passes bands of
// rows with EncodeBand or DecodeBand until the codec reports the finished mark.
// One codec job at a time per thread: all job state is thread_local.
#include <cstdint>

namespace kivo {

// Stream kinds of CodecParams::streamType.
inline constexpr int16_t STREAM_RAW = 0;  // entropy-coded data only, no markers (KIVO files)
inline constexpr int16_t STREAM_JFIF = 1; // JFIF marker stream
inline constexpr int16_t STREAM_JTIF = 2; // little-endian TIFF file with JPEG-coded tiles

// Codec job states.
inline constexpr int CODEC_IDLE = 0;     // no job under way
inline constexpr int CODEC_ENCODING = 1; // between EncoderInit and the end of the image
inline constexpr int CODEC_DECODING = 2; // between DecoderInit and the end of the image

// Encoder output callback. On entry *length is the number of bytes at the start of the current
// buffer *buffer to write out (0 = none); when position is not -1 the callback first moves its
// stream position to that absolute offset. On return *buffer and *length describe the buffer
// the codec fills next and its capacity. reserved is always 0. A nonzero result is an error
// code the codec returns unchanged.
using CodecWriteCallback = int (*)(uint8_t **buffer, int64_t position, uint16_t *length,
                                   uint16_t reserved);

// Decoder input callback. offset is an absolute stream offset, or -1 to continue where the
// last read ended; on entry *length is the most bytes wanted, on return the bytes delivered at
// *buffer; *endOfData is set by the callback (nonzero when the input has no more data). A
// nonzero result is an error code the codec returns unchanged.
using CodecReadCallback = int (*)(const uint8_t **buffer, int64_t offset, uint16_t *length,
                                  uint16_t *endOfData);

// Decoder positioned read, which several threads may call at once (it must not move a shared
// file position): copies up to count bytes of the stream from the absolute offset into dest and
// returns the bytes copied (fewer at the end of the stream, 0 past it) or a negative error
// code. context is CodecParams::readAtContext.
using CodecReadAtCallback = int64_t (*)(void *context, int64_t offset, uint8_t *dest,
                                        uint32_t count);

// Decoder callback for comment (0xFE) and application (0xE0..0xEF) segments, called once per
// piece as the data arrives: the marker code, the segment's data length, the length of the
// piece now available and the piece's address. A nonzero result ends parsing with that code.
using CodecReadMarkerCallback = int (*)(uint16_t marker, uint16_t segmentLength,
                                        uint16_t pieceLength, const uint8_t **piece);

// Encoder callback that supplies APP0 thumbnail, APP1 and COM data: called with the marker code
// in the low byte; it sets *length (0 = nothing), *available (bytes available at *data) and
// *data. For APP0 the length's high byte is the thumbnail width and its low byte the height;
// for APP1 and COM it is the segment length field (counting its own two bytes).
using CodecWriteMarkerCallback = int (*)(uint16_t marker, uint16_t *length, uint16_t *available,
                                         const uint8_t **data);

// Every setting of one codec job. ResetCodecParams fills the defaults shown. EncoderInit writes
// bandWidth and bandHeight (and the tile fields) back; DecoderInit copies the whole record back.
struct CodecParams {
    uint16_t width = 0;                   // image width in pixels (decoder: from the stream header)
    uint16_t height = 0;                  // image height in pixels
    uint16_t tileWidth = 0xFFFF;          // tile width; not below width means one tile across
    uint16_t tileHeight = 0xFFFF;         // tile height; not below height means one tile down
    uint16_t restartInterval = 0;         // MCUs between restart markers, 0 = none
    int16_t streamType = STREAM_JFIF;     // STREAM_RAW, STREAM_JFIF or STREAM_JTIF
    int16_t colorSpace = 0;               // row of the colour-space defaults 0..3 (only 0 is coded)
    uint16_t hSampling[4] = {2, 1, 1, 0}; // horizontal sampling factor of components 0..3
    uint16_t vSampling[4] = {1, 1, 1, 0}; // vertical sampling factor of components 0..3
    // Per component: 64-byte quantisation table. Before encoding a base table in natural order
    // (null = the built-in one); the encoder replaces it by its scaled copy in zig-zag order.
    // Tables parsed from a stream, and tables given for STREAM_RAW decoding, are in zig-zag order.
    const uint8_t *quantTables[4] = {};
    const uint8_t *dcTables[4] = {};    // per component: DC Huffman table (16 counts + values)
    const uint8_t *acTables[4] = {};    // per component: AC Huffman table (16 counts + values)
    uint32_t *tileByteCounts = nullptr; // codec-owned array of tileCount byte counts
    uint32_t *tileOffsets = nullptr;    // codec-owned array of tileCount stream offsets
    uint32_t tileCount = 0;             // number of tiles (set by the encoder init)
    uint16_t densityUnits = 0;          // JFIF density unit code; the low byte is written
    double xDensity = 0.0;              // horizontal density (JFIF X density, TIFF XResolution)
    double yDensity = 0.0;              // vertical density
    CodecReadCallback readCallback = nullptr;             // decoder input (required to decode)
    CodecReadMarkerCallback readMarkerCallback = nullptr; // decoder COM/APPn data (optional)
    // Decoder positioned reads of a JTIF file (optional): with it and more than one thread the
    // tiles of a band are decoded side by side, each read through its own positioned reads.
    CodecReadAtCallback readAtCallback = nullptr;
    void *readAtContext = nullptr; // passed to readAtCallback
    uint16_t bandWidth = 0;    // result: pixels per band row the caller supplies or takes
    uint16_t bandHeight = 0;   // result: rows per band
    uint64_t memoryBudget = 0; // bytes the caller can hold for one band; 0 = keep the band size
    int16_t pixelFormat = 0;   // pixel packing selector 0..2; only 0 is implemented
    uint16_t componentBits[4] = {8, 8, 8, 0};   // bits of each component, in pixel byte order
    uint16_t paddingBits[4] = {0, 0, 0, 0};     // unused bits after each component
    uint16_t qFactor = 25;                      // QFactor 1..255 applied to the quantisation tables
    CodecWriteCallback writeCallback = nullptr; // encoder output (required to encode)
    CodecWriteMarkerCallback writeMarkerCallback = nullptr; // encoder APP0/APP1/COM data (optional)
    uint16_t windowLeft = 0;                                // decoder: first column delivered
    uint16_t windowTop = 0;                                 // decoder: first row delivered
    uint16_t windowRight = 0xFFFF;  // decoder: last column delivered (limited to width - 1)
    uint16_t windowBottom = 0xFFFF; // decoder: last row delivered (limited to height - 1)
};

// A rectangle of the image exchanged band by band, inclusive bounds. left 1 and right 0 is the
// finished mark: the image is done.
struct BandRect {
    uint16_t left = 0;   // first column
    uint16_t top = 0;    // first row
    uint16_t right = 0;  // last column
    uint16_t bottom = 0; // last row
};

// True when the rectangle is the finished mark (or otherwise empty across).
inline bool BandFinished(const BandRect &r) {
    return r.right < r.left;
}

// Copies the default record over *params.
void ResetCodecParams(CodecParams *params);

// Starts an encoding job. 0 or a negative return code; on success the state is CODEC_ENCODING
// and bandWidth, bandHeight, tileCount and the tile arrays of *params are set.
[[nodiscard]] int EncoderInit(CodecParams *params);
// Codes one band: rows[i] points at the band's left pixel in row rect->top + i. The rectangle
// becomes the next band wanted, or the finished mark. 0 or a negative code (the job then ends).
[[nodiscard]] int EncodeBand(const uint8_t *const *rows, BandRect *rect);

// Starts a decoding job. 0 or a negative code; on success the state is CODEC_DECODING and the
// whole record, completed from the stream header, is copied back to *params.
[[nodiscard]] int DecoderInit(CodecParams *params);
// Decodes the next band into rows (one pointer per band row, top first). On return the
// rectangle tells which part (relative to the decode window's top-left) was written, or is
// the finished mark. 0 or a negative code (the job then ends).
[[nodiscard]] int DecodeBand(uint8_t *const *rows, BandRect *rect);

// Ends the job under way: 0, or -57 when none is under way.
int AbortCodec();
// Frees the tile arrays and every cached table; a job still under way ends.
void FreeCodecTables();
// State of this thread's codec job: CODEC_IDLE, CODEC_ENCODING or CODEC_DECODING.
int CodecState();

// Codec-wide settings that live outside CodecParams.
// Number of components coded: 3 for colour, 1 for grey. The compress driver sets it before
// EncoderInit; the stream parsers set it while decoding. Starts at 3.
void SetCodecComponents(int count);
int CodecComponents();
// Row-order flag: set when the rows handed to the encoder run bottom-up. It chooses the JFIF
// comment text ("KIVO Image Compression V1.00" when set, "...V1.01" when clear) and the JTIF
// Orientation (3 when set, 1 when clear). The JTIF reader sets it from the Orientation field.
// Starts clear.
void SetCodecRowOrderFlag(bool bottomUp);
bool CodecRowOrderFlag();
// Full-chroma flag for the decoder's colour conversion: set when every component has horizontal
// factor 1. The SOF parser sets it; the decompress driver sets it after DecoderInit when
// hSampling[0] is 1.
void SetCodecFullChroma(bool on);
bool CodecFullChroma();
// Output factor read by the decoder's output stage; the system always uses 1.
void SetCodecOutputFactor(int factor);
int CodecOutputFactor();

} // namespace kivo
