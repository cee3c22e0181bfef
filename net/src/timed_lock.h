#pragma once
// Taking a device lock with the library's wait limit.

#include <chrono>
#include <mutex>

#include "errors.h"

namespace TORLAN {

using DeviceMutex = std::recursive_timed_mutex;
using DeviceLock = std::unique_lock<DeviceMutex>;

inline constexpr int kLockWaitMs = 10000;

// Raises ClientException 126 at location when the lock stays taken for the
// wait limit. A system-clock deadline, which thread sanitizers understand.
inline DeviceLock lockWithin(DeviceMutex& mutex, const char* location, int waitMs = kLockWaitMs) {
    DeviceLock lock(mutex, std::defer_lock);
    if (!lock.try_lock_until(std::chrono::system_clock::now() +
                             std::chrono::milliseconds(waitMs))) {
        throw ClientException(location, kLockObject, true);
    }
    return lock;
}

}  // namespace TORLAN
