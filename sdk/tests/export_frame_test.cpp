/*
 * Tests hvx::cameraExportOn and hvx::libraryExportOn, the wrappers around an export, for the order
 * of their checks and the statuses they return, for when their operation runs and for the log
 * lines they write. They also test the FailureLines rate limit and the thread-local
 * InTransferCallback flag. FakeCamera and FakeLibrary provide just the lock and flags the wrappers
 * read. CapturedLog points the library's shared logger at a string. HeldElsewhere keeps a lock
 * busy on another thread so that the lock-timeout path can be reached.
 */
#include "export_frame.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "arventa/log/log_format.h"

namespace {

using hvx::WhileTransferring;

struct FakeCamera {
    arventa::MutexLock lock{20};
    bool open = true;
    bool transferring = false;
    arventa::LockObj& GetLock() { return lock; }
    bool IsOpen() const { return open; }
    bool IsXferring() const { return transferring; }
};

struct FakeLibrary {
    arventa::MutexLock libraryLock{20};
    bool initialised = true;
};

// Routes HVXLIB's log into a string for one test.
class CapturedLog {
  public:
    // The "%l %v" pattern gives each line as the level name followed by the message, for example
    // "debug HVX_GetResolution".
    CapturedLog() {
        auto& holder = hvx::LibraryState::instance().logger;
        auto logger = std::make_shared<spdlog::logger>(
            "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%l %v");
        holder.logger.store(logger);
        holder.enabled = true;
    }
    // Only switches logging off; the capturing logger stays stored in the holder.
    ~CapturedLog() { hvx::LibraryState::instance().logger.enabled = false; }
    std::string text() const { return out_.str(); }

  private:
    std::ostringstream out_;
};

// Holds a lock on another thread until released.
class HeldElsewhere {
  public:
    // The constructor waits until the other thread owns the lock, so the code under test always
    // meets a held lock. The destructor releases the lock and joins the thread.
    explicit HeldElsewhere(arventa::LockObj& lock)
        : thread_([this, &lock] {
              lock.Lock();
              locked_ = true;
              while (!release_)
                  std::this_thread::yield();
              lock.Unlock();
          }) {
        while (!locked_)
            std::this_thread::yield();
    }
    ~HeldElsewhere() {
        release_ = true;
        thread_.join();
    }

  private:
    // Atomic because the test thread and the holding thread each write one flag and poll the
    // other.
    std::atomic<bool> locked_{false}, release_{false};
    std::thread thread_;
};

TEST(CameraExport, ChecksInOrderAndRunsTheOperationOnlyWhenAllPass) {
    struct Case {
        const char* what;
        bool initialised, nullHandle, nullOutput, lockedElsewhere, open, transferring;
        WhileTransferring rule;
        HVX_STATUS expected;
    };
    const auto R = WhileTransferring::Refused;
    const auto A = WhileTransferring::Allowed;
    // Each row fails one more check than the row below it. "null handle and null output" gives 4,
    // not 5, so the handle is checked before the output. "not open" is also transferring yet gives
    // 10, so the open check comes before the transfer check.
    const Case cases[] = {
        {"not initialised", false, true, true, false, true, false, R, 1},
        {"null handle and null output", true, true, true, false, true, false, R, 4},
        {"null output", true, false, true, false, true, false, R, 5},
        {"lock held elsewhere", true, false, false, true, true, false, R, 14},
        {"not open", true, false, false, false, false, true, R, 10},
        {"transferring, refused", true, false, false, false, true, true, R, 23},
        {"transferring, allowed", true, false, false, false, true, true, A, 42},
        {"all well", true, false, false, false, true, false, R, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLibrary library;
        library.initialised = c.initialised;
        FakeCamera camera;
        camera.open = c.open;
        camera.transferring = c.transferring;
        int output = 0;
        bool ran = false;
        // Declared after camera, so it is destroyed first, and its thread unlocks camera.lock and
        // is joined before the lock goes away.
        std::optional<HeldElsewhere> holder;
        if (c.lockedElsewhere)
            holder.emplace(camera.lock);
        const HVX_STATUS status =
            hvx::cameraExportOn(library, "HVX_Test", c.nullHandle ? nullptr : &camera,
                                {c.nullOutput ? nullptr : &output}, c.rule, [&](FakeCamera&) {
                                    ran = true;
                                    return HVX_STATUS{42};
                                });
        EXPECT_EQ(status, c.expected);
        // The operation runs only when the status is its own 42, so every failed check skips it.
        EXPECT_EQ(ran, c.expected == 42);
    }
}

TEST(CameraExport, WritesEntryLineAndExitLineOnlyOnFailure) {
    CapturedLog log;
    FakeLibrary library;
    FakeCamera camera;
    hvx::cameraExportOn(library, "HVX_GetResolution", &camera, {}, WhileTransferring::Refused,
                        [](FakeCamera&) { return HVX_STATUS{0}; });
    // Makes the second call fail with 10 (not open). Only a failing call adds the error line after
    // its debug entry line.
    camera.open = false;
    hvx::cameraExportOn(library, "HVX_SetResolution", &camera, {}, WhileTransferring::Refused,
                        [](FakeCamera&) { return HVX_STATUS{0}; });
    EXPECT_EQ(log.text(),
              "debug HVX_GetResolution\ndebug HVX_SetResolution\n"
              "error HVX_SetResolution errorCode=10\n");
}

TEST(FailureLines, ARepeatedFailureIsWrittenOnceASecondWithTheCountLeftOut) {
    using Clock = std::chrono::steady_clock;
    const char* name = "HVX_RepeatedFailure";
    const char* other = "HVX_OtherFailure";
    const Clock::time_point t0 = Clock::now();
    // A first failure for a given export name and status returns 0 suppressed lines and is
    // written.
    EXPECT_EQ(hvx::FailureLines::admit(name, 5, t0), std::optional<std::uint64_t>(0));
    for (int i = 1; i <= 999; ++i) {
        // Calls 900 µs apart reach 899.1 ms, all inside the first second, so all 999 are held
        // back.
        EXPECT_EQ(hvx::FailureLines::admit(name, 5, t0 + std::chrono::microseconds(i * 900)),
                  std::nullopt);
    }
    // Another export, or another status of the same one, has lines of its own.
    EXPECT_EQ(hvx::FailureLines::admit(other, 5, t0), std::optional<std::uint64_t>(0));
    EXPECT_EQ(hvx::FailureLines::admit(name, 6, t0), std::optional<std::uint64_t>(0));
    // One second after the first line, the next line is written and carries the 999 held-back
    // failures.
    EXPECT_EQ(hvx::FailureLines::admit(name, 5, t0 + std::chrono::seconds(1)),
              std::optional<std::uint64_t>(999));
    // 1001 ms is within a second of the line written at 1000 ms, so this one is held back again.
    EXPECT_EQ(hvx::FailureLines::admit(name, 5, t0 + std::chrono::milliseconds(1001)),
              std::nullopt);
}

TEST(LibraryExport, AFailureRepeatedPerFrameWritesOneLine) {
    CapturedLog log;
    FakeLibrary library;
    for (int frame = 0; frame < 1000; ++frame) {
        hvx::libraryExportOn(library, "HVX_PerFrameFailure", [] { return HVX_STATUS{20}; });
    }
    const std::string text = log.text();
    std::size_t lines = 0;
    for (std::size_t at = text.find("errorCode=20"); at != std::string::npos;
         at = text.find("errorCode=20", at + 1)) {
        ++lines;
    }
    // At most two lines a second, where each call once wrote one.
    EXPECT_GE(lines, 1u);
    // The bounds are loose so that the test holds however long the 1000 calls take.
    EXPECT_LT(lines, 100u);
}

TEST(LibraryExport, TakesTheLibraryLockBeforeTestingInitialisation) {
    FakeLibrary library;
    library.initialised = false;
    auto never = [] { return HVX_STATUS{99}; };
    {
        HeldElsewhere holder(library.libraryLock);
        // The library is not initialised, yet the answer is a lock timeout, which shows that the
        // lock is taken before initialisation is tested.
        EXPECT_EQ(hvx::libraryExportOn(library, "HVX_Test", never), HVX_ERROR_LOCK_TIMEOUT);
    }
    EXPECT_EQ(hvx::libraryExportOn(library, "HVX_Test", never), HVX_ERROR_NOT_INITIALIZED);
    library.initialised = true;
    EXPECT_EQ(hvx::libraryExportOn(library, "HVX_Test", never), 99u);
}

// Checks that the flag is thread-local and that Scope lowers it even when it is left by an
// exception.
TEST(TransferCallbackFlag, IsRaisedOnlyInsideItsScopeAndOnlyOnItsThread) {
    EXPECT_FALSE(hvx::InTransferCallback::raised());
    try {
        hvx::InTransferCallback::Scope scope;
        EXPECT_TRUE(hvx::InTransferCallback::raised());
        bool elsewhere = true;
        std::thread([&] { elsewhere = hvx::InTransferCallback::raised(); }).join();
        EXPECT_FALSE(elsewhere);
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(hvx::InTransferCallback::raised());
}

}  // namespace
