// The threads an operation runs its work on: the build's and the rewrite's
// packing, and extraction, when asked for more than one thread. Each
// thread runs one job for the whole operation and ends when it returns;
// what the jobs do belongs to the operation. An operation asked for one
// thread starts no pool and so no thread: it runs on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

class WorkerPool {
public:
    WorkerPool() = default;
    // Waits for the threads still running.
    ~WorkerPool() { join(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts count threads; thread k (0..count-1) runs job(k) and ends when
    // it returns. Only on a pool whose threads were joined (or a new one).
    // Returns the threads started: when the system refuses one (a thread
    // limit, no memory for its stack), it starts no more, so threads 0 up
    // to the result run their jobs and the others' jobs never run; the
    // caller does their work on the threads it has, its own among them.
    unsigned start(unsigned count, const std::function<void(unsigned worker)>& job);
    // Waits until every started job has returned, or timeout has passed;
    // true when they all have (also when none was started).
    bool waitFor(std::chrono::milliseconds timeout);
    // Waits for every thread to end; the pool can then start again.
    void join();

    // The threads every pool of this process has started so far, for a
    // test that tells whether an operation stayed on the calling thread.
    static std::uint64_t threadsStarted() { return started_.load(); }

private:
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable jobEnded_;
    unsigned running_ = 0; // jobs started and not yet returned, under mutex_
    static std::atomic<std::uint64_t> started_;
};

} // namespace qel
