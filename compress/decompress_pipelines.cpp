// The decompress entry points and the output callback adapters.
#include "compress/decompress_pipelines.h"

#include "compress/decompress_driver.h"
#include "compress/grey_file.h"
#include "compress/job.h"
#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "host/file.h"
#include "host/temp_names.h"
#include "process/display_copy.h"

namespace kivo {

namespace {

// Writes the decoded image in memory with a format writer at `bits`: the image is turned upright
// for the writer and reduced to 256 colours first unless it is already a palette image.
using MemoryWriter = int (*)(const char *outputName, const ImageDesc *image, int bits);

int WriteTga(const char *name, const ImageDesc *img, int bits) {
    return WriteTgaFile(name, img, bits);
}
int WritePcx(const char *name, const ImageDesc *img, int bits) {
    return WritePcxFile(name, img, bits);
}
int WriteGif(const char *name, const ImageDesc *img, int bits) {
    return WriteGifFile(name, img, bits);
}
int WriteTif(const char *name, const ImageDesc *img, int bits) {
    return WriteTiffFile(name, img, bits);
}
int WriteBmp(const char *name, const ImageDesc *img, int bits) {
    return WriteBmpFile(name, img, bits, Job().bmpVariant);
}

// Replaces a decoded 24-bit image by its reduced 256-colour copy. 1 or the reduction's code
// (the decoded image is then left as it is).
int ReduceInPlace(ImageDesc *img) {
    img->colorOrder = 1;
    ImageDesc reduced;
    const int rc = MakeDisplayCopy(img, &reduced);
    if (rc != IMG_OK)
        return rc;
    ImageFree(img);
    ImageCopyDesc(img, &reduced);
    return IMG_OK;
}

// True when the driver filled an 8-bit palette image (no reduction needed).
bool DecodedPaletteImage() {
    const CodecJob &job = Job();
    return job.toImage && job.hasPalette && job.imageMade;
}

// Step 4 of the decompress entry points: write the decoded image from memory, then free it.
int WriteFromMemory(ImageDesc *img, const char *outputName, MemoryWriter writer, int bits) {
    img->rowOrigin = Job().topDown ? 0 : 2;
    if (!DecodedPaletteImage()) {
        if (const int rc = ReduceInPlace(img); rc != IMG_OK) {
            ImageFree(img);
            return rc;
        }
    }
    const int rc = writer(outputName, img, bits);
    ImageFree(img);
    return rc <= 0 ? rc : IMG_OK;
}

// Runs the driver (after setup and the job fields) and writes the image when asked.
int RunDecompress(const char *compressedName, const char *outputName, MemoryWriter writer, int bits,
                  OutputOpenFn openFn, OutputWriteFn writeFn, OutputCloseFn closeFn) {
    ImageDesc img;
    const int rc = DecompressFile(compressedName, outputName, &img, openFn, writeFn, closeFn);
    if (rc < 1)
        return rc;
    if (writer && !Job().greyStreamed)
        return WriteFromMemory(&img, outputName, writer, bits);
    return IMG_OK;
}

// The writers' row order (in the manner of rowOrigin) from the callbacks' (1 top row first).
int WriterRowOrder(int rowOrder) {
    return rowOrder == 1 ? 2 : 0;
}

} // namespace

int BmpOutputOpen(const char *fileName, int32_t width, int32_t height, int bits,
                  const uint8_t *palette, int rowOrder) {
    (void)bits;
    (void)palette;
    return BmpStreamOpen(fileName, width, height, Job().bmpVariant, WriterRowOrder(rowOrder));
}

int BmpOutputWrite(int handle, uint8_t *rows, int32_t count, int bits) {
    (void)bits;
    return BmpStreamWrite(handle, rows, count);
}

void BmpOutputClose(int handle) {
    BmpStreamClose(handle);
}

int TiffOutputOpen(const char *fileName, int32_t width, int32_t height, int bits,
                   const uint8_t *palette, int rowOrder) {
    return TiffStreamOpen(fileName, width, height, bits, palette, WriterRowOrder(rowOrder));
}

int TiffOutputWrite(int handle, uint8_t *rows, int32_t count, int bits) {
    return TiffStreamWrite(handle, rows, count, bits);
}

void TiffOutputClose(int handle) {
    TiffStreamClose(handle);
}

int DecompressToTga(const char *compressedName, const char *outputName, int code) {
    int rc = DecompressSetup(compressedName);
    if (rc < 1)
        return rc;
    CodecJob &job = Job();
    switch (code) {
    case 0:
        job.toImage = 1;
        job.greyFile = GREY_FILE_TGA;
        return RunDecompress(compressedName, outputName, WriteTga, 8, nullptr, nullptr, nullptr);
    case 1:
    case 2:
    case 3:
        job.outBytesPerPixel = code + 1;
        return RunDecompress(compressedName, outputName, nullptr, 0, nullptr, nullptr, nullptr);
    default:
        return IMG_ERR_OUTFORMAT;
    }
}

int DecompressToPcx(const char *compressedName, const char *outputName, int code) {
    int rc = DecompressSetup(compressedName);
    if (rc < 1)
        return rc;
    CodecJob &job = Job();
    job.toImage = 1;
    if (code != 9)
        return IMG_ERR_OUTFORMAT;
    job.outFormat = OUT_PCX;
    job.greyFile = GREY_FILE_PCX;
    return RunDecompress(compressedName, outputName, WritePcx, 8, nullptr, nullptr, nullptr);
}

int DecompressToGif(const char *compressedName, const char *outputName, int code) {
    int rc = DecompressSetup(compressedName);
    if (rc < 1)
        return rc;
    CodecJob &job = Job();
    job.toImage = 1;
    if (code != 10)
        return IMG_ERR_OUTFORMAT;
    job.outFormat = OUT_GIF;
    return RunDecompress(compressedName, outputName, WriteGif, 8, nullptr, nullptr, nullptr);
}

int DecompressToBmp(const char *compressedName, const char *outputName, int code) {
    int rc = DecompressSetup(compressedName);
    if (rc < 1)
        return rc;
    CodecJob &job = Job();
    job.toImage = 1;
    switch (code) {
    case 4:
    case 5:
    case 24:
        job.bmpVariant = BMP_LAYOUT_WINDOWS;
        break;
    case 104:
    case 108:
    case 124:
        job.bmpVariant = BMP_LAYOUT_OS2;
        code -= 100;
        break;
    default:
        return IMG_ERR_OUTFORMAT;
    }
    job.bmpBits = code == 5 ? 8 : code;
    job.outFormat = OUT_BMP;
    job.greyFile = job.bmpBits == 8   ? GREY_FILE_BMP
                   : job.bmpBits == 4 ? GREY_FILE_BMP4
                                      : GREY_FILE_NONE;
    if (job.bmpBits == 24)
        return RunDecompress(compressedName, outputName, nullptr, 0, BmpOutputOpen, BmpOutputWrite,
                             BmpOutputClose);
    return RunDecompress(compressedName, outputName, WriteBmp, job.bmpBits, nullptr, nullptr,
                         nullptr);
}

int DecompressToTif(const char *compressedName, const char *outputName, int code) {
    int rc = DecompressSetup(compressedName);
    if (rc < 1)
        return rc;
    CodecJob &job = Job();
    job.toImage = 1;
    if (code != 7 && code != 8)
        return IMG_ERR_OUTFORMAT;
    job.tiffBits = code == 7 ? 8 : 24;
    job.outFormat = OUT_TIFF;
    job.greyFile = job.tiffBits == 8 ? GREY_FILE_TIFF : GREY_FILE_NONE;
    if (job.tiffBits == 24)
        return RunDecompress(compressedName, outputName, nullptr, 0, TiffOutputOpen,
                             TiffOutputWrite, TiffOutputClose);
    return RunDecompress(compressedName, outputName, WriteTif, 8, nullptr, nullptr, nullptr);
}

int DecompressToImage(const char *compressedName, ImageDesc *image, int code) {
    int rc = DecompressSetup(compressedName);
    if (rc < 1)
        return rc;
    if (code != 3 && code != 1)
        return IMG_ERR_DISPLAYCODE;
    CodecJob &job = Job();
    job.forDisplay = code == 3 ? 1 : 0;
    job.toImage = 1;
    // The driver writes a TGA header to a scratch file that nothing reads: give it a name of
    // its own in the temporary directory and remove it afterwards.
    std::string scratch;
    {
        host::File f = host::CreateUniqueFile(host::TempDirectory(), "temp", ".tmp", &scratch);
        if (!f.IsOpen())
            return IMG_ERR_OUTPUTCREATE;
    }
    rc = DecompressFile(compressedName, scratch.c_str(), image, nullptr, nullptr, nullptr);
    host::FileDelete(scratch);
    if (rc < 1)
        return rc;
    if (code == 1 && image->bitsPerPixel > 8)
        (void)ReduceInPlace(image); // when the reduction fails the 24-bit image stays
    image->rowOrigin = job.topDown ? 0 : 2;
    return rc;
}

} // namespace kivo
