#pragma once
// Fixtures shared by the image-model tests: a memory cap for a scope, TMP pointed at a scratch
// folder, images of each storage kind, and a test source for direct images.
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_desc.h"
#include "support/test_support.h"

namespace kvtest {

// Caps memory for a scope so that only `headroom` more bytes can be had; the old cap returns
// when the scope ends.
class ScopedMemoryHeadroom {
public:
    explicit ScopedMemoryHeadroom(uint64_t headroom);
    ~ScopedMemoryHeadroom();

private:
    uint64_t saved_; // the cap in force before
};

// Points TMP at a fresh scratch folder for a scope (the folder is removed afterwards).
class ScopedTmp {
public:
    ScopedTmp();
    ~ScopedTmp();
    const TempDir &dir() const { return dir_; }
    // Names of the entries in the folder.
    std::vector<std::string> Entries() const;

private:
    TempDir dir_;
    std::string saved_; // the old value of TMP
    bool hadTmp_;       // whether TMP was set before
};

// An image of the given geometry whose storage is a swap file: memory is capped so that the
// image itself is refused but its 32 KiB cache (when withCache) is not.
void MakeSwapImage(kivo::ImageDesc *desc, int32_t width, int32_t height, int bits,
                   bool withCache = true);

// The byte that the pattern puts at position i of row r.
uint8_t PatternByte(int32_t r, int64_t i);
// Row r of the pattern, n bytes.
std::vector<uint8_t> PatternRow(int32_t r, int32_t n);

// Row data for a direct image, served by TestSourceRead; counts the calls.
struct TestSource {
    std::vector<uint8_t> data; // the source's row data
    int reads = 0;             // calls of the read callback
    int closes = 0;            // calls of the close callback
    int closedHandle = -1;     // handle the close callback received
};

// The read and close callbacks of a direct image whose sourceData points at a TestSource
// slot record (see MakeDirectImage).
int64_t TestSourceRead(int handle, int64_t offset, uint8_t *buffer, uint32_t count, void *data);
void TestSourceClose(int handle, void *data);

// A direct TGA image of height rows of rowBytes bytes each served from *source.
void MakeDirectImage(kivo::ImageDesc *desc, TestSource *source, int32_t rowBytes, int32_t height);

} // namespace kvtest
