// Benchmark of the codec core in memory against libjpeg-turbo's library in memory: one
// photo-like 24-bit picture (12 megapixels unless given) encoded with 4:4:4, 4:2:2 and 4:2:0
// sampling and as grey, and the colour streams decoded again, by our codec API and by
// libturbojpeg (tjCompress2 / tjDecompress2) on the same pixels in the same run. Both sides
// read and write memory only: same tables (QFactor 50 is libjpeg's quality 50), same sampling,
// the peer's default integer DCT, blue-green-red pixels on both sides. The peer's decode of
// 4:2:2 and 4:2:0 is timed twice: with its default smooth chroma upsampling, and with
// TJFLAG_FASTUPSAMPLE, which repeats each chroma sample as our decoder does (like with like). Each
// time is the median of RUNS runs (default 7), wall and CPU, the two sides taking turns run by run;
// ratio = ours / peer (below 1: we are faster). Checksums of every stream and of the decoded pixels
// are printed so that a change to a kernel can be shown to leave them unchanged.
// KV_BENCH_OURS_ONLY=1 skips the peer (for profiling); KV_BENCH_MODES picks modes by name (for
// instance "422,grey"); KV_BENCH_THREADS=N lets our codec use N threads for each picture (the peer
// keeps one); KV_BENCH_PPM=file takes the picture of a binary PPM file instead (a photograph, or
// the plasma of bench/peers.sh). Usage: codec_bench [width height]
#include "codec/codec.h"
#include "codec/workers.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if KV_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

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

// The picture of a binary PPM file (P6, 8 bits a sample), as blue, green, red; empty when the
// file cannot be read as one.
std::vector<uint8_t> PictureOfPpm(const char *path, int *w, int *h) {
    std::vector<uint8_t> px;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return px;
    int maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", w, h, &maxval) == 3 && maxval == 255 && *w > 0 && *h > 0 &&
        *w <= 65535 && *h <= 65535 && std::fgetc(f) != EOF) {
        px.resize(size_t(*w) * *h * 3);
        if (std::fread(px.data(), 1, px.size(), f) != px.size())
            px.clear();
        for (size_t i = 0; i + 2 < px.size(); i += 3)
            std::swap(px[i], px[i + 2]);
    }
    std::fclose(f);
    return px;
}

// One benchmarked way of coding: our sampling factors and component count, the peer's
// subsampling code.
struct Mode {
    const char *name;  // as printed and as KV_BENCH_MODES names it
    int h, v;          // our sampling factors of component 0
    int components;    // 3 colour, 1 grey
    int peerSubsample; // TJSAMP_* of the same sampling
};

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

int Encode(const std::vector<uint8_t> &px, int w, int h, const Mode &mode) {
    CodecParams p;
    ResetCodecParams(&p);
    p.width = uint16_t(w);
    p.height = uint16_t(h);
    p.qFactor = 50;
    p.hSampling[0] = uint16_t(mode.h);
    p.vSampling[0] = uint16_t(mode.v);
    p.memoryBudget = 1 << 20;
    p.writeCallback = SinkWrite;
    g_sink.bytes.clear();
    g_sink.position = 0;
    // The component count is a codec-wide setting that the whole job reads.
    SetCodecComponents(mode.components);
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

// Decodes the stream into *out (3 bytes a pixel, rows top first). As tjDecompress2 writes into
// its caller's buffer, the bands are decoded straight into the rows of *out: a baseline
// stream comes band after band, top to bottom and across the whole width, so each band's row
// pointers are set to the rows it is about to fill (rows past the picture's bottom point at
// a scratch row). A band that comes elsewhere ends the program: the timing would be wrong.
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
    out->resize(size_t(w) * h * 3);
    std::vector<uint8_t> scratch(size_t(p.bandWidth) * 3);
    std::vector<uint8_t *> rows(p.bandHeight);
    for (int top = 0;;) {
        for (int i = 0; i < p.bandHeight; ++i)
            rows[i] = top + i < h ? &(*out)[size_t(top + i) * w * 3] : scratch.data();
        BandRect r;
        if (int rc = DecodeBand(rows.data(), &r))
            return rc;
        if (BandFinished(r))
            return 0;
        if (r.left != 0 || r.right != w - 1 || r.top != top) {
            std::printf("decode: band %d-%d x %d-%d where rows %d on were expected\n", r.left,
                        r.right, r.top, r.bottom, top);
            std::exit(1);
        }
        top = r.bottom + 1;
        if (CodecState() == CODEC_IDLE)
            return 0;
    }
}

// Wall and CPU time of one piece of work in seconds. On a busy machine the CPU times compare
// the two sides' work more steadily than the wall times.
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

// The median, or 0 when there is nothing.
double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall and CPU times of one kind of work over the rounds.
struct Samples {
    std::vector<double> wall, cpu;
    Timing Median() const { return {::Median(wall), ::Median(cpu)}; }
};

// Runs f once and adds its times to *samples; f returns 0 or an error code, which ends the
// program with a message.
template <class F> void Sample(Samples *samples, const char *what, F f) {
    const double c0 = ProcessCpu();
    const auto t0 = Clock::now();
    if (int rc = f()) {
        std::printf("%s failed: %d\n", what, rc);
        std::exit(1);
    }
    samples->wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    samples->cpu.push_back(ProcessCpu() - c0);
}

#if KV_BENCH_TURBOJPEG
// The peer library's stream of the picture.
struct PeerStream {
    std::vector<uint8_t> bytes; // preallocated to the library's bound; size tells the stream
    unsigned long size = 0;     // bytes of the last stream
};

int PeerEncode(tjhandle tj, const std::vector<uint8_t> &px, int w, int h, const Mode &mode,
               PeerStream *out) {
    unsigned char *buf = out->bytes.data();
    out->size = out->bytes.size();
    return tjCompress2(tj, px.data(), w, 0, h, TJPF_BGR, &buf, &out->size, mode.peerSubsample, 50,
                       TJFLAG_NOREALLOC) == 0
               ? 0
               : -1;
}

// The peer's decode; flags 0 (its default: smooth chroma upsampling of 4:2:2 and 4:2:0) or
// TJFLAG_FASTUPSAMPLE (each chroma sample repeated, as our decoder does).
int PeerDecode(tjhandle tj, const uint8_t *stream, unsigned long size, int w, int h,
               std::vector<uint8_t> *out, int flags) {
    out->resize(size_t(w) * h * 3);
    return tjDecompress2(tj, stream, size, out->data(), w, 0, h, TJPF_BGR, flags) == 0 ? 0 : -1;
}
#endif

// Prints one table row: encode and decode times (decode "-" when absent) and a byte count.
void PrintRow(const char *mode, const char *who, Timing enc, const Timing *dec, const char *bytes) {
    std::printf("| %-5s | %-9s | %8.1f | %8.1f |", mode, who, enc.wall * 1e3, enc.cpu * 1e3);
    if (dec)
        std::printf(" %8.1f | %8.1f |", dec->wall * 1e3, dec->cpu * 1e3);
    else
        std::printf(" %8s | %8s |", "-", "-");
    std::printf(" %9s |\n", bytes);
}

// Ours and the peer on one mode: table rows of times and a line of checksums. The two sides
// take turns in every round, so that a change in the machine's load between rounds falls on
// both alike; the first round only makes the streams.
void RunMode(const Mode &mode, const std::vector<uint8_t> &px, int w, int h, int runs, bool peer) {
    const bool colour = mode.components == 3;
    Samples enc, dec, penc, pdec, pdecFast, oursOnPeerDec;
    const bool subsampled = mode.h * mode.v > 1;
    std::vector<uint8_t> stream, back, oursOnPeer, peerStream;
#if KV_BENCH_TURBOJPEG
    tjhandle tjc = tjInitCompress(), tjd = tjInitDecompress();
    PeerStream ps;
    ps.bytes.resize(tjBufSize(w, h, mode.peerSubsample));
    std::vector<uint8_t> pback;
#endif
    for (int round = 0; round <= runs; ++round) {
        Samples scrap, *timed = round == 0 ? &scrap : nullptr;
        Sample(timed ? timed : &enc, "encode", [&] { return Encode(px, w, h, mode); });
        SetCodecComponents(3);
        if (round == 0)
            stream = g_sink.bytes;
        if (colour)
            Sample(timed ? timed : &dec, "decode", [&] { return Decode(stream, &back); });
#if KV_BENCH_TURBOJPEG
        if (!peer)
            continue;
        Sample(timed ? timed : &penc, "peer encode",
               [&] { return PeerEncode(tjc, px, w, h, mode, &ps); });
        if (round == 0)
            peerStream.assign(ps.bytes.begin(), ps.bytes.begin() + ps.size);
        if (colour) {
            Sample(timed ? timed : &pdec, "peer decode", [&] {
                return PeerDecode(tjd, peerStream.data(), peerStream.size(), w, h, &pback, 0);
            });
            if (subsampled)
                Sample(timed ? timed : &pdecFast, "peer decode, fast upsampling", [&] {
                    return PeerDecode(tjd, peerStream.data(), peerStream.size(), w, h, &pback,
                                      TJFLAG_FASTUPSAMPLE);
                });
            Sample(timed ? timed : &oursOnPeerDec, "decode of the peer's stream",
                   [&] { return Decode(peerStream, &oursOnPeer); });
        }
#endif
    }
    const Timing e = enc.Median(), d = dec.Median();
    PrintRow(mode.name, "ours", e, colour ? &d : nullptr, std::to_string(stream.size()).c_str());
    std::string sums = "stream " + std::to_string(Checksum(stream));
    if (colour)
        sums += ", decoded " + std::to_string(Checksum(back));
#if KV_BENCH_TURBOJPEG
    if (peer) {
        const Timing pe = penc.Median(), pd = pdec.Median(), od = oursOnPeerDec.Median();
        PrintRow(mode.name, "peer", pe, colour ? &pd : nullptr,
                 std::to_string(peerStream.size()).c_str());
        const Timing re{e.wall / pe.wall, e.cpu / pe.cpu}, rd{d.wall / pd.wall, d.cpu / pd.cpu};
        std::printf("| %-5s | ours/peer | %8.2f | %8.2f |", mode.name, re.wall, re.cpu);
        if (colour)
            std::printf(" %8.2f | %8.2f |", rd.wall, rd.cpu);
        else
            std::printf(" %8s | %8s |", "-", "-");
        std::printf(" %9s |\n", "");
        if (colour && subsampled) {
            const Timing pf = pdecFast.Median();
            std::printf("| %-5s | peer, fast upsampling | | | %8.1f | %8.1f | |\n", mode.name,
                        pf.wall * 1e3, pf.cpu * 1e3);
            std::printf("| %-5s | ours/peer, fast upsampling | | | %8.2f | %8.2f | |\n", mode.name,
                        d.wall / pf.wall, d.cpu / pf.cpu);
        }
        if (colour) {
            std::printf("| %-5s | ours, the peer's stream | | | %8.1f | %8.1f | |\n", mode.name,
                        od.wall * 1e3, od.cpu * 1e3);
            sums += ", decoded from the peer's stream " + std::to_string(Checksum(oursOnPeer));
        }
    }
    tjDestroy(tjc);
    tjDestroy(tjd);
#else
    (void)peer;
#endif
    std::fprintf(stderr, "%s checksums: %s\n", mode.name, sums.c_str());
}

} // namespace

int main(int argc, char **argv) {
    int w = 4000, h = 3000;
    if (argc >= 3) {
        w = std::atoi(argv[1]);
        h = std::atoi(argv[2]);
    }
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 7;
    const char *pick = std::getenv("KV_BENCH_MODES");
    bool peer = !std::getenv("KV_BENCH_OURS_ONLY");
#if !KV_BENCH_TURBOJPEG
    if (peer)
        std::printf("built without libturbojpeg (libturbojpeg0-dev): our times only\n");
    peer = false;
#else
    const int s444 = TJSAMP_444, s422 = TJSAMP_422, s420 = TJSAMP_420, sGrey = TJSAMP_GRAY;
#endif
#if !KV_BENCH_TURBOJPEG
    const int s444 = 0, s422 = 0, s420 = 0, sGrey = 0;
#endif
    const Mode modes[] = {{"444", 1, 1, 3, s444},
                          {"422", 2, 1, 3, s422},
                          {"420", 2, 2, 3, s420},
                          {"grey", 1, 1, 1, sGrey}};
    const int threads =
        std::getenv("KV_BENCH_THREADS") ? std::atoi(std::getenv("KV_BENCH_THREADS")) : 1;
    kivo::codec::SetCodecThreads(threads);
    const char *ppm = std::getenv("KV_BENCH_PPM");
    const std::vector<uint8_t> px = ppm ? PictureOfPpm(ppm, &w, &h) : Picture(w, h);
    if (px.empty()) {
        std::printf("%s: not a binary PPM file of 8-bit samples\n", ppm);
        return 1;
    }
    std::printf("picture %d x %d (%.1f megapixels), QFactor 50 / quality 50, %d thread(s) of "
                "ours, in memory; median of %d runs; times in ms\n\n",
                w, h, double(w) * h / 1e6, kivo::codec::CodecThreads(), runs);
    std::printf("| mode  | who       | encode   | enc. CPU | decode   | dec. CPU | bytes     |\n");
    std::printf("|-------|-----------|----------|----------|----------|----------|-----------|\n");
    for (const Mode &m : modes) {
        if (pick && !std::strstr(pick, m.name))
            continue;
        RunMode(m, px, w, h, runs, peer);
    }
    return 0;
}
