// TIFF header and directory reading (TIFF 6.0 sections 2 and 8).
#include "formats/tiff_dir.h"

#include <algorithm>
#include <cstring>

#include "host/memory.h"

namespace kivo {

namespace {

// Bytes of one directory entry: tag, type, count, value or offset.
constexpr int kEntryBytes = 12;
// The most values of a per-sample BitsPerSample list that are looked at.
constexpr uint32_t kMaxSampleList = 16;

uint16_t Get16(const uint8_t *p, bool be) {
    return be ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t *p, bool be) {
    return be ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
              : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One directory entry as stored.
struct Entry {
    uint16_t tag = 0;               // field tag
    uint16_t type = 0;              // field type
    uint32_t count = 0;             // number of values
    const uint8_t *field = nullptr; // the 4-byte value-or-offset field
};

// The entry's first value: a SHORT sits in the first two bytes of the field in file order.
uint32_t FirstValue(const Entry &e, bool be) {
    return e.type == TIFF_SHORT ? Get16(e.field, be) : Get32(e.field, be);
}

// Reads `count` SHORT or LONG values of an entry (inline when they fit in the field, else at
// its offset) into out; false when they cannot be read.
bool ReadValues(host::File *file, const Entry &e, bool be, uint32_t *out, uint32_t count) {
    const uint32_t size = e.type == TIFF_SHORT ? 2 : 4;
    const uint64_t bytes = uint64_t(count) * size;
    host::Block raw;
    const uint8_t *src = e.field;
    if (bytes > 4) {
        if (!raw.Allocate(size_t(bytes)))
            return false;
        const int64_t offset = Get32(e.field, be);
        if (file->Seek(offset) != offset || file->Read(raw.data(), size_t(bytes)) != int64_t(bytes))
            return false;
        src = raw.data();
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = size == 2 ? Get16(src + 2 * i, be) : Get32(src + 4 * i, be);
    return true;
}

// Reads a strip table (StripOffsets or StripByteCounts) of SHORT or LONG values into a table of
// count + 1 entries ended by 0. Claims of more entries than the file could hold are refused.
bool ReadStripTable(host::File *file, const Entry &e, bool be, int64_t fileSize, uint32_t **table) {
    if (e.type != TIFF_SHORT && e.type != TIFF_LONG)
        return true; // not a table this reader knows: ignored like any other type
    const uint32_t size = e.type == TIFF_SHORT ? 2 : 4;
    if (e.count == 0 || uint64_t(e.count) * size > uint64_t(std::max<int64_t>(fileSize, 4)))
        return false;
    host::MemoryFree(*table);
    *table = static_cast<uint32_t *>(host::MemoryAllocate((size_t(e.count) + 1) * 4));
    if (!*table)
        return false;
    if (!ReadValues(file, e, be, *table, e.count))
        return false;
    (*table)[e.count] = 0;
    return true;
}

} // namespace

int ReadTiffHeader(host::File *file, TiffHeader *header) {
    uint8_t h[8];
    if (file->Seek(0) != 0 || file->Read(h, 8) != 8)
        return 0;
    if (h[0] == 'I' && h[1] == 'I')
        header->bigEndian = false;
    else if (h[0] == 'M' && h[1] == 'M')
        header->bigEndian = true;
    else
        return 0;
    if (Get16(h + 2, header->bigEndian) != 42)
        return 0;
    header->dirOffset = Get32(h + 4, header->bigEndian);
    const int64_t offset = header->dirOffset;
    uint8_t n[2];
    if (file->Seek(offset) != offset || file->Read(n, 2) != 2)
        return 0;
    header->entryCount = Get16(n, header->bigEndian);
    return 1;
}

namespace {

int ReadDirectoryEntries(host::File *file, const TiffHeader &header, TiffDir *dir) {
    const bool be = header.bigEndian;
    const int64_t fileSize = file->Length();
    const int64_t start = int64_t(header.dirOffset) + 2;
    const int64_t bytes = int64_t(header.entryCount) * kEntryBytes;
    if (start + bytes > fileSize)
        return 0;
    host::Block entries(size_t(bytes) + 1);
    if (!entries || file->Seek(start) != start ||
        file->Read(entries.data(), size_t(bytes)) != bytes)
        return 0;

    bool sawCounts = false;
    uint32_t offsetsCount = 0, countsCount = 0;
    for (int i = 0; i < header.entryCount; ++i) {
        const uint8_t *p = entries.data() + i * kEntryBytes;
        Entry e{Get16(p, be), Get16(p + 2, be), Get32(p + 4, be), p + 8};
        if (e.type != TIFF_SHORT && e.type != TIFF_LONG && e.type != TIFF_RATIONAL)
            continue;
        const uint32_t v = FirstValue(e, be);
        switch (e.tag) {
        case TIFF_TAG_WIDTH:
            dir->width = v;
            break;
        case TIFF_TAG_LENGTH:
            dir->height = v;
            break;
        case TIFF_TAG_BITS: {
            // One value per sample: take the first and note whether the others differ.
            uint32_t list[kMaxSampleList];
            uint32_t n = std::min(e.count, kMaxSampleList);
            if (n > 0 && e.type != TIFF_RATIONAL && ReadValues(file, e, be, list, n)) {
                dir->bitsPerSample = int(std::min<uint32_t>(list[0], 0xFFFF));
                dir->mixedBits =
                    std::any_of(list, list + n, [&](uint32_t b) { return b != list[0]; });
            }
            if (e.count > 0)
                dir->samplesPerPixel = int(std::min<uint32_t>(e.count, 0xFFFF));
            break;
        }
        case TIFF_TAG_COMPRESSION:
            dir->compression = int(v);
            break;
        case TIFF_TAG_PHOTOMETRIC:
            dir->photometric = int(v);
            break;
        case TIFF_TAG_STRIP_OFFSETS:
            if (e.type == TIFF_RATIONAL)
                break;
            if (!ReadStripTable(file, e, be, fileSize, &dir->stripOffsets))
                return 0;
            offsetsCount = e.count;
            break;
        case TIFF_TAG_STRIP_COUNTS:
            if (e.type == TIFF_RATIONAL)
                break;
            if (!ReadStripTable(file, e, be, fileSize, &dir->stripByteCounts))
                return 0;
            countsCount = e.count;
            sawCounts = true;
            break;
        case TIFF_TAG_FILL_ORDER:
            dir->fillOrder = int(v);
            break;
        case TIFF_TAG_ORIENTATION:
            if (v == 1 || v == 2 || v == 5 || v == 6)
                dir->rowOrder = 2;
            else if (v == 3 || v == 4 || v == 7 || v == 8)
                dir->rowOrder = 0;
            break;
        case TIFF_TAG_SAMPLES:
            dir->samplesPerPixel = int(std::min<uint32_t>(v, 0xFFFF));
            break;
        case TIFF_TAG_ROWS_PER_STRIP:
            dir->rowsPerStrip = v;
            break;
        case TIFF_TAG_PLANAR:
            dir->planar = int(v);
            break;
        case TIFF_TAG_PREDICTOR:
            dir->predictor = int(v);
            break;
        case TIFF_TAG_COLORMAP:
            dir->colorMapOffset = Get32(e.field, be);
            dir->colorMapValues = e.count;
            dir->colorMapEntries = e.count / 3;
            break;
        case TIFF_TAG_TILE_WIDTH:
            dir->tiled = true;
            break;
        case TIFF_TAG_EXTRA_SAMPLES:
            dir->extraSamples = int(std::min<uint32_t>(e.count, 0xFFFF));
            break;
        default:
            break;
        }
    }
    // Products beyond 16 bits are nonsense for any reader; capping them keeps sizes finite.
    dir->bitsPerPixel =
        int(std::min<int64_t>(int64_t(dir->samplesPerPixel) * dir->bitsPerSample, 0xFFFF));
    dir->stripCount = offsetsCount;
    if (sawCounts)
        dir->stripCount = std::min(offsetsCount, countsCount);
    if (dir->stripOffsets && !sawCounts) {
        // Without StripByteCounts each strip holds RowsPerStrip packed rows (the whole image
        // when there is one strip). Hostile sizes overflow that product: such a directory
        // describes no file that exists.
        const int64_t rowBytes = TiffFileRowBytes(*dir);
        int64_t rows = dir->rowsPerStrip > 0 && offsetsCount > 1 ? dir->rowsPerStrip : dir->height;
        int64_t stripBytes = 0;
        if (rows < 0 || __builtin_mul_overflow(rows, rowBytes, &stripBytes) ||
            stripBytes > 0xFFFFFFFF)
            return 0;
        dir->stripByteCounts =
            static_cast<uint32_t *>(host::MemoryAllocate((size_t(offsetsCount) + 1) * 4));
        if (!dir->stripByteCounts)
            return 0;
        for (uint32_t i = 0; i < offsetsCount; ++i)
            dir->stripByteCounts[i] = uint32_t(stripBytes);
        dir->stripByteCounts[offsetsCount] = 0;
    }
    if (dir->stripOffsets)
        dir->stripOffsets[dir->stripCount] = 0;
    if (dir->stripByteCounts)
        dir->stripByteCounts[dir->stripCount] = 0;
    return 1;
}

} // namespace

int ReadTiffDirectory(host::File *file, const TiffHeader &header, TiffDir *dir) {
    if (ReadDirectoryEntries(file, header, dir))
        return 1;
    FreeTiffDirectory(dir);
    return 0;
}

void FreeTiffDirectory(TiffDir *dir) {
    host::MemoryFree(dir->stripOffsets);
    host::MemoryFree(dir->stripByteCounts);
    dir->stripOffsets = nullptr;
    dir->stripByteCounts = nullptr;
}

void TiffReverseBits(uint8_t *bytes, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        uint32_t b = bytes[i];
        b = (b & 0xF0) >> 4 | (b & 0x0F) << 4;
        b = (b & 0xCC) >> 2 | (b & 0x33) << 2;
        b = (b & 0xAA) >> 1 | (b & 0x55) << 1;
        bytes[i] = uint8_t(b);
    }
}

int64_t TiffFileRowBytes(const TiffDir &dir) {
    return (dir.width * dir.bitsPerPixel + 7) / 8;
}

} // namespace kivo
