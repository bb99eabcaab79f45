// The job record of this thread and the Escape poll.
#include "compress/job.h"

#include "host/hooks.h"

namespace kivo {

CodecJob &Job() {
    static thread_local CodecJob job;
    return job;
}

bool EscapePressed() {
    // The host's poll drains its own queue of keys and reports whether Escape (or the host's
    // cancel request) was among them.
    return host::PollEscape();
}

} // namespace kivo
