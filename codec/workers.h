#pragma once
// Threads for one picture. The codec's job state is one value per thread (Job()), so work handed
// to these threads must carry pointers to everything it needs and never call Job() or touch
// another thread_local of the codec: on a helper thread those are the helper's own, empty ones.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kivo::codec {

// Most threads one picture may use, the calling thread included.
inline constexpr int kMaxCodecThreads = 16;

// Sets how many threads the jobs started on the calling thread may use for one picture
// (clamped to 1..kMaxCodecThreads; 1, the default, keeps all work on the calling thread).
// kvtool raises it when it works on one file; several files each keep one thread.
void SetCodecThreads(int threads);
// The calling thread's setting.
int CodecThreads();

// The calling thread's setting as a value other threads may change while its job runs: a batch
// runner keeps it to lend the processors of workers that have run out of files to the jobs still
// running. The codec reads it again for every band (and every group of MCU runs), so a change
// takes effect at the next band; the bytes are the same whatever it is. Valid while the thread
// lives.
std::atomic<int> *CodecThreadsHandle();
// Sets a setting reached through CodecThreadsHandle (clamped as SetCodecThreads clamps).
void SetCodecThreadsOf(std::atomic<int> *handle, int threads);

// Runs task(i) for every i in [0, count) on the calling thread and up to CodecThreads() - 1
// threads of a shared pool, and returns when every call has returned. Calls may run in any
// order and at the same time; a task must not call ParallelFor itself.
void ParallelFor(int count, const std::function<void(int)> &task);

// One helper thread that runs posted tasks in the order they were posted: a stage of a
// pipeline. The caller posts the next piece of work and carries on; Wait() returns once every
// task posted so far has run. The destructor waits, then ends the thread.
class Lane {
  public:
    Lane();
    ~Lane();
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;

    // Queues task behind those already posted.
    void Post(std::function<void()> task);
    // Blocks until the queue is empty and no task runs.
    void Wait();

  private:
    void Run();

    std::mutex mutex_;                         // guards the fields below
    std::condition_variable wake_;             // signals a new task or the end
    std::condition_variable idle_;             // signals an empty, idle queue
    std::deque<std::function<void()>> tasks_;  // posted, not yet started
    bool busy_ = false;                        // a task is running
    bool stopping_ = false;                    // the destructor asked the thread to end
    std::thread thread_;                       // the helper thread
};

} // namespace kivo::codec
