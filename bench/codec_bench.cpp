// Benchmark of the codec core: a 12-megapixel 24-bit picture encoded to a JFIF stream and
// decoded again through the codec API in memory, and the same picture through cjpeg and djpeg
// in the same run (same tables: QFactor 50 is cjpeg's quality 50; same sampling; integer DCT).
// Prints megapixels per second of each and the ratio of times (peer time / our time, so above 1
// means we are faster). The peers' times include reading and writing their files in a
// temporary folder; the time of a plain copy of the picture's file is printed for scale.
// Checksums of the stream and of the decoded pixels are printed so that a change to a kernel
// can be shown to leave both unchanged. KV_BENCH_OURS_ONLY=1 skips the peers (for profiling).
// Usage: codec_bench [width height [sampling 1|2]]
#include "codec/codec.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char **environ;

namespace {

using namespace kivo;
using Clock = std::chrono::steady_clock;

// FNV-1a over a byte vector.
uint64_t Checksum(const std::vector<uint8_t> &bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A photo-like picture: smooth colour gradients, a few edges and some noise (blue, green, red).
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 3);
    std::mt19937 rng(12345);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &px[(size_t(y) * w + x) * 3];
            double fx = double(x) / w, fy = double(y) / h;
            int edge = ((x / 97) + (y / 61)) % 5 == 0 ? 40 : 0;
            int n = int(rng() % 13) - 6;
            p[0] =
                uint8_t(std::clamp(int(128 + 100 * std::sin(6 * fx + 2 * fy)) + n + edge, 0, 255));
            p[1] = uint8_t(std::clamp(int(120 + 90 * std::cos(4 * fy - 3 * fx)) + n, 0, 255));
            p[2] =
                uint8_t(std::clamp(int(110 + 80 * std::sin(9 * fx * fy + 1)) + n - edge, 0, 255));
        }
    }
    return px;
}

// Output of the encoder: a growing byte vector behind a 64 KiB buffer.
struct Sink {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65535);
    size_t position = 0;
};
Sink g_sink;

int SinkWrite(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t) {
    if (position != -1)
        g_sink.position = size_t(position);
    if (*length) {
        if (g_sink.bytes.size() < g_sink.position + *length)
            g_sink.bytes.resize(g_sink.position + *length);
        std::memcpy(&g_sink.bytes[g_sink.position], g_sink.buffer.data(), *length);
        g_sink.position += *length;
    }
    *buffer = g_sink.buffer.data();
    *length = uint16_t(g_sink.buffer.size());
    return 0;
}

// Input of the decoder: the stream in memory, handed out in pieces of at most 64 KiB.
const std::vector<uint8_t> *g_stream = nullptr;
size_t g_readAt = 0;

int SourceRead(const uint8_t **buffer, int64_t offset, uint16_t *length, uint16_t *end) {
    if (offset != -1)
        g_readAt = size_t(offset);
    size_t left = g_readAt < g_stream->size() ? g_stream->size() - g_readAt : 0;
    size_t n = std::min<size_t>(left, *length);
    *buffer = g_stream->data() + std::min(g_readAt, g_stream->size());
    *length = uint16_t(n);
    *end = n == left;
    g_readAt += n;
    return 0;
}

int Encode(const std::vector<uint8_t> &px, int w, int h, int sampling) {
    CodecParams p;
    ResetCodecParams(&p);
    p.width = uint16_t(w);
    p.height = uint16_t(h);
    p.qFactor = 50;
    p.hSampling[0] = uint16_t(sampling);
    p.memoryBudget = 1 << 20;
    p.writeCallback = SinkWrite;
    g_sink.bytes.clear();
    g_sink.position = 0;
    if (int rc = EncoderInit(&p))
        return rc;
    BandRect r{0, 0, uint16_t(p.bandWidth - 1), uint16_t(p.bandHeight - 1)};
    r.right = uint16_t(std::min(int(r.right), w - 1));
    r.bottom = uint16_t(std::min(int(r.bottom), h - 1));
    std::vector<const uint8_t *> rows;
    while (!BandFinished(r)) {
        rows.clear();
        for (int y = r.top; y <= r.bottom; ++y)
            rows.push_back(&px[(size_t(y) * w + r.left) * 3]);
        if (int rc = EncodeBand(rows.data(), &r))
            return rc;
    }
    return 0;
}

int Decode(const std::vector<uint8_t> &stream, std::vector<uint8_t> *out) {
    CodecParams p;
    ResetCodecParams(&p);
    p.memoryBudget = 1 << 20;
    p.readCallback = SourceRead;
    g_stream = &stream;
    g_readAt = 0;
    if (int rc = DecoderInit(&p))
        return rc;
    const int w = p.width, h = p.height;
    out->assign(size_t(w) * h * 3, 0);
    std::vector<uint8_t> band(size_t(p.bandWidth) * p.bandHeight * 3);
    std::vector<uint8_t *> rows(p.bandHeight);
    for (int i = 0; i < p.bandHeight; ++i)
        rows[i] = &band[size_t(i) * p.bandWidth * 3];
    for (;;) {
        BandRect r;
        if (int rc = DecodeBand(rows.data(), &r))
            return rc;
        if (BandFinished(r))
            return 0;
        for (int y = r.top; y <= r.bottom; ++y)
            std::memcpy(&(*out)[(size_t(y) * w + r.left) * 3], rows[y - r.top],
                        size_t(r.right - r.left + 1) * 3);
        if (CodecState() == CODEC_IDLE)
            return 0;
    }
}

// Wall and CPU (user + system) time of one run in seconds; wall -1 when it failed. On a busy
// machine the CPU times compare the programs' work more steadily than the wall times.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// CPU time used by this process so far.
double ProcessCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Runs f and times it.
template <class F> Timing Time(F f) {
    const double c0 = ProcessCpu();
    const auto t0 = Clock::now();
    f();
    return {Seconds(t0, Clock::now()), ProcessCpu() - c0};
}

// Runs a program (no shell) and returns its times, wall -1 when it failed.
Timing Run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return {-1, -1};
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    auto t1 = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, -1};
    const double cpu = double(use.ru_utime.tv_sec) + use.ru_utime.tv_usec / 1e6 +
                       double(use.ru_stime.tv_sec) + use.ru_stime.tv_usec / 1e6;
    return {Seconds(t0, t1), cpu};
}

// Best of n runs, wall and CPU time each.
template <class F> Timing Best(int n, F f) {
    Timing best{1e30, 1e30};
    for (int i = 0; i < n; ++i) {
        const Timing t = f();
        if (t.wall < 0)
            return t;
        best.wall = std::min(best.wall, t.wall);
        best.cpu = std::min(best.cpu, t.cpu);
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    int w = 4000, h = 3000, sampling = 2;
    if (argc >= 3) {
        w = std::atoi(argv[1]);
        h = std::atoi(argv[2]);
    }
    if (argc >= 4)
        sampling = std::atoi(argv[3]) == 1 ? 1 : 2;
    const double mpix = double(w) * h / 1e6;
    std::vector<uint8_t> px = Picture(w, h);
    std::printf("picture %d x %d (%.1f megapixels), QFactor 50, sampling %dx1\n", w, h, mpix,
                sampling);

    const Timing encT = Best(5, [&] {
        return Time([&] {
            if (int rc = Encode(px, w, h, sampling)) {
                std::printf("encode failed: %d\n", rc);
                std::exit(1);
            }
        });
    });
    const double enc = encT.wall;
    const std::vector<uint8_t> stream = g_sink.bytes;
    std::vector<uint8_t> back;
    const Timing decT = Best(5, [&] {
        return Time([&] {
            if (int rc = Decode(stream, &back)) {
                std::printf("decode failed: %d\n", rc);
                std::exit(1);
            }
        });
    });
    const double dec = decT.wall;
    double mse = 0;
    for (size_t i = 0; i < px.size(); ++i)
        mse += double(int(px[i]) - int(back[i])) * (int(px[i]) - int(back[i]));
    mse /= double(px.size());
    std::printf(
        "ours:  encode %.3f s (%.1f MP/s), decode %.3f s (%.1f MP/s), %zu bytes, PSNR %.2f dB\n",
        enc, mpix / enc, dec, mpix / dec, stream.size(), 10 * std::log10(255.0 * 255.0 / mse));
    std::printf("checksums: stream %016llx, decoded pixels %016llx\n",
                static_cast<unsigned long long>(Checksum(stream)),
                static_cast<unsigned long long>(Checksum(back)));
    if (std::getenv("KV_BENCH_OURS_ONLY"))
        return 0;

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kv-codec-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string ppm = (dir / "src.ppm").string(), jpg = (dir / "cj.jpg").string(),
                      out = (dir / "dj.ppm").string(), ours = (dir / "ours.jpg").string();
    {
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        std::vector<uint8_t> rgb(px.size());
        for (size_t i = 0; i < px.size(); i += 3) {
            rgb[i] = px[i + 2];
            rgb[i + 1] = px[i + 1];
            rgb[i + 2] = px[i];
        }
        f.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
        std::ofstream o(ours, std::ios::binary);
        o.write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
    }
    const std::string sample = sampling == 1 ? "1x1" : "2x1";
    const Timing cj = Best(5, [&] {
        return Run(
            {"cjpeg", "-quality", "50", "-sample", sample, "-dct", "int", "-outfile", jpg, ppm});
    });
    const Timing dj = Best(5, [&] {
        return Run({"djpeg", "-dct", "int", "-nosmooth", "-outfile", out, jpg});
    });
    const Timing djOurs = Best(5, [&] {
        return Run({"djpeg", "-dct", "int", "-nosmooth", "-outfile", out, ours});
    });
    const Timing io = Best(5, [&] { return Run({"cp", ppm, out}); });
    // Our decoder on cjpeg's stream: the same input djpeg decodes.
    Timing decCj{-1, -1};
    std::vector<uint8_t> backCj;
    if (cj.wall >= 0) {
        std::ifstream f(jpg, std::ios::binary);
        const std::vector<uint8_t> cjStream((std::istreambuf_iterator<char>(f)),
                                            std::istreambuf_iterator<char>());
        decCj = Best(5, [&] {
            return Time([&] {
                if (int rc = Decode(cjStream, &backCj)) {
                    std::printf("decode of cjpeg's stream failed: %d\n", rc);
                    std::exit(1);
                }
            });
        });
        std::printf("ours on cjpeg's stream: decode %.3f s, decoded pixels %016llx\n", decCj.wall,
                    static_cast<unsigned long long>(Checksum(backCj)));
    }
    if (cj.wall < 0 || dj.wall < 0 || djOurs.wall < 0) {
        std::printf("cjpeg/djpeg not available: no ratio\n");
    } else {
        std::printf("peers: cjpeg %.3f s (%.1f MP/s), djpeg %.3f s (%.1f MP/s), djpeg on our "
                    "stream %.3f s\n",
                    cj.wall, mpix / cj.wall, dj.wall, mpix / dj.wall, djOurs.wall);
        std::printf("for scale: copying the picture's file takes %.3f s\n", io.wall);
        std::printf("ratio encode (cjpeg / ours): %.2f\n", cj.wall / enc);
        std::printf("ratio decode (djpeg / ours): %.2f\n", dj.wall / dec);
        std::printf("ratio decode of cjpeg's stream (djpeg / ours): %.2f\n", dj.wall / decCj.wall);
        std::printf("CPU time: ours encode %.3f s, decode %.3f s; cjpeg %.3f s, djpeg %.3f s\n",
                    encT.cpu, decT.cpu, cj.cpu, dj.cpu);
        std::printf("ratio encode by CPU time (cjpeg / ours): %.2f\n", cj.cpu / encT.cpu);
        std::printf("ratio decode by CPU time (djpeg / ours): %.2f\n", dj.cpu / decT.cpu);
    }
    if (!std::getenv("KV_BENCH_KEEP"))
        fs::remove_all(dir);
    else
        std::printf("kept %s\n", dir.c_str());
    return 0;
}
