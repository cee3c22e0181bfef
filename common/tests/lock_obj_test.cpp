/*
 * Tests MutexLock, which its owning thread may take again and which gives up once the limit passed
 * to its constructor runs out while another thread holds it, and ScopedLock, which releases on
 * leaving scope only if it took the lock.
 */
#include "arventa/lock_obj.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MutexLock, IsReentrantForItsOwner) {
    arventa::MutexLock lock(50);
    ASSERT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Lock());
    lock.Unlock();
    lock.Unlock();
}

TEST(MutexLock, AnswersFalseWhenAnotherThreadHoldsItPastTheLimit) {
    arventa::MutexLock lock(20);
    ASSERT_TRUE(lock.Lock());
    bool gotIt = true;
    std::thread other([&] { gotIt = lock.Lock(); });
    other.join();
    EXPECT_FALSE(gotIt);
    lock.Unlock();
    // After Unlock another thread gets the lock within the limit.
    std::thread again([&] {
        gotIt = lock.Lock();
        if (gotIt)
            lock.Unlock();
    });
    again.join();
    EXPECT_TRUE(gotIt);
}

TEST(ScopedLock, ReleasesOnlyWhatItTook) {
    arventa::MutexLock lock(20);
    {
        arventa::ScopedLock scoped(lock);
        EXPECT_TRUE(scoped.owns());
    }
    bool free = false;
    std::thread other([&] {
        arventa::ScopedLock scoped(lock);
        free = scoped.owns();
    });
    other.join();
    EXPECT_TRUE(free);
}

}  // namespace
