#pragma once
// 8-bit files of grey levels written as the rows of a grey stream decode: a grey stream needs no
// reduction to 256 colours (its levels are the indices of the grey ramp), so its rows go to the
// file band by band instead of through a whole picture in memory.
#include <cstdint>

#include "host/buffered_writer.h"
#include "host/file.h"

namespace kivo {

// The 8-bit outputs that take grey rows as they decode (CodecJob::greyFile).
inline constexpr int GREY_FILE_NONE = 0; // the output is written from the whole picture
inline constexpr int GREY_FILE_TGA = 1;  // colour-mapped 8-bit TGA, bottom row first
inline constexpr int GREY_FILE_BMP = 2;  // 8-bit BMP (Windows or OS/2 header), bottom row first
inline constexpr int GREY_FILE_TIFF = 3; // 8-bit palette TIFF of one strip, top row first

// Writes, from the start of `file`, the headers and the 256-entry grey-ramp palette of a
// width x height file of `kind` (bmpLayout: BMP_LAYOUT_WINDOWS or the OS/2 layout), byte for
// byte as the whole-picture writers give them for a grey palette image, and starts `rows` on the
// pixel data. topFirst: the first row delivered is the top row of the picture. Rows then go to
// rows->Add with `width` packed bytes each. 1, -5, or -13 for sizes the file cannot hold.
[[nodiscard]] int StartGreyFile(host::File *file, int kind, int bmpLayout, int32_t width,
                                int32_t height, bool topFirst, host::RowRunWriter *rows);

} // namespace kivo
