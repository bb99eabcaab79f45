#pragma once
// Shared pieces of the tests that run the built kvtool program: finding it, running it, and
// writing source pictures as plain TGA files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace clitest {

// The kvtool program of the build under test.
inline std::string Kvtool() {
    const char *dir = std::getenv("KV_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/bin/kvtool";
}

// What one run printed and returned.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kvtool with the arguments (no shell).
inline Result Tool(std::vector<std::string> args) {
    args.insert(args.begin(), Kvtool());
    Result r;
    r.status = kvtest::RunProgram(args, &r.out, &r.err);
    return r;
}

// Writes an uncompressed 24-bit TGA file, bottom row first (descriptor 0), as most programs do.
inline void WriteTga(const std::string &path, const kvtest::Rgb &img) {
    std::vector<uint8_t> b(18, 0);
    b[2] = 2; // true colour
    b[12] = uint8_t(img.width);
    b[13] = uint8_t(img.width >> 8);
    b[14] = uint8_t(img.height);
    b[15] = uint8_t(img.height >> 8);
    b[16] = 24;
    b.reserve(18 + size_t(img.width) * img.height * 3);
    for (int y = img.height - 1; y >= 0; --y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t *p = img.at(x, y);
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
        }
    kvtest::WriteFileBytes(path, b);
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Fails the test when kvtool has not been built (the build makes it before these tests).
#define KV_REQUIRE_KVTOOL()                                                                        \
    do {                                                                                           \
        if (!std::filesystem::exists(clitest::Kvtool()))                                           \
            FAIL() << "kvtool not built at " << clitest::Kvtool();                                 \
    } while (0)

} // namespace clitest
