// The USB camera through the real HVXLIB and KOVAX, against the virtual USB
// camera. KOVAX builds its virtual bus once per process from the environment,
// so every test runs again in a fresh process of its own with the bus it needs;
// the virtual camera writes every command it receives to a file the test reads.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HVXLIB.h"
#include "build_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The environment variable that marks the re-run child process; the test body runs only where it
// is set.
constexpr const char* kChildMark = "HVX_WQ1_TEST_CHILD";
// The camera's width, which the resolution setter must be given unchanged.
constexpr std::uint32_t kWidth = 1246;
// The first virtual camera's serial; a second camera reports this value plus one.
constexpr std::uint64_t kFirstSerial = 21060001;

// The JPEG luminance table halved: what the camera is given at open.
constexpr std::uint16_t kOpenTable[64] = {
    8,  5,  5,  8,  12, 20, 25, 30, 6,  6,  7,  9,  13, 29, 30, 27, 7,  6,  8,  12, 20, 28,
    34, 28, 7,  8,  11, 14, 25, 43, 40, 31, 9,  11, 18, 28, 34, 54, 51, 38, 12, 17, 27, 32,
    40, 52, 56, 46, 24, 32, 39, 43, 51, 60, 60, 50, 36, 46, 47, 49, 56, 50, 51, 49};

// One line of the virtual camera's command log: the camera number in decimal, then com1, com2,
// sub1 and sub2 in hex.
struct Command {
    std::uint64_t camera = 0;
    unsigned com1 = 0;
    unsigned com2 = 0;
    unsigned sub1 = 0;
    unsigned sub2 = 0;
};

std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // For parameterised tests this contains '/', for example
    // "Camera/Wq1ResetTest.ResetStopsAStreamOnlyWhenTheCameraDoesNotOpen/Idle".
    return std::string(info->test_suite_name()) + "." + info->name();
}

// In the test's own process: runs the current test again in a fresh process
// with the virtual bus that `environment` configures, expects it to pass, and
// answers false. In that fresh process: answers true.
bool inFreshProcess(const std::string& environment = "") {
    // In the child, the test body runs.
    if (std::getenv(kChildMark) != nullptr) {
        return true;
    }
    const std::string name = currentTestName();
    std::string folder = name;
    // Replaces the '/' of parameterised names so they become one folder level.
    std::replace(folder.begin(), folder.end(), '/', '_');
    const fs::path dir = fs::path(std::getenv("HOME")) / "wq1" / folder;
    // The folder is emptied on each run, so the log holds only this run's commands.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Builds a shell command that sets the child mark, the virtual backend, scene rate 0, the log
    // path and the extra `environment`. It then runs this same executable, found through
    // /proc/self/exe, filtered to this one test, with stderr merged into stdout.
    const std::string command = std::string("env ") + kChildMark +
                                "=1 KOVAX_USB_BACKEND=virtual KOVAX_VIRTUAL_SCENE_FPS=0 "
                                "KOVAX_VIRTUAL_COMMAND_LOG='" +
                                (dir / "commands.log").string() + "' " + environment + " '" +
                                fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter='" +
                                name + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot start " << command;
        return false;
    }
    char buffer[512];
    // The child's whole output is kept to be printed if either check fails.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The exit code alone is not enough: a filter that matched no test also exits 0. So exactly
    // one passed test must be reported.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // False tells the parent's test body to return without running itself.
    return false;
}

// Every command the virtual cameras received so far.
std::vector<Command> receivedCommands() {
    std::vector<Command> commands;
    // Only the child has the log path, so calling this in the parent is reported as a failure.
    const char* path = std::getenv("KOVAX_VIRTUAL_COMMAND_LOG");
    if (path == nullptr) {
        ADD_FAILURE() << "no command log: run the test without " << kChildMark;
        return commands;
    }
    std::ifstream in(path);
    Command c;
    // Reading stops at end of file or at the first line that does not parse.
    while (in >> std::dec >> c.camera >> std::hex >> c.com1 >> c.com2 >> c.sub1 >> c.sub2) {
        commands.push_back(c);
    }
    return commands;
}

// `from` is a snapshot of the command count taken earlier, so the result holds only the commands
// sent after it.
std::vector<unsigned> com1s(const std::vector<Command>& commands, std::size_t from = 0) {
    std::vector<unsigned> codes;
    for (std::size_t i = from; i < commands.size(); ++i) {
        codes.push_back(commands[i].com1);
    }
    return codes;
}

std::size_t countOf(const std::vector<Command>& commands, unsigned com1) {
    return std::count_if(commands.begin(), commands.end(),
                         [&](const Command& c) { return c.com1 == com1; });
}

// Uses EXPECT, so a failed open returns a null handle; callers then stop at their own ASSERT_NE.
HVX_HANDLE openCamera(std::uint32_t deviceNo = 0) {
    EXPECT_EQ(HVX_Initialize(), HVX_SUCCEEDED);
    HVX_HANDLE handle = nullptr;
    EXPECT_EQ(HVX_OpenDevice(deviceNo, &handle), HVX_SUCCEEDED);
    return handle;
}

std::uint16_t sequenceWordOf(const std::uint8_t* frame, std::uint32_t size) {
    // The word sits 18 bytes before the end of the frame, low byte first. For a 322564-byte frame
    // it is bytes 322546 and 322547.
    const std::uint8_t* word = frame + (size - 4) - 14;
    return static_cast<std::uint16_t>(word[0] | word[1] << 8);
}

// Settings a getter reports, to compare before and after a re-open.
struct Settings {
    std::uint32_t width = 0, height = 0, framerate = 0, shutter = 0, on = 0, off = 0;
    std::uint32_t led = 0, fan = 0, syncInMode = 0, syncInSignal = 0, syncOutDelay = 0;
    std::uint32_t syncOutWidth = 0, singleMs = 0, continuousMs = 0, ringCount = 0;
    std::uint64_t serial = 0;
    // The defaulted == compares this table element by element along with every other field.
    std::uint16_t table[64] = {};

    bool operator==(const Settings&) const = default;
};

// A getter that fails is reported but leaves its field at zero, so the later comparison fails as
// well.
Settings readSettings(HVX_HANDLE h) {
    Settings s;
    EXPECT_EQ(HVX_GetResolution(h, &s.width, &s.height), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetFramerateShutter(h, &s.framerate, &s.shutter), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetExposeTime_Clock(h, &s.on, &s.off), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetLEDMode(h, &s.led), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetFanState(h, &s.fan), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetSyncInMode(h, &s.syncInMode, &s.syncInSignal), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetSyncOutDelay(h, &s.syncOutDelay), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetSyncOutWidth(h, &s.syncOutWidth), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetXferTimeOut(h, &s.singleMs, &s.continuousMs), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetRingBufferCount(h, &s.ringCount), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetSerialNo(h, &s.serial), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetQuantization2(h, s.table), HVX_SUCCEEDED);
    return s;
}

TEST(Wq1Test, OpenRunsTheOpeningSequenceAndFillsTheInformationRecord) {
    if (!inFreshProcess()) {
        return;
    }
    HVX_HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    const std::vector<Command> commands = receivedCommands();

    // The opening writes the 64-entry table with 0x201F, one entry per command, before the
    // identity queries.
    std::vector<unsigned> expected = {0x0021};
    expected.insert(expected.end(), 64, 0x201F);
    const std::vector<unsigned> rest = {0x0010, 0x0011, 0x001A, 0x0014,
                                        0x0015, 0x0020, 0x0099, 0x00E8,  // identity, clocks
                                        0x3011, 0x2020, 0x3010,          // 1000 frames/s
                                        0x3011, 0x2021, 0x3010,          // height 1008
                                        0x208C, 0x2097, 0x2084, 0x3010};
    expected.insert(expected.end(), rest.begin(), rest.end());
    ASSERT_EQ(com1s(commands), expected);
    // Entry i is sent with sub1 = i and sub2 = 65536 / q rounded to nearest; for example, q = 5
    // gives 13107.2 + 0.5, which becomes 13107.
    for (unsigned i = 0; i < 64; ++i) {
        EXPECT_EQ(commands[1 + i].sub1, i);
        EXPECT_EQ(commands[1 + i].sub2, static_cast<unsigned>(65536.0 / kOpenTable[i] + 0.5));
    }
    // Index 74 is the 0x2020 command: 0x0021 at index 0, the table at 1–64, eight identity and
    // clock commands at 65–72, then 0x3011 at 73.
    const Command& exposeClock = commands[74];
    EXPECT_EQ(exposeClock.sub1, 86400u - 256 - 1);  // on - 1 with the minimum off clocks
    EXPECT_EQ(exposeClock.sub2, 256u - 1);
    // Index 77 is the 0x2021 command of the height group; the height 1008 is in the low bits.
    EXPECT_EQ(commands[77].sub1, 0x05000000u + 1008);
    // Index 79 is 0x208C and index 80 is 0x2097.
    EXPECT_EQ(commands[79].sub1, 9u);          // a 100 ns sync-out pulse in clocks
    EXPECT_EQ(commands[80].sub1, 86400u - 9);  // the frame period less the pulse

    const Settings s = readSettings(h);
    EXPECT_EQ(s.width, kWidth);
    EXPECT_EQ(s.height, 1008u);
    EXPECT_EQ(s.framerate, 1000u);
    EXPECT_EQ(s.shutter, 1000u);
    // The clocks per frame are 86400 at 1000 frames/s, split as 86144 on and 256 off.
    EXPECT_EQ(s.on, 86400u - 256);
    EXPECT_EQ(s.off, 256u);
    EXPECT_EQ(s.serial, kFirstSerial);
    EXPECT_EQ(s.syncOutWidth, 100u);
    EXPECT_EQ(s.singleMs, 101u);  // one frame period plus 100 ms
    EXPECT_EQ(s.continuousMs, 101u);
    EXPECT_EQ(s.ringCount, 4u);
    EXPECT_TRUE(std::equal(std::begin(kOpenTable), std::end(kOpenTable), s.table));
    std::uint32_t value = 0;
    std::uint32_t other = 0;
    EXPECT_EQ(HVX_GetMinExposeTime_Clock(h, &value, &other), HVX_SUCCEEDED);
    // The minimum on and off clocks are each given as a sum of three parts.
    EXPECT_EQ(value, 400u + 147 + 3);
    EXPECT_EQ(other, 200u + 46 + 10);
    EXPECT_EQ(HVX_GetMinExposeTime(h, &value, &other), HVX_SUCCEEDED);
    EXPECT_EQ(value, 6400u);
    EXPECT_EQ(other, 3000u);
    EXPECT_EQ(HVX_GetDeviceVersion(h, &value), HVX_SUCCEEDED);
    EXPECT_EQ(value, 0x0102u);
    EXPECT_EQ(HVX_GetDeviceName(h, &value), HVX_SUCCEEDED);
    EXPECT_EQ(value, 0x0A01A7u);
    EXPECT_EQ(HVX_GetXferDataSize(h, &value), HVX_SUCCEEDED);
    // 1008 lines × 320 + 4 = 322564 bytes.
    EXPECT_EQ(value, 1008u * 320 + 4);
    std::uint8_t supported = 0;
    EXPECT_EQ(HVX_IsSupported(h, 21, &supported), HVX_SUCCEEDED);
    EXPECT_EQ(supported, 1);
    // A USB camera has no IP address, so the call is refused.
    EXPECT_EQ(HVX_GetIPAddress(h, &value), HVX_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}

TEST(Wq1Test, ACameraWithALargerSensorIsNotOpened) {
    if (!inFreshProcess("KOVAX_VIRTUAL_SENSOR_WIDTH=1536")) {
        return;
    }
    ASSERT_EQ(HVX_Initialize(), HVX_SUCCEEDED);
    HVX_HANDLE h = nullptr;
    // The open fails after the first command, and the handle stays null.
    EXPECT_EQ(HVX_OpenDevice(0, &h), HVX_ERROR_CREATE_DEVICE);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(com1s(receivedCommands()), std::vector<unsigned>{0x0021});
}

// Clocks per frame are 86400000 divided by the rate: 96000 at 900 frames/s (95744 + 256), 172800
// at 500 frames/s, and 2773 at 31157 frames/s (2517 + 256). A failed case leaves the 900 frames/s
// state of 95744/256 at height 1024.
TEST(Wq1Test, ResolutionAndFramerateFollowTheSensorTiming) {
    if (!inFreshProcess()) {
        return;
    }
    HVX_HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    std::uint32_t width = 0, height = 0, rate = 0, shutter = 0, on = 0, off = 0;

    // Heights: multiples of 16 up to what the frame period leaves time for.
    EXPECT_EQ(HVX_SetResolution(h, kWidth, 1000), HVX_ERROR_OUT_OF_RANGE);
    // At 1000 frames/s the frame period leaves room for 1008 lines, so 1024 is too tall.
    EXPECT_EQ(HVX_SetResolution(h, kWidth, 1024), HVX_ERROR_OUT_OF_RANGE);  // 1008 at 1000/s
    // A width other than kWidth is refused.
    EXPECT_EQ(HVX_SetResolution(h, 1280, 512), HVX_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(HVX_SetFramerateShutter(h, 900, 900), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetMaxResolution(h, &width, &height), HVX_SUCCEEDED);
    EXPECT_EQ(height, 1024u);
    EXPECT_EQ(HVX_SetResolution(h, kWidth, 1024), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_GetMaxFramerate(h, &rate), HVX_SUCCEEDED);
    // 988 frames/s is the fastest rate that 1024 lines allow.
    EXPECT_EQ(rate, 988u);

    struct Case {
        std::uint32_t framerate, shutter;
        HVX_STATUS status;
        std::uint32_t on, off, height;  // what the camera holds afterwards
    };
    // After 1000 frames/s lowers the height to 1008 and 31157 lowers it to 16, the height stays 16
    // at 1 frame/s and is not raised again.
    const Case cases[] = {
        {0, 0, HVX_ERROR_FRAMERATE_RANGE, 95744, 256, 1024},
        {31158, 31158, HVX_ERROR_FRAMERATE_RANGE, 95744, 256, 1024},
        {1000, 999, HVX_ERROR_EXPOSE_TIMING, 95744, 256, 1024},      // shutter slower than frames
        {1000, 1001, HVX_ERROR_EXPOSE_TIMING, 95744, 256, 1024},     // off below its minimum
        {31157, 160000, HVX_ERROR_EXPOSE_TIMING, 95744, 256, 1024},  // on below its minimum
        {500, 2000, HVX_SUCCEEDED, 43200, 129600, 1024},
        {1000, 1000, HVX_SUCCEEDED, 86144, 256, 1008},  // the height gives way first
        {31157, 31157, HVX_SUCCEEDED, 2517, 256, 16},
        {1, 1, HVX_SUCCEEDED, 86399744, 256, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.framerate) + "/" + std::to_string(c.shutter));
        EXPECT_EQ(HVX_SetFramerateShutter(h, c.framerate, c.shutter), c.status);
        EXPECT_EQ(HVX_GetExposeTime_Clock(h, &on, &off), HVX_SUCCEEDED);
        EXPECT_EQ(on, c.on);
        EXPECT_EQ(off, c.off);
        EXPECT_EQ(HVX_GetResolution(h, &width, &height), HVX_SUCCEEDED);
        EXPECT_EQ(height, c.height);
        // Only a successful set is expected to read back exactly the requested rate and shutter.
        if (c.status == HVX_SUCCEEDED) {
            EXPECT_EQ(HVX_GetFramerateShutter(h, &rate, &shutter), HVX_SUCCEEDED);
            EXPECT_EQ(rate, c.framerate);
            EXPECT_EQ(shutter, c.shutter);
        }
    }
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}

TEST(Wq1Test, ARefusedWriteIsTriedThreeTimes) {
    // The LED write is refused four times: three refusals fail the first call,
    // the second call succeeds on its second attempt.
    if (!inFreshProcess("KOVAX_VIRTUAL_FAULT_NAK_COM1=0x2099 KOVAX_VIRTUAL_FAULT_NAK_COUNT=4")) {
        return;
    }
    HVX_HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    // Snapshot of the log size, so only the LED writes after the open are looked at.
    const std::size_t before = receivedCommands().size();
    std::uint32_t mode = 0;

    EXPECT_EQ(HVX_SetLEDMode(h, 0), HVX_ERROR_WRITE_COMMAND);
    // Three tries are made, all refused, and then the call gives up.
    EXPECT_EQ(com1s(receivedCommands(), before), (std::vector<unsigned>{0x2099, 0x2099, 0x2099}));
    EXPECT_EQ(HVX_GetLEDMode(h, &mode), HVX_SUCCEEDED);
    // The cached mode stays at its opening value of 1 after the failed write.
    EXPECT_EQ(mode, 1u);

    EXPECT_EQ(HVX_SetLEDMode(h, 0), HVX_SUCCEEDED);
    // Five in total: the three failed tries, one more refusal, and the accepted write.
    EXPECT_EQ(countOf(receivedCommands(), 0x2099), 5u);
    EXPECT_EQ(HVX_GetLEDMode(h, &mode), HVX_SUCCEEDED);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}

// Atomic because the callback thread updates these counters while the test thread polls them.
struct Received {
    std::atomic<int> frames{0};
    std::atomic<int> badFrames{0};
    std::atomic<HVX_STATUS> endFromCallback{HVX_SUCCEEDED};
    HVX_HANDLE handle = nullptr;
};

void onFrame(XferData* frame, void* user) {
    auto* received = static_cast<Received*>(user);
    // A good frame has the full 322564 bytes, starts with 0xFF 0xFF, and reports the same sequence
    // word that the frame carries near its end.
    const bool good = frame->size == 1008u * 320 + 4 && frame->data[0] == 0xFF &&
                      frame->data[1] == 0xFF &&
                      frame->word == sequenceWordOf(frame->data, frame->size);
    if (!good) {
        ++received->badFrames;
    }
    // The post-increment returns the old count, so only the first frame tries to end the transfer
    // from inside the callback.
    if (received->frames++ == 0) {
        received->endFromCallback = HVX_EndXferData(received->handle);
    }
}

TEST(Wq1Test, StreamingDeliversFramesToTheCallbackAndAsTheNewestFrame) {
    if (!inFreshProcess()) {
        return;
    }
    HVX_HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    // 0x50004 = 327684 bytes, which is larger than the 322564-byte frame.
    std::vector<std::uint8_t> buffer(0x50004);
    XferData single{buffer.data(), 0, 0, 0};

    // Not streaming: one frame on request.
    ASSERT_EQ(HVX_GetSingleXferData(h, &single), HVX_SUCCEEDED);
    // The size field is read back after the call.
    EXPECT_EQ(single.size, 1008u * 320 + 4);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(single.word, sequenceWordOf(buffer.data(), single.size));

    Received received;
    received.handle = h;
    ASSERT_EQ(HVX_BeginXferData(h, &onFrame, &received), HVX_SUCCEEDED);
    std::int32_t xferring = 0;
    EXPECT_EQ(HVX_IsXferring(h, &xferring), HVX_SUCCEEDED);
    EXPECT_EQ(xferring, 1);
    // Settings are refused while the transfer runs.
    EXPECT_EQ(HVX_SetLEDMode(h, 0), HVX_ERROR_BUSY);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every 10 ms for up to 10 s for five frames.
    while (received.frames < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(received.frames, 5);
    EXPECT_EQ(received.badFrames, 0);
    EXPECT_EQ(received.endFromCallback, HVX_ERROR_BUSY);

    // Zeroing the buffer makes the checks below prove that a new frame was written into it.
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_EQ(HVX_GetSingleXferData(h, &single), HVX_SUCCEEDED);
    EXPECT_EQ(single.size, 1008u * 320 + 4);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(single.word, sequenceWordOf(buffer.data(), single.size));

    ASSERT_EQ(HVX_EndXferData(h), HVX_SUCCEEDED);
    // The count taken after End returns must not grow over the next 50 ms.
    const int afterEnd = received.frames;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(received.frames, afterEnd);
    EXPECT_EQ(HVX_IsXferring(h, &xferring), HVX_SUCCEEDED);
    EXPECT_EQ(xferring, 0);
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}

TEST(Wq1Test, EndingTheTransferReopensTheCameraWithItsSettings) {
    if (!inFreshProcess()) {
        return;
    }
    HVX_HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    // Every setting that readSettings reports is moved away from its opening value.
    ASSERT_EQ(HVX_SetFramerateShutter(h, 500, 2000), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetResolution(h, kWidth, 512), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetLEDMode(h, 0), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetFanState(h, 0), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetQuantization(h, 5, 40), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetSyncOutDelay(h, 1000), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetSyncOutWidth(h, 2000), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetXferTimeOut(h, 300, 0), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetRingBufferCount(h, 8), HVX_SUCCEEDED);
    const Settings before = readSettings(h);
    EXPECT_EQ(before.ringCount, 8u);
    EXPECT_EQ(before.singleMs, 300u);

    ASSERT_EQ(HVX_BeginXferData(h, nullptr, nullptr), HVX_SUCCEEDED);
    std::this_thread::sleep_for(50ms);
    // Snapshot taken while streaming, so only the commands sent by ending the transfer are
    // examined.
    const std::size_t atEnd = receivedCommands().size();
    ASSERT_EQ(HVX_EndXferData(h), HVX_SUCCEEDED);

    const Settings after = readSettings(h);
    EXPECT_TRUE(after == before);
    const std::vector<unsigned> sent = com1s(receivedCommands(), atEnd);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], 0x40B3u);  // the stream stops, then the opening sequence runs again
    EXPECT_EQ(sent[1], 0x0021u);
    // 65 table writes: the 64 from the repeated opening, plus entry 5 written again with its set
    // value.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x201Fu), 65);  // the open table, then entry 5
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}

TEST(Wq1Test, ClosingWhileStreamingStopsTheStreamSoTheCameraOpensAgain) {
    if (!inFreshProcess()) {
        return;
    }
    HVX_HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(HVX_BeginXferData(h, nullptr, nullptr), HVX_SUCCEEDED);
    // Snapshot before closing.
    const std::size_t atClose = receivedCommands().size();
    ASSERT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
    // Closing while streaming sends only the stop command, 0x40B3.
    EXPECT_EQ(com1s(receivedCommands(), atClose), std::vector<unsigned>{0x40B3});
    // The reopen succeeds because the stream was stopped.
    ASSERT_EQ(HVX_OpenDevice(0, &h), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}

// A camera unplugged while streaming: every frame read before is delivered,
// and the next look at the transfer says it has ended, instead of the caller
// waiting for frames that never come.
TEST(Wq1Test, AnUnpluggedCameraEndsTheTransferAndTheNextCallSaysSo) {
    if (!inFreshProcess("KOVAX_VIRTUAL_FAULT_DISCONNECT_AFTER_FRAMES=20")) {
        return;
    }
    HVX_HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    Received received;
    received.handle = h;
    ASSERT_EQ(HVX_BeginXferData(h, &onFrame, &received), HVX_SUCCEEDED);
    std::int32_t xferring = 1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 10 ms for up to 20 s until the transfer reports that it has ended.
    while (xferring != 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(HVX_IsXferring(h, &xferring), HVX_SUCCEEDED);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(xferring, 0);
    // Exactly the 20 frames read before the disconnect reach the callback.
    EXPECT_EQ(received.frames, 20);
    EXPECT_EQ(received.badFrames, 0);

    // The newest frame is not handed out stale, and the camera cannot be
    // told to stop: both fail instead of answering success.
    std::vector<std::uint8_t> buffer(0x50004);
    XferData single{buffer.data(), 0, 0, 0};
    EXPECT_NE(HVX_GetSingleXferData(h, &single), HVX_SUCCEEDED);
    const HVX_STATUS end = HVX_EndXferData(h);
    EXPECT_NE(end, HVX_SUCCEEDED);
    // The end fails, but not with a lock time-out.
    EXPECT_NE(end, HVX_ERROR_LOCK_TIMEOUT);
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
    HVX_DEVICE_LIST list{};
    const HVX_DETECT_OPTIONS usbOnly{1, 0, 0, 0};
    EXPECT_EQ(HVX_DetectDevice2(&usbOnly, &list), HVX_SUCCEEDED);
    // The unplugged camera is no longer listed.
    EXPECT_EQ(list.count, 0u);
}

// Whether the virtual camera powers up streaming for a host that went away.
class Wq1ResetTest : public ::testing::TestWithParam<bool> {};

TEST_P(Wq1ResetTest, ResetStopsAStreamOnlyWhenTheCameraDoesNotOpen) {
    // true: the virtual camera powers up still streaming; false: it powers up idle.
    const bool leftStreaming = GetParam();
    if (!inFreshProcess(leftStreaming ? "KOVAX_VIRTUAL_FAULT_LEFT_STREAMING=1" : "")) {
        return;
    }
    ASSERT_EQ(HVX_Initialize(), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_ResetDevice(0), HVX_SUCCEEDED);
    const std::vector<Command> commands = receivedCommands();
    if (leftStreaming) {
        const std::vector<unsigned> codes = com1s(commands);
        // When the camera was left streaming, the reset's final four commands are this stop,
        // query, start, stop sequence.
        const std::vector<unsigned> resetTail = {0x40B3, 0x3011, 0x40B2, 0x40B3};
        ASSERT_GE(codes.size(), resetTail.size());
        EXPECT_TRUE(std::equal(resetTail.begin(), resetTail.end(), codes.end() - 4));
    } else {
        EXPECT_EQ(countOf(commands, 0x40B2), 0u);
        EXPECT_EQ(countOf(commands, 0x40B3), 0u);
        // When idle, there is no stream command, and 0x3011 appears only the two times the opening
        // itself sends it.
        EXPECT_EQ(countOf(commands, 0x3011), 2u);  // the opening sequence's own two
    }
    // Either way the camera opens now.
    HVX_HANDLE h = nullptr;
    ASSERT_EQ(HVX_OpenDevice(0, &h), HVX_SUCCEEDED);
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}

// The suffixes Idle and LeftStreaming name the two runs; the resulting '/' in the name is replaced
// when the run's folder is made.
INSTANTIATE_TEST_SUITE_P(Camera, Wq1ResetTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LeftStreaming" : "Idle"; });

#ifdef HVX_WITH_USB_ONLY_INSTALLATION
TEST(Wq1Test, UsbDetectionListsUsbCamerasWithoutTheNetworkTransport) {
    // LD_LIBRARY_PATH points at the USB-only installation. Two virtual cameras are set up, with a
    // non-camera device listed first on the bus.
    if (!inFreshProcess(std::string("LD_LIBRARY_PATH='") + build_paths::kUsbOnlyDir +
                        "' KOVAX_VIRTUAL_CAMERAS=2 KOVAX_VIRTUAL_NONCAMERA_FIRST=1")) {
        return;
    }
    ASSERT_EQ(HVX_Initialize(), HVX_SUCCEEDED);
    int count = 0;
    HVX_NETWORK_INFO adapters[16] = {};
    // Without the network transport, the adapter list reports a missing library.
    ASSERT_EQ(HVX_GetAdaptersInfoList(&count, adapters), HVX_ERROR_LIBRARY_MISSING);

    const HVX_DETECT_OPTIONS usbOnly{1, 0, 0, 0};
    HVX_DEVICE_LIST list{};
    ASSERT_EQ(HVX_DetectDevice2(&usbOnly, &list), HVX_SUCCEEDED);
    ASSERT_EQ(list.count, 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The two cameras are numbered 1 and 2, with type 0 and no IP address.
        EXPECT_EQ(list.deviceNumber[i], i + 1);
        EXPECT_EQ(list.deviceType[i], 0u);
        EXPECT_EQ(list.ipAddress[i], 0u);
    }
    HVX_HANDLE h = nullptr;
    ASSERT_EQ(HVX_OpenDevice2(1, &h), HVX_SUCCEEDED);
    std::uint64_t serial = 0;
    EXPECT_EQ(HVX_GetSerialNo(h, &serial), HVX_SUCCEEDED);
    // Index 1 opens the second camera, whose serial is one above the first.
    EXPECT_EQ(serial, kFirstSerial + 1);
    EXPECT_EQ(HVX_CloseDevice(h), HVX_SUCCEEDED);
}
#endif

}  // namespace
