/*
 * Keeps one job state per thread and gives callers access to its settings without exposing
 * CodecJobState itself.
 */
#include "codec/codec.h"
#include "codec/job_state.h"

namespace kivo {

namespace codec {

// The state is constructed on a thread's first call, so a setting made on one thread does not
// reach a job run on another.
CodecJobState &Job() {
    // One job per thread, as the program has one codec job at a time.
    static thread_local CodecJobState job;
    return job;
}

} // namespace codec

void ResetCodecParams(CodecParams *params) {
    static const CodecParams kDefaults{};
    *params = kDefaults;
}

int CodecState() {
    return codec::Job().state;
}

// The count is stored as given; EncoderInit later accepts only 1 or 3.
void SetCodecComponents(int count) {
    codec::Job().componentCount = count;
}
int CodecComponents() {
    return codec::Job().componentCount;
}
void SetCodecRowOrderFlag(bool bottomUp) {
    codec::Job().rowOrderFlag = bottomUp;
}
bool CodecRowOrderFlag() {
    return codec::Job().rowOrderFlag;
}
void SetCodecFullChroma(bool on) {
    codec::Job().fullChroma = on;
}
bool CodecFullChroma() {
    return codec::Job().fullChroma;
}
void SetCodecOutputFactor(int factor) {
    codec::Job().outputFactor = factor;
}
int CodecOutputFactor() {
    return codec::Job().outputFactor;
}

} // namespace kivo
