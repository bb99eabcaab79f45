// TIFF reader (TIFF 6.0: baseline bilevel, grey, palette and RGB images; sections 9 and 13
// for PackBits and LZW, section 14 for the horizontal-differencing predictor; Deflate from
// TIFF Technical Note 2).
#include <algorithm>
#include <cstring>

#include "formats/formats.h"
#include "formats/lzw.h"
#include "formats/tiff.h"
#include "formats/tiff_deflate.h"
#include "formats/tiff_dir.h"
#include "formats/tiff_lzw.h"
#include "host/memory.h"

namespace kivo {

namespace {

// PhotometricInterpretation values (section 8).
constexpr int kWhiteIsZero = 0;
constexpr int kBlackIsZero = 1;
constexpr int kRgb = 2;
constexpr int kPalette = 3;
// Coded bytes read ahead by the PackBits reader.
constexpr int kPackBitsInput = 4096;
// The most bytes one Deflate-coded byte can give (zlib's limit, about 1032 : 1), for the check
// of claimed sizes against the file.
constexpr int64_t kDeflateDataWeight = 1032;
// FillOrder value of data stored least significant bit first.
constexpr int kFillLsbFirst = 2;

bool IsDeflate(int compression) {
    return compression == TIFF_COMPRESSION_DEFLATE || compression == TIFF_COMPRESSION_OLD_DEFLATE;
}

// Compressions whose strips are each one coded stream of RowsPerStrip rows, with the
// horizontal-differencing predictor available.
bool IsStripCoded(int compression) {
    return compression == TIFF_COMPRESSION_LZW || IsDeflate(compression);
}

// Holds the directory's strip tables until the reader leaves (or hands them to a direct image).
struct DirectoryHolder {
    TiffDir dir;
    ~DirectoryHolder() { FreeTiffDirectory(&dir); }
};

// The private record of a direct image: what the read callback needs to find row bytes.
struct TiffSource {
    int compression;           // the file's compression (only 1 is ever installed)
    uint32_t *stripOffsets;    // strip offsets, ended by 0
    uint32_t *stripByteCounts; // strip byte counts, ended by 0
    uint32_t stripCount;       // entries of the tables
};

// Direct-access read: delivers the bytes of the uncompressed row data from `offset` on,
// strip after strip, until count bytes are placed, a strip offset of 0 is met or the file ends.
int64_t TiffSourceRead(int handle, int64_t offset, uint8_t *buffer, uint32_t count, void *data) {
    const auto *src = static_cast<const TiffSource *>(data);
    if (src->compression != TIFF_COMPRESSION_NONE)
        return 0;
    int64_t stripStart = 0; // row-data offset of strip i's first byte
    uint32_t i = 0;
    for (; i < src->stripCount; ++i) {
        if (offset < stripStart + src->stripByteCounts[i])
            break;
        stripStart += src->stripByteCounts[i];
    }
    int64_t done = 0;
    int64_t within = offset - stripStart;
    for (; i < src->stripCount && done < count; ++i, within = 0) {
        if (src->stripOffsets[i] == 0)
            break;
        int64_t take = std::min<int64_t>(count - done, int64_t(src->stripByteCounts[i]) - within);
        if (take <= 0)
            continue;
        int64_t got = host::ReadAt(handle, int64_t(src->stripOffsets[i]) + within, buffer + done,
                                   size_t(take));
        if (got <= 0)
            break;
        done += got;
        if (got < take)
            break;
    }
    return done;
}

void TiffSourceClose(int handle, void *data) {
    host::CloseHandle(handle);
    auto *src = static_cast<TiffSource *>(data);
    if (src) {
        host::MemoryFree(src->stripOffsets);
        host::MemoryFree(src->stripByteCounts);
        src->stripOffsets = src->stripByteCounts = nullptr;
    }
}

void TiffSourceOpen() {}

// The depth of the image a directory describes, or a code for files that cannot be shown as
// they are: 1, 4, 8 bits of one sample, 8-bit RGB (24) and RGB with one extra sample (32);
// 16-bit samples are shown by their high bytes, as 8-bit ones (grey, RGB, RGB and one more).
int ImageBitsFor(const TiffDir &d) {
    if (d.compression != TIFF_COMPRESSION_NONE && d.compression != TIFF_COMPRESSION_PACKBITS &&
        !IsStripCoded(d.compression))
        return IMG_ERR_COMPRESSION;
    if (d.tiled || d.mixedBits || (d.planar == 2 && d.samplesPerPixel > 1))
        return IMG_ERR_TYPE;
    if (IsStripCoded(d.compression) && d.predictor != 1 &&
        !(d.predictor == 2 && (d.bitsPerSample == 8 || d.bitsPerSample == 16)))
        return IMG_ERR_TYPE;
    if (d.samplesPerPixel == 1) {
        if (d.photometric > kPalette)
            return IMG_ERR_TYPE;
        if (d.bitsPerSample == 16) // 16-bit palette indexes have no 8-bit form
            return d.photometric == kPalette ? IMG_ERR_TYPE : 8;
        if (d.bitsPerSample == 1 || d.bitsPerSample == 4 || d.bitsPerSample == 8 ||
            d.bitsPerSample == 24)
            return d.bitsPerSample;
        return IMG_ERR_TYPE;
    }
    if ((d.bitsPerSample != 8 && d.bitsPerSample != 16) ||
        (d.photometric != kRgb && d.photometric != -1))
        return IMG_ERR_TYPE;
    if (d.samplesPerPixel == 3)
        return 24;
    if (d.samplesPerPixel == 4)
        return 32;
    return IMG_ERR_TYPE;
}

// Reads the colour map: value i of each third, its high byte, into entry i.
int ReadColorMap(host::File *file, const TiffDir &d, bool be, ImageDesc *desc) {
    const int64_t offset = d.colorMapOffset;
    const int64_t bytes = int64_t(d.colorMapValues) * 2;
    if (file->Seek(offset) != offset)
        return IMG_ERR_SEEK;
    if (bytes > file->Length() - offset)
        return IMG_ERR_READ;
    host::Block map(size_t(bytes) + 2);
    if (!map || file->Read(map.data(), size_t(bytes)) != bytes)
        return IMG_ERR_READ;
    const uint32_t n = d.colorMapEntries;
    const uint8_t *v = map.data();
    // The high byte of a 16-bit value is the first byte in "MM" files, the second in "II".
    const int hi = be ? 0 : 1;
    for (uint32_t i = 0; i < std::min<uint32_t>(n, 256); ++i)
        desc->palette[i] =
            PaletteEntry{v[2 * (2 * n + i) + hi], v[2 * (n + i) + hi], v[2 * i + hi], 0};
    desc->colorCount = int(std::min<uint32_t>(n, 256));
    return IMG_OK;
}

// A grey ramp over the depth's levels, dark to light (light to dark when white is zero).
void SetGreyRamp(ImageDesc *desc, int bits, bool whiteIsZero) {
    const int levels = 1 << std::min(bits, 8);
    for (int i = 0; i < 256; ++i)
        desc->palette[i] = PaletteEntry{};
    for (int i = 0; i < levels; ++i) {
        uint8_t g = uint8_t(i * 255 / (levels - 1));
        if (whiteIsZero)
            g = uint8_t(255 - g);
        desc->palette[i] = PaletteEntry{g, g, g, 0};
    }
    desc->colorCount = levels;
    desc->flags |= IMG_GRAY;
}

// Sequential byte reader over the file for the PackBits rows.
struct ByteReader {
    host::File *file = nullptr;
    bool reverseBits = false; // the coded bytes are stored least significant bit first
    uint8_t buffer[kPackBitsInput];
    int length = 0;   // bytes in buffer
    int position = 0; // next unread byte
    void Seek(int64_t offset) {
        length = position = 0;
        if (file->Seek(offset) != offset)
            length = -1; // every Get then reports the end
    }
    int Get() {
        if (position == length) {
            if (length < 0)
                return -1;
            int64_t got = file->Read(buffer, sizeof buffer);
            if (got <= 0) {
                length = -1;
                position = 0;
                return -1;
            }
            length = int(got);
            position = 0;
            if (reverseBits)
                TiffReverseBits(buffer, got);
        }
        return buffer[position++];
    }
};

// Decodes one PackBits row (section 9): n < 128 copies n + 1 bytes, 129..255 repeats the next
// byte 257 - n times, 128 is skipped; bytes beyond the row are dropped. Returns the coded bytes
// used, or -1 when the data ended before the row was complete.
int64_t UnpackBitsRow(ByteReader *in, uint8_t *row, int64_t rowBytes) {
    int64_t out = 0, used = 0;
    while (out < rowBytes) {
        int n = in->Get();
        if (n < 0)
            return -1;
        ++used;
        if (n < 128) {
            for (int k = 0; k <= n; ++k) {
                int b = in->Get();
                if (b < 0)
                    return -1;
                ++used;
                if (out < rowBytes)
                    row[out++] = uint8_t(b);
            }
        } else if (n > 128) {
            int b = in->Get();
            if (b < 0)
                return -1;
            ++used;
            for (int k = 0; k < 257 - n && out < rowBytes; ++k)
                row[out++] = uint8_t(b);
        }
    }
    return used;
}

// Undoes horizontal differencing (section 14) on one row of 8-bit samples.
void UndoPredictor(uint8_t *row, int64_t rowBytes, int samples) {
    for (int64_t i = samples; i < rowBytes; ++i)
        row[i] = uint8_t(row[i] + row[i - samples]);
}

// Undoes horizontal differencing on one row of 16-bit samples stored in the file's byte order.
void UndoPredictor16(uint8_t *row, int64_t rowBytes, int samples, bool bigEndian) {
    const int hi = bigEndian ? 0 : 1;
    for (int64_t i = samples; i < rowBytes / 2; ++i) {
        uint8_t *v = row + 2 * i;
        const uint8_t *left = v - 2 * samples;
        const uint32_t sum =
            uint32_t(v[hi] << 8 | v[1 - hi]) + uint32_t(left[hi] << 8 | left[1 - hi]);
        v[hi] = uint8_t(sum >> 8);
        v[1 - hi] = uint8_t(sum);
    }
}

// Keeps the high byte of each 16-bit sample, in place: the row becomes one of 8-bit samples.
void KeepHighBytes(uint8_t *row, int64_t rowBytes, bool bigEndian) {
    const int hi = bigEndian ? 0 : 1;
    for (int64_t i = 0; i < rowBytes / 2; ++i)
        row[i] = row[2 * i + hi];
}

// Delivers the decoded rows of the file one by one, whatever the compression.
class RowSource {
public:
    RowSource(host::File *file, const TiffDir &dir, int64_t rowBytes, bool bigEndian)
        : file_(file), dir_(dir), rowBytes_(rowBytes), bigEndian_(bigEndian),
          reverseBits_(dir.fillOrder == kFillLsbFirst) {}

    bool Init() {
        if (dir_.compression == TIFF_COMPRESSION_LZW)
            return lzw_.Init();
        if (IsDeflate(dir_.compression))
            return deflate_.Init();
        if (dir_.compression == TIFF_COMPRESSION_PACKBITS) {
            packBits_.file = file_;
            packBits_.reverseBits = reverseBits_;
            if (dir_.stripCount > 0 && dir_.stripOffsets[0] != 0) {
                packBits_.Seek(dir_.stripOffsets[0]);
                left_ = dir_.stripByteCounts[0];
            } else {
                ended_ = true;
            }
            strip_ = 0;
        }
        return true;
    }

    // Fills `row` (rowBytes, zeroed first) with row k (asked for in order), 16-bit samples
    // turned into 8-bit ones; false when the data ended before the row (what arrived is in the
    // row).
    bool Next(int64_t k, uint8_t *row) {
        std::memset(row, 0, size_t(rowBytes_));
        if (ended_)
            return false;
        bool whole;
        switch (dir_.compression) {
        case TIFF_COMPRESSION_NONE:
            whole = NextPlain(row);
            if (reverseBits_) // unread bytes are 0 either way
                TiffReverseBits(row, rowBytes_);
            break;
        case TIFF_COMPRESSION_PACKBITS:
            whole = NextPackBits(row);
            break;
        default:
            whole = NextCoded(k, row);
            break;
        }
        if (dir_.bitsPerSample == 16)
            KeepHighBytes(row, rowBytes_, bigEndian_);
        return whole;
    }

private:
    // Uncompressed rows run on from strip to strip.
    bool NextPlain(uint8_t *row) {
        int64_t got = 0;
        while (got < rowBytes_) {
            if (left_ == 0) {
                ++strip_;
                if (strip_ >= int64_t(dir_.stripCount) || dir_.stripOffsets[strip_] == 0)
                    return Stop();
                const int64_t offset = dir_.stripOffsets[strip_];
                if (file_->Seek(offset) != offset)
                    return Stop();
                left_ = dir_.stripByteCounts[strip_];
                continue;
            }
            int64_t take = std::min(left_, rowBytes_ - got);
            int64_t n = file_->Read(row + got, size_t(take));
            if (n <= 0)
                return Stop();
            got += n;
            left_ -= n;
        }
        return true;
    }

    bool NextPackBits(uint8_t *row) {
        int64_t used = UnpackBitsRow(&packBits_, row, rowBytes_);
        if (used < 0)
            return Stop();
        left_ -= used;
        if (left_ <= 0 && strip_ + 1 < int64_t(dir_.stripCount) &&
            dir_.stripOffsets[strip_ + 1] != 0) {
            ++strip_;
            packBits_.Seek(dir_.stripOffsets[strip_]);
            left_ = dir_.stripByteCounts[strip_];
        }
        return true;
    }

    // Each LZW or Deflate strip is coded on its own and holds RowsPerStrip rows.
    bool NextCoded(int64_t k, uint8_t *row) {
        const int64_t rps = dir_.rowsPerStrip > 0 && dir_.rowsPerStrip < dir_.height
                                ? dir_.rowsPerStrip
                                : dir_.height;
        const int64_t s = k / rps;
        if (s != strip_ || k == 0) {
            if (s >= int64_t(dir_.stripCount) || dir_.stripOffsets[s] == 0)
                return Stop();
            strip_ = s;
            if (IsDeflate(dir_.compression))
                deflate_.StartStrip(file_, dir_.stripOffsets[s], dir_.stripByteCounts[s],
                                    reverseBits_);
            else
                lzw_.StartStrip(file_, dir_.stripOffsets[s], dir_.stripByteCounts[s], reverseBits_);
        }
        const int64_t got =
            IsDeflate(dir_.compression) ? deflate_.Read(row, rowBytes_) : lzw_.Read(row, rowBytes_);
        const bool whole = got == rowBytes_;
        if (dir_.predictor == 2 && dir_.bitsPerSample == 16)
            UndoPredictor16(row, rowBytes_, dir_.samplesPerPixel, bigEndian_);
        else if (dir_.predictor == 2)
            UndoPredictor(row, rowBytes_, dir_.samplesPerPixel);
        return whole; // a short strip leaves its remaining rows black; the next strip goes on
    }

    bool Stop() {
        ended_ = true;
        return false;
    }

    host::File *file_;
    const TiffDir &dir_;
    int64_t rowBytes_;
    bool bigEndian_;     // 16-bit samples are stored most significant byte first
    bool reverseBits_;   // the strips' bytes are stored least significant bit first
    int64_t strip_ = -1; // current strip
    int64_t left_ = 0;   // bytes of the current strip not yet used
    bool ended_ = false; // no more data
    ByteReader packBits_;
    TiffLzwDecoder lzw_;
    TiffDeflateDecoder deflate_;
};

} // namespace

int ReadTiffFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                 int y) {
    host::File file;
    if (int rc = OpenReaderFile(fileName, &file); rc != IMG_OK)
        return rc;
    const int64_t fileSize = file.Length();
    TiffHeader header;
    DirectoryHolder holder;
    TiffDir &dir = holder.dir;
    if (!ReadTiffHeader(&file, &header))
        return IMG_ERR_FORMAT;
    if (file.Tell() < 0)
        return IMG_ERR_SEEK;
    if (!ReadTiffDirectory(&file, header, &dir))
        return IMG_ERR_FORMAT;

    const int bits = ImageBitsFor(dir);
    if (bits < 0)
        return bits;
    if (!dir.stripOffsets || dir.stripCount == 0 || dir.width <= 0 || dir.height <= 0 ||
        dir.width > 0x7FFFFFFF || dir.height > 0x7FFFFFFF)
        return IMG_ERR_FORMAT;
    const int64_t rowBytes = TiffFileRowBytes(dir);
    if (ImageSetGeometry(desc, int32_t(dir.width), int32_t(dir.height), bits) < 0)
        return IMG_ERR_TYPE;
    desc->rowOrigin = uint8_t(dir.rowOrder);
    desc->colorOrder = 0;
    SetReaderFileFields(desc, fileName, fileSize, FILE_TIFF, x, y);
    // Headers that claim more pixels than the file's data could hold are refused before any
    // storage exists.
    const int64_t weight = dir.compression == TIFF_COMPRESSION_LZW ? LZW_DATA_WEIGHT
                           : IsDeflate(dir.compression)            ? kDeflateDataWeight
                                                                   : 1;
    if (!ImageFitsFile(desc->imageSize, fileSize * weight))
        return IMG_ERR_READ;

    if (bits <= 8) {
        if (dir.colorMapValues > 0) {
            if (int rc = ReadColorMap(&file, dir, header.bigEndian, desc); rc != IMG_OK)
                return rc;
        } else if (dir.photometric == kBlackIsZero || dir.photometric == kWhiteIsZero) {
            SetGreyRamp(desc, bits, dir.photometric == kWhiteIsZero);
        }
    }

    const bool load = (loadFlags & IMG_LOAD) != 0;
    const bool direct = load && (storageMode & IMG_MODE_DIRECT);
    // Direct reads deliver the file's bytes as they are, so only uncompressed files whose bytes
    // are the image's qualify.
    if (direct && (dir.compression != TIFF_COMPRESSION_NONE || dir.fillOrder == kFillLsbFirst ||
                   dir.bitsPerSample == 16))
        return IMG_ERR_DIRECT;
    ReaderStorage storage(desc);
    if (int rc = storage.Allocate(loadFlags, storageMode); rc != IMG_OK)
        return rc;
    if (desc->flags & IMG_DIRECT) {
        auto *src = static_cast<TiffSource *>(host::MemoryAllocate(sizeof(TiffSource)));
        if (!src)
            return IMG_ERR_MEMORY;
        *src = TiffSource{dir.compression, dir.stripOffsets, dir.stripByteCounts, dir.stripCount};
        dir.stripOffsets = dir.stripByteCounts = nullptr; // the source record owns them now
        desc->sourceOpen = TiffSourceOpen;
        desc->sourceRead = TiffSourceRead;
        desc->sourceClose = TiffSourceClose;
        desc->sourceData = src;
        desc->sourceRowBytes = int32_t(rowBytes);
        desc->storageHandle = file.Release();
        storage.Keep();
        return IMG_OK;
    }
    ClearSourceCallbacks(desc);

    host::Block rowBlock(size_t(std::max<int64_t>(rowBytes, desc->bytesPerRow)) + 16);
    if (!rowBlock)
        return IMG_ERR_MEMORY;
    RowSource rows(&file, dir, rowBytes, header.bigEndian);
    if (!rows.Init())
        return IMG_ERR_MEMORY;
    for (int64_t k = 0; k < dir.height; ++k) {
        bool whole = rows.Next(k, rowBlock.data());
        if (load) {
            if (int rc = ImagePutRow(desc, rowBlock.data(), int32_t(k), desc->bytesPerRow); rc < 0)
                return rc;
        }
        // Data that ends early leaves the rows not reached black (LZW and Deflate strips go on
        // at the next strip, so only the plain and PackBits readers stop here).
        if (!whole && !IsStripCoded(dir.compression))
            break;
    }
    if (load)
        ImageUnlock(desc);
    storage.Keep();
    return IMG_OK;
}

} // namespace kivo
