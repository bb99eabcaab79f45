#include "codec/workers.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace kivo::codec {

namespace {

// Threads the jobs of this thread may use for one picture (other threads may change it through
// CodecThreadsHandle).
thread_local std::atomic<int> tThreads{1};

// One ParallelFor call: the tasks not yet taken and the count of those finished.
struct Batch {
    const std::function<void(int)> *task = nullptr; // the caller's task
    int count = 0;                                  // calls to make
    std::atomic<int> next{0};                       // next index to take
    int finished = 0;                               // calls returned (under the pool's mutex)
    int helpers = 0;                                // pool threads working on it (same)
};

// The shared pool: threads started on first need, kept for the life of the process (they sleep
// on a condition variable between pictures). Each queue entry asks one thread to help a batch.
class Pool {
  public:
    static Pool &Get() {
        // Never destroyed: helper threads may still sleep in it while the process exits.
        static Pool *pool = new Pool;
        return *pool;
    }

    void Run(int count, const std::function<void(int)> &task, int threads) {
        Batch batch;
        batch.task = &task;
        batch.count = count;
        const int helpers = std::min(threads, count) - 1;
        {
            std::lock_guard lock(mutex_);
            while (int(workers_.size()) < helpers)
                workers_.emplace_back([this] { Work(); });
            for (int i = 0; i < helpers; ++i)
                queue_.push_back(&batch);
        }
        wake_.notify_all();
        const int mine = Drain(batch);
        std::unique_lock lock(mutex_);
        batch.finished += mine;
        // Requests no thread has taken yet are withdrawn, so the caller never waits for a
        // thread that is busy with another picture.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &batch), queue_.end());
        done_.wait(lock, [&] { return batch.finished == batch.count && batch.helpers == 0; });
    }

  private:
    // Takes and runs indices of the batch until none is left; returns how many it ran.
    static int Drain(Batch &batch) {
        int ran = 0;
        for (int i; (i = batch.next.fetch_add(1, std::memory_order_relaxed)) < batch.count; ++ran)
            (*batch.task)(i);
        return ran;
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Batch *batch = queue_.front();
            queue_.pop_front();
            ++batch->helpers;
            lock.unlock();
            const int ran = Drain(*batch);
            lock.lock();
            batch->finished += ran;
            --batch->helpers;
            done_.notify_all();
        }
    }

    std::mutex mutex_;                 // guards the queue and the batches' counters
    std::condition_variable wake_;     // signals new requests
    std::condition_variable done_;     // signals finished work
    std::deque<Batch *> queue_;        // help requests, one per wanted thread
    std::vector<std::thread> workers_; // the pool's threads (detached at exit by never joining)
};

} // namespace

void SetCodecThreads(int threads) { SetCodecThreadsOf(&tThreads, threads); }

int CodecThreads() { return tThreads.load(std::memory_order_relaxed); }

std::atomic<int> *CodecThreadsHandle() { return &tThreads; }

void SetCodecThreadsOf(std::atomic<int> *handle, int threads) {
    handle->store(std::clamp(threads, 1, kMaxCodecThreads), std::memory_order_relaxed);
}

void ParallelFor(int count, const std::function<void(int)> &task) {
    if (count <= 0)
        return;
    const int threads = CodecThreads(); // read once: another thread may change it meanwhile
    if (threads <= 1 || count == 1) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    Pool::Get().Run(count, task, threads);
}

Lane::Lane() : thread_([this] { Run(); }) {}

Lane::~Lane() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return tasks_.empty() && !busy_; });
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Lane::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void Lane::Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

void Lane::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return; // stopping, nothing left
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace kivo::codec
