// Benchmark of the reduced display copy: a 12-megapixel 24-bit picture reduced to 256 colours by
// MakeDisplayCopy, and the same picture reduced by ImageMagick (`convert -colors 256 +dither`)
// in the same run. Prints both times, their ratio (also without convert's file reading and
// writing, measured by a plain copy) and the mean channel error of each result.
// Usage: process_bench [width height]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/image_desc.h"
#include "process/display_copy.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// A photo-like picture: smooth colour fields with edges and fine noise, red-green-blue order.
std::vector<uint8_t> MakePicture(int w, int h) {
    // Widening w first makes the whole product size_t; the default 4000 x 3000 picture takes
    // 36,000,000 bytes, and larger sizes could overflow an int.
    std::vector<uint8_t> px(size_t(w) * h * 3);
    // The fixed seed gives the same noise sequence on each run, so the times and errors of two
    // runs at one size can be compared.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            // Tiles, 7 across and 5 down, step through offsets 0, 30 and 60, which make the hard
            // edges. At u = v = 0.5 the sum is 3 + 2 = 5 and 5 % 3 = 2, so red gains 60, green
            // loses 30 and blue gains 20.
            const double band = (int(u * 7) + int(v * 5)) % 3 * 30.0;
            double c[3] = {120 + 100 * std::sin(6.1 * u + 2 * v) + band,
                           110 + 90 * std::cos(4.3 * v - 3 * u * v) - band / 2,
                           100 + 80 * std::sin(9.7 * u * v + 1.3) + band / 3};
            uint8_t *p = &px[(size_t(y) * w + x) * 3];
            // The noise is -4..4, drawn anew for each channel. The clamp is needed: red can reach
            // 120 + 100 + 60 + 4 = 284, and converting a double that far beyond 255 to uint8_t is
            // undefined.
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t(std::clamp(c[i] + int(rng() % 9) - 4, 0.0, 255.0));
        }
    return px;
}

bool WritePpm(const std::string &path, int w, int h, const std::vector<uint8_t> &px) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char *>(px.data()), std::streamsize(px.size()));
    return bool(f);
}

bool ReadPpm(const std::string &path, int w, int h, std::vector<uint8_t> *px) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int fw = 0, fh = 0, max = 0;
    f >> magic >> fw >> fh >> max;
    // Takes the single whitespace byte that ends the header. Skipping whitespace with >> here
    // would also swallow leading pixel bytes of value 10 or 32.
    f.get();
    // MeanError indexes both pictures alike, so another size is refused; a maximum above 255 would
    // mean two bytes per sample.
    if (magic != "P6" || fw != w || fh != h || max != 255)
        return false;
    px->resize(size_t(w) * h * 3);
    f.read(reinterpret_cast<char *>(px->data()), std::streamsize(px->size()));
    return bool(f);
}

// Runs a program (no shell) and returns its exit status, -1 when it cannot be started.
int Run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // args borrows the strings of argv, which outlive the call; posix_spawnp finds the end of the
    // list by this null.
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// b must be at least as long as a, and a must not be empty. {10, 20, 30} against {12, 20, 27}
// gives (2 + 0 + 3) / 3 = 1.67.
double MeanError(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

} // namespace

int main(int argc, char **argv) {
    const int w = argc >= 3 ? std::atoi(argv[1]) : 4000;
    const int h = argc >= 3 ? std::atoi(argv[2]) : 3000;
    const std::vector<uint8_t> picture = MakePicture(w, h);

    kivo::ImageDesc src;
    if (kivo::ImageSetGeometry(&src, w, h, 24) != 0 || kivo::ImageAllocate(&src, 0) != 1) {
        std::fprintf(stderr, "cannot make the source image\n");
        return 1;
    }
    src.colorOrder = 0;
    kivo::ImageLock(&src);
    for (int y = 0; y < h; ++y)
        (void)kivo::ImagePutRow(&src, &picture[size_t(y) * w * 3], y, w * 3);
    kivo::ImageUnlock(&src);

    // Best of three runs.
    double ours = 1e30;
    std::vector<uint8_t> reduced(picture.size());
    for (int run = 0; run < 3; ++run) {
        kivo::ImageDesc copy;
        // The clock covers the reduction alone; unpacking and freeing the copy stay outside it.
        const auto t0 = Clock::now();
        const int rc = kivo::MakeDisplayCopy(&src, &copy);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (rc != 1) {
            std::fprintf(stderr, "MakeDisplayCopy failed: %d\n", rc);
            return 1;
        }
        ours = std::min(ours, s);
        if (run == 0) {
            std::vector<uint8_t> row(size_t(copy.bytesPerRow));
            kivo::ImageLock(&copy);
            for (int y = 0; y < h; ++y) {
                (void)kivo::ImageGetRow(&copy, row.data(), y, copy.bytesPerRow);
                for (int x = 0; x < w; ++x) {
                    const kivo::PaletteEntry &e = copy.palette[row[size_t(x)]];
                    uint8_t *p = &reduced[(size_t(y) * w + x) * 3];
                    p[0] = e.red, p[1] = e.green, p[2] = e.blue;
                }
            }
        }
        kivo::ImageFree(&copy);
    }
    kivo::ImageFree(&src);
    std::printf("picture: %d x %d, 24 bits (%.1f megapixels)\n", w, h, w * double(h) / 1e6);
    std::printf("MakeDisplayCopy:                     %8.3f s  mean error %.2f\n", ours,
                MeanError(picture, reduced));

    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / ("kv_bench_in_" + std::to_string(getpid()) + ".ppm")).string();
    const std::string out = (dir / ("kv_bench_out_" + std::to_string(getpid()) + ".ppm")).string();
    if (!WritePpm(in, w, h, picture)) {
        std::fprintf(stderr, "cannot write %s\n", in.c_str());
        return 1;
    }
    // convert's time includes reading and writing the picture; a plain copy measures that part.
    auto t0 = Clock::now();
    const int copyStatus = Run({"convert", in, out});
    const double io = std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    // If the plain copy failed, for instance because convert is not installed, the second run is
    // skipped and -1 leads to the no-ratio message.
    const int status =
        copyStatus == 0 ? Run({"convert", in, "-colors", "256", "+dither", out}) : -1;
    const double theirs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (status != 0) {
        std::printf("ImageMagick convert not available: no ratio\n");
    } else {
        std::vector<uint8_t> magick;
        const double err = ReadPpm(out, w, h, &magick) ? MeanError(picture, magick) : -1;
        std::printf("convert -colors 256 +dither:         %8.3f s  mean error %.2f\n", theirs, err);
        std::printf("convert plain copy (file I/O only):  %8.3f s\n", io);
        std::printf("ratio (convert time / our time):     %8.2f\n", theirs / ours);
        // Timing noise can make the plain copy as slow as the reduction, so the difference is kept
        // from going negative. With 2.0 s for convert, 0.5 s for the copy and 0.25 s for ours, the
        // two ratios are 8.00 and 6.00.
        std::printf("ratio without convert's file I/O:    %8.2f\n",
                    std::max(theirs - io, 0.0) / ours);
    }
    // remove returns false for a missing file instead of throwing, so it does not matter here
    // whether convert ever wrote its output.
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return 0;
}
