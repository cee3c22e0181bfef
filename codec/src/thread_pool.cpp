/*
 * Spreads the indices of one task over persistent worker threads and the thread that calls run.
 * run queues a pointer to a Job on its own stack, wakes maxHelpers workers and claims indices
 * itself; each worker takes the first queued job that still has room for a helper and claims
 * indices the same way. mutex_ guards the queue and every Job field, and is released only while a
 * task runs or a worker spins. claim takes a job off the queue once its last index is handed out.
 * run returns only when remaining reaches zero.
 */
#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace codec {

ThreadPool& ThreadPool::instance() {
    static ThreadPool pool;
    return pool;
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_)
        if (t.joinable())
            t.join();
}

int ThreadPool::workerCount() {
    std::lock_guard lock(mutex_);
    return int(workers_.size());
}

void ThreadPool::ensureWorkers(int wanted) {
    wanted = std::min(wanted, kMaxWorkers);
    std::lock_guard lock(mutex_);
    while (int(workers_.size()) < wanted) {
        try {
            workers_.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error&) {
            break;  // fewer threads: the caller runs what nobody claims
        }
    }
}

// With count 3, calls hand out 0, 1 and 2. The call that hands out 2 takes the job off the queue,
// so joinable stops offering it while its tasks may still be running. Every later call returns -1.
int ThreadPool::claim(Job& job) {
    if (job.next >= job.count)
        return -1;
    const int index = job.next++;
    if (job.next == job.count) {
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
        pending_.fetch_sub(1, std::memory_order_relaxed);
    }
    return index;
}

ThreadPool::Job* ThreadPool::joinable() {
    for (Job* job : jobs_)
        if (job->helpers < job->maxHelpers)
            return job;
    return nullptr;
}

// run(10, 4, f) keeps 4 threads, asks for 3 workers and lets at most 3 of them join. With threads
// or count at 1, every index runs here in order, without the pool.
void ThreadPool::run(int count, int threads, const std::function<void(int)>& task) {
    if (count <= 0)
        return;
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    ensureWorkers(threads - 1);
    Job job;
    job.task = &task;
    job.count = count;
    job.remaining = count;
    job.maxHelpers = threads - 1;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(&job);
        pending_.fetch_add(1, std::memory_order_relaxed);
    }
    for (int i = 0; i < job.maxHelpers; ++i)
        wake_.notify_one();
    std::unique_lock lock(mutex_);
    for (;;) {
        const int index = claim(job);
        if (index < 0)
            break;
        lock.unlock();
        task(index);
        lock.lock();
        --job.remaining;
    }
    // The predicate also covers the case where this thread finishes the last index itself, when no
    // worker notifies.
    job.done.wait(lock, [&] { return job.remaining == 0; });
}

void ThreadPool::workerLoop() {
    std::unique_lock lock(mutex_);
    bool justWorked = false;
    for (;;) {
        if (stopping_)
            return;
        Job* job = joinable();
        if (!job) {
            if (justWorked) {
                // Spin briefly before sleeping: back-to-back decodes (a video
                // stream) then start without a futex wake-up.
                lock.unlock();
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(200);
                while (pending_.load(std::memory_order_relaxed) == 0 &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                lock.lock();
                justWorked = false;
                continue;
            }
            wake_.wait(lock, [&] { return stopping_ || joinable() != nullptr; });
            continue;
        }
        ++job->helpers;
        justWorked = true;
        for (int index = claim(*job); index >= 0; index = claim(*job)) {
            lock.unlock();
            (*job->task)(index);
            lock.lock();
            if (--job->remaining == 0) {
                job->done.notify_one();
                break;  // the caller may return now: `job` must not be touched again
            }
        }
    }
}

}  // namespace codec
