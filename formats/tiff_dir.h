#pragma once
// The TIFF header and first image file directory (TIFF 6.0 sections 2 and 8), shared by the TIFF
// reader, file-type detection and JTIF detection.
#include <cstdint>

#include "host/file.h"

namespace kivo {

// TIFF tags the directory reader takes (TIFF 6.0 section 8 and appendix A).
inline constexpr uint16_t TIFF_TAG_SUBFILE_TYPE = 255;   // OldSubfileType
inline constexpr uint16_t TIFF_TAG_WIDTH = 256;          // ImageWidth
inline constexpr uint16_t TIFF_TAG_LENGTH = 257;         // ImageLength
inline constexpr uint16_t TIFF_TAG_BITS = 258;           // BitsPerSample
inline constexpr uint16_t TIFF_TAG_COMPRESSION = 259;    // Compression
inline constexpr uint16_t TIFF_TAG_PHOTOMETRIC = 262;    // PhotometricInterpretation
inline constexpr uint16_t TIFF_TAG_FILL_ORDER = 266;     // FillOrder
inline constexpr uint16_t TIFF_TAG_STRIP_OFFSETS = 273;  // StripOffsets
inline constexpr uint16_t TIFF_TAG_ORIENTATION = 274;    // Orientation
inline constexpr uint16_t TIFF_TAG_SAMPLES = 277;        // SamplesPerPixel
inline constexpr uint16_t TIFF_TAG_ROWS_PER_STRIP = 278; // RowsPerStrip
inline constexpr uint16_t TIFF_TAG_STRIP_COUNTS = 279;   // StripByteCounts
inline constexpr uint16_t TIFF_TAG_XRESOLUTION = 282;    // XResolution
inline constexpr uint16_t TIFF_TAG_YRESOLUTION = 283;    // YResolution
inline constexpr uint16_t TIFF_TAG_PLANAR = 284;         // PlanarConfiguration
inline constexpr uint16_t TIFF_TAG_PREDICTOR = 317;      // Predictor
inline constexpr uint16_t TIFF_TAG_COLORMAP = 320;       // ColorMap
inline constexpr uint16_t TIFF_TAG_TILE_WIDTH = 322;     // TileWidth (tiled files)
inline constexpr uint16_t TIFF_TAG_EXTRA_SAMPLES = 338;  // ExtraSamples

// Field types (section 2).
inline constexpr uint16_t TIFF_SHORT = 3;    // 16-bit unsigned
inline constexpr uint16_t TIFF_LONG = 4;     // 32-bit unsigned
inline constexpr uint16_t TIFF_RATIONAL = 5; // two LONGs

// Compression schemes.
inline constexpr int TIFF_COMPRESSION_NONE = 1;            // uncompressed
inline constexpr int TIFF_COMPRESSION_LZW = 5;             // LZW (section 13)
inline constexpr int TIFF_COMPRESSION_JPEG = 6;            // JPEG (JTIF files)
inline constexpr int TIFF_COMPRESSION_DEFLATE = 8;         // Deflate, zlib format (Adobe's code)
inline constexpr int TIFF_COMPRESSION_OLD_DEFLATE = 32946; // Deflate, the earlier private code
inline constexpr int TIFF_COMPRESSION_PACKBITS = 32773;    // PackBits (section 9)

// The header: byte order and where the first directory lies.
struct TiffHeader {
    bool bigEndian = false;  // "MM" (most significant byte first) rather than "II"
    uint32_t dirOffset = 0;  // offset of the first directory
    uint16_t entryCount = 0; // entries of that directory
};

// What the directory reader takes from the first directory, with the defaults it starts from.
struct TiffDir {
    int64_t width = 640;  // ImageWidth
    int64_t height = 350; // ImageLength
    int bitsPerPixel = 1; // samplesPerPixel x bitsPerSample
    int bitsPerSample =
        1; // BitsPerSample (first value of a per-sample list); 1, TIFF's default, when absent
    bool mixedBits = false;              // the per-sample list holds different values
    int compression = 1;                 // Compression
    uint32_t *stripOffsets = nullptr;    // StripOffsets, stripCount + 1 entries ended by 0
    uint32_t *stripByteCounts = nullptr; // StripByteCounts, stripCount + 1 entries ended by 0
    uint32_t stripCount = 0;             // entries of the tables (the smaller of the two counts)
    int samplesPerPixel = 1;             // SamplesPerPixel, or the count of BitsPerSample
    int64_t rowsPerStrip = -1;           // RowsPerStrip (-1: the whole image is one strip)
    uint32_t colorMapOffset = 0;         // ColorMap offset
    uint32_t colorMapValues = 0;         // ColorMap count: number of 16-bit values
    uint32_t colorMapEntries = 0;        // colorMapValues / 3
    int photometric = -1;                // PhotometricInterpretation, -1 when absent
    int rowOrder = 2;                    // from Orientation: 2 row 0 on top, 0 row 0 at the bottom
    int planar = 1;                      // PlanarConfiguration (2: separate planes)
    int predictor = 1;                   // Predictor (2: horizontal differencing)
    int fillOrder = 1;                   // FillOrder (2: bits of each byte least significant first)
    int extraSamples = 0;                // count of ExtraSamples
    bool tiled = false;                  // the image is stored in tiles, not strips
};

// Reads the byte order ("II" or "MM"), the number 42 and the first directory's offset,
// positions the file there and reads the entry count. Returns 1, or 0 for anything else.
[[nodiscard]] int ReadTiffHeader(host::File *file, TiffHeader *header);

// Reads the directory the header points at into dir (which must start from its defaults).
// The strip tables are allocated with host::MemoryAllocate and freed by FreeTiffDirectory.
// Returns 1, or 0 when the directory or a table cannot be read or allocated (tables claiming
// more entries than the file holds are refused the same way).
[[nodiscard]] int ReadTiffDirectory(host::File *file, const TiffHeader &header, TiffDir *dir);

// Frees the strip tables of a directory.
void FreeTiffDirectory(TiffDir *dir);

// Reverses the bit order of each of n bytes (FillOrder 2 data, least significant bit first).
void TiffReverseBits(uint8_t *bytes, int64_t n);

// Row bytes of the file's packed pixel data: ceil(width x bitsPerPixel / 8).
int64_t TiffFileRowBytes(const TiffDir &dir);

} // namespace kivo
