/*
 * Puts the host's file handle calls behind the swap file's own return codes and counts each read
 * or write before attempting it, so a failed transfer counts too.
 */
#include "image/swap_io.h"

#include "host/file.h"
#include "image/return_codes.h"
#include "image/stats.h"

namespace kivo {

int SwapPosition(int handle, int64_t offset) {
    return host::SeekHandle(handle, offset) == offset ? IMG_OK : IMG_ERR_SEEK;
}

int64_t SwapRead(int handle, void *buffer, size_t count) {
    CountImageTransfer();
    return host::ReadHandle(handle, buffer, count);
}

int64_t SwapWrite(int handle, const void *buffer, size_t count) {
    CountImageTransfer();
    return host::WriteHandle(handle, buffer, count);
}

} // namespace kivo
