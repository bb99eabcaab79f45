#pragma once
// 8-bit files of grey levels written as the rows of a grey stream decode: a grey stream needs no
// reduction to 256 colours (its levels are the indices of the grey ramp), so its rows go to the
// file band by band instead of through a whole picture in memory.
#include <cstdint>
#include <optional>

#include "formats/bmp_pixels.h"
#include "host/buffered_writer.h"
#include "host/file.h"
#include "host/memory.h"

namespace kivo {

// The 8-bit outputs that take grey rows as they decode (CodecJob::greyFile).
inline constexpr int GREY_FILE_NONE = 0; // the output is written from the whole picture
inline constexpr int GREY_FILE_TGA = 1;  // colour-mapped 8-bit TGA, bottom row first
inline constexpr int GREY_FILE_BMP = 2;  // 8-bit BMP (Windows or OS/2 header), bottom row first
inline constexpr int GREY_FILE_TIFF = 3; // 8-bit palette TIFF of one strip, top row first
inline constexpr int GREY_FILE_PCX = 4;  // 8-bit PCX, run-length coded, top row first
inline constexpr int GREY_FILE_BMP4 = 5; // 4-bit BMP of 16 grey steps, bottom row first

// True when rows that arrive in this order can go to a file of `kind` as they come: a PCX
// file's rows differ in length, so they are written in file order, top row first.
bool GreyFileTakesRows(int kind, bool topFirst);

// One 8-bit grey file being written, byte for byte as the whole-picture writers write a grey
// palette image. Not tied to a thread: rows may be added on a helper thread, one at a time.
class GreyFile {
public:
    // Writes, from the start of `file` (not owned), the headers and grey-ramp palette of a
    // width x height file of `kind` (bmpLayout: BMP_LAYOUT_WINDOWS or the OS/2 layout); topFirst:
    // the first row delivered is the top row of the picture (GreyFileTakesRows must hold).
    // 1, -5, -1, or -13 for sizes the file cannot hold.
    [[nodiscard]] int Start(host::File *file, int kind, int bmpLayout, int32_t width,
                            int32_t height, bool topFirst);
    // Delivers count rows of `width` levels, stride bytes apart; false when a write fell short
    // (then and for every later call).
    bool Add(const uint8_t *rows, int64_t stride, int32_t count);
    // Writes the rows still gathered and, once every row is in, the file's tail (the palette
    // after a PCX file's rows); false when a write fell short. Safe on a file never started.
    bool Finish();

private:
    // Run-length codes one PCX row (padded to an even count) into the file.
    bool AddPcxRow(const uint8_t *row);
    // Narrows one row to 4-bit grey steps, two pixels a byte, and hands it to rows_.
    bool AddNibbleRow(const uint8_t *row);

    int kind_ = GREY_FILE_NONE;                 // the file's kind, NONE before Start
    int32_t width_ = 0;                         // levels of a row
    int32_t height_ = 0;                        // rows of the picture
    int32_t added_ = 0;                         // rows delivered so far
    host::RowRunWriter rows_;                   // TGA, BMP and TIFF rows, in place in the file
    std::optional<host::BufferedWriter> pcx_;   // sequential PCX output
    std::optional<PackedRowConverter> nibbles_; // levels to 4-bit steps, as the BMP writer
    host::Block line_;      // one PCX row with its pad byte and its coding, or a row being narrowed
    int32_t lineBytes_ = 0; // bytes of a PCX row: the width rounded up to even
};

} // namespace kivo
