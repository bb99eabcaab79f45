#pragma once
// The TGA reader with what it found of the file's pixels, for callers that must not take a cut
// file for a whole one.
#include "image/image_desc.h"

namespace kivo {

// ReadTgaFile (formats.h), and *whole is set to whether the file held every pixel of the image
// it read (a file cut short loads as ReadTgaFile loads it: the rows it did not reach are black
// and the result is the usual one). Direct access is given to run-length files too (not
// right-to-left ones): one pass over the packets at the open notes where each stored row
// starts, which sets *whole, and rows are decoded from there as they are asked for. Direct
// access to a plain file reads no pixels here: *whole stays true.
[[nodiscard]] int ReadTgaFileWhole(const char *fileName, ImageDesc *desc, int loadFlags,
                                   int storageMode, int x, int y, bool *whole);

} // namespace kivo
