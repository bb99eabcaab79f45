// The decompress driver, its setup, the codec's read callback and row doubling.
#include "compress/decompress_driver.h"

#include <cstring>
#include <utility>

#include "codec/codec.h"
#include "codec/params_tables.h"
#include "codec/workers.h"
#include "compress/band_buffers.h"
#include "compress/grey_file.h"
#include "compress/kinds.h"
#include "compress/palette_map.h"
#include "compress/pixel_layout.h"
#include "formats/formats.h"
#include "host/buffered_writer.h"
#include "host/file.h"

namespace kivo {

namespace {

// Offset of the JPEG start found within the first bytes of a JFIF file, or -1.
int64_t FindJpegStart(const uint8_t *b, int64_t count) {
    for (int64_t i = 0; i + 2 < count && i <= PROBE_BYTES - 3; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF)
            return i;
    return -1;
}

// The destination of decoded rows and how one run of rows reaches it.
struct RowSink {
    // IMAGE8: colour rows mapped to a palette; IMAGE_GREY: grey levels stored as the indices of
    // the grey ramp (all 256 of them, never reduced); IMAGE24: 24-bit rows as decoded;
    // GREY_FILE: grey levels written to an 8-bit file as they come.
    enum Kind { TGA_FILE, IMAGE8, IMAGE_GREY, IMAGE24, CALLBACKS, GREY_FILE } kind = TGA_FILE;
    host::BufferedWriter *file = nullptr; // the TGA output
    GreyFile *greyFile = nullptr;         // the 8-bit grey file
    ImageDesc *image = nullptr;           // the image being filled
    OutputWriteFn write = nullptr;        // the callback writer
    int handle = -1;                      // its handle
    int32_t width = 0;                    // pixels per row
    int64_t rowBytes = 0;                 // bytes of one decoded row
    int pixelBytes = 3;                   // bytes of one decoded pixel
    int32_t *rowsDone = nullptr;          // output rows so far (the job's counter)
    int32_t height = 0;                   // output rows in all

    // Sends count rows, rowBytes apart from `first`, to the destination. The rows may be
    // overwritten (mapping, channel swapping). 0 or a negative code.
    int Emit(uint8_t *first, int count) {
        if (count > height - *rowsDone) // never beyond the last output row
            count = height - *rowsDone;
        if (count <= 0)
            return 0;
        int rc = 0;
        switch (kind) {
        case TGA_FILE:
            rc = file->Write(first, size_t(rowBytes * count)) ? 0 : IMG_ERR_WRITE;
            break;
        case CALLBACKS:
            rc = write(handle, first, count, 24);
            break;
        case IMAGE8:
            if (PaletteMapRows(first, width, count) != IMG_OK)
                return IMG_ERR_MEMORY;
            for (int i = 0; i < count && rc >= 0; ++i)
                rc = ImagePutRow(image, first + int64_t(width) * i, height - 1 - (*rowsDone + i),
                                 width);
            break;
        case IMAGE_GREY:
            for (int i = 0; i < count && rc >= 0; ++i) {
                uint8_t *row = first + rowBytes * i;
                PackGreyRow(row);
                rc = ImagePutRow(image, row, height - 1 - (*rowsDone + i), width);
            }
            break;
        case GREY_FILE:
            for (int i = 0; i < count; ++i)
                PackGreyRow(first + rowBytes * i);
            rc = greyFile->Add(first, rowBytes, count) ? 0 : IMG_ERR_WRITE;
            break;
        case IMAGE24:
            for (int i = 0; i < count && rc >= 0; ++i)
                rc = ImagePutRow(image, first + rowBytes * i, height - 1 - (*rowsDone + i),
                                 int32_t(rowBytes));
            break;
        }
        if (rc < 0)
            return rc;
        *rowsDone += count;
        return 0;
    }

    // Rows of three equal channels (decoded so for row doubling) keep one of them; each level
    // lands at or before its own pixel, so the row packs in place.
    void PackGreyRow(uint8_t *row) const {
        if (pixelBytes == 3)
            for (int32_t x = 0; x < width; ++x)
                row[x] = row[3 * x + 1];
    }
};

// Sends the rows of one decoded band (not doubled) to the sink: one piece per group of rows, a
// row at a time in the one-row-per-block layout. 0 or a negative code.
int EmitBand(RowSink &sink, const RowBands &bands, int rowsInBand) {
    for (int first = 0; first < rowsInBand; first += bands.rowsPerBlock) {
        const int n = GroupRows(bands, first, rowsInBand);
        uint8_t *const *rows = bands.rows + first;
        if (bands.perRow) {
            for (int i = 0; i < n; ++i)
                if (const int rc = sink.Emit(rows[i], 1))
                    return rc;
        } else if (const int rc = sink.Emit(rows[0], n)) {
            return rc;
        }
    }
    return 0;
}

// The band loop with the rows' destination on a lane of its own: while band k's rows go to the
// TGA file or into the image, the codec decodes band k + 1 into the second set of band buffers,
// so only two bands are ever held. The bytes, the Escape polls and the result are those of the
// loop on one thread: a row that cannot be stored ends the job with its code (before any
// decoding error of the band after it), and the job's row counter moves on band by band once
// the rows are stored. The first band is decoded into `bands`; `rect` is its rectangle.
int PipelinedBandLoop(RowSink &sink, RowBands *bands, RowBands *spare, BandRect rect) {
    CodecJob &job = Job();
    int32_t emitted = job.rowsDone; // the lane's row counter; the job's follows it
    sink.rowsDone = &emitted;
    int written = 0;         // result of the band the lane wrote last
    host::FileError failure; // the system's reason of a failed write, as the lane met it
    RowBands *current = bands, *next = spare;
    int rc = 0;
    {
        codec::Lane writer;
        while (!BandFinished(rect)) {
            const int rowsInBand = rect.bottom - rect.top + 1;
            writer.Post([&sink, &written, &failure, current, rowsInBand] {
                written = EmitBand(sink, *current, rowsInBand);
                if (written != 0)
                    failure = host::LastFileError();
            });
            if (EscapePressed()) {
                writer.Wait();
                rc = written != 0 ? written : IMG_ERR_CANCELLED;
                break;
            }
            BandRect nextRect;
            const int decoded = DecodeBand(next->rows, &nextRect);
            writer.Wait();
            if ((rc = written) != 0)
                break;
            job.rowsDone = emitted;
            if ((rc = decoded) != 0)
                break;
            if (EscapePressed()) {
                rc = IMG_ERR_CANCELLED;
                break;
            }
            std::swap(current, next);
            rect = nextRect;
        }
    }
    if (failure.error != 0)
        host::NoteFileError(failure.path, failure.error);
    job.rowsDone = emitted;
    sink.rowsDone = &job.rowsDone;
    return rc;
}

// Where a decoder start began: the input's position, the coded-byte buffer's size and the
// record as the caller gave it, so that the stream can be started again with other settings.
struct StartPoint {
    int64_t offset;     // the input's position
    uint32_t ioBytes;   // the job's coded-byte buffer size
    CodecParams params; // the record before the start

    // Ends the decoder started from here and puts the input, the buffer size and *p back as
    // they were. 0 or -7.
    int Rewind(host::File *input, CodecParams *p) const {
        AbortCodec();
        if (input->Seek(offset) != offset)
            return IMG_ERR_READ;
        Job().ioBufferSize = ioBytes;
        *p = params;
        return 0;
    }
};

StartPoint StartPointOf(host::File *input, const CodecParams &p) {
    return StartPoint{input->Tell(), Job().ioBufferSize, p};
}

// DecoderInit, planned for bands as wide as the picture. Memory is flat: when the budget cannot
// hold one band of whole rows (a picture wider than about 20000 pixels), the stream is read
// again from its start with a budget of exactly such a band, so that the rows decode rather
// than be refused. Pictures of ordinary widths keep the budget's band plan.
int InitDecoderForWholeRows(host::File *input, CodecParams *p, int bytesPerPixel) {
    const StartPoint start = StartPointOf(input, *p);
    if (const int rc = DecoderInit(p); rc != 0 || p->bandWidth == p->width)
        return rc;
    const uint64_t wholeBand = uint64_t(p->bandHeight) * bytesPerPixel * p->width;
    if (const int rc = start.Rewind(input, p))
        return rc;
    p->memoryBudget = wholeBand > p->memoryBudget ? wholeBand : p->memoryBudget;
    return DecoderInit(p);
}

// Sets the layout of one-byte grey pixels (the grey level alone).
void SetGreyLayout(CodecParams *p) {
    p->componentBits[0] = 8;
    p->componentBits[1] = p->componentBits[2] = 0;
    p->paddingBits[0] = p->paddingBits[1] = p->paddingBits[2] = 0;
}

// Starts the decoder with pixels of bytesPerPixel bytes. A grey stream bound for an 8-bit image
// (greyWanted) is decoded one byte a pixel, the grey level alone: a KIVO file says it is grey
// in its header, a JFIF or JTIF stream only once its frame header is parsed, so such a stream
// is started again from where it began with the grey layout. *decodedBytes receives the pixel
// size the decoder delivers.
int InitDecoder(host::File *input, CodecParams *p, int bytesPerPixel, bool greyWanted,
                int *decodedBytes) {
    CodecJob &job = Job();
    *decodedBytes = bytesPerPixel;
    if (greyWanted && job.sourceIsKivo && job.components == 1) {
        SetGreyLayout(p);
        *decodedBytes = 1;
        return InitDecoderForWholeRows(input, p, 1);
    }
    const StartPoint start = StartPointOf(input, *p);
    if (!SetPixelLayout(p, bytesPerPixel))
        return IMG_ERR_FORMAT;
    if (const int rc = InitDecoderForWholeRows(input, p, bytesPerPixel);
        rc != 0 || !greyWanted || job.sourceIsKivo || CodecComponents() != 1)
        return rc;
    if (const int rc = start.Rewind(input, p))
        return rc;
    SetGreyLayout(p);
    *decodedBytes = 1;
    return InitDecoderForWholeRows(input, p, 1);
}

} // namespace

void AverageRows(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t pixels,
                 int bytesPerPixel) {
    if (bytesPerPixel == 2) {
        for (int32_t x = 0; x < pixels; ++x) {
            const unsigned u = GetLe16(a + 2 * x), v = GetLe16(b + 2 * x);
            unsigned w = 0;
            for (int shift = 0; shift <= 10; shift += 5)
                w |= ((((u >> shift) & 31) + ((v >> shift) & 31)) / 2) << shift;
            PutLe16(out + 2 * x, w);
        }
        return;
    }
    const int64_t n = int64_t(pixels) * bytesPerPixel;
    for (int64_t i = 0; i < n; ++i)
        out[i] = uint8_t((a[i] + b[i]) / 2);
}

int DecompressSetup(const char *fileName) {
    CodecJob &job = Job();
    job.ioBuffer = nullptr;
    job.ioBufferSize = 0;
    job.rowsDone = 0;
    job.rowPerBlock = 0;
    job.topDown = 0;
    job.halvedStream = 0;
    job.fullChromaStream = 0;
    job.prevRowValid = 0;
    job.imageMade = 0;
    job.toImage = 0;
    job.forDisplay = 0;
    job.greyFile = GREY_FILE_NONE;
    job.greyStreamed = 0;
    job.outFormat = 0;
    job.tiffBits = 0;
    job.bmpBits = 0;
    job.tiffWrapped = 0;
    job.components = 3;
    job.outBytesPerPixel = 3;
    job.probedFlags = 0;
    job.probedMapType = 0;
    job.oddHalved = 0;
    switch (ProbeFileKind(fileName)) {
    case KIND_KIVO:
        job.sourceIsKivo = 1;
        return IMG_OK;
    case KIND_JTIF:
        job.tiffWrapped = 1;
        job.sourceIsKivo = 0;
        return IMG_OK;
    case KIND_JFIF:
        job.sourceIsKivo = 0;
        return IMG_OK;
    default:
        return IMG_ERR_FORMAT;
    }
}

int DecoderFill(const uint8_t **buffer, int64_t offset, uint16_t *length, uint16_t *endOfData) {
    CodecJob &job = Job();
    *endOfData = 0; // the codec learns of the file's end from a read that delivers nothing
    *buffer = job.ioBuffer;
    if (offset != -1 && host::SeekHandle(job.inFile, offset) != offset)
        return IMG_ERR_READ;
    uint32_t count = *length < job.ioBufferSize ? *length : job.ioBufferSize;
    int64_t got = 0;
    if (count > 0) {
        got = host::ReadHandle(job.inFile, job.ioBuffer, count);
        if (got < 0)
            return IMG_ERR_READ;
    }
    if (job.sourceIsKivo)
        for (int64_t i = 0; i < got; ++i)
            job.ioBuffer[i] = uint8_t(job.ioBuffer[i] - KIVO_CODED_OFFSET);
    // A short read lowers the limit of every later request (the file has no more bytes).
    if (uint32_t(got) < count)
        job.ioBufferSize = uint32_t(got);
    *length = uint16_t(got);
    return 0;
}

namespace {

// The codec's positioned reads of a JTIF file, from several threads at once when it decodes
// tiles side by side: pread on the handle (context), which leaves the handle's position alone.
int64_t DecoderReadAt(void *context, int64_t offset, uint8_t *dest, uint32_t count) {
    const int64_t got = host::ReadAt(int(reinterpret_cast<intptr_t>(context)), offset, dest, count);
    return got < 0 ? IMG_ERR_READ : got;
}

} // namespace

int DecompressFile(const char *compressedName, const char *outputName, ImageDesc *image,
                   OutputOpenFn openFn, OutputWriteFn writeFn, OutputCloseFn closeFn) {
    CodecJob &job = Job();
    host::File input, output;
    uint8_t *staging = nullptr;
    uint8_t *spareRows = nullptr; // two rows: the saved row and a row being emitted
    RowBands bands, spareBands;   // spareBands: the second set of a pipelined band loop
    int callbackHandle = -1;
    bool mapping = false;
    int rc = 0;
    const bool viaCallbacks = (job.outFormat == OUT_BMP && job.bmpBits == 24) ||
                              (job.outFormat == OUT_TIFF && job.tiffBits == 24);

    auto finish = [&](int result) {
        if (result < 0 && CodecState() != CODEC_IDLE)
            AbortCodec();
        if (callbackHandle >= 0 && closeFn)
            closeFn(callbackHandle);
        if (mapping)
            PaletteMapEnd();
        FreeCodecTables();
        SegmentFree(staging);
        SegmentFree(spareRows);
        SegmentFree(job.ioBuffer);
        job.ioBuffer = nullptr;
        RowBandFree(&bands);
        RowBandFree(&spareBands);
        input.Close();
        output.Close();
        job.inFile = job.outFile = -1;
        if (job.imageMade && image) {
            ImageUnlock(image);
            if (result < 0) {
                ImageFree(image);
                job.imageMade = 0;
            }
        }
        return result == 0 ? IMG_OK : result;
    };

    // 1, 2. Staging for row doubling, and the budget.
    if (job.sourceIsKivo && (job.probedFlags & KIVO_FLAG_HALVED)) {
        staging = SegmentAlloc(DOUBLING_STAGING_BYTES);
        if (!staging)
            return finish(IMG_ERR_MEMORY);
    }
    const uint64_t budget = DRIVER_MEMORY_BUDGET;
    // 3, 4. The files.
    if (!compressedName || !input.Open(compressedName, host::FILE_READ))
        return finish(IMG_ERR_SOURCEOPEN);
    job.inFile = input.Handle();
    if (job.sourceIsKivo)
        input.Seek(4);
    if (!viaCallbacks) {
        if (!outputName || !output.Create(outputName))
            return finish(IMG_ERR_OUTPUTCREATE);
        job.outFile = output.Handle();
    }
    // 5. Coded-byte buffer and codec record.
    job.ioBufferSize =
        uint32_t(budget / 4 < DECOMPRESS_IO_BYTES ? budget / 4 : DECOMPRESS_IO_BYTES);
    job.ioBuffer = SegmentAlloc(job.ioBufferSize);
    if (!job.ioBuffer)
        return finish(IMG_ERR_MEMORY);
    CodecParams p;
    ResetCodecParams(&p);
    p.readCallback = DecoderFill;
    p.readMarkerCallback = nullptr;
    p.memoryBudget = budget - job.ioBufferSize;
    job.hasPalette = 0;

    uint8_t palette[KIVO_PALETTE_BYTES] = {};
    TgaHeaderFields kivo;
    uint8_t quant[3][64];
    if (job.sourceIsKivo) {
        // 6. The KIVO header, its palette and the tables the bare stream does not carry.
        uint8_t raw[20];
        if (input.Read(raw, sizeof raw) != int64_t(sizeof raw))
            return finish(IMG_ERR_READ);
        kivo = ParseTgaHeader(raw);
        job.q = GetLe16(raw + 18);
        job.topDown = TgaTopDown(kivo.descriptor) ? 1 : 0;
        if (kivo.colorMapType == 1) {
            job.hasPalette = 1;
            kivo.colorMapType = 0;
            if (input.Read(palette, sizeof palette) != int64_t(sizeof palette))
                return finish(IMG_ERR_READ);
        }
        if (job.forDisplay || (job.outFormat == OUT_TIFF && job.tiffBits > 8) ||
            (job.outFormat == OUT_BMP && job.bmpBits > 8))
            job.hasPalette = 0;
        if (kivo.imageType & KIVO_FLAG_HALVED)
            job.halvedStream = 1;
        const bool oddHalved = (kivo.imageType & (KIVO_FLAG_HALVED | KIVO_FLAG_ODDHALVED)) ==
                               (KIVO_FLAG_HALVED | KIVO_FLAG_ODDHALVED);
        if (kivo.imageType & KIVO_FLAG_GREY)
            job.components = 1;
        if (kivo.imageType & KIVO_FLAG_FULLCHROMA)
            p.hSampling[0] = 1;
        kivo.imageType &= uint8_t(
            ~(KIVO_FLAG_HALVED | KIVO_FLAG_ODDHALVED | KIVO_FLAG_GREY | KIVO_FLAG_FULLCHROMA));
        job.oddHalved = oddHalved ? 1 : 0;
        p.qFactor = uint16_t(job.q);
        p.colorSpace = 0;
        p.streamType = STREAM_RAW;
        p.width = kivo.width;
        p.height = kivo.height;
        const codec::ColorSpaceRow &row = codec::kColorSpaceDefaults[0];
        for (int c = 0; c < 3; ++c) {
            if (codec::ScaleQuantTable(row.quant[c], unsigned(job.q), quant[c]) != 0)
                return finish(IMG_ERR_QVALUE);
            p.quantTables[c] = quant[c];
            p.dcTables[c] = row.dc[c];
            p.acTables[c] = row.ac[c];
        }
        SetCodecComponents(job.components);
    } else if (!job.tiffWrapped) {
        // 7. A JFIF stream: start at the JPEG start found among the first bytes.
        uint8_t head[PROBE_BYTES];
        const int64_t got = input.Read(head, sizeof head);
        const int64_t hit = FindJpegStart(head, got);
        if (hit >= 0)
            input.Seek(hit);
    } else {
        // 8. A JTIF file: the codec positions the file itself.
        p.streamType = STREAM_JTIF;
        p.readAtCallback = DecoderReadAt;
        p.readAtContext = reinterpret_cast<void *>(intptr_t(job.inFile));
        job.tiffWrapped = 0;
    }

    // 9, 10. The pixel layout the decoder delivers, the decoder and the band buffers. Grey
    // rows that go into an 8-bit image are decoded as their levels alone, except in a halved
    // KIVO file: its doubling chunks are cut by the band rows of the full pixel size, so those
    // rows keep that size and give their levels up when they are stored.
    if (job.outBytesPerPixel < 2 || job.outBytesPerPixel > 4)
        return finish(IMG_ERR_FORMAT);
    const bool greyWanted = job.toImage && !viaCallbacks && !job.halvedStream;
    int bpp = job.outBytesPerPixel;
    if ((rc = InitDecoder(&input, &p, job.outBytesPerPixel, greyWanted, &bpp)) != 0)
        return finish(rc);
    if (job.sourceIsKivo) {
        SetCodecFullChroma(p.hSampling[0] == 1);
    } else {
        // JFIF and JTIF streams run top-down unless they carry this system's bottom-up mark.
        job.topDown = CodecRowOrderFlag() ? 0 : 1;
        job.components = CodecComponents();
    }
    job.fullChromaStream = p.hSampling[0] == 1 ? 1 : 0;
    // A grey stream bound for an 8-bit TGA, BMP, TIFF or (top row first) PCX file, or a 4-bit
    // BMP file, is written to it row by row.
    const bool greyToFile = GreyFileTakesRows(job.greyFile, job.topDown != 0) && job.toImage &&
                            !viaCallbacks && !job.forDisplay && job.components == 1;
    if ((rc = RowBandAlloc(&bands, 8 * bpp, p.bandWidth, p.bandHeight, p.memoryBudget)) != IMG_OK)
        return finish(rc);
    rc = 0;

    // 11. The TGA header of the output file (replaced later when rows go to memory).
    job.outWidth = p.width;
    // A halved odd height leaves out the doubled row after its last coded row.
    job.outHeight = job.halvedStream ? 2 * int32_t(p.height) - job.oddHalved : p.height;
    // No coded stream yields more than a few hundred pixels per byte: a header that claims a
    // picture the file cannot hold is refused before any output or image storage is made.
    if (!ImageFitsFile(int64_t(job.outWidth) * job.outHeight, input.Length()))
        return finish(IMG_ERR_FORMAT);
    // The doubled height of a halved stream must still fit the 16-bit height of every output
    // header; no halved file this system writes has more than 32767 coded rows.
    if (job.outHeight > 0xFFFF)
        return finish(IMG_ERR_FORMAT);
    if (!viaCallbacks && !greyToFile) {
        TgaHeaderFields t;
        t.imageType = 2;
        if (job.sourceIsKivo) {
            t.xOrigin = kivo.xOrigin;
            t.yOrigin = kivo.yOrigin;
            t.descriptor = kivo.descriptor;
        }
        t.width = p.width;
        t.height = uint16_t(job.outHeight);
        t.pixelDepth = uint8_t(8 * job.outBytesPerPixel);
        if (job.topDown)
            t.descriptor = TGA_DESC_TOPDOWN;
        uint8_t raw[18];
        PackTgaHeader(t, raw);
        if (WriteAll(&output, raw, sizeof raw) != IMG_OK)
            return finish(IMG_ERR_WRITE);
    }

    // 12. The first band.
    SetCodecOutputFactor(1);
    BandRect rect;
    if ((rc = DecodeBand(bands.rows, &rect)) != 0)
        return finish(rc);

    // 13. Grey images map to the grey ramp (24-bit callback output takes grey rows as they are).
    if (job.components == 1 && !viaCallbacks) {
        for (int i = 0; i < 256; ++i)
            palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
        job.hasPalette = 1;
    }

    // 14. The destination.
    RowSink sink;
    sink.width = p.bandWidth;
    sink.rowBytes = int64_t(bpp) * p.bandWidth;
    sink.pixelBytes = bpp;
    sink.rowsDone = &job.rowsDone;
    sink.height = job.outHeight;
    // Rows that go straight to the TGA file are gathered into large writes.
    host::BufferedWriter tgaRows(&output,
                                 job.toImage || viaCallbacks ? 0 : host::BUFFERED_WRITE_SIZE);
    sink.file = &tgaRows;
    GreyFile greyFile;
    if (greyToFile) {
        if (const int g = greyFile.Start(&output, job.greyFile, job.bmpVariant, job.outWidth,
                                         job.outHeight, job.topDown != 0);
            g < 0)
            return finish(g);
        job.greyStreamed = 1;
        sink.kind = RowSink::GREY_FILE;
        sink.greyFile = &greyFile;
    } else if (job.toImage && !viaCallbacks) {
        const int bits = job.hasPalette ? 8 : 24;
        if (const int g = ImageSetGeometry(image, job.outWidth, job.outHeight, bits); g < 0)
            return finish(g);
        if (const int a = ImageAllocate(image, 0); a < 0)
            return finish(a);
        ImageLock(image);
        job.imageMade = 1;
        if (job.hasPalette) {
            for (int i = 0; i < 256; ++i) {
                image->palette[i].blue = palette[3 * i + 2];
                image->palette[i].green = palette[3 * i + 1];
                image->palette[i].red = palette[3 * i];
            }
            sink.kind = job.components == 1 ? RowSink::IMAGE_GREY : RowSink::IMAGE8;
        } else {
            image->colorOrder = 1;
            sink.kind = RowSink::IMAGE24;
        }
        sink.image = image;
    } else if (viaCallbacks) {
        if (!openFn || !writeFn)
            return finish(IMG_ERR_CALLBACK);
        const int h =
            openFn(outputName, job.outWidth, job.outHeight, 24, nullptr, job.topDown ? 1 : -1);
        if (h < 0)
            return finish(h);
        callbackHandle = h;
        sink.kind = RowSink::CALLBACKS;
        sink.write = writeFn;
        sink.handle = h;
    }

    // 15. Band width, doubling chunk, mapping.
    if (p.bandWidth != p.width)
        return finish(IMG_ERR_MEMORY);
    int chunk = int(DOUBLING_CHUNK_BYTES / uint32_t(sink.rowBytes));
    if (chunk < 1)
        chunk = 1;
    if (sink.kind == RowSink::IMAGE8) {
        PaletteMapSetup(palette, MAP_METHOD_COLOR);
        mapping = true;
    }
    uint8_t *saved = nullptr, *spare = nullptr;
    if (job.halvedStream && bands.perRow) {
        spareRows = SegmentAlloc(uint32_t(2 * sink.rowBytes));
        if (!spareRows)
            return finish(IMG_ERR_MEMORY);
        saved = spareRows;
        spare = spareRows + sink.rowBytes;
    }
    if (job.halvedStream && !bands.perRow && !staging)
        return finish(IMG_ERR_MEMORY);

    // Emits a copy of one row (the row itself stays for blending with the next).
    auto emitCopy = [&](const uint8_t *row) {
        std::memcpy(spare, row, size_t(sink.rowBytes));
        return sink.Emit(spare, 1);
    };
    auto emitAverage = [&](const uint8_t *a, const uint8_t *b) {
        AverageRows(a, b, spare, p.bandWidth, bpp);
        return sink.Emit(spare, 1);
    };

    // 16. Band loop. With threads for the picture, the rows go to a TGA file or into the image
    // on a lane while the next band decodes (when a second set of band buffers can be had).
    // Palette mapping and the streaming writers keep state of this thread, so rows bound for
    // them stay here.
    const bool laneSink = sink.kind == RowSink::TGA_FILE || sink.kind == RowSink::IMAGE_GREY ||
                          sink.kind == RowSink::IMAGE24 || sink.kind == RowSink::GREY_FILE;
    // Bands of whole tile rows of a tiled file can pass a megabyte many times: a second set
    // of those would take the job past its memory aim, so their rows are written in turn.
    const bool spareFits = int64_t(bands.rowBytes) * p.bandHeight <= MAX_SPARE_BAND_BYTES;
    if (codec::CodecThreads() > 1 && laneSink && !job.halvedStream && spareFits &&
        RowBandAlloc(&spareBands, 8 * bpp, p.bandWidth, p.bandHeight, p.memoryBudget) == IMG_OK) {
        rc = PipelinedBandLoop(sink, &bands, &spareBands, rect);
        rect = BandRect{1, 0, 0, 0};
    }
    while (rc == 0 && !BandFinished(rect)) {
        const int rowsInBand = rect.bottom - rect.top + 1;
        if (!job.halvedStream)
            rc = EmitBand(sink, bands, rowsInBand);
        for (int first = 0; job.halvedStream && rc == 0 && first < rowsInBand;
             first += bands.rowsPerBlock) {
            const int n = GroupRows(bands, first, rowsInBand);
            uint8_t *const *rows = bands.rows + first;
            if (bands.perRow) {
                // Doubling that runs on across groups and bands: a blend between every two
                // decoded rows, the image's last row repeated.
                for (int i = 0; rc == 0 && i < n; ++i) {
                    if (i == 0 && job.prevRowValid)
                        rc = emitAverage(saved, rows[i]);
                    job.prevRowValid = 1;
                    if (rc == 0)
                        rc = emitCopy(rows[i]);
                    if (rc != 0)
                        break;
                    if (i == n - 1) {
                        if (rect.top + first + i + 1 >= p.height)
                            rc = emitCopy(rows[i]);
                        else
                            std::memcpy(saved, rows[i], size_t(sink.rowBytes));
                    } else {
                        rc = emitAverage(rows[i], rows[i + 1]);
                    }
                }
            } else {
                // Chunks of K decoded rows become 2K rows in the staging buffer: each row, then
                // its blend with the next; the chunk's last row is repeated.
                for (int c = 0; rc == 0 && c < n; c += chunk) {
                    const int m = n - c < chunk ? n - c : chunk;
                    for (int i = 0; i < m; ++i) {
                        uint8_t *even = staging + sink.rowBytes * 2 * i;
                        std::memcpy(even, rows[c + i], size_t(sink.rowBytes));
                        if (i < m - 1)
                            AverageRows(rows[c + i], rows[c + i + 1], even + sink.rowBytes,
                                        p.bandWidth, bpp);
                        else
                            std::memcpy(even + sink.rowBytes, rows[c + i], size_t(sink.rowBytes));
                    }
                    rc = sink.Emit(staging, 2 * m);
                }
            }
        }
        if (rc != 0)
            break;
        if (EscapePressed()) {
            rc = IMG_ERR_CANCELLED;
            AbortCodec();
            break;
        }
        if ((rc = DecodeBand(bands.rows, &rect)) != 0)
            break;
        if (EscapePressed()) {
            rc = IMG_ERR_CANCELLED;
            AbortCodec();
        }
    }
    // 17. Cleanup. The rows gathered for the TGA or grey file go to it whatever ended the loop;
    // rows that cannot be written make the result -5.
    const bool tgaWritten = tgaRows.Flush(), greyWritten = greyFile.Finish();
    if (!tgaWritten || !greyWritten)
        rc = IMG_ERR_WRITE;
    return finish(rc);
}

} // namespace kivo
