#pragma once
// The table cache: copies of the tables of recent jobs with their derived forms (encoder
// quantiser pairs and code tables, decoder multipliers and lookup tables), so that a job whose
// tables equal a cached copy reuses the forms already built. It outlives codec jobs and is
// freed by FreeCodecTables.
#include <cstdint>

namespace kivo::codec {

// Modes of BindCachedTables.
inline constexpr int CACHE_ENCODER = 0; // build encoder forms
inline constexpr int CACHE_DECODER = 1; // build decoder forms

// Binds the job's components (the first `count` of the copied record's table pointers) to
// cache entries, building the derived forms the mode needs, and points the job's
// per-component derived tables at them. 0 or -1 (no memory) or a table check code.
[[nodiscard]] int BindCachedTables(int mode, int count);

// Frees every cache entry.
void FreeTableCache();

// What the cache holds, for tests: entries in use per kind and derived forms built so far.
struct TableCacheStats {
    int entries[3];  // quantisation, DC, AC entries in use
    uint64_t builds; // derived forms built since the thread started
};
TableCacheStats GetTableCacheStats();

} // namespace kivo::codec
