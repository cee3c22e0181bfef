#pragma once
// The lock classes of HVXLIB and KOVAX: an interface with Lock/Unlock, a timed
// re-entrant mutex and a plain re-entrant lock.

#include <chrono>
#include <mutex>

namespace arventa {

class LockObj {
  public:
    virtual ~LockObj() = default;
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
};

// Re-entrant for its owner; Lock answers false when the wait limit runs out.
class MutexLock final : public LockObj {
  public:
    static constexpr int kDefaultWaitMs = 20000;
    explicit MutexLock(int waitMs = kDefaultWaitMs) : waitMs_(waitMs) {}
    // A system-clock deadline: the steady-clock wait of try_lock_for is invisible
    // to ThreadSanitizer with this compiler, which then reports false misuse.
    bool Lock() override {
        return mutex_.try_lock_until(std::chrono::system_clock::now() +
                                     std::chrono::milliseconds(waitMs_));
    }
    void Unlock() override { mutex_.unlock(); }
    int waitMs() const { return waitMs_; }

  private:
    std::recursive_timed_mutex mutex_;
    const int waitMs_;
};

class CriticalLock final : public LockObj {
  public:
    bool Lock() override {
        mutex_.lock();
        return true;
    }
    void Unlock() override { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

// Holds a LockObj for a scope when Lock succeeded.
class ScopedLock {
  public:
    explicit ScopedLock(LockObj& lock) : lock_(lock), owns_(lock.Lock()) {}
    ~ScopedLock() {
        if (owns_) {
            lock_.Unlock();
        }
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    bool owns() const { return owns_; }

  private:
    LockObj& lock_;
    const bool owns_;
};

}  // namespace arventa
