// A small driver of the compression entry points for whole-program benchmarks:
//   compress_run make-tga WIDTH HEIGHT FILE        writes a 24-bit bottom-up TGA test picture
//   compress_run compress TYPE QFACTOR SOURCE OUT  compresses a TGA file (types 0..4)
//   compress_run decompress CODE IN OUT            decompresses to a TGA file (codes 0..3)
// Prints the entry point's result and the time taken; exits 0 when the result is 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/compress.h"
#include "host/file.h"

namespace {

// Writes the picture a row at a time, so that making a large file takes little memory.
int MakeTga(int width, int height, const char *path) {
    kivo::host::File f;
    if (width <= 0 || width > 0xFFFF || height <= 0 || height > 0xFFFF || !f.Create(path))
        return 2;
    uint8_t h[18] = {};
    h[2] = 2;
    h[12] = uint8_t(width);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height);
    h[15] = uint8_t(height >> 8);
    h[16] = 24;
    if (f.Write(h, sizeof h) != int64_t(sizeof h))
        return 2;
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Smooth gradients with a little texture, so the coder has real work to do.
            row[3 * x] = uint8_t((x * 255) / width);
            row[3 * x + 1] = uint8_t((y * 255) / height);
            row[3 * x + 2] = uint8_t(((x ^ y) & 31) * 4 + (x + y) / 64);
        }
        if (f.Write(row.data(), row.size()) != int64_t(row.size()))
            return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "make-tga") == 0)
        return MakeTga(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    const auto start = std::chrono::steady_clock::now();
    int rc;
    if (argc == 6 && std::strcmp(argv[1], "compress") == 0) {
        rc = kivo::CompressTga(argv[4], argv[5], std::atoi(argv[2]), std::atoi(argv[3]), 0);
    } else if (argc == 5 && std::strcmp(argv[1], "decompress") == 0) {
        rc = kivo::DecompressToTga(argv[3], argv[4], std::atoi(argv[2]));
    } else {
        std::fprintf(stderr, "usage: compress_run make-tga W H FILE | compress TYPE Q SRC OUT | "
                             "decompress CODE IN OUT\n");
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("result %d (%s), %.3f s\n", rc, kivo::ReturnCodeMeaning(rc), seconds);
    return rc == kivo::IMG_OK ? 0 : 1;
}
