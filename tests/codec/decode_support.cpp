/*
 * Test support that makes JPEG streams and runs them through the codec in memory. Test streams
 * come either from a small entropy coder, whose bytes BuildStream wraps in marker segments, or
 * from the codec's own encoder, which writes through MemoryWrite into a shared vector. Decoding
 * pulls the stream through MemoryRead, either with the internals driven strip by strip or with
 * DecoderInit and DecodeBand. The source and the output vector are thread-local, so each thread
 * has its own, and a new run on the same thread replaces the previous stream or output. The
 * codec's init or header parse has to succeed before its band or strip calls are made.
 */
#include "codec/decode_support.h"

#include "codec/decode_mcu.h"
#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/inverse.h"
#include "codec/jfif_reader.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "host/memory.h"
#include "image/return_codes.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace kvtest::dec {

using namespace kivo;
using namespace kivo::codec;

// One source per thread: the read callback has no context argument, so it finds its stream here.
MemorySource &Source() {
    static thread_local MemorySource source;
    return source;
}

// A non-negative offset seeks, clamped to the end of the data; a negative one continues at the
// current position. The end of the stream shows as a zero length with return code 0, while
// endOfData stays 0.
int MemoryRead(const uint8_t **buffer, int64_t offset, uint16_t *length, uint16_t *endOfData) {
    static thread_local uint8_t scratch[65536];
    MemorySource &s = Source();
    const uint16_t wanted = *length;
    *endOfData = 0;
    // A forced failure is logged with 0 bytes given and leaves the position, *buffer and *length
    // as they were.
    if (s.failWith != 0) {
        s.calls.push_back({offset, wanted, 0});
        return s.failWith;
    }
    if (offset >= 0)
        s.position = std::min<size_t>(size_t(offset), s.data.size());
    // The smallest of three limits wins: with 5000 wanted, a chunk of 3000 and 1200 bytes left, n
    // is 1200. Since wanted is 16 bits wide, n fits both scratch and the cast back to uint16_t.
    const size_t n = std::min({size_t(wanted), s.chunk, s.data.size() - s.position});
    // Stale bytes of the previous piece are overwritten, as a driver's single buffer would be.
    std::memset(scratch, 0xA5, sizeof scratch);
    if (n > 0)
        std::memcpy(scratch, s.data.data() + s.position, n);
    s.position += n;
    *buffer = scratch;
    *length = static_cast<uint16_t>(n);
    s.calls.push_back({offset, wanted, uint16_t(n)});
    return 0;
}

void UseStream(std::vector<uint8_t> data, size_t chunk) {
    MemorySource &s = Source();
    // Starting from a fresh source also clears the call log, the position and any forced failure
    // of an earlier test.
    s = MemorySource{};
    s.data = std::move(data);
    s.chunk = chunk;
    InputReset(MemoryRead);
}

// The specification holds 16 counts, one per code length, followed by the symbols in code order.
// Symbols it does not list keep length 0, so PutCode would write no bits for them.
TestCodes CodesOf(const uint8_t *spec) {
    TestCodes t;
    unsigned code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec[length - 1]; ++i, ++k) {
            t.code[spec[16 + k]] = static_cast<uint16_t>(code++);
            t.length[spec[16 + k]] = static_cast<uint8_t>(length);
        }
        // Moving to the next length appends a 0 bit to the next free code. With counts 0, 2, 1 the
        // codes are 00 and 01, then code is 2, shifts to 4 and gives 100.
        code <<= 1;
    }
    return t;
}

// Writes the low bits of value, highest first; anything above them is ignored. Between calls fewer
// than 8 bits are pending, because each full byte is moved to bytes at once.
void TestBits::Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        acc = (acc << 1) | ((value >> i) & 1);
        if (++count == 8) {
            bytes.push_back(static_cast<uint8_t>(acc));
            // A data byte of 0xFF needs a 0x00 after it, or a decoder would take it for the start
            // of a marker.
            if ((acc & 0xFF) == 0xFF)
                bytes.push_back(0);
            acc = 0;
            count = 0;
        }
    }
}

void TestBits::PadWithOnes() {
    // With 3 bits pending this adds five 1 bits. Going through Put keeps the stuffing right when
    // the completed byte is 0xFF.
    if (count > 0)
        Put(0xFF, 8 - count);
}

void TestBits::Marker(uint8_t code) {
    // Padding comes first, as pending bits would otherwise end up behind the marker. The two
    // marker bytes then bypass Put so that no 0x00 is stuffed between them.
    PadWithOnes();
    bytes.push_back(0xFF);
    bytes.push_back(code);
}

namespace {

// The number of bits in the magnitude, which is the size category of a coefficient: 0 gives 0, and
// both 5 and -5 give 3.
int SizeOf(int v) {
    int a = v < 0 ? -v : v;
    int s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

void PutCode(TestBits &bits, const TestCodes &codes, int symbol) {
    bits.Put(codes.code[symbol], codes.length[symbol]);
}

void PutValue(TestBits &bits, int v, int s) {
    // Negative values are sent as the low s bits of v - 1, so their first bit is 0. With s = 3, 5
    // becomes 101 and -5 becomes 010. Size 0 has no value bits at all.
    if (s > 0)
        bits.Put(uint32_t(v < 0 ? v - 1 : v) & ((1u << s) - 1), s);
}

} // namespace

// The DC value is coded as a difference, and *predictor is updated for the next block. The caller
// keeps one predictor per component and sets it back to 0 after a restart marker.
void EncodeTestBlock(TestBits &bits, const int16_t *zigzag, int *predictor, const TestCodes &dc,
                     const TestCodes &ac) {
    const int diff = zigzag[0] - *predictor;
    *predictor = zigzag[0];
    PutCode(bits, dc, SizeOf(diff));
    PutValue(bits, diff, SizeOf(diff));
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        if (zigzag[k] == 0) {
            ++run;
            continue;
        }
        // An AC symbol has room for a run of at most 15, so longer runs first spend 0xF0 codes of
        // 16 zeros each. Twenty zeros before a 3 give one 0xF0, then 4 * 16 + 2 = 0x42. Doing this
        // only at a nonzero value keeps trailing zeros from producing such codes.
        for (; run >= 16; run -= 16)
            PutCode(bits, ac, 0xF0);
        const int s = SizeOf(zigzag[k]);
        PutCode(bits, ac, run * 16 + s);
        PutValue(bits, zigzag[k], s);
        run = 0;
    }
    // The end-of-block code stands for trailing zeros, so a block whose last coefficient is
    // nonzero must not have one.
    if (zigzag[63] == 0)
        PutCode(bits, ac, 0x00);
}

std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> s(4 + payload.size());
    s[0] = 0xFF;
    s[1] = marker;
    // The length counts its own two bytes but not the marker: 14 payload bytes give 16. The
    // payload may therefore be at most 65533 bytes.
    s[2] = uint8_t((payload.size() + 2) >> 8);
    s[3] = uint8_t(payload.size() + 2);
    std::copy(payload.begin(), payload.end(), s.begin() + 4);
    return s;
}

// The entropy bytes are inserted unchanged and EOI follows directly, so the caller must already
// have padded the last byte and placed any restart markers that frame.restartInterval calls for.
std::vector<uint8_t> BuildStream(const TestFrame &frame, const std::vector<uint8_t> &entropy) {
    std::vector<uint8_t> s = {0xFF, 0xD8};
    auto append = [&](const std::vector<uint8_t> &v) { s.insert(s.end(), v.begin(), v.end()); };
    append(Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0, 72, 0, 0}));
    if (!frame.comment.empty()) {
        std::vector<uint8_t> text(frame.comment.begin(), frame.comment.end());
        text.push_back(0);
        append(Segment(0xFE, text));
    }
    std::vector<uint8_t> dqt;
    for (size_t i = 0; i < frame.quant.size(); ++i) {
        // The high half of this byte is the precision, and 0 there means 8-bit entries; the low
        // half is the table number.
        dqt.push_back(uint8_t(i));
        dqt.insert(dqt.end(), frame.quant[i].begin(), frame.quant[i].end());
    }
    append(Segment(0xDB, dqt));
    std::vector<uint8_t> dht;
    const uint8_t *tables[4] = {kStdDcLuma, kStdDcChroma, kStdAcLuma, kStdAcChroma};
    const uint8_t classes[4] = {0x00, 0x01, 0x10, 0x11};
    for (int i = 0; i < 4; ++i) {
        // CheckTableSpec is called for the size it reports, which tells how many bytes of the
        // table belong in the segment.
        int size = 0;
        (void)CheckTableSpec(i < 2 ? TABLE_DC : TABLE_AC, tables[i], &size);
        dht.push_back(classes[i]);
        dht.insert(dht.end(), tables[i], tables[i] + size);
    }
    append(Segment(0xC4, dht));
    std::vector<uint8_t> sof = {8,
                                uint8_t(frame.height >> 8),
                                uint8_t(frame.height),
                                uint8_t(frame.width >> 8),
                                uint8_t(frame.width),
                                uint8_t(frame.components.size())};
    // Component numbers start at 1 and must match those written in SOS below, which ties each
    // component to its Huffman tables.
    for (size_t i = 0; i < frame.components.size(); ++i)
        sof.insert(sof.end(),
                   {uint8_t(i + 1), frame.components[i].sampling, frame.components[i].quantTable});
    append(Segment(0xC0, sof));
    if (frame.restartInterval)
        append(
            Segment(0xDD, {uint8_t(frame.restartInterval >> 8), uint8_t(frame.restartInterval)}));
    std::vector<uint8_t> sos = {uint8_t(frame.components.size())};
    for (size_t i = 0; i < frame.components.size(); ++i)
        sos.insert(sos.end(), {uint8_t(i + 1), frame.components[i].huffTables});
    // Baseline scans cover coefficients 0 to 63 in one pass, without successive approximation.
    sos.insert(sos.end(), {0, 63, 0});
    append(Segment(0xDA, sos));
    append(entropy);
    s.insert(s.end(), {0xFF, 0xD9});
    return s;
}

// Errors before the strip loop leave *out untouched. If a strip fails, the strips before it stay
// in out->pixels and the rest keeps the fill byte.
int DecodeWithInternals(const std::vector<uint8_t> &stream, Decoded *out, int bytesPerPixel,
                        size_t chunk, int left, int top, int right, int bottom, uint8_t fill) {
    CodecJobState &job = Job();
    ResetCodecParams(&job.params);
    job.params.readCallback = MemoryRead;
    UseStream(stream, chunk);
    if (const int rc = ParseJfifHeader(&job.params); rc != 0)
        return rc;
    CodecParams &p = job.params;
    // Two-byte pixels use 5 + 5 + 5 bits and 1 padding bit; four-byte pixels get 8 padding bits
    // after the third component. This has to be set before MatchLayouts, which takes both arrays.
    if (bytesPerPixel == 2) {
        const uint16_t bits[4] = {5, 5, 5, 0}, pad[4] = {0, 0, 1, 0};
        std::memcpy(p.componentBits, bits, sizeof bits);
        std::memcpy(p.paddingBits, pad, sizeof pad);
    } else if (bytesPerPixel == 4) {
        const uint16_t pad[4] = {0, 0, 8, 0};
        std::memcpy(p.paddingBits, pad, sizeof pad);
    }
    int limit = 0;
    if (const int rc =
            MatchLayouts(0, p.componentBits, p.paddingBits, 0, p.hSampling, p.vSampling, &limit);
        rc != 0)
        return rc;
    // Declared outside the loop because job keeps raw pointers into these blocks for the rest of
    // the function. Per component, entry 0 is the quantizer, 1 the DC table and 2 the AC table.
    host::Block forms[3][3];
    for (int c = 0; c < 3; ++c) {
        if (!forms[c][0].Allocate(kDecoderQuantWords * sizeof(int16_t)))
            return IMG_ERR_MEMORY;
        BuildDecoderQuant(p.quantTables[c], reinterpret_cast<int16_t *>(forms[c][0].data()));
        if (const int rc = BuildDecoderTable(p.dcTables[c], kDcLookupBits, &forms[c][1]); rc)
            return rc;
        if (const int rc = BuildDecoderTable(p.acTables[c], kAcLookupBits, &forms[c][2]); rc)
            return rc;
        job.decQuant[c] = reinterpret_cast<const int16_t *>(forms[c][0].data());
        job.dcLookup[c] = reinterpret_cast<const uint16_t *>(forms[c][1].data());
        job.acLookup[c] = reinterpret_cast<const uint16_t *>(forms[c][2].data());
    }
    const int mw = job.layout.mcuWidth, mh = job.layout.mcuHeight;
    // Rounded up to whole MCUs: a width of 17 with 16-pixel MCUs gives 32, so mcusPerStrip is 2.
    const int stripWidth = (p.width + mw - 1) / mw * mw;
    job.geo.mcusPerStrip = uint32_t(stripWidth / mw);
    if (const int rc = StartTileDecoder(-1, kUnlimitedTile, 0); rc != 0)
        return rc;
    out->width = p.width;
    out->height = p.height;
    out->bytesPerPixel = bytesPerPixel;
    // Rows as wide as the strip, so that the harness can hand the decoder any rectangle.
    std::vector<uint8_t> strip(size_t(stripWidth) * bytesPerPixel * mh);
    out->pixels.assign(size_t(p.width) * p.height * bytesPerPixel, fill);
    right = std::min(right, p.width - 1);
    bottom = std::min(bottom, p.height - 1);
    // The window is translated to rows of the current strip. With mh = 16, top = 20 and bottom =
    // 40, the strip at 16 gets rows 4 to 15 and the one at 32 gets rows 0 to 8.
    for (int y0 = 0; y0 < p.height; y0 += mh) {
        std::fill(strip.begin(), strip.end(), fill);
        BandRect rect;
        rect.left = uint16_t(left);
        rect.right = uint16_t(right);
        rect.top = uint16_t(std::max(top - y0, 0));
        rect.bottom = uint16_t(std::min(bottom - y0, mh - 1));
        // A strip outside the window gets an empty rectangle, left beyond right, but is still
        // passed to the decoder, because the coded data of later strips comes after its own.
        const bool none = top > y0 + mh - 1 || bottom < y0;
        if (none)
            rect = BandRect{1, 0, 0, 0};
        // Row pointers start at the rectangle's top left pixel, not the strip's. For left 10, top
        // 4, a 32-pixel strip and 3 bytes per pixel, rows[0] is at byte (4 * 32 + 10) * 3 = 414.
        uint8_t *rows[16];
        for (int r = 0; r < mh; ++r)
            rows[r] =
                strip.data() + (size_t(r + rect.top) * stripWidth + rect.left) * bytesPerPixel;
        if (const int rc = DecodeMcuStrip(rect, rows); rc != 0)
            return rc;
        // Copies only real image pixels: the last strip may reach below the picture, and each row
        // may have padding columns on the right.
        for (int r = 0; r < mh && y0 + r < p.height; ++r)
            std::memcpy(&out->pixels[size_t(y0 + r) * p.width * bytesPerPixel],
                        strip.data() + size_t(r) * stripWidth * bytesPerPixel,
                        size_t(p.width) * bytesPerPixel);
    }
    return 0;
}

namespace {

thread_local std::vector<uint8_t> written; // what the encoder wrote
thread_local size_t writePosition = 0;     // the write callback's stream position
thread_local uint8_t writeBuffer[1000];    // the one buffer handed to the encoder

// On entry *length is the number of bytes waiting in writeBuffer, and on return it is the room
// available there, so the bytes must be saved before it is overwritten. A call with length 0 just
// obtains the buffer.
int MemoryWrite(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t) {
    // A non-negative position seeks, which lets earlier bytes be replaced; a negative one appends
    // at the current place. The vector only grows: 4 bytes written at 20 of 2000 leave the size at
    // 2000 and the position at 24.
    if (position >= 0)
        writePosition = size_t(position);
    if (written.size() < writePosition + *length)
        written.resize(writePosition + *length);
    if (*length > 0)
        std::memcpy(written.data() + writePosition, writeBuffer, *length);
    writePosition += *length;
    *buffer = writeBuffer;
    *length = sizeof writeBuffer;
    return 0;
}

} // namespace

// Returns an empty vector when the encoder reports an error, even if some bytes were already
// written.
std::vector<uint8_t> EncodeWithCodec(int16_t streamType, int width, int height, int tileWidth,
                                     int tileHeight, int restartInterval) {
    written.clear();
    writePosition = 0;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = streamType;
    p.width = uint16_t(width);
    p.height = uint16_t(height);
    p.tileWidth = uint16_t(tileWidth);
    p.tileHeight = uint16_t(tileHeight);
    p.restartInterval = uint16_t(restartInterval);
    p.writeCallback = MemoryWrite;
    p.memoryBudget = 1 << 20;
    SetCodecComponents(3);
    if (EncoderInit(&p) != 0)
        return {};
    // Bands cover the whole image here (the budget holds it), so pixels follow the image.
    std::vector<uint8_t> pixels(size_t(p.bandWidth) * p.bandHeight * 3);
    // Ramps that wrap at 256: channel 2 at column 10, row 5 is 120 + 30 + 10 = 160. No random
    // numbers are involved.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i % 3) * 60 + (i / 3 % p.bandWidth) * 3 + (i / 3 / p.bandWidth) * 2);
    std::vector<const uint8_t *> rows(p.bandHeight);
    for (int r = 0; r < p.bandHeight; ++r)
        rows[r] = pixels.data() + size_t(r) * p.bandWidth * 3;
    // EncodeBand takes the rectangle by pointer and moves it on, and BandFinished reads it to end
    // the loop.
    BandRect rect{0, 0, uint16_t(p.bandWidth - 1), uint16_t(p.bandHeight - 1)};
    while (!BandFinished(rect))
        if (EncodeBand(rows.data(), &rect) != 0)
            return {};
    return written;
}

// The generator is drawn once per byte in row, column, channel order; changing the loop order
// would change the picture for a given seed.
std::vector<uint8_t> PhotoLikePicture(int width, int height, unsigned seed) {
    std::vector<uint8_t> px(size_t(width) * height * 3);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Cells of 19 x 13 pixels form diagonal bands, every third of them brighter by 90
                // before the wrap. At x = 38, y = 13 the sum is 2 + 1 = 3, so the pixel is in such
                // a band.
                const int edge = ((x / 19 + y / 13) % 3 == 0) ? 90 : 0;
                px[(size_t(y) * width + x) * 3 + c] =
                    uint8_t((x * (c + 2) + y * (3 - c) + edge + int(rng() % 32)) & 0xFF);
            }
    return px;
}

// Takes p by value, so the callback and budget set here do not reach the caller's copy. The number
// of components is not set here, unlike in EncodeWithCodec.
std::vector<uint8_t> EncodePicture(CodecParams p, const std::vector<uint8_t> &pixels) {
    written.clear();
    writePosition = 0;
    p.writeCallback = MemoryWrite;
    p.memoryBudget = uint64_t(p.width) * p.height * 3;
    if (EncoderInit(&p) != 0)
        return {};
    std::vector<const uint8_t *> rows(p.height);
    for (int y = 0; y < p.height; ++y)
        rows[y] = pixels.data() + size_t(y) * p.width * 3;
    BandRect rect{0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1)};
    // rows covers the whole picture, so it is advanced by rect.top to make entry 0 the first row
    // of the band.
    while (!BandFinished(rect))
        if (EncodeBand(rows.data() + rect.top, &rect) != 0)
            return {};
    return written;
}

// Needs the p that DecoderInit filled in, since the window and band sizes are taken from it. Bands
// are placed relative to the window, not the image.
int DecodeBands(const CodecParams &p, std::vector<uint8_t> *pixels, int stopAfter) {
    const int w = p.windowRight - p.windowLeft + 1, h = p.windowBottom - p.windowTop + 1;
    pixels->assign(size_t(w) * h * 3, 0xEE);
    std::vector<uint8_t> band(size_t(p.bandWidth) * p.bandHeight * 3);
    std::vector<uint8_t *> rows(p.bandHeight);
    for (int i = 0; i < p.bandHeight; ++i)
        rows[i] = &band[size_t(i) * p.bandWidth * 3];
    for (int bands = 0;; ++bands) {
        // Checked before decoding, so 2 aborts after exactly two bands and 0 before the first. The
        // default -1 never matches. A picture that ends sooner returns without an abort.
        if (bands == stopAfter)
            return AbortCodec();
        std::fill(band.begin(), band.end(), 0xEE); // what the codec leaves alone stays visible
        BandRect r;
        if (const int rc = DecodeBand(rows.data(), &r); rc != 0 || BandFinished(r))
            return rc;
        for (int y = r.top; y <= r.bottom; ++y)
            std::memcpy(&(*pixels)[(size_t(y) * w + r.left) * 3], rows[y - r.top],
                        size_t(r.right - r.left + 1) * 3);
    }
}

// The callback reaches the codec through p.readCallback, so the source is filled directly and
// InputReset is not called here. On an error the bands already copied remain in *out, and the
// other pixels are 0 rather than the 0xEE of DecodeBands.
int DecodeWithEntryPoints(const std::vector<uint8_t> &stream, int16_t streamType, Decoded *out,
                          size_t chunk) {
    Source() = MemorySource{};
    Source().data = stream;
    Source().chunk = chunk;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = streamType;
    p.readCallback = MemoryRead;
    p.memoryBudget = 50000;
    if (const int rc = DecoderInit(&p); rc != 0)
        return rc;
    // The window is read back from p only after DecoderInit, and it sets the size of the output.
    out->width = p.windowRight - p.windowLeft + 1;
    out->height = p.windowBottom - p.windowTop + 1;
    out->bytesPerPixel = 3;
    out->pixels.assign(size_t(out->width) * out->height * 3, 0);
    std::vector<uint8_t> band(size_t(p.bandWidth) * p.bandHeight * 3);
    std::vector<uint8_t *> rows(p.bandHeight);
    for (int r = 0; r < p.bandHeight; ++r)
        rows[r] = band.data() + size_t(r) * p.bandWidth * 3;
    for (;;) {
        BandRect rect;
        if (const int rc = DecodeBand(rows.data(), &rect); rc != 0)
            return rc;
        // The finishing rectangle carries no pixels, so this test must come before the copy.
        if (BandFinished(rect))
            return 0;
        for (int y = rect.top; y <= rect.bottom; ++y)
            std::memcpy(&out->pixels[(size_t(y) * out->width + rect.left) * 3], rows[y - rect.top],
                        size_t(rect.right - rect.left + 1) * 3);
    }
}

} // namespace kvtest::dec
