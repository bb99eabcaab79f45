// Fuzz target: the GIF reader on arbitrary bytes, loaded normally, held by direct access where
// the reader allows it, and inspected without loading.
#include "formats/gif.h"
#include "fuzz/formats_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return kivo::fuzz::FuzzReader(kivo::ReadGifFile, "gif", data, size);
}
