#pragma once
// The contract shared by the image file readers and writers, and the BMP, TGA and PCX readers
// and writers.
//
// Every reader takes (file name, descriptor, load flags, storage mode, x, y) and returns 1 or a
// negative return code. It fills the descriptor's geometry, palette, row and colour order, file
// type, file name and size and origin. With IMG_LOAD in the load flags it creates storage with
// ImageAllocate(storage mode), loads every row and leaves the image unlocked; without it the
// rows are still decoded, then discarded. A storage mode with IMG_MODE_DIRECT asks for direct
// access: the reader installs its callbacks and leaves the file open until ImageFree.
//
// Every writer takes (file name, descriptor, bits) (the BMP writer also a layout) and returns 1
// or a code: bits outside its list give -13 before anything is created, a file that cannot be
// created -14, a short write -5, a missing scratch buffer -1. An image of more than 8 bits
// written at a palette depth goes through a reduced 8-bit display copy, freed before returning.
// The writer works on a copy of the descriptor (the caller's is not changed), shows the save
// cursor while it works, and writes rows in the order the format wants, decided by rowOrigin.
#include <cstdint>

#include "host/file.h"
#include "host/hooks.h"
#include "image/image_desc.h"

namespace kivo {

// Load flag: create storage and keep the rows (without it a reader only inspects the file).
inline constexpr int IMG_LOAD = 0x0004;

// Storage mode for an image held in memory (or a swap file when memory is refused); the other
// mode is IMG_MODE_DIRECT of image_desc.h.
inline constexpr int IMG_STORAGE_NORMAL = 0x0000;

// BMP layouts of WriteBmpFile and BmpStreamOpen.
inline constexpr int BMP_LAYOUT_WINDOWS = 1; // 14-byte file header + 40-byte information header
inline constexpr int BMP_LAYOUT_OS2 = 2;     // 14-byte file header + 12-byte OS/2 1.x core header

// Reads a BMP file (Windows headers of 40 bytes or more, OS/2 core headers; 1 to 32 bits;
// run-length 8- and 4-bit data). Row 0 of a normally loaded image is the top row (rowOrigin 2).
// Direct access is offered for uncompressed files of more than 8 bits; rows of a direct image
// are the file's rows in file order. Returns 1, -8, -10, -9, -13, -4, -7, -1, -16 or the code of
// ImageAllocate.
[[nodiscard]] int ReadBmpFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode,
                              int x, int y);

// Writes a BMP file of 4, 8 or 24 bits (else -13) in the Windows layout (layout 1) or the OS/2
// layout (any other value; -13 for sizes past 65535). Returns 1, -14, -5 or -1.
[[nodiscard]] int WriteBmpFile(const char *fileName, const ImageDesc *desc, int bits, int layout);

// Streaming 24-bit BMP writer used by the decompression pipelines. BmpStreamOpen creates the
// file and writes its headers for a width x height 24-bit image (layout as WriteBmpFile) and
// returns the open file handle (>= 0) or -14, -5, -1 (-13 for sizes past 65535 in the OS/2
// layout). rowOrder says in which order the rows
// will arrive, in the manner of rowOrigin: 2 or 3 when the first row delivered is the top row of
// the picture, 0 or 1 when it is the bottom row; either way the file comes out upright.
[[nodiscard]] int BmpStreamOpen(const char *fileName, int32_t width, int32_t height, int layout,
                                int rowOrder);
// Writes count rows from rows, packed 3 x width bytes apart (blue, green, red per pixel), each
// as one padded file row. Returns 1 or -5 (also for an unknown handle or rows beyond the height).
[[nodiscard]] int BmpStreamWrite(int handle, const uint8_t *rows, int32_t count);
// Frees the writer's row buffer and closes the file.
void BmpStreamClose(int handle);

// Reads a TGA file: colour-mapped (types 1, 9), true colour (2, 10), grey (3, 11), plain or
// run-length. Rows keep the file's order; rowOrigin comes from the image descriptor byte. When x
// and y are both 0 the header's origin is taken. Direct access is offered for plain files.
// Returns 1, -8, -10, -7, -9, -12, -1, 0 (no decoder buffer), -16 (direct access to a
// run-length file) or the code of ImageAllocate.
[[nodiscard]] int ReadTgaFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode,
                              int x, int y);

// Writes an uncompressed TGA file of 8 (colour-mapped), 16, 24 or 32 bits (else -13, also for
// sizes past 65535), bottom row first. Returns 1, -14, -5 or -1.
[[nodiscard]] int WriteTgaFile(const char *fileName, const ImageDesc *desc, int bits);

// Reads a PCX file: single-plane 1, 2, 4 or 8 bits, four 1-bit planes (16 colours) and three
// 8-bit planes (24 bits). Row 0 is the top row. Direct access decodes rows on demand. Returns 1,
// -8, -10, -9, -4, -7, -1 or the code of ImageAllocate.
[[nodiscard]] int ReadPcxFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode,
                              int x, int y);

// Writes a version 5 run-length PCX file of 1, 4 or 8 bits (else -13, also for sizes or rows
// that do not fit its 16-bit fields), top row first. Returns 1, -14, -5 or -1.
[[nodiscard]] int WritePcxFile(const char *fileName, const ImageDesc *desc, int bits);

// ---- Pieces the readers and writers share ----

// Opens a reader's file: IMG_OK, IMG_ERR_NONAME for a null name or IMG_ERR_OPEN.
[[nodiscard]] int OpenReaderFile(const char *fileName, host::File *file);

// Creates (or truncates) a writer's file: IMG_OK, or IMG_ERR_CREATE (also for a null name).
[[nodiscard]] int CreateWriterFile(const char *fileName, host::File *file);

// Fills the fields every reader takes from the file itself: fileName (the last path component),
// fileSize, fileType and the origin x, y.
void SetReaderFileFields(ImageDesc *desc, const char *fileName, int64_t fileSize, int fileType,
                         int x, int y);

// Storage a header may always claim, whatever the file holds.
inline constexpr int64_t READER_FREE_STORAGE = int64_t(4) << 20;
// Bytes of storage allowed per byte of pixel data in the file beyond that: more than any of the
// run-length schemes can expand to, so only headers that no file could fill are refused.
inline constexpr int64_t READER_MAX_EXPANSION = 1024;
// True when a picture of imageSize bytes may be made from dataBytes bytes of file data. A hostile
// header claiming gigabytes from a tiny file is refused before any storage is made.
bool ImageFitsFile(int64_t imageSize, int64_t dataBytes);

// Frees the storage a reader created when the reader leaves without success.
class ReaderStorage {
public:
    explicit ReaderStorage(ImageDesc *desc) : desc_(desc) {}
    ~ReaderStorage();
    ReaderStorage(const ReaderStorage &) = delete;
    ReaderStorage &operator=(const ReaderStorage &) = delete;
    // With IMG_LOAD in loadFlags: ImageAllocate(mode), then ImageLock. Returns IMG_OK or the
    // code of ImageAllocate; without the flag does nothing and returns IMG_OK.
    [[nodiscard]] int Allocate(int loadFlags, int mode);
    // Records that storage now exists (it is freed on failure from here on).
    void Created() { created_ = true; }
    // The reader succeeded: the storage stays with the descriptor.
    void Keep() { created_ = false; }
    // Ends a reader that loaded its rows with result rc: on success unlocks the image and keeps
    // its storage; returns rc.
    [[nodiscard]] int Finish(int rc);

private:
    ImageDesc *desc_;      // the reader's descriptor
    bool created_ = false; // storage exists and is to be freed on failure
};

// Makes a direct-access image read its rows straight from the file, pixelStart bytes in: takes
// over the open file (closed again by ImageFree), installs the callbacks and a source record
// {flag, pixelStart} (flag: the compression field or run-length flag of the format), and sets
// sourceRowBytes. Returns IMG_OK, or IMG_ERR_MEMORY with the file still the caller's.
[[nodiscard]] int InstallFileSource(ImageDesc *desc, host::File *file, uint32_t flag,
                                    int64_t pixelStart, int32_t rowBytes);
// Clears the three callbacks of a normally loaded image.
void ClearSourceCallbacks(ImageDesc *desc);

// The image a writer writes: a copy of the caller's descriptor, or the reduced 8-bit display
// copy of it when a deep image goes to a palette depth. Shows the save cursor and holds the
// image locked while it lives; unlocks, frees the reduced copy and restores the cursor after.
class WriterImage {
public:
    WriterImage() = default;
    ~WriterImage();
    WriterImage(const WriterImage &) = delete;
    WriterImage &operator=(const WriterImage &) = delete;
    // Prepares the image for output at `bits`; returns 1 or the reduction's code.
    [[nodiscard]] int Open(const ImageDesc *source, int bits);
    // Creates the output file (-14 when it cannot be made), then prepares the image as Open.
    [[nodiscard]] int Open(const char *fileName, host::File *file, const ImageDesc *source,
                           int bits);
    ImageDesc *image() { return reduced_ ? &copy_ : &source_; }

private:
    ImageDesc source_;            // the caller's descriptor, copied
    ImageDesc copy_;              // the reduced copy when one was made
    bool reduced_ = false;        // copy_ holds storage of its own
    bool open_ = false;           // the save cursor is shown and the image locked
    uint8_t *ownCache_ = nullptr; // the copy's own cache block (swap and direct images)
};

// Writes count bytes; IMG_OK or IMG_ERR_WRITE for a short write.
[[nodiscard]] int WriteAll(host::File *file, const void *data, size_t count);

// Little-endian field access for file headers.
inline uint16_t GetLe16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t GetLe32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t *p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

} // namespace kivo
