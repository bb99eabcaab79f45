// Fuzz target: the PCX reader on arbitrary bytes.
#include "fuzz/formats_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return kivo::fuzz::FuzzReader(kivo::ReadPcxFile, "pcx", data, size);
}
