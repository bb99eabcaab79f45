// The compress entry points, the shared source image helpers and the KIVO palette builders.
#include "compress/compress_pipelines.h"

#include <cstring>

#include "compress/compress_driver.h"
#include "compress/job.h"
#include "compress/kinds.h"
#include "formats/formats.h"
#include "formats/source_adaptors.h"
#include "host/file.h"
#include "host/hooks.h"
#include "host/memory.h"
#include "process/palette_gen.h"

namespace kivo {

namespace {

// Storage mode and orientation the entry points hand to the source adaptors.
constexpr int kAdaptorStorage = 0;
constexpr int kAdaptorOrientation = 2;
// TGA descriptor bit: the pixels of each row run from right to left.
constexpr uint8_t kTgaRightToLeft = 0x10;
// The source name of CompressImage, never opened.
constexpr const char *kMemorySourceName = "temp.tmp";

using SourceAdaptor = int (*)(const char *, int32_t *, int32_t *, int, int, int *);

// Chooses the palette of an image of more than 8 bits from its histogram. 1 or -1.
int PaletteFromHistogram(ImageDesc *img, uint8_t *palette) {
    host::Block histogram(HIST_BYTES);
    if (!histogram)
        return IMG_ERR_MEMORY;
    auto *row = static_cast<uint8_t *>(BlockAlloc(uint32_t(img->bytesPerRow)));
    if (!row)
        return IMG_ERR_MEMORY;
    auto *counters = reinterpret_cast<uint16_t *>(histogram.data());
    for (int32_t y = 0; y < img->height; ++y) {
        if (ImageGetRow(img, row, y, img->bytesPerRow) < 0)
            std::memset(row, 0, size_t(img->bytesPerRow));
        AddRowToHistogram(row, img->width, img->bitsPerPixel, counters, img->colorOrder);
    }
    const uint32_t threshold = uint32_t(int64_t(img->width) * img->height / 256);
    GeneratePalette(threshold, counters, HIST_COUNTERS, palette, PAL_MAX_COLORS);
    BlockFree(row);
    return IMG_OK;
}

// Releases the shared source image after a failure before the driver took it over.
int ReleaseOnFailure(int rc) {
    ReleaseSourceImage();
    return rc;
}

// Steps 4 to 6 of every compress entry point: grey sources carry no palette, a KIVO file with a
// palette gets one, then the driver runs. The shared source image holds the source when
// sourceKind is not the direct TGA kind.
int PaletteAndCompress(const char *sourceName, const char *outputName, int32_t width,
                       int32_t height, int grey, int fromMemory) {
    CodecJob &job = Job();
    if (grey)
        job.noPalette = 1;
    uint8_t palette[768] = {};
    if (!job.noPalette) {
        const int rc = job.sourceKind == SOURCE_TGA_DIRECT ? BuildTgaPalette(sourceName, palette)
                                                           : BuildCompressPalette(palette);
        if (rc < 0 || (job.sourceKind == SOURCE_TGA_DIRECT && rc == 0))
            return fromMemory ? rc : ReleaseOnFailure(rc);
    }
    return CompressFile(sourceName, outputName, palette, width, height, grey, fromMemory);
}

// JFIF and JTIF streams are written top row first: a source whose rows arrive bottom first is
// read from the other end.
void FeedTopDown(bool arrivesBottomFirst) {
    CodecJob &job = Job();
    if (job.isKivo)
        return;
    if (arrivesBottomFirst)
        ReverseSourceOrder();
    job.topDownSource = 1;
}

// The pattern of CompressPcx, CompressBmp and CompressGif (and the 8-bit TGA source).
int CompressThroughAdaptor(const char *sourceName, const char *outputName, int type, int qFactor,
                           int paletteChoice, int acceptedKind, int sourceKind,
                           SourceAdaptor adaptor) {
    int rc = CompressSetup(type, qFactor, paletteChoice);
    if (rc < 1)
        return rc;
    if (ProbeFileKind(sourceName) != acceptedKind)
        return IMG_ERR_FORMAT;
    CodecJob &job = Job();
    job.sourceKind = sourceKind;
    int32_t w = 0, h = 0;
    int grey = 0;
    rc = adaptor(sourceName, &w, &h, kAdaptorStorage, kAdaptorOrientation, &grey);
    if (rc < 1)
        return rc;
    // These adaptors deliver the picture's bottom row first.
    FeedTopDown(true);
    return PaletteAndCompress(sourceName, outputName, w, h, grey, 0);
}

// The 18-byte header of a TGA file (all fields 0 when it cannot be read).
TgaHeaderFields ReadTgaFileHeader(const char *sourceName) {
    host::File f;
    uint8_t raw[18] = {};
    if (f.Open(sourceName, host::FILE_READ))
        f.Read(raw, sizeof raw);
    return ParseTgaHeader(raw);
}

// The PCX adaptor with direct access: the rows are decoded band by band as the driver asks for
// them (the reader keeps where each row starts, so a walk from the bottom row up decodes the
// file once more at most), rather than the whole picture loaded first.
int OpenPcxSourceDirect(const char *fileName, int32_t *width, int32_t *height, int storageMode,
                        int orientation, int *grey) {
    return OpenPcxSource(fileName, width, height, storageMode | IMG_MODE_DIRECT, orientation, grey);
}

} // namespace

int AttachSourceImage(ImageDesc *image, int32_t *width, int32_t *height, int *grey) {
    SharedSourceImage &src = SourceImage();
    src.rowCursor = 0;
    ImageCopyDesc(&src.image, image);
    *width = image->width;
    *height = image->height;
    src.rowCursor = image->rowOrigin <= 1 ? 0 : image->height - 1;
    *grey = GreyImage(*image) ? 1 : 0;
    ImageLock(&src.image);
    return IMG_OK;
}

void ReleaseSourceImage() {
    SharedSourceImage &src = SourceImage();
    ImageUnlock(&src.image);
    ImageFree(&src.image);
    src.rowCursor = 0;
}

int BuildCompressPalette(uint8_t *palette) {
    ImageDesc &img = SourceImage().image;
    if (img.bitsPerPixel <= 8) {
        for (int i = 0; i < 256; ++i) {
            palette[3 * i] = img.palette[i].red;
            palette[3 * i + 1] = img.palette[i].green;
            palette[3 * i + 2] = img.palette[i].blue;
        }
        return IMG_OK;
    }
    return PaletteFromHistogram(&img, palette);
}

int BuildTgaPalette(const char *tgaName, uint8_t *palette) {
    host::SetCursor(host::CURSOR_OPT);
    ImageDesc img;
    int rc = ReadTgaFile(tgaName, &img, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
    if (rc == IMG_OK) {
        if (img.bitsPerPixel >= 9) {
            ImageLock(&img);
            rc = PaletteFromHistogram(&img, palette);
            ImageUnlock(&img);
        }
        ImageFree(&img);
    }
    host::SetCursor(host::CURSOR_NORMAL);
    return rc;
}

int CompressTga(const char *sourceName, const char *outputName, int type, int qFactor,
                int paletteChoice) {
    int rc = CompressSetup(type, qFactor, paletteChoice);
    if (rc < 1)
        return rc;
    if (ProbeFileKind(sourceName) != KIND_TGA)
        return IMG_ERR_FORMAT;
    CodecJob &job = Job();
    int32_t w = 0, h = 0;
    int grey = 0;
    const int bits = job.sourceBits;
    // Right-to-left rows are turned round only by the reader: such files are always loaded.
    const TgaHeaderFields header = ReadTgaFileHeader(sourceName);
    const bool rightToLeft = (header.descriptor & kTgaRightToLeft) != 0;
    if (bits <= 8 || rightToLeft) {
        job.sourceKind = -3;
        // An 8-bit file is read through direct access, band by band as the driver asks for its
        // rows (a run-length one decoded from where each row starts), rather than loaded whole.
        const int storage = bits <= 8 && !rightToLeft ? IMG_MODE_DIRECT : kAdaptorStorage;
        rc = OpenTgaSource(sourceName, &w, &h, storage, kAdaptorOrientation, &grey);
        if (rc < 1)
            return rc;
        FeedTopDown(true);
    } else {
        // Read by the driver: in file order, or for a JFIF or JTIF job of a file stored bottom
        // first, band by band from the end of the file back.
        job.sourceKind = SOURCE_TGA_DIRECT;
    }
    return PaletteAndCompress(sourceName, outputName, w, h, grey, 0);
}

int CompressPcx(const char *sourceName, const char *outputName, int type, int qFactor,
                int paletteChoice) {
    return CompressThroughAdaptor(sourceName, outputName, type, qFactor, paletteChoice, KIND_PCX,
                                  -2, OpenPcxSourceDirect);
}

int CompressBmp(const char *sourceName, const char *outputName, int type, int qFactor,
                int paletteChoice) {
    return CompressThroughAdaptor(sourceName, outputName, type, qFactor, paletteChoice, KIND_BMP,
                                  -1, OpenBmpSource);
}

int CompressGif(const char *sourceName, const char *outputName, int type, int qFactor,
                int paletteChoice) {
    return CompressThroughAdaptor(sourceName, outputName, type, qFactor, paletteChoice, KIND_GIF,
                                  -1, OpenGifSource);
}

int CompressTif(const char *sourceName, const char *outputName, int type, int qFactor,
                int paletteChoice) {
    int rc = CompressSetup(type, qFactor, paletteChoice);
    if (rc < 1)
        return rc;
    if (ProbeFileKind(sourceName) != KIND_TIFF)
        return IMG_ERR_FORMAT;
    CodecJob &job = Job();
    job.sourceKind = -3;
    job.topDownSource = 1; // the TIFF adaptor delivers the top row first
    const int orientation = (type == COMP_JTIF || type == COMP_K_JTIF) ? 0 : kAdaptorOrientation;
    int32_t w = 0, h = 0;
    int grey = 0;
    rc = OpenTiffSource(sourceName, &w, &h, kAdaptorStorage, orientation, &grey);
    if (rc < 1)
        return rc;
    return PaletteAndCompress(sourceName, outputName, w, h, grey, 0);
}

int CompressImage(ImageDesc *image, const char *outputName, int type, int qFactor,
                  int paletteChoice) {
    int rc = CompressSetup(type, qFactor, paletteChoice);
    if (rc < 1)
        return rc;
    if (!image)
        return IMG_ERR_NOSTORAGE;
    Job().sourceKind = -1;
    int32_t w = 0, h = 0;
    int grey = 0;
    AttachSourceImage(image, &w, &h, &grey);
    FeedTopDown(true);
    return PaletteAndCompress(kMemorySourceName, outputName, w, h, grey, 1);
}

} // namespace kivo
