// A persistent pool of decode threads: created on first use, grown up to the
// largest count asked for, never per call; joined when the library unloads
// (static destructor).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace codec {

class ThreadPool {
  public:
    static constexpr int kMaxWorkers = 31;  // plus the calling thread: 32

    static ThreadPool& instance();
    ~ThreadPool();

    // Runs task(i) for every i in 0..count-1 on at most `threads` threads,
    // the calling thread being one of them; indices are handed out one at a
    // time, so a thread that is slowed down takes fewer. Returns when all
    // have finished. Several callers may run at once.
    void run(int count, int threads, const std::function<void(int)>& task);

    int workerCount();

  private:
    struct Job {
        const std::function<void(int)>* task = nullptr;
        int count = 0;
        int next = 0;       // next index to claim
        int remaining = 0;  // indices not yet finished
        int helpers = 0;    // workers that joined
        int maxHelpers = 0;
        std::condition_variable done;
    };

    ThreadPool() = default;
    void ensureWorkers(int wanted);
    void workerLoop();
    // Claims an index of `job` (lock held); -1 when none is left.
    int claim(Job& job);
    // A queued job that takes another helper (lock held), or null.
    Job* joinable();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job*> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
    std::atomic<uint32_t> pending_{0};  // jobs with unclaimed indices (for spinning workers)
};

}  // namespace codec
