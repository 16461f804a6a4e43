// The worker threads of the engine's operations.
#include "platform/workerpool.h"

#include <system_error>

namespace qel {

std::atomic<std::uint64_t> WorkerPool::started_{0};

// running_ is raised before any thread exists, so waitFor never sees a pool
// that started threads as done before they ran; the threads that could not
// be started are taken off again, so that it never waits for them.
unsigned WorkerPool::start(unsigned count, const std::function<void(unsigned worker)>& job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ += count;
    }
    unsigned started = 0;
    try {
        for (; started < count; ++started) {
            const unsigned worker = started;
            threads_.emplace_back([this, job, worker] {
                job(worker);
                std::lock_guard<std::mutex> lock(mutex_);
                if (--running_ == 0)
                    jobEnded_.notify_all();
            });
            started_.fetch_add(1);
        }
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ -= count - started;
        if (running_ == 0)
            jobEnded_.notify_all();
    }
    return started;
}

bool WorkerPool::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return jobEnded_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

void WorkerPool::join()
{
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

} // namespace qel
