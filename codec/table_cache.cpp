/*
 * Keeps per-thread copies of quantisation and Huffman tables with the forms the codec derives from
 * them, and points the current job at those forms. BindCachedTables runs BindKind once per table
 * kind, which matches the job's tables against the cached copies, drops copies the job doesn't
 * use, fills free entries and has BuildForm make whatever form the mode lacks. Only then are the
 * job's pointers set; they refer to memory the cache owns, so they hold until a later bind on this
 * thread drops the entry or FreeTableCache runs.
 */
#include "codec/table_cache.h"

#include "codec/forward.h"
#include "codec/huffman_decode.h"
#include "codec/huffman_encode.h"
#include "codec/inverse.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <cstring>

namespace kivo::codec {

namespace {

// Must be at least the largest component count (4): a job whose tables all differ needs one entry
// per component.
inline constexpr int kCacheEntries = 4; // entries per kind

// One cached table and its derived forms.
struct CacheEntry {
    bool used = false;       // the entry holds a table
    uint8_t table[178] = {}; // copy of the table (its own size, the rest zero)
    host::Block forms[2];    // derived form per mode (encoder, decoder); empty until built
};

struct TableCache {
    CacheEntry entries[3][kCacheEntries]; // per kind
    uint64_t builds = 0;                  // derived forms built
};

// One cache per thread, so no lock is needed; binding, freeing and statistics all act on the
// calling thread's cache alone.
TableCache &Cache() {
    static thread_local TableCache cache;
    return cache;
}

// Builds the derived form of a table for one mode.
int BuildForm(int kind, int mode, const uint8_t *table, host::Block *form) {
    ++Cache().builds;
    if (kind == TABLE_QUANT) {
        if (!form->Allocate(kDecoderQuantWords * sizeof(int16_t)))
            return IMG_ERR_MEMORY;
        int16_t *words = reinterpret_cast<int16_t *>(form->data());
        if (mode == CACHE_ENCODER)
            FillEncoderQuant(table, words);
        else
            BuildDecoderQuant(table, words);
        return 0;
    }
    if (mode == CACHE_ENCODER) {
        if (!form->Allocate(sizeof(HuffCodeTable)))
            return IMG_ERR_MEMORY;
        BuildEncoderCodes(table, reinterpret_cast<HuffCodeTable *>(form->data()));
        return 0;
    }
    // No block is allocated here, unlike the other branches: the empty form is handed over to be
    // filled.
    return BuildDecoderTable(table, kind == TABLE_DC ? kDcLookupBits : kAcLookupBits, form);
}

// Sets entryOf[i] to the cache entry for component i. Example: tables A, B, B with B cached in
// entry 0 give the list A, B, B, B and rep 0, 1, 1, 1; A takes free entry 1, the first B finds
// entry 0 and the second copies it, so entryOf is 1, 0, 0.
int BindKind(int kind, int mode, int count, const uint8_t *const *componentTables, int *entryOf) {
    TableCache &cache = Cache();
    CacheEntry *entries = cache.entries[kind];
    // The job's tables followed by the cached copies, merged.
    const uint8_t *list[4 + kCacheEntries];
    int slotOf[kCacheEntries];
    int n = 0;
    for (int i = 0; i < count; ++i)
        list[n++] = componentTables[i];
    for (int e = 0; e < kCacheEntries; ++e) {
        if (entries[e].used) {
            slotOf[e] = n;
            list[n++] = entries[e].table;
        } else {
            slotOf[e] = -1;
        }
    }
    int rep[4 + kCacheEntries];
    int distinct = n;
    if (int rc = MergeTables(&distinct, kind, list, rep))
        return rc;
    // Entries that match no table of this job are freed.
    for (int e = 0; e < kCacheEntries; ++e) {
        // The job's tables come first in the list, so a representative at or past count means that
        // none of them equals this copy. This must precede the search for free entries below,
        // which relies on the room it makes.
        if (slotOf[e] >= 0 && rep[slotOf[e]] >= count) {
            entries[e].used = false;
            entries[e].forms[0].Free();
            entries[e].forms[1].Free();
        }
    }
    for (int i = 0; i < count; ++i) {
        // A repeated table shares the entry of its representative, which has a lower index and is
        // therefore already bound.
        if (rep[i] != i) {
            entryOf[i] = entryOf[rep[i]];
            continue;
        }
        int found = -1;
        // The slot test skips entries that were empty at the start and filled earlier in this
        // loop, for which rep would be read at -1.
        for (int e = 0; e < kCacheEntries && found < 0; ++e)
            if (entries[e].used && slotOf[e] >= 0 && rep[slotOf[e]] == i)
                found = e;
        if (found < 0) {
            for (int e = 0; e < kCacheEntries && found < 0; ++e)
                if (!entries[e].used)
                    found = e;
            if (found < 0)
                return IMG_ERR_MEMORY;
            int size = 0;
            if (int rc = CheckTableSpec(kind, componentTables[i], &size))
                return rc;
            CacheEntry &ce = entries[found];
            // Only the table's own bytes are copied: a caller's table may be no longer.
            std::memset(ce.table, 0, sizeof ce.table);
            std::memcpy(ce.table, componentTables[i], size_t(size));
            ce.forms[0].Free();
            ce.forms[1].Free();
            ce.used = true;
        }
        CacheEntry &ce = entries[found];
        // Forms are built on first use per mode, so a table cached by an encoder job gains its
        // decoder form when a decoder job first binds it.
        if (!ce.forms[mode]) {
            int rc = BuildForm(kind, mode, ce.table, &ce.forms[mode]);
            if (rc != 0) {
                // Leaves the form empty, so the next bind tries again instead of taking a partial
                // one as built.
                ce.forms[mode].Free();
                return rc;
            }
        }
        entryOf[i] = found;
    }
    return 0;
}

} // namespace

int BindCachedTables(int mode, int count) {
    CodecJobState &job = Job();
    CodecParams &p = job.params;
    int entryOf[3][4] = {};
    // The order must match the values of TABLE_QUANT, TABLE_DC and TABLE_AC, since the loop index
    // is used as the kind.
    const uint8_t *const *tables[3] = {p.quantTables, p.dcTables, p.acTables};
    for (int kind = 0; kind < 3; ++kind)
        if (int rc = BindKind(kind, mode, count, tables[kind], entryOf[kind]))
            return rc;
    TableCache &cache = Cache();
    // Clears all four components in both modes, so no pointer from an earlier job survives past
    // count or in the other mode.
    for (int c = 0; c < 4; ++c) {
        job.encQuant[c] = nullptr;
        job.decQuant[c] = nullptr;
        job.dcCodes[c] = job.acCodes[c] = nullptr;
        job.dcLookup[c] = job.acLookup[c] = nullptr;
    }
    for (int c = 0; c < count; ++c) {
        const uint8_t *q = cache.entries[TABLE_QUANT][entryOf[0][c]].forms[mode].data();
        const uint8_t *d = cache.entries[TABLE_DC][entryOf[1][c]].forms[mode].data();
        const uint8_t *a = cache.entries[TABLE_AC][entryOf[2][c]].forms[mode].data();
        if (mode == CACHE_ENCODER) {
            job.encQuant[c] = reinterpret_cast<const int16_t *>(q);
            job.dcCodes[c] = reinterpret_cast<const HuffCodeTable *>(d);
            job.acCodes[c] = reinterpret_cast<const HuffCodeTable *>(a);
        } else {
            job.decQuant[c] = reinterpret_cast<const int16_t *>(q);
            job.dcLookup[c] = reinterpret_cast<const uint16_t *>(d);
            job.acLookup[c] = reinterpret_cast<const uint16_t *>(a);
        }
    }
    return 0;
}

// Job pointers set by BindCachedTables dangle after this, so no job may still be using them. The
// build count is kept.
void FreeTableCache() {
    TableCache &cache = Cache();
    for (auto &kind : cache.entries)
        for (auto &e : kind) {
            e.used = false;
            e.forms[0].Free();
            e.forms[1].Free();
        }
}

TableCacheStats GetTableCacheStats() {
    TableCache &cache = Cache();
    TableCacheStats s{};
    for (int k = 0; k < 3; ++k)
        for (auto &e : cache.entries[k])
            s.entries[k] += e.used ? 1 : 0;
    s.builds = cache.builds;
    return s;
}

} // namespace kivo::codec
