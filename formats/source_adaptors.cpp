// Source adaptors: load a source image file into the shared source image for compression.
#include "formats/source_adaptors.h"

#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tga_read.h"
#include "formats/tiff.h"
#include "host/buffered_writer.h"
#include "host/memory.h"

namespace kivo {

namespace {

thread_local SharedSourceImage shared;

using Reader = int (*)(const char *, ImageDesc *, int, int, int, int);

// Window through which a direct source image reads its file while it is compressed: 256 KiB,
// so that the rows go in large reads (and 2 % of the file is read twice where a backward walk
// meets a row across two windows) rather than in one 32 KiB read for every two or three rows.
constexpr uint32_t kSourceWindowBytes = uint32_t(256) << 10;
// Gives a direct image the wide window in place of its cache, when the memory is there (else
// it keeps its ordinary cache). The window starts empty: the rows are read from the file
// again, in large pieces.
void WidenDirectWindow(ImageDesc &img) {
    if (!(img.flags & IMG_DIRECT) || !img.cacheBits || img.cacheSize >= kSourceWindowBytes)
        return;
    auto *wide = static_cast<uint8_t *>(host::SpeedBufferAllocate(kSourceWindowBytes));
    if (!wide)
        return;
    host::MemoryFree(img.cacheBits);
    img.cacheBits = wide;
    img.cacheSize = kSourceWindowBytes;
    img.cacheStart = 0;
    img.cacheValid = 0;
    img.cacheServed = 0;
}

// Reads the file into a fresh shared image; returns the reader's result, and on failure leaves
// the image without storage.
template <class ReadFn> int Load(ReadFn reader, const char *fileName, int storageMode) {
    shared.rowCursor = 0;
    shared.image = ImageDesc{};
    const int rc = reader(fileName, &shared.image, IMG_LOAD, storageMode, 0, 0);
    if (rc != IMG_OK) {
        ImageFree(&shared.image);
        shared.image = ImageDesc{};
    }
    return rc;
}

// The compression front end takes 8 bits per pixel or more.
bool RefuseShallow() {
    if (shared.image.bitsPerPixel >= 8)
        return false;
    ImageUnlock(&shared.image);
    ImageFree(&shared.image);
    shared.rowCursor = 0;
    return true;
}

// The common end of every adaptor: sizes, cursor, grey flag, lock.
int Finish(int32_t *width, int32_t *height, int *grey) {
    ImageDesc &img = shared.image;
    *width = img.width;
    *height = img.height;
    shared.rowCursor = RowZeroIsTop(img) ? img.height - 1 : 0;
    *grey = GreyImage(img) ? 1 : 0;
    WidenDirectWindow(img);
    ImageLock(&img);
    return IMG_OK;
}

} // namespace

SharedSourceImage &SourceImage() {
    return shared;
}

bool GreyRampPalette(const PaletteEntry *palette) {
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry &e = palette[i];
        if (e.red != i || e.green != i || e.blue != i)
            return false;
    }
    return true;
}

bool GreyImage(const ImageDesc &img) {
    return (img.flags & IMG_GRAY) || (img.bitsPerPixel == 8 && GreyRampPalette(img.palette));
}

int OpenTgaSource(const char *fileName, int32_t *width, int32_t *height, int storageMode,
                  int orientation, int *grey) {
    bool whole = true;
    const auto reader = [&whole](const char *name, ImageDesc *desc, int loadFlags, int mode, int x,
                                 int y) {
        return ReadTgaFileWhole(name, desc, loadFlags, mode, x, y, &whole);
    };
    if (int rc = Load(reader, fileName, storageMode); rc != IMG_OK)
        return rc;
    // A file cut short is not coded with black rows for the ones it lacks: the job ends with
    // the short-read code, as it does when the driver reads a TGA file itself.
    if (!whole) {
        ImageFree(&shared.image);
        shared.image = ImageDesc{};
        return IMG_ERR_READ;
    }
    if (orientation != 2)
        shared.image.rowOrigin = shared.image.rowOrigin == 2 ? 0 : 2;
    return Finish(width, height, grey);
}

int OpenPcxSource(const char *fileName, int32_t *width, int32_t *height, int storageMode,
                  int orientation, int *grey) {
    // Direct access when asked for and the reader offers it, else the file is loaded whole.
    if ((storageMode & IMG_MODE_DIRECT) == 0 || Load(ReadPcxFile, fileName, storageMode) != IMG_OK)
        if (int rc = Load(ReadPcxFile, fileName, storageMode & ~IMG_MODE_DIRECT); rc != IMG_OK)
            return rc;
    if (RefuseShallow())
        return IMG_ERR_DIRECT;
    shared.image.rowOrigin = uint8_t(orientation);
    return Finish(width, height, grey);
}

int OpenBmpSource(const char *fileName, int32_t *width, int32_t *height, int storageMode,
                  int orientation, int *grey) {
    (void)storageMode; // the adaptor chooses: direct access where the reader allows it
    if (Load(ReadBmpFile, fileName, IMG_MODE_DIRECT) != IMG_OK)
        if (int rc = Load(ReadBmpFile, fileName, IMG_STORAGE_NORMAL); rc != IMG_OK)
            return rc;
    if (RefuseShallow())
        return IMG_ERR_DIRECT;
    ImageDesc &img = shared.image;
    // Direct BMP rows come in file order, bottom row first, although rowOrigin says 2.
    if ((img.flags & IMG_DIRECT) && img.rowOrigin == orientation)
        img.rowOrigin = RowZeroIsTop(img) ? 0 : 2;
    return Finish(width, height, grey);
}

int OpenTiffSource(const char *fileName, int32_t *width, int32_t *height, int storageMode,
                   int orientation, int *grey) {
    (void)storageMode; // the adaptor chooses: direct access for uncompressed files
    (void)orientation; // TIFF rows always go top row first
    if (Load(ReadTiffFile, fileName, IMG_MODE_DIRECT) != IMG_OK)
        if (int rc = Load(ReadTiffFile, fileName, IMG_STORAGE_NORMAL); rc != IMG_OK)
            return rc;
    if (RefuseShallow())
        return IMG_ERR_DIRECT;
    shared.image.rowOrigin = shared.image.rowOrigin == 2 ? 0 : 2;
    return Finish(width, height, grey);
}

int OpenGifSource(const char *fileName, int32_t *width, int32_t *height, int storageMode,
                  int orientation, int *grey) {
    if (int rc = Load(ReadGifFile, fileName, storageMode); rc != IMG_OK)
        return rc;
    shared.image.rowOrigin = orientation != 0 ? 0 : 2;
    return Finish(width, height, grey);
}

} // namespace kivo
