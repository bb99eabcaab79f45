#include "host/screen_source.h"

#include <atomic>

namespace kivo::host {

namespace {
std::atomic<ScreenSource *> screenSource{nullptr}; // installed source, null = none
} // namespace

void SetScreenSource(ScreenSource *source) {
    screenSource = source;
}

ScreenSource *GetScreenSource() {
    return screenSource;
}

} // namespace kivo::host
