// The recording session: a stalled disk never holds up the producer, what
// does not fit is counted as dropped, frames delivered incomplete are not
// missing, and a process killed mid-record leaves a pair that opens.

#include "arventa/record/record_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "arventa/record/record_reader.h"
#include "build_paths.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using arventa::record::CihHeader;
using arventa::record::FrameInfo;
using arventa::record::MdatReader;
using arventa::record::RecordSession;

class RecordSessionTest : public ::testing::Test {
  protected:
    static CihHeader header(std::uint64_t frameSize, std::uint32_t framerate = 0) {
        CihHeader h;
        h.framerate = framerate;
        h.width = 8;
        h.height = 8;
        h.frameSize = frameSize;
        h.quantization.emplace();
        h.quantization->fill(16);
        return h;
    }

    // Frame n carries n in its first eight bytes.
    static std::vector<std::uint8_t> frame(std::uint64_t n, std::size_t size) {
        std::vector<std::uint8_t> bytes(size, 0x5A);
        std::memcpy(bytes.data(), &n, sizeof n);
        return bytes;
    }

    test_home::TestFolder folder_{"record_session"};
    const fs::path& dir_ = folder_.path();
};

TEST_F(RecordSessionTest, AStalledDiskNeverHoldsUpThePushesAndWhatDoesNotFitIsCountedAsDropped) {
    // A pipe nobody reads stands for a disk that stopped: the writer blocks
    // once the stdio buffer and the pipe are full.
    const fs::path fifo = dir_ / "stalled.mdat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    constexpr std::size_t kFrameSize = 64 * 1024;
    constexpr std::uint64_t kFrames = 600;  // 37.5 MiB: more than buffer, pipe and queue hold
    RecordSession::Options options;
    options.mdatPath = fifo;
    options.header = header(kFrameSize);
    options.queueBytes = 8 * kFrameSize;
    std::string error;
    auto session = RecordSession::start(options, &error);
    ASSERT_TRUE(session) << error;

    auto pushes = std::async(std::launch::async, [&] {
        for (std::uint64_t n = 0; n < kFrames; ++n) {
            const auto bytes = frame(n, kFrameSize);
            session->push(bytes.data(), bytes.size(), FrameInfo{std::uint16_t(n), false});
        }
    });
    // Bounded only so a regression fails instead of hanging: the disk stays stalled throughout.
    ASSERT_EQ(pushes.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a push waited for the stalled disk";
    const auto whileStalled = session->counts();
    EXPECT_GT(whileStalled.dropped, 0u);
    EXPECT_EQ(whileStalled.accepted + whileStalled.dropped, kFrames);
    // Dropped frames were delivered: they are not sequence gaps.
    EXPECT_EQ(whileStalled.missing, 0u);

    // The disk comes back: everything accepted reaches it, in order.
    ::fcntl(reader, F_SETFL, 0);
    auto drained = std::async(std::launch::async, [reader] {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> chunk(1 << 16);
        for (;;) {
            const ssize_t got = ::read(reader, chunk.data(), chunk.size());
            if (got <= 0) {
                return bytes;
            }
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        }
    });
    const auto result = session->finish();
    const std::vector<std::uint8_t> bytes = drained.get();
    ::close(reader);
    EXPECT_EQ(result.counts.written, whileStalled.accepted);
    EXPECT_EQ(result.counts.dropped, whileStalled.dropped);
    ASSERT_EQ(bytes.size(), result.counts.written * kFrameSize);
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < result.counts.written; ++i) {
        std::uint64_t n = 0;
        std::memcpy(&n, bytes.data() + i * kFrameSize, sizeof n);
        EXPECT_TRUE(i == 0 ? n == 0 : n > previous) << "frame " << i;
        previous = n;
    }
}

TEST_F(RecordSessionTest, FramesDeliveredIncompleteAreCountedIncompleteNotMissing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, bool>> frames;  // transport number, incomplete
        std::uint64_t missing, gaps, incomplete, repeated, written;
    };
    // A frame whose first packet was lost is delivered zero-filled: its
    // header says nothing, but the transport still numbers it.
    const std::vector<Case> cases = {
        {"header-less frames in a row",
         {{7, false}, {8, true}, {9, true}, {10, false}},
         0,
         0,
         2,
         0,
         4},
        {"a real gap", {{7, false}, {8, false}, {11, true}}, 2, 1, 1, 0, 3},
        {"across the wrap", {{65535, true}, {0, false}, {2, false}}, 1, 1, 1, 0, 3},
        {"a repeat", {{1, false}, {1, false}, {2, false}}, 0, 0, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordSession::Options options;
        options.mdatPath = dir_ / "counts.mdat";
        options.header = header(16);
        std::string error;
        auto session = RecordSession::start(options, &error);
        ASSERT_TRUE(session) << error;
        for (const auto& [number, incomplete] : c.frames) {
            const std::vector<std::uint8_t> bytes(16, incomplete ? 0 : 0xA7);
            session->push(bytes.data(), bytes.size(), FrameInfo{number, incomplete});
        }
        const auto result = session->finish();
        EXPECT_EQ(result.counts.missing, c.missing);
        EXPECT_EQ(result.counts.gaps, c.gaps);
        EXPECT_EQ(result.counts.incomplete, c.incomplete);
        EXPECT_EQ(result.counts.repeated, c.repeated);
        EXPECT_EQ(result.counts.written, c.written);
        EXPECT_TRUE(result.error.empty()) << result.error;
    }
}

TEST_F(RecordSessionTest, TheRateNeverExceedsWhatTheCameraSends) {
    RecordSession::Options options;
    options.mdatPath = dir_ / "burst.mdat";
    options.header = header(16, /*framerate=*/1000);
    std::string error;
    auto session = RecordSession::start(options, &error);
    ASSERT_TRUE(session) << error;
    // Frames that waited on the way arrive back to back, far faster than 1000/s.
    const std::vector<std::uint8_t> bytes(16, 1);
    for (std::uint16_t n = 0; n < 50; ++n) {
        session->push(bytes.data(), bytes.size(), FrameInfo{n, false});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    session->push(bytes.data(), bytes.size(), FrameInfo{std::uint16_t(50), false});
    const auto result = session->finish();
    EXPECT_GT(result.framesPerSecond, 0.0);
    EXPECT_LE(result.framesPerSecond, 1000.0);
}

TEST_F(RecordSessionTest, AHeaderThatCannotBeReservedFailsTheStartWithTheSystemsReason) {
    fs::create_directories(dir_ / "taken.cih");  // a folder where the header goes
    RecordSession::Options options;
    options.mdatPath = dir_ / "taken.mdat";
    options.header = header(16);
    std::string error;
    EXPECT_FALSE(RecordSession::start(options, &error));
    EXPECT_NE(error.find((dir_ / "taken.cih").string()), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EISDIR)), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(options.mdatPath));
}

TEST_F(RecordSessionTest, AnEmptyRecordLeavesNoFiles) {
    RecordSession::Options options;
    options.mdatPath = dir_ / "empty.mdat";
    options.header = header(16);
    std::string error;
    auto session = RecordSession::start(options, &error);
    ASSERT_TRUE(session) << error;
    EXPECT_TRUE(fs::exists(options.mdatPath));
    const auto result = session->finish();
    EXPECT_FALSE(result.headerWritten);
    EXPECT_FALSE(fs::exists(options.mdatPath));
    EXPECT_FALSE(fs::exists(session->cihPath()));
}

TEST_F(RecordSessionTest, ARecordKilledMidWayOpensWithAllButItsLastSecond) {
    constexpr std::size_t kFrameSize = 4096;
    const fs::path mdat = dir_ / "killed.mdat";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        RecordSession::Options options;
        options.mdatPath = mdat;
        options.header = header(kFrameSize, 500);
        std::string error;
        auto session = RecordSession::start(options, &error);
        if (!session) {
            ::_exit(2);
        }
        // Records on and on; once more than two header intervals have passed
        // after `kept` frames, tells the parent how many, and goes on.
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t kept = 0;
        bool told = false;
        for (std::uint64_t n = 0;; ++n) {
            const auto bytes = frame(n, kFrameSize);
            session->push(bytes.data(), bytes.size(), FrameInfo{std::uint16_t(n), false});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (kept == 0 && elapsed > std::chrono::seconds(1)) {
                kept = n + 1;
            }
            if (!told && elapsed > std::chrono::milliseconds(3300)) {
                (void)!::write(ready[1], &kept, sizeof kept);
                told = true;
            }
        }
    }
    ::close(ready[1]);
    std::uint64_t kept = 0;
    const bool heard = ::read(ready[0], &kept, sizeof kept) == sizeof kept;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(heard) << "the recording child ended early: " << status;

    std::string error;
    const auto cih = arventa::record::readCihFile(arventa::record::cihPathFor(mdat), &error);
    ASSERT_TRUE(cih) << error;
    // Every frame pushed more than two header intervals before the kill is listed.
    EXPECT_GE(cih->frameCount, kept);
    auto reader = MdatReader::open(mdat, cih->frameSize, cih->frameCount, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->wholeFrames(), cih->frameCount);
    std::vector<std::uint8_t> bytes(kFrameSize);
    for (std::uint64_t i = 0; i < cih->frameCount; ++i) {
        ASSERT_EQ(reader->readFrame(i, bytes), MdatReader::FrameRead::Complete) << i;
        std::uint64_t n = 0;
        std::memcpy(&n, bytes.data(), sizeof n);
        ASSERT_EQ(n, i);
    }
}

}  // namespace
