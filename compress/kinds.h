#pragma once
// The KIVO file layout and recognising compressed and source files by their content.
#include <cstdint>

namespace kivo {

// Bytes of the KIVO header before the optional palette: magic, 18 TGA-style bytes, Q.
inline constexpr int KIVO_HEADER_BYTES = 24;
// Bytes of the palette that follows the header when the colour-map type is 1 (256 x R, G, B).
inline constexpr int KIVO_PALETTE_BYTES = 768;
// Added modulo 256 to every coded byte of a KIVO file on writing and subtracted on reading, so
// that the bare coded data is not taken for another kind of file. Headers and palette are
// stored plainly. Fixed for all time: changing it makes every KIVO file unreadable.
inline constexpr uint8_t KIVO_CODED_OFFSET = 0x3C;

// Flag bits of byte 6 of the KIVO header (the TGA image-type byte).
inline constexpr uint8_t KIVO_FLAG_FULLCHROMA = 0x20; // luminance horizontal sampling 1
inline constexpr uint8_t KIVO_FLAG_GREY = 0x40;       // coded with one component
inline constexpr uint8_t KIVO_FLAG_HALVED = 0x80;     // every second row coded; decoder doubles
inline constexpr uint8_t KIVO_FLAG_ODDHALVED = 0x10;  // halved from an odd height: one row fewer
// TGA descriptor bit: the rows start with the top row of the picture.
inline constexpr uint8_t TGA_DESC_TOPDOWN = 0x20;

// The 18 bytes of a TGA file header (also bytes 4..21 of a KIVO header), field by field.
struct TgaHeaderFields {
    uint8_t idLength = 0;     // bytes of identification after the header
    uint8_t colorMapType = 0; // 1 when a colour map follows
    uint8_t imageType = 0;    // TGA image type (and the KIVO flag bits)
    uint16_t mapFirst = 0;    // first colour-map entry
    uint16_t mapLength = 0;   // colour-map entries
    uint8_t mapEntrySize = 0; // bits per colour-map entry
    uint16_t xOrigin = 0;     // x origin
    uint16_t yOrigin = 0;     // y origin
    uint16_t width = 0;       // width in pixels
    uint16_t height = 0;      // height in rows
    uint8_t pixelDepth = 0;   // bits per pixel
    uint8_t descriptor = 0;   // attribute bits and row order (bit 0x20: top row first)
};

// Unpacks and packs the 18 header bytes (little-endian fields).
TgaHeaderFields ParseTgaHeader(const uint8_t *bytes);
void PackTgaHeader(const TgaHeaderFields &h, uint8_t *bytes);
// True when the descriptor says the rows start with the top row of the picture.
inline bool TgaTopDown(uint8_t descriptor) {
    return (descriptor & 0x30) > 0x10;
}

// File kinds of ProbeFileKind.
inline constexpr int KIND_KIVO = 1;
inline constexpr int KIND_JFIF = 2;
inline constexpr int KIND_JTIF = 3;
inline constexpr int KIND_GIF = -1;
inline constexpr int KIND_PCX = -2;
inline constexpr int KIND_TIFF = -3;
inline constexpr int KIND_BMP = -4;
inline constexpr int KIND_TGA = -5;

// Bytes of the file's start that ProbeFileKind looks at.
inline constexpr int PROBE_BYTES = 1000;

// Recognises a compressed or source file by its first 1000 bytes: 1 KIVO, 2 JFIF, 3 JTIF,
// -1 GIF, -2 PCX, -3 TIFF, -4 BMP, -5 TGA, or -100 (cannot be opened, or no known kind).
// Records in the job the bytes 12..15 as a TGA width and height, byte 16 as the source's bits
// (the GIF, PCX, TIFF and BMP kinds take the bits from the file information instead), and the
// flags and colour-map type of a KIVO file.
[[nodiscard]] int ProbeFileKind(const char *fileName);

} // namespace kivo
