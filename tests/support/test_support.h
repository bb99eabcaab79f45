#pragma once
// Helpers shared by the test programs: scratch folders, the shared corpus of files written by
// other programs, and running peer programs (ImageMagick, cjpeg/djpeg, libtiff and giflib tools,
// netpbm, PIL) as oracles. Tests that need a missing corpus or peer skip with a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// A fresh empty folder under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The shared corpus folder (../shared/corpus beside the project), or empty when absent.
std::filesystem::path CorpusDir();

// The project's source folder.
std::filesystem::path SourceDir();

// True when the program is found on PATH.
bool HaveProgram(const std::string &name);

// Runs argv (no shell) and returns its exit status; standard output goes to *out when given.
int RunProgram(const std::vector<std::string> &argv, std::string *out = nullptr,
               std::string *err = nullptr);

// Whole-file helpers.
std::vector<uint8_t> ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// An 8-bit-per-channel picture in memory, top row first, channels R, G, B (and A when channels 4).
struct Rgb {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;
    uint8_t *at(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
    const uint8_t *at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

// Reads/writes binary PPM (P6) and PGM (P5, returned as 3 channels).
bool ReadPnm(const std::string &path, Rgb *img);
bool WritePpm(const std::string &path, const Rgb &img);

// The Python interpreter that has PIL ("/usr/bin/python3" or "python3"), or empty.
std::string PythonWithPil();

// Asks ImageMagick to decode any file into RGB rows (top first). False when it cannot.
bool MagickDecode(const std::string &path, Rgb *img);

// Largest difference of one channel of one pixel between a and b (256 when the sizes differ).
int MaxDifference(const Rgb &a, const Rgb &b);

// Peak signal-to-noise ratio of b against a over all channels (99 when identical).
double Psnr(const Rgb &a, const Rgb &b);

// A deterministic test picture with smooth gradients and some edges.
Rgb TestPicture(int width, int height, uint32_t seed = 1);

} // namespace kvtest

// Skips the current test unless the named program is on PATH.
#define KV_REQUIRE_PROGRAM(name)                                                                   \
    do {                                                                                           \
        if (!kvtest::HaveProgram(name))                                                            \
            GTEST_SKIP() << "peer program " << (name) << " not installed";                        \
    } while (0)

// Skips the current test unless the shared corpus is present; sets var to its path.
#define KV_REQUIRE_CORPUS(var)                                                                     \
    auto var = kvtest::CorpusDir();                                                                \
    do {                                                                                           \
        if (var.empty())                                                                           \
            GTEST_SKIP() << "shared corpus not present (../shared/corpus)";                       \
    } while (0)
