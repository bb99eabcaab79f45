#pragma once
// The reduced display copy: an 8-bit image with an optimised 256-colour palette made from an
// image of more than 8 bits per pixel, for palette displays and palette file formats.
#include "image/image_desc.h"

namespace kivo {

// Makes `copy` (a caller's descriptor that receives new storage) the 8-bit reduction of
// `source`, which is not changed. A source of 8 bits or fewer returns 1 at once and leaves the
// copy untouched. Returns 1, -1 (memory), the code of ImageAllocate, or the code of a failed
// row operation (the copy then has no storage).
[[nodiscard]] int MakeDisplayCopy(ImageDesc *source, ImageDesc *copy);

} // namespace kivo
