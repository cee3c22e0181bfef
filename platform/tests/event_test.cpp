/*
 * Checks Event's automatic and manual reset modes, a wake across threads, and waitAll over two
 * events. Zero or short timeouts keep a failing check from hanging.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace {

using platform::Event;

TEST(Event, AutomaticResetReleasesOneWaitPerSet) {
    Event event(Event::Reset::Automatic);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(0));
    // The successful wait consumed the set state, so the next zero-time wait fails.
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event event(Event::Reset::Manual);
    event.set();
    EXPECT_TRUE(event.wait(0));
    // Manual reset leaves the event set after a successful wait, so a second wait also succeeds.
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
    Event event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.wait(Event::kInfinite); });
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Event, WaitAllNeedsEveryEvent) {
    Event a(Event::Reset::Manual), b(Event::Reset::Manual);
    std::array<Event*, 2> both{&a, &b};
    a.set();
    // With only one of the two set, waitAll must time out after 10 ms.
    EXPECT_FALSE(Event::waitAll(both, 10));
    b.set();
    EXPECT_TRUE(Event::waitAll(both, 10));
}

}  // namespace
