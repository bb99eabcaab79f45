// Band buffers and band blocks.
#include "compress/band_buffers.h"

#include "compress/job.h"
#include "image/image_desc.h"

namespace kivo {

uint8_t *SegmentAlloc(uint32_t size) {
    return static_cast<uint8_t *>(BlockAlloc(size));
}

void SegmentFree(void *block) {
    if (block) // BlockFree(null) would free every recorded block
        BlockFree(block);
}

int RowBandAlloc(RowBands *b, int bits, int bandWidth, int bandHeight, uint64_t budget) {
    *b = RowBands{};
    // The product is taken in 64 bits, and bits / 8 drops any remainder, so a depth under 8 bits
    // gives 0 and is refused below.
    const int64_t rowBytes = int64_t(bits / 8) * bandWidth;
    if (rowBytes <= 0 || bandHeight <= 0)
        return IMG_ERR_MEMORY;
    // Whole rows that fit in one block: 1920 pixels of 24 bits make 5760 bytes, so 65280 / 5760
    // gives 11, and a 16-row band splits into groups of 11 and 5.
    int64_t perBlock =
        (budget > BAND_BLOCK_BYTES ? int64_t(BAND_BLOCK_BYTES) : int64_t(budget)) / rowBytes;
    if (perBlock > bandHeight)
        perBlock = bandHeight;
    b->rowBytes = int32_t(rowBytes);
    b->bandHeight = bandHeight;
    // This test follows the cap at bandHeight, so a band of fewer than 8 rows also gets a block
    // per row, however narrow it is.
    if (perBlock < BAND_MIN_GROUP) {
        b->perRow = 1;
        perBlock = BAND_MIN_GROUP;
    }
    Job().rowPerBlock = b->perRow;
    b->rowsPerBlock = int(perBlock);
    b->rows = reinterpret_cast<uint8_t **>(SegmentAlloc(uint32_t(sizeof(uint8_t *) * bandHeight)));
    if (!b->rows) {
        *b = RowBands{};
        return IMG_ERR_MEMORY;
    }
    for (int first = 0; first < bandHeight; first += b->rowsPerBlock) {
        const int n = GroupRows(*b, first, bandHeight);
        ++b->groups;
        if (b->perRow) {
            for (int i = 0; i < n; ++i) {
                b->rows[first + i] = SegmentAlloc(uint32_t(rowBytes));
                if (!b->rows[first + i]) {
                    RowBandFree(b);
                    return IMG_ERR_MEMORY;
                }
            }
        } else {
            uint8_t *block = SegmentAlloc(uint32_t(rowBytes * n));
            if (!block) {
                // This group got no block, so it is uncounted before RowBandFree walks the groups.
                --b->groups;
                RowBandFree(b);
                return IMG_ERR_MEMORY;
            }
            for (int i = 0; i < n; ++i)
                b->rows[first + i] = block + rowBytes * i;
        }
    }
    return IMG_OK;
}

void RowBandFree(RowBands *b) {
    if (b->rows) {
        for (int g = b->groups - 1; g >= 0; --g) {
            const int first = g * b->rowsPerBlock;
            if (b->perRow) {
                for (int i = GroupRows(*b, first, b->bandHeight) - 1; i >= 0; --i)
                    SegmentFree(b->rows[first + i]);
            } else {
                // The group's first row address is the start of its block; the others point inside
                // it.
                SegmentFree(b->rows[first]);
            }
        }
        // The table goes last because the loop above reads the block addresses from it.
        SegmentFree(b->rows);
    }
    *b = RowBands{};
}

} // namespace kivo
