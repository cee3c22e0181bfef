// "hvx record --trigger" run as a user runs it: the camera's trigger input
// of a wn2-sim program, a manual trigger by SIGUSR1, Ctrl+C before any
// trigger. hvx reads /dev/null as its standard input, so its end must fire
// nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "arventa/record/record_files.h"
#include "arventa/record/record_reader.h"
#include "build_paths.h"
#include "codec/frame_format.h"
#include "netsim/simulator.h"
#include "platform/process.h"
#include "test_folder.h"

// Declared so that posix_spawn can hand hvx the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using arventa::record::MdatReader;

// Reads the whole file as bytes; a file that does not exist yet gives an empty string, so the
// polling loops can call it before the program has written its log.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// hvx with its standard input from /dev/null and a process id to signal.
// Killed and reaped unless it was waited for.
class HvxProcess {
  public:
    // Standard input is /dev/null, standard output goes to the output file (created or truncated),
    // and standard error is duplicated onto it, so one file holds everything hvx prints; returns
    // null when posix_spawn fails.
    static std::unique_ptr<HvxProcess> start(const std::vector<std::string>& command,
                                             const fs::path& output) {
        std::vector<char*> argv;
        for (const std::string& word : command) {
            // posix_spawn takes non-const argument strings but does not change them; the pointers
            // stay valid because command outlives the call.
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        // The argument list must end with a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so argv[0] must be a path to the program.
        const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? std::unique_ptr<HvxProcess>(new HvxProcess(pid)) : nullptr;
    }
    // pid_ is -1 once wait has reaped the process, so only a process that is still unreaped is
    // killed and reaped here.
    ~HvxProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HvxProcess(const HvxProcess&) = delete;
    HvxProcess& operator=(const HvxProcess&) = delete;

    void signal(int number) { ::kill(pid_, number); }

    // The exit status; none when it is still running after timeoutMs or was killed.
    std::optional<int> wait(int timeoutMs) {
        // Checks every 20 ms, timeoutMs / 20 + 1 times; for 150000 that is 7501 checks, about 150
        // seconds.
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A process ended by a signal gives no status, but pid_ is still cleared because
                // it has been reaped.
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

  private:
    explicit HvxProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// Each test starts one camera (in this process or as wn2-sim), then hvx against address_, and
// reads what hvx printed from the test folder.
class HvxTrigger : public ::testing::Test {
  protected:
    // hvx is killed first, while the camera it reads from still exists; then the in-process
    // simulator and the wn2-sim program go.
    void TearDown() override {
        hvx_.reset();
        simulator_.reset();
        program_.reset();
    }

    // A virtual camera in this process at 127.0.102.N, to count the frames it sent.
    void startCamera(std::uint8_t lastOctet) {
        netsim::SimulatorOptions options;
        netsim::CameraOptions camera;
        camera.address = 0x7F006600 | lastOctet;
        options.cameras.push_back(camera);
        // Discovery replies are off; the record command reaches the camera through the --address
        // it is given.
        options.answerDiscovery = false;
        std::string error;
        simulator_ = netsim::Simulator::start(options, &error);
        ASSERT_TRUE(simulator_) << error;
        address_ = "127.0.102." + std::to_string(lastOctet);
    }

    // The wn2-sim program, which offers the camera's trigger input.
    void startCameraProgram(const std::string& address, std::vector<std::string> options) {
        // wn2-sim is looked for in the same folder as the hvx program.
        const fs::path program = fs::path(build_paths::kHvxProgram).parent_path() / "wn2-sim";
        std::vector<std::string> command = {program.string(), "--address", address,
                                            "--no-discovery"};
        command.insert(command.end(), options.begin(), options.end());
        const fs::path log = dir_ / "wn2-sim.txt";
        program_ = platform::ChildProcess::start(command, log);
        ASSERT_TRUE(program_.has_value());
        // Polls up to 500 times, 20 ms each (about 10 seconds), until the log names the camera at
        // this address.
        for (int i = 0; i < 500 && readText(log).find("camera " + address) == std::string::npos;
             ++i) {
            // Stops at once, printing the log, if wait returns a value instead of timing out.
            ASSERT_FALSE(program_->wait(20).has_value()) << readText(log);
        }
        // Reached also when the 500 polls ran out without the line.
        ASSERT_NE(readText(log).find("camera " + address), std::string::npos) << readText(log);
        address_ = address;
    }

    // Needs address_, so startCamera or startCameraProgram must run first.
    void startRecord(const std::vector<std::string>& extra) {
        std::vector<std::string> command = {build_paths::kHvxProgram, "record", "--address",
                                            address_};
        command.insert(command.end(), extra.begin(), extra.end());
        hvx_ = HvxProcess::start(command, dir_ / "hvx-output.txt");
        ASSERT_TRUE(hvx_);
    }

    struct Run {
        int status = -1;
        std::string output;
    };
    Run finishRecord() {
        Run run;
        // -1 when hvx did not exit within 150 seconds or was ended by a signal; a hvx still
        // running is killed in TearDown.
        run.status = hvx_->wait(150000).value_or(-1);
        run.output = readText(dir_ / "hvx-output.txt");
        return run;
    }

    // Waits (bounded) until the in-process camera has sent `frames` frames.
    void waitForFramesSent(std::uint64_t frames) {
        // Bounded at 3000 × 10 ms, about 30 seconds.
        for (int i = 0; i < 3000 && simulator_->camera(0).stats().framesSent < frames; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(simulator_->camera(0).stats().framesSent, frames);
    }

    // The pair holds `frames` whole frames and marks the trigger frame.
    void expectTriggerPair(const fs::path& mdat, std::uint64_t frames, std::uint64_t triggerFrame,
                           const std::string& source) {
        const fs::path cih = arventa::record::cihPathFor(mdat);
        std::string error;
        const auto header = arventa::record::readCihFile(cih, &error);
        ASSERT_TRUE(header) << error;
        EXPECT_EQ(header->frameCount, frames);
        // The data file holds whole frames and nothing else: for 50 frames, exactly 50 × frameSize
        // bytes.
        EXPECT_EQ(fs::file_size(mdat), frames * header->frameSize);
        const std::string text = readText(cih);
        const auto line = [&text](const std::string& pattern) {
            // The pattern must fill a whole line, so "triggerframe:20" does not match a line
            // "triggerframe:200".
            return std::regex_search(text, std::regex("(^|\n)" + pattern + "(\n|$)"));
        };
        EXPECT_TRUE(line("triggerframe:" + std::to_string(triggerFrame))) << text;
        EXPECT_TRUE(line("triggersource:" + source)) << text;
        EXPECT_TRUE(line("triggertime:[0-9T.]+Z")) << text;
    }

    test_home::TestFolder folder_;
    const fs::path& dir_ = folder_.path();
    std::string address_;
    std::unique_ptr<netsim::Simulator> simulator_;
    std::optional<platform::ChildProcess> program_;
    std::unique_ptr<HvxProcess> hvx_;
};

// With --pre 20 and --post 30 the file holds 50 frames; the 20 before the trigger come first, so
// the trigger frame is index 20.
TEST_F(HvxTrigger, TheCamerasTriggerInputKeepsTheFramesAroundTheFlaggedFrame) {
    startCameraProgram("127.0.102.1", {"--trigger-at", "100"});
    const fs::path mdat = dir_ / "camera.mdat";
    startRecord({"--trigger", "camera", "--pre", "20", "--post", "30", "--file", mdat.string()});
    const Run run = finishRecord();

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("trigger            frame 20 in the file (camera)"),
              std::string::npos)
        << run.output;
    expectTriggerPair(mdat, 50, 20, "camera");
    std::string error;
    const auto header = arventa::record::readCihFile(arventa::record::cihPathFor(mdat), &error);
    ASSERT_TRUE(header) << error;
    auto reader = MdatReader::open(mdat, header->frameSize, 50, &error);
    ASSERT_TRUE(reader) << error;
    std::vector<std::uint8_t> frame(reader->frameSize());
    std::vector<std::uint64_t> flagged;
    std::optional<std::uint16_t> previous;
    // Each frame's sequence number must be one more than the previous frame's; the uint16 cast
    // makes 65535 followed by 0 count as consecutive.
    for (std::uint64_t i = 0; i < 50; ++i) {
        ASSERT_EQ(reader->readFrame(i, frame), MdatReader::FrameRead::Complete) << i;
        const std::uint16_t sequence = codec::readNetHeader(frame.data()).sequence;
        if (previous) {
            EXPECT_EQ(sequence, std::uint16_t(*previous + 1)) << "frame " << i;
        }
        previous = sequence;
        // Collects every frame with the trigger bit set in byte 5; exactly one, at index 20, is
        // expected.
        if ((frame[5] & codec::kFlagTrigger) != 0) {
            flagged.push_back(i);
        }
    }
    EXPECT_EQ(flagged, std::vector<std::uint64_t>{20});
}

// --pre 10 and --post 10 give a 20-frame file whose trigger frame is index 10.
TEST_F(HvxTrigger, SigusrOneFiresAManualTriggerAndTheEndOfInputDoesNot) {
    startCamera(2);
    const fs::path mdat = dir_ / "manual.mdat";
    startRecord({"--trigger", "manual", "--pre", "10", "--post", "10", "--file", mdat.string()});
    // Frames flow only once hvx is armed, its signal handler in place.
    waitForFramesSent(60);
    // Sent only after 60 frames, well past the 10 the pre-trigger window needs, so that window is
    // full when the trigger fires.
    hvx_->signal(SIGUSR1);
    const Run run = finishRecord();

    // The /dev/null input ended long before: a trigger from it would have
    // come before ten frames were held.
    ASSERT_EQ(run.status, 0) << run.output;
    expectTriggerPair(mdat, 20, 10, "manual");
}

// With only --pre given, SIGINT arrives while hvx is still waiting for a trigger.
TEST_F(HvxTrigger, CtrlCWhileArmedSavesNothingAndFails) {
    startCamera(3);
    const fs::path mdat = dir_ / "armed.mdat";
    startRecord({"--trigger", "manual", "--pre", "10", "--file", mdat.string()});
    waitForFramesSent(60);
    hvx_->signal(SIGINT);
    const Run run = finishRecord();

    // Exit status 1, and neither the data file nor its header file may be left behind.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("no trigger came; nothing was saved"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(mdat));
    EXPECT_FALSE(fs::exists(arventa::record::cihPathFor(mdat)));
}

}  // namespace
