#pragma once
// The memory budget of a compression or decompression job and the band buffers: one row
// address per band row, the rows grouped in blocks.
#include <cstdint>

namespace kivo {

// The memory a driver allows itself for the coded-byte buffer and the band buffers.
inline constexpr uint32_t DRIVER_MEMORY_BUDGET = 0x100000;
// Largest band block: rows are grouped into blocks of at most this many bytes.
inline constexpr uint32_t BAND_BLOCK_BYTES = 65280;
// Fewest rows a block must hold; narrower grouping gives every row a block of its own.
inline constexpr int BAND_MIN_GROUP = 8;

// The band buffers of one job.
struct RowBands {
    uint8_t **rows = nullptr; // bandHeight row addresses (a scratch block), null when none
    int bandHeight = 0;       // rows in the table
    int32_t rowBytes = 0;     // bytes of one row
    int rowsPerBlock = 0;     // rows of one group (8 in the one-row-per-block layout)
    int groups = 0;           // groups allocated (for freeing)
    int perRow = 0;           // 1: every row has a block of its own
};

// Takes a block for band use (BlockAlloc); null when it cannot be had. On this flat-memory host
// every address starts an addressable unit, so no block is refused for its address.
uint8_t *SegmentAlloc(uint32_t size);
void SegmentFree(void *block);

// Allocates the band buffers for bandHeight rows of bandWidth pixels of `bits` bits within
// `budget` bytes, and records the one-row-per-block layout in the job (rowPerBlock). Returns 1,
// or -1 when a block cannot be had (what was taken is freed again).
[[nodiscard]] int RowBandAlloc(RowBands *bands, int bits, int bandWidth, int bandHeight,
                               uint64_t budget);
// Frees the band buffers (last group first) and clears the record; safe on an empty record.
void RowBandFree(RowBands *bands);

// Rows of the group that starts at band row `first` of a band of `rowsInBand` rows.
inline int GroupRows(const RowBands &b, int first, int rowsInBand) {
    return rowsInBand - first < b.rowsPerBlock ? rowsInBand - first : b.rowsPerBlock;
}

} // namespace kivo
