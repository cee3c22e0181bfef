// "hvx set" that fails half-way, and file options that name a folder. The tool
// runs as a user starts it; the virtual camera runs in this process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "build_paths.h"
#include "netsim/simulator.h"
#include "platform/process.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

// Exit status and combined output of one run; -1 means the program did not start or did not end in
// time.
struct HvxRun {
    int status = -1;
    std::string output;
};

class HvxSet : public ::testing::Test {
  protected:
    // Stops the virtual camera after each test.
    void TearDown() override { camera_.reset(); }

    // Starts one virtual camera on address; answerDiscovery is off, so only commands that name the
    // address reach it.
    void startCamera(std::uint32_t address) {
        netsim::SimulatorOptions options;
        netsim::CameraOptions camera;
        camera.address = address;
        options.cameras.push_back(camera);
        options.answerDiscovery = false;
        std::string error;
        camera_ = netsim::Simulator::start(options, &error);
        ASSERT_TRUE(camera_) << error;
    }

    // Runs the tool with the given arguments, waits for it to end and reads its output log. The
    // status stays -1 if the start fails or the wait returns nothing.
    HvxRun hvx(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {build_paths::kHvxProgram};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const fs::path log = dir_ / "hvx-output.txt";
        auto child = platform::ChildProcess::start(command, log);
        EXPECT_TRUE(child.has_value());
        HvxRun run;
        if (child) {
            run.status = child->wait(60000).value_or(-1);
        }
        std::ifstream in(log, std::ios::binary);
        run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return run;
    }

    // The line of "hvx info" that starts with label.
    static std::string infoLine(const std::string& output, const std::string& label) {
        // Matches a newline, two spaces, the label, at least one space, then captures the rest of
        // the line. The label goes into the pattern unescaped; the labels used here hold no regex
        // characters.
        std::smatch line;
        const std::regex pattern("\\n  " + label + " +([^\\n]*)");
        // "(missing)" makes a line that is not there visible in the failing comparison.
        return std::regex_search(output, line, pattern) ? line[1].str() : "(missing)";
    }

    test_home::TestFolder folder_;
    const fs::path& dir_ = folder_.path();
    std::unique_ptr<netsim::Simulator> camera_;
};

TEST_F(HvxSet, AFailureHalfWaySaysWhichValuesTheCameraTookAndWhichItDidNot) {
    startCamera(0x7F0000DA);
    const std::string address = "127.0.0.218";
    // The values the camera holds before the set, for the comparison afterwards.
    const HvxRun before = hvx({"info", "--address", address});
    ASSERT_EQ(before.status, 0) << before.output;

    // The frame rate is taken; 4000 lines are more than the camera has, so the
    // resolution is refused and the LED is never sent.
    const HvxRun set = hvx(
        {"set", "--address", address, "--framerate", "500", "--height", "4000", "--led", "off"});
    EXPECT_EQ(set.status, 1) << set.output;
    // The failed call and its status come first, then what was written, refused and not written.
    EXPECT_NE(set.output.find("HVX_SetResolution failed: status 6"), std::string::npos)
        << set.output;
    EXPECT_NE(set.output.find("already written: frame rate 500 frames/s, shutter 1/500 s\n"),
              std::string::npos)
        << set.output;
    EXPECT_TRUE(std::regex_search(
        set.output, std::regex("refused: resolution 800 x 4000 \\(the camera holds resolution "
                               "800 x [0-9]+\\)\\n")))
        << set.output;
    EXPECT_NE(set.output.find("not written: LED off\n"), std::string::npos) << set.output;

    // What the message says is what the camera holds.
    const HvxRun after = hvx({"info", "--address", address});
    ASSERT_EQ(after.status, 0) << after.output;
    // The frame rate stayed written, and the shutter shows 1/500 s with it.
    EXPECT_EQ(infoLine(after.output, "frame rate / shutter"), "500 frames/s, 1/500 s");
    // The LED and the resolution must read the same as before the set.
    EXPECT_EQ(infoLine(after.output, "LED"), infoLine(before.output, "LED"));
    EXPECT_EQ(infoLine(after.output, "resolution"), infoLine(before.output, "resolution"));
}

// No camera is started here, so each command must refuse the folder before it tries to reach
// 127.0.0.219.
TEST_F(HvxSet, AFileOptionNamingAFolderIsRefusedBeforeAnyCameraIsAsked) {
    const std::vector<std::vector<std::string>> commands = {
        {"record", "--address", "127.0.0.219", "--frames", "1", "--file", dir_.string()},
        {"snapshot", "--address", "127.0.0.219", "--file", dir_.string()},
        {"set", "--address", "127.0.0.219", "--quant", dir_.string()},
    };
    for (const auto& command : commands) {
        const HvxRun run = hvx(command);
        // Status 2 is the refusal of a bad option, as opposed to 1 for a failed run.
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("names the folder '" + dir_.string() + "': give a file name"),
                  std::string::npos)
            << run.output;
    }
}

}  // namespace
