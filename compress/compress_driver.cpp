// The compress driver, its setup, the source-row reader and the codec's write callback.
#include "compress/compress_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/uio.h>
#include <utility>

#include "codec/codec.h"
#include "codec/workers.h"
#include "compress/band_buffers.h"
#include "compress/grey_rows.h"
#include "compress/job.h"
#include "compress/kinds.h"
#include "compress/pixel_layout.h"
#include "compress/qfactor.h"
#include "compress/rgb_rows.h"
#include "formats/formats.h"
#include "formats/source_adaptors.h"
#include "formats/tga_rle.h"
#include "host/file.h"

namespace kivo {

namespace {

// Largest packed row the codec accepts from a source (one addressable unit).
constexpr int64_t kMaxSourceRowBytes = 65535;
// Q after the 8-bit adjustment must stay below this.
constexpr int kQLimit = 255;
// Added to Q for sources of 8 bits per pixel or fewer.
constexpr int kQShallowBonus = 8;

bool MemorySource(int kind) {
    return kind >= -4 && kind <= SOURCE_MEMORY_LAST;
}

// True when the rows of an image are grey levels one byte a pixel (8 bits over the grey ramp):
// a grey job codes them as they are stored.
bool GreyLevelRows(const ImageDesc &img) {
    return img.bitsPerPixel == 8 && GreyRampPalette(img.palette);
}

// Replaces the palette indices of a row of 1, 2, 4 or 8 bits by the entries' blue, green, red.
void ExpandIndices(const uint8_t *in, int bits, int32_t width, const PaletteEntry *pal,
                   uint8_t *out) {
    if (bits == 8 && width > 1) {
        // One index a byte: each pixel is one 4-byte store of its entry's blue, green, red
        // (and a byte the next pixel overwrites), in place of three stores and the shifts of
        // packed indices; the last pixel takes its three bytes alone.
        if (GreyRampPalette(pal)) {
            // Entry i is the grey level i: each pixel is its index three times.
            TripleGreyLevels(in, width, out);
            return;
        }
        uint32_t entry[256];
        for (int i = 0; i < 256; ++i)
            entry[i] = pal[i].blue | uint32_t(pal[i].green) << 8 | uint32_t(pal[i].red) << 16;
        for (int32_t x = 0; x < width - 1; ++x)
            std::memcpy(out + 3 * x, &entry[in[x]], 4);
        const PaletteEntry &e = pal[in[width - 1]];
        uint8_t *last = out + 3 * (width - 1);
        last[0] = e.blue;
        last[1] = e.green;
        last[2] = e.red;
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
        // Most significant bits first within each byte.
        const int shift = 8 - bits * (x % perByte + 1);
        const PaletteEntry &e = pal[(in[x / perByte] >> shift) & mask];
        out[3 * x] = e.blue;
        out[3 * x + 1] = e.green;
        out[3 * x + 2] = e.red;
    }
}

// Reads the row at the source image's cursor into out (3 x width bytes, or width grey levels
// when `levels`: rows of GreyLevelRows images as stored) and steps the cursor. scratch holds
// bytesPerRow bytes. False when the row cannot be had. The image is passed in (not taken from
// this thread's SourceImage()) so that rows can be read on a helper thread.
bool ReadOneSourceRow(SharedSourceImage &src, uint8_t *out, uint8_t *scratch, bool levels) {
    ImageDesc &img = src.image;
    if (src.rowCursor < 0 || src.rowCursor >= img.height)
        return false;
    const int32_t w = img.width;
    const int bits = img.bitsPerPixel;
    int rc;
    if (levels) {
        rc = ImageGetRow(&img, out, src.rowCursor, w);
    } else if (bits <= 8) {
        rc = ImageGetRow(&img, scratch, src.rowCursor, img.bytesPerRow);
        if (rc >= 0)
            ExpandIndices(scratch, bits, w, img.palette, out);
    } else if (bits == 16) {
        rc = ImageGetRow(&img, out, src.rowCursor, 2 * w);
        if (rc >= 0) {
            ConvertPixelSize(out, w, 2, 3);
            if (img.colorOrder == 0)
                SwapRedBlue(out, w);
        }
    } else if (bits == 24) {
        rc = ImageGetRow(&img, out, src.rowCursor, 3 * w);
        if (rc >= 0 && img.colorOrder == 0)
            SwapRedBlue(out, w);
    } else {
        rc = ImageGetRow(&img, scratch, src.rowCursor, 4 * w);
        if (rc >= 0) {
            const bool same = img.colorOrder == 1;
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *p = scratch + 4 * x;
                out[3 * x] = same ? p[0] : p[2];
                out[3 * x + 1] = p[1];
                out[3 * x + 2] = same ? p[2] : p[0];
            }
        }
    }
    if (rc < 0)
        return false;
    // A TGA file read through direct access holds every row whole unless it was cut short: a
    // row it does not wholly hold ends the job with the short-read code, as when the driver
    // reads the file itself (the other formats' readers decide for themselves what a cut file
    // gives).
    if ((img.flags & IMG_DIRECT) && img.fileType == FILE_TGA &&
        rc < int((int64_t(w) * bits + 7) / 8))
        return false;
    src.rowCursor += img.rowOrigin <= 1 ? 1 : -1;
    return true;
}

// Reads up to n rows of the source image (grey levels when `levels`, see ReadOneSourceRow), row
// i to rowAt(i); returns the rows delivered.
template <class RowAt>
int ReadSourceRowsTo(SharedSourceImage &src, int n, RowAt rowAt, bool levels = false) {
    ImageDesc &img = src.image;
    uint8_t *scratch = nullptr;
    if (!levels && (img.bitsPerPixel <= 8 || img.bitsPerPixel == 32)) {
        scratch = static_cast<uint8_t *>(BlockAlloc(uint32_t(img.bytesPerRow)));
        if (!scratch)
            return 0;
    }
    int done = 0;
    while (done < n && ReadOneSourceRow(src, rowAt(done), scratch, levels))
        ++done;
    if (scratch)
        BlockFree(scratch);
    return done;
}

// Reads n source rows at `stride` bytes apart from dst; returns the rows delivered.
int ReadSourceRowsAt(SharedSourceImage &src, uint8_t *dst, int64_t stride, int n, bool levels) {
    return ReadSourceRowsTo(
        src, n, [&](int i) { return dst + stride * i; }, levels);
}

// Rows of one positioned vector read of a plain TGA file: a band's rows go in one read.
constexpr int kRowsPerVectorRead = 256;
// Input buffer of the decoder of a reversed run-length TGA file, which reads the file twice
// (once to note where its rows start): large reads, not one system call for every 8 KiB.
constexpr uint32_t kReversedRleBuffer = uint32_t(256) << 10;

// Where the driver's rows come from, and how to read a run of them.
struct RowSource {
    int kind = 0;                         // the job's sourceKind
    SharedSourceImage *image = nullptr;   // the image of a memory source
    host::File *tga = nullptr;            // the TGA file read directly
    bool rle = false;                     // the TGA data is run-length coded
    bool reversed = false;                // TGA rows stored bottom first, coded top first
    const TgaRleMark *rowMarks = nullptr; // reversed run-length rows: where each stored row starts
    TgaRleDecoder *decoder = nullptr;     // the decoder of reversed run-length rows
    bool widen = false;                   // 16-bit file rows widened to 24 bits in the band rows
    bool levels = false;                  // memory rows go out as grey levels, one byte a pixel
    int32_t width = 0;                    // pixels per row
    int64_t fileRowBytes = 0;             // bytes of one row as the source delivers it
    int64_t dataStart = 0;                // file offset of the first stored row of a TGA file
    int64_t sourceRows = 0;               // rows the source holds
    mutable int64_t rowsLeft = 0;         // source rows not yet read

    // True for a TGA file whose rows are read by position: a plain one, or a run-length one
    // stored bottom first and coded top first.
    bool PositionedFile() const { return !MemorySource(kind) && (!rle || reversed); }

    // Reads m rows, `stride` bytes apart, to dst, but none past the source's last row (the
    // last pair of rows of a halved odd height has only its first). 0 or -7.
    int Read(uint8_t *dst, int64_t stride, int m) const {
        if (PositionedFile())
            return ReadPositioned(m, [&](int i) { return dst + stride * i; });
        m = Take(m);
        if (MemorySource(kind))
            return ReadSourceRowsAt(*image, dst, stride, m, levels) == m ? 0 : IMG_ERR_READ;
        // A file that ends early gives -7 as a short plain file does; the rows it did not
        // reach are black.
        bool whole = true;
        if (stride == fileRowBytes) {
            whole = TgaRleRow(dst, width * m);
        } else {
            for (int i = 0; i < m; ++i)
                whole = TgaRleRow(dst + stride * i, width) && whole;
        }
        return whole ? 0 : IMG_ERR_READ;
    }

    // Reads the next m rows of a positioned TGA file (none past its last), row i to rowAt(i),
    // 16-bit ones widened when asked. 0 or -7 (a file cut short).
    template <class RowAt> int ReadPositioned(int m, RowAt rowAt) const {
        const int64_t first = sourceRows - rowsLeft; // rows read before, counted in coding order
        m = Take(m);
        const int rc = rle ? ReadRunLengthReversed(first, m, rowAt) : ReadPlain(first, m, rowAt);
        // 5-5-5 words become blue, green, red bytes in place, as the loaded image's rows do.
        if (rc == 0 && widen)
            for (int i = 0; i < m; ++i)
                ConvertPixelSize(rowAt(i), width, 2, 3);
        return rc;
    }

private:
    // The m plain rows from coding row `first` on. They are one run of the file, in file order
    // or, reversed, the other way round: one positioned vector read with a buffer for each row
    // in the file's order puts every row in its place with the kernel's copy alone.
    template <class RowAt> int ReadPlain(int64_t first, int m, RowAt rowAt) const {
        iovec parts[kRowsPerVectorRead];
        for (int s = 0; s < m; s += kRowsPerVectorRead) {
            const int k = m - s < kRowsPerVectorRead ? m - s : kRowsPerVectorRead;
            // Stored row of the piece's first buffer.
            const int64_t stored = reversed ? sourceRows - first - s - k : first + s;
            for (int j = 0; j < k; ++j) {
                parts[j].iov_base = rowAt(reversed ? s + k - 1 - j : s + j);
                parts[j].iov_len = size_t(fileRowBytes);
            }
            const int64_t want = fileRowBytes * k;
            if (tga->ReadVectorAt(parts, k, dataStart + stored * fileRowBytes) != want)
                return IMG_ERR_READ;
        }
        return 0;
    }

    // The m run-length rows from coding row `first` on, stored bottom first: decoded forward
    // from the place noted for the lowest of them, each into its band row from the last up.
    template <class RowAt> int ReadRunLengthReversed(int64_t first, int m, RowAt rowAt) const {
        if (m == 0)
            return 0;
        if (!decoder->Resume(rowMarks[sourceRows - first - m]))
            return IMG_ERR_READ;
        bool whole = true;
        for (int j = 0; j < m; ++j)
            whole = decoder->Row(rowAt(m - 1 - j), width) && whole;
        return whole ? 0 : IMG_ERR_READ;
    }

    // Counts m rows as read, but none past the source's last; returns how many that leaves.
    int Take(int m) const {
        m = int(m < rowsLeft ? m : rowsLeft);
        rowsLeft -= m;
        return m;
    }
};

// Fills one group of n band rows, halving when asked. Band row k of a halved job gets source row
// 2k of the group's 2n rows (2k + 1 in the one-row-per-block layout).
int FillGroup(const RowSource &source, const RowBands &bands, uint8_t *const *rows, int n,
              bool halve, uint8_t *staging, int chunk) {
    const int64_t stride = bands.rowBytes;
    if (!halve) {
        if (bands.perRow) {
            for (int i = 0; i < n; ++i)
                if (int rc = source.Read(rows[i], stride, 1))
                    return rc;
            return 0;
        }
        return source.Read(rows[0], stride, n);
    }
    if (bands.perRow) {
        // Each band row reads two source rows; the second one stays.
        for (int i = 0; i < n; ++i)
            for (int pass = 0; pass < 2; ++pass)
                if (int rc = source.Read(rows[i], stride, 1))
                    return rc;
        return 0;
    }
    // Pieces of 2 x chunk source rows pass through the staging buffer; the even rows of each
    // piece are kept. Every piece has an even row count, so the kept rows are the even rows of
    // the group's 2n source rows.
    int filled = 0;
    while (filled < n) {
        const int take = n - filled < chunk ? n - filled : chunk;
        if (int rc = source.Read(staging, stride, 2 * take))
            return rc;
        for (int i = 0; i < take; ++i)
            std::memcpy(rows[filled + i], staging + stride * 2 * i, size_t(stride));
        filled += take;
    }
    return 0;
}

// Fills the rows of a band of rowsInBand rows, group by group. 0 or -7.
int FillBand(const RowSource &source, const RowBands &bands, int rowsInBand, bool halve,
             uint8_t *staging, int chunk) {
    // The rows of a positioned file go in one read, whatever the grouping of the band rows.
    if (source.PositionedFile() && !halve)
        return source.ReadPositioned(rowsInBand, [&](int i) { return bands.rows[i]; });
    for (int first = 0; first < rowsInBand; first += bands.rowsPerBlock) {
        const int n = GroupRows(bands, first, rowsInBand);
        if (int rc = FillGroup(source, bands, bands.rows + first, n, halve, staging, chunk))
            return rc;
    }
    return 0;
}

// What the band loop reads its rows with.
struct BandSource {
    const RowSource *rows; // the source
    bool halve;            // keep every second row (KIVO halving)
    uint8_t *staging;      // the halving staging buffer
    int chunk;             // rows of a halving piece
    int bandHeight;        // rows of a whole band (the codec's bandHeight)
    int codedHeight;       // rows the codec codes in all
};

std::atomic<uint64_t> bandsReadAhead{0}; // BandsReadAhead()

// The band loop with the source on a lane of its own: while the codec encodes band k, the rows
// of band k + 1 are read and converted into the second set of band buffers, so only two bands
// are ever held. With the picture one tile high and the bands as wide as the picture, band
// k + 1 is the next bandHeight rows (fewer at the bottom), so it can be read before the codec
// names it. The coded bytes, the Escape polls and the results are those of the loop on one
// thread: a source that ends early gives -7 when its band comes to be coded, after the bands
// before it. `bands` holds the band `rect` names, already filled (the first band, or a later one
// when the job is given threads while it runs).
int PipelinedBandLoop(const BandSource &in, RowBands *bands, RowBands *spare, BandRect rect) {
    CodecJob &job = Job();
    int filled = 0;          // result of the band the lane read last
    host::FileError failure; // the system's reason of a failed read, as the lane met it
    RowBands *current = bands, *next = spare;
    int rc = 0;
    {
        codec::Lane reader;
        while (!BandFinished(rect)) {
            const int rowsInBand = rect.bottom - rect.top + 1;
            const int nextTop = rect.bottom + 1;
            const int nextRows = std::min(in.bandHeight, in.codedHeight - nextTop);
            if (nextRows > 0)
                reader.Post([&in, &filled, &failure, next, nextRows] {
                    bandsReadAhead.fetch_add(1, std::memory_order_relaxed);
                    filled = FillBand(*in.rows, *next, nextRows, in.halve, in.staging, in.chunk);
                    if (filled != 0)
                        failure = host::LastFileError();
                });
            if (EscapePressed()) {
                rc = IMG_ERR_CANCELLED;
                break;
            }
            rc = EncodeBand(current->rows, &rect);
            reader.Wait();
            if (rc != 0)
                break;
            job.rowsDone += rowsInBand;
            if (EscapePressed()) {
                rc = IMG_ERR_CANCELLED;
                break;
            }
            if (BandFinished(rect))
                break;
            // The band the codec asks for is the one read ahead.
            if (rect.top != nextTop || rect.bottom - rect.top + 1 != nextRows) {
                rc = IMG_ERR_MEMORY;
                break;
            }
            if ((rc = filled) != 0)
                break;
            std::swap(current, next);
        }
    }
    if (rc == IMG_ERR_READ && failure.error != 0)
        host::NoteFileError(failure.path, failure.error);
    return rc;
}

} // namespace

uint64_t BandsReadAhead() {
    return bandsReadAhead.load(std::memory_order_relaxed);
}

int CompressSetup(int type, int qFactor, int paletteChoice) {
    CodecJob &job = Job();
    job.fullChroma = 0;
    job.topDownSource = 0;
    job.rowsDone = 0;
    job.ioBuffer = nullptr;
    job.ioBufferSize = 0;
    job.rowPerBlock = 0;
    job.halveRows = 0;
    job.components = 3;
    job.q = 4;
    job.sourceBits = 24;
    if (type < COMP_KIVO || type > COMP_K_JTIF)
        return IMG_ERR_FORMAT;
    job.type = type;
    job.isKivo = type == COMP_KIVO ? 1 : 0;
    job.tiffWrapped = (type == COMP_JTIF || type == COMP_K_JTIF) ? 1 : 0;
    job.noPalette = (type == COMP_KIVO && paletteChoice == 1) ? 0 : 1;
    return ResolveQFactor(qFactor);
}

void ReverseSourceOrder() {
    SharedSourceImage &src = SourceImage();
    ImageDesc &img = src.image;
    // Delivery runs from the cursor in the direction rowOrigin gives; turn both round.
    const bool upward = img.rowOrigin <= 1;
    img.rowOrigin = upward ? 2 : 0;
    src.rowCursor = upward ? img.height - 1 : 0;
}

int ReadSourceRows(uint8_t *const *rows, int n) {
    return ReadSourceRowsTo(SourceImage(), n, [&](int i) { return rows[i]; });
}

int EncoderFlush(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t reserved) {
    (void)reserved;
    CodecJob &job = Job();
    const uint16_t count = *length;
    int rc = 0;
    if (position != -1 && host::SeekHandle(job.outFile, position) != position)
        rc = IMG_ERR_SEEK;
    if (rc == 0 && count > 0) {
        if (job.isKivo)
            for (uint16_t i = 0; i < count; ++i)
                job.ioBuffer[i] = uint8_t(job.ioBuffer[i] + KIVO_CODED_OFFSET);
        if (host::WriteHandle(job.outFile, job.ioBuffer, count) != count)
            rc = IMG_ERR_WRITE;
    }
    *buffer = job.ioBuffer;
    *length = uint16_t(job.ioBufferSize - COMPRESS_IO_RESERVE);
    return rc;
}

int CompressFile(const char *sourceName, const char *outputName, const uint8_t *palette,
                 int32_t width, int32_t height, int grey, int fromMemory) {
    CodecJob &job = Job();
    const bool memorySource = MemorySource(job.sourceKind);
    uint8_t *staging = nullptr;
    host::File source, output;
    RowBands bands, spareBands; // spareBands: the second set of a pipelined band loop
    bool rleStarted = false;
    TgaRleMark *rowMarks = nullptr; // a reversed run-length file's stored rows' places
    TgaRleDecoder reversedRows;     // and its decoder (on whichever thread reads the rows)
    int rc = 0;

    // Everything taken is given back here, whichever way the job ends.
    auto finish = [&](int result) {
        if (result < 0 && CodecState() != CODEC_IDLE)
            AbortCodec();
        if (rleStarted)
            TgaRleEnd();
        if (rowMarks)
            BlockFree(rowMarks);
        reversedRows.End();
        if (memorySource && fromMemory != 1) {
            SharedSourceImage &src = SourceImage();
            ImageUnlock(&src.image);
            ImageFree(&src.image);
            src.rowCursor = 0;
        }
        SegmentFree(staging);
        RowBandFree(&bands);
        RowBandFree(&spareBands);
        SegmentFree(job.ioBuffer);
        job.ioBuffer = nullptr;
        FreeCodecTables();
        source.Close();
        output.Close();
        job.outFile = -1;
        job.inFile = -1;
        return result == 0 ? IMG_OK : result;
    };

    // 1. Grey sources are coded with one component, except in the TIFF-wrapped types.
    if (grey == 1 && !job.tiffWrapped)
        job.components = 1;
    // 2. Sources of 8 bits or fewer get a slightly coarser Q unless the rows are halved.
    if (job.sourceBits <= 8 && job.halveRows == 0 && int16_t(job.q + kQShallowBonus) < kQLimit)
        job.q += kQShallowBonus;
    // 3. The staging buffer for halving.
    if (job.isKivo && job.halveRows) {
        staging = SegmentAlloc(HALVING_STAGING_BYTES);
        if (!staging)
            return finish(IMG_ERR_MEMORY);
    }
    // 4. The coded-byte buffer.
    uint64_t budget = DRIVER_MEMORY_BUDGET;
    job.ioBufferSize = uint32_t(budget / 4 < COMPRESS_IO_BYTES ? budget / 4 : COMPRESS_IO_BYTES);
    job.ioBuffer = SegmentAlloc(job.ioBufferSize);
    if (!job.ioBuffer)
        return finish(IMG_ERR_MEMORY);
    // 5, 6. The source file and the output file.
    if (job.sourceKind == SOURCE_TGA_DIRECT) {
        if (!sourceName || !source.Open(sourceName, host::FILE_READ))
            return finish(IMG_ERR_SOURCEOPEN);
        job.inFile = source.Handle();
    }
    if (!outputName || !output.Create(outputName))
        return finish(IMG_ERR_OUTPUTCREATE);
    job.outFile = output.Handle();

    // 7. The source header.
    TgaHeaderFields h;
    bool rle = false;
    bool reversed = false; // a plain file stored bottom first, coded top first
    bool widen = false;    // its 16-bit pixels widened to 24 bits before coding
    int64_t dataStart = 0;
    if (job.sourceKind == SOURCE_TGA_DIRECT) {
        uint8_t raw[18] = {};
        source.Read(raw, sizeof raw);
        h = ParseTgaHeader(raw);
        rle = h.imageType > 8;
        dataStart = 18 + h.idLength;
        if (h.colorMapType == 1)
            dataStart += int64_t(h.mapLength) * ((h.mapEntrySize + 7) / 8);
        source.Seek(dataStart);
        // KIVO files keep the source's row order; the other types are written top row first,
        // so the rows of a bottom-first file are read band by band from the end of the file
        // back.
        reversed = !job.isKivo && !TgaTopDown(h.descriptor);
        job.topDownSource = TgaTopDown(h.descriptor) || reversed ? 1 : 0;
        // Such a 16-bit file is coded from its pixels widened to 24 bits, as when it was
        // loaded whole (the codec's own 5-5-5 unpacking gives other bytes).
        widen = reversed && h.pixelDepth == 16;
    } else {
        h.width = uint16_t(width);
        h.height = uint16_t(height);
        h.pixelDepth = 24;
        h.descriptor = job.topDownSource ? TGA_DESC_TOPDOWN : 0;
        if (width <= 0 || width > 0xFFFF || height <= 0 || height > 0xFFFF)
            h.width = h.height = 0; // refused below
    }

    // 8. Codec defaults and the luminance sampling.
    CodecParams p;
    ResetCodecParams(&p);
    uint8_t flags = 0;
    if (job.fullChroma) {
        p.hSampling[0] = 1;
        flags |= KIVO_FLAG_FULLCHROMA;
    }
    if (job.type == COMP_JFIF || job.type == COMP_JTIF)
        p.hSampling[0] = 1;

    // 9. Size and depth.
    const int fileDepth = h.pixelDepth;
    const int depth = widen ? 24 : fileDepth; // bits of a pixel the codec takes
    if (h.width == 0 || h.height == 0 || depth < 8 || depth > 32 ||
        int64_t(h.width) * (fileDepth / 8) > kMaxSourceRowBytes)
        return finish(IMG_ERR_SOURCEOPEN);
    uint16_t codedHeight = h.height;

    // 10. The KIVO header.
    if (job.isKivo) {
        if (h.width >= 128 && h.height >= 128) {
            if (job.halveRows) {
                // An odd height keeps its last row: it is coded as the last even row, and the
                // flag tells the decoder to leave out the doubled row after it.
                codedHeight = uint16_t((h.height + 1) >> 1);
                flags |= KIVO_FLAG_HALVED;
                if (h.height & 1)
                    flags |= KIVO_FLAG_ODDHALVED;
            }
        } else {
            job.halveRows = 0;
            SegmentFree(staging);
            staging = nullptr;
        }
        if (job.components == 1)
            flags |= KIVO_FLAG_GREY;
        TgaHeaderFields k = h;
        k.idLength = 0;
        if (job.noPalette) {
            k.colorMapType = 0;
        } else {
            k.imageType = uint8_t((k.imageType & 0xF0) | 1);
            k.colorMapType = 1;
        }
        k.imageType |= flags;
        k.height = codedHeight;
        uint8_t header[KIVO_HEADER_BYTES];
        std::memcpy(header, "KIVO", 4);
        PackTgaHeader(k, header + 4);
        PutLe16(header + 22, uint16_t(job.q));
        if (WriteAll(&output, header, sizeof header) != IMG_OK ||
            (!job.noPalette && WriteAll(&output, palette, KIVO_PALETTE_BYTES) != IMG_OK))
            return finish(IMG_ERR_WRITE);
        p.streamType = STREAM_RAW;
        p.colorSpace = 0;
    }

    // 11. The rest of the codec record.
    p.width = h.width;
    p.height = codedHeight;
    p.qFactor = uint16_t(job.q);
    if (job.tiffWrapped)
        p.streamType = STREAM_JTIF;
    p.writeCallback = EncoderFlush;
    p.writeMarkerCallback = nullptr;

    // 12. Pixel layout from the depth. A grey job whose source image holds grey levels one
    // byte a pixel gives the codec those levels (the 8-bit one-component layout); the codec
    // takes a level v exactly as the 24-bit pixel v, v, v.
    const bool levels = memorySource && job.components == 1 && GreyLevelRows(SourceImage().image);
    const int bandBits = levels ? 8 : depth; // bits of a pixel in the band buffers
    if (levels) {
        p.componentBits[0] = 8;
        p.componentBits[1] = p.componentBits[2] = 0;
    } else if (depth == 8) {
        // One 8-bit component through the second packing, which the codec does not implement.
        p.pixelFormat = 1;
        p.componentBits[0] = 8;
        p.componentBits[1] = p.componentBits[2] = 0;
    } else if (depth % 8 != 0 || !SetPixelLayout(&p, depth / 8)) {
        return finish(IMG_ERR_FORMAT);
    }

    // 13. Codec job and band buffers.
    p.memoryBudget = budget - job.ioBufferSize;
    SetCodecComponents(job.components);
    SetCodecRowOrderFlag(job.topDownSource == 0);
    if ((rc = EncoderInit(&p)) != 0)
        return finish(rc);
    if ((rc = RowBandAlloc(&bands, bandBits, p.bandWidth, p.bandHeight, p.memoryBudget)) != IMG_OK)
        return finish(rc);
    rc = 0;
    BandRect rect{0, 0, uint16_t(p.bandWidth - 1), uint16_t(p.bandHeight - 1)};

    // 14. Chunk of a halving piece: an even number of rows.
    int chunk = int(HALVING_CHUNK_BYTES / uint32_t(bands.rowBytes));
    if (chunk % 2 == 1)
        --chunk;
    if (chunk < 1)
        chunk = 1;

    // 15. The run-length decoder, and rows that must fit the band whole. A reversed file gets
    // a decoder of its own, whose state no thread holds, and one pass over its packets notes
    // where each stored row starts (one small record a row, not the picture), so that a band is
    // decoded forward from its lowest stored row; a file cut short ends the job here.
    if (rle && reversed) {
        if (reversedRows.Start(&source, fileDepth / 8, kReversedRleBuffer) < 0)
            return finish(IMG_ERR_MEMORY);
        rowMarks = static_cast<TgaRleMark *>(BlockAlloc(uint32_t(sizeof(TgaRleMark) * h.height)));
        if (!rowMarks)
            return finish(IMG_ERR_MEMORY);
        for (int r = 0; r < h.height; ++r) {
            rowMarks[r] = reversedRows.Tell();
            if (!reversedRows.Skip(h.width))
                return finish(IMG_ERR_READ);
        }
    } else if (rle) {
        if (TgaRleStart(&source, fileDepth / 8) < 0)
            return finish(IMG_ERR_MEMORY);
        rleStarted = true;
    }
    if (p.bandWidth < h.width)
        return finish(IMG_ERR_MEMORY);

    RowSource src;
    src.kind = job.sourceKind;
    src.image = &SourceImage();
    src.tga = &source;
    src.rle = rle;
    src.reversed = reversed;
    src.rowMarks = rowMarks;
    src.decoder = &reversedRows;
    src.levels = levels;
    src.width = h.width;
    src.widen = widen;
    src.fileRowBytes = int64_t(h.width) * (levels ? 1 : memorySource ? 3 : fileDepth / 8);
    src.dataStart = dataStart;
    src.sourceRows = h.height;
    src.rowsLeft = h.height;
    const bool halve = job.isKivo && job.halveRows;

    // 16. Band loop. With threads for the picture, the next band's rows are read on a lane
    // while the codec encodes the current one, for sources whose reading touches no state of
    // this thread: a plain or reversed TGA file, or an image the adaptor loaded (a caller's
    // image may read through a reader's own state). The threads are looked at before each
    // band, as the codec does: a batch may lend a job its finished neighbours' processors while
    // it runs, and the rest of its bands are then read ahead too.
    const bool laneSource =
        src.PositionedFile() ||
        (memorySource && (fromMemory != 1 || !(SourceImage().image.flags & IMG_DIRECT)));
    const bool pipelinable = laneSource && p.tileHeight >= p.height && p.bandWidth == h.width;
    bool spareTried = false; // a second set of band buffers was asked for
    while (rc == 0 && !BandFinished(rect)) {
        const int rowsInBand = rect.bottom - rect.top + 1;
        if ((rc = FillBand(src, bands, rowsInBand, halve, staging, chunk)) != 0)
            break;
        if (pipelinable && !spareTried && codec::CodecThreads() > 1) {
            spareTried = true; // without a second set the bands go on one after the other
            if (RowBandAlloc(&spareBands, bandBits, p.bandWidth, p.bandHeight, p.memoryBudget) ==
                IMG_OK) {
                const BandSource in{&src, halve, staging, chunk, p.bandHeight, p.height};
                return finish(PipelinedBandLoop(in, &bands, &spareBands, rect));
            }
        }
        if (EscapePressed()) {
            rc = IMG_ERR_CANCELLED;
            AbortCodec();
            break;
        }
        rc = EncodeBand(bands.rows, &rect);
        if (rc != 0)
            break;
        job.rowsDone += rowsInBand;
        if (EscapePressed()) {
            rc = IMG_ERR_CANCELLED;
            AbortCodec();
        }
    }
    // 17. Cleanup.
    return finish(rc);
}

} // namespace kivo
