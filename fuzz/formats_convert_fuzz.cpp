// Fuzz target: conversion. The input is four control bytes and then an image file of any of
// the five formats. The file is converted by ConvertImageFile to the writer and depth the first
// byte picks (every writer at every depth it takes), resized when the next two bytes give a
// size, under a generous or a tight memory cap (images and reduced copies in swap files).
// Sources whose header claims much work are only recognised, to keep each run short.
// What a writer reports written must read back with our reader of its format at the size asked
// for; every block must be freed.
#include <cstdint>
#include <string>

#include "formats/convert.h"
#include "formats/file_info.h"
#include "formats/formats.h"
#include "fuzz/formats_reader_fuzz.h"
#include "fuzz/fuzz_support.h"
#include "host/file.h"
#include "host/memory.h"

namespace {

using namespace kivo;

// One output choice: the destination code of ConvertImageFile and the bits of its writer.
struct Output {
    int type; // FILE_PCX, FILE_GIF, FILE_TIFF, FILE_TGA, FILE_BMP or FILE_BMP_OS2
    int bits; // a depth the writer takes
};

// Every writer at every depth it takes.
constexpr Output kOutputs[] = {
    {FILE_PCX, 1},     {FILE_PCX, 4},      {FILE_PCX, 8}, {FILE_GIF, 8},  {FILE_TIFF, 1},
    {FILE_TIFF, 8},    {FILE_TIFF, 24},    {FILE_TGA, 8}, {FILE_TGA, 16}, {FILE_TGA, 24},
    {FILE_TGA, 32},    {FILE_BMP, 4},      {FILE_BMP, 8}, {FILE_BMP, 24}, {FILE_BMP_OS2, 4},
    {FILE_BMP_OS2, 8}, {FILE_BMP_OS2, 24},
};
constexpr int kOutputCount = int(sizeof kOutputs / sizeof kOutputs[0]);

// Control bytes before the file.
constexpr size_t kControlBytes = 4;
// The memory caps: generous, and tight enough that most pictures live in swap files.
constexpr uint64_t kMemoryLimit = uint64_t(64) << 20;
constexpr uint64_t kTightMemoryLimit = uint64_t(64) << 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kControlBytes)
        return 0;
    const std::string &folder = fuzz::ScratchFolder("convert");
    if (folder.empty())
        return 0;
    const std::string in = folder + "/in", out = folder + "/out";
    {
        host::File f;
        if (!f.Create(in) ||
            f.Write(data + kControlBytes, size - kControlBytes) != int64_t(size - kControlBytes))
            return 0;
    }
    const Output o = kOutputs[data[0] % kOutputCount];
    const bool tight = data[1] & 1;
    const bool resize = data[1] & 2;
    const int32_t newWidth = resize ? data[2] : 0, newHeight = resize ? data[3] : 0;

    ImageFileInfo info;
    if (GetImageFileInfo(in.c_str(), &info) == IMG_OK && ReaderForType(info.fileType) &&
        fuzz::ReadWork(info) <= fuzz::kReadWork) {
        host::SetMemoryLimit(tight ? kTightMemoryLimit : kMemoryLimit);
        const int rc = ConvertImageFile(in.c_str(), info.fileType, out.c_str(), o.type, newWidth,
                                        newHeight, o.bits);
        host::SetMemoryLimit(kMemoryLimit);
        if (rc == IMG_OK) {
            // What was written reads back, at the size asked for.
            ImageDesc back;
            const int readRc = ReaderForType(o.type == FILE_BMP_OS2 ? FILE_BMP : o.type)(
                out.c_str(), &back, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
            const bool sized = newWidth == 0 || newHeight == 0
                                   ? back.width == info.width && back.height == info.height
                                   : back.width == newWidth && back.height == newHeight;
            ImageFree(&back);
            if (readRc != IMG_OK || !sized)
                __builtin_trap(); // a file we wrote that we cannot read back as written
        }
    }
    fuzz::EmptyFolder(folder);
    if (host::MemoryInUse() != 0)
        __builtin_trap(); // a block outlived the conversion
    return 0;
}
