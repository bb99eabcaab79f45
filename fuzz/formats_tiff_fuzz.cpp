// Fuzz target: the TIFF reader on arbitrary bytes, loaded normally, held by direct access where
// the reader allows it, and inspected without loading.
#include "formats/tiff.h"
#include "fuzz/formats_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return kivo::fuzz::FuzzReader(kivo::ReadTiffFile, "tiff", data, size);
}
