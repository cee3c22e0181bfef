// Whole processes against installations of HVXLIB with test doubles beside it:
// what HVX_Initialize answers and what the log file shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "build_paths.h"

namespace {

namespace fs = std::filesystem;

struct ProcessResult {
    // Holds the probe's standard output and standard error together, because of 2>&1.
    std::string output;
    std::string log;  // every HVXLIB log file, concatenated
};

class InitializeProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs running side by side, and leftovers, from
        // sharing a folder. The folder is cleared before use and removed in TearDown.
        home_ = fs::temp_directory_path() /
                ("hvx_init_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
    }
    void TearDown() override { fs::remove_all(home_); }

    ProcessResult run(const std::string& scenario, const std::string& calls,
                      const std::string& environment = "") {
        // Each scenario folder holds its own libHVXLIB.so, with the test doubles beside it.
        return runLibrary(
            std::string(build_paths::kScenariosDir) + "/" + scenario + "/libHVXLIB.so", calls,
            environment);
    }

    ProcessResult runLibrary(const std::string& library, const std::string& calls,
                             const std::string& environment) {
        // env -i empties the environment, so only HOME, XDG_CONFIG_HOME and the extra settings
        // reach the probe. Because environment is pasted in unquoted, it can carry several
        // assignments, and an assignment to HOME placed later overrides the first one. calls is
        // pasted in the same way, so it can pass several arguments.
        const std::string command = "env -i HOME='" + home_.string() + "' XDG_CONFIG_HOME='" +
                                    (home_ / "config").string() + "' " + environment + " '" +
                                    build_paths::kProbe + "' '" + library + "' " + calls + " 2>&1";
        ProcessResult result;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) {
                result.output += buffer;
            }
            // The probe must exit with 0; its output is printed when it does not.
            EXPECT_EQ(pclose(pipe), 0) << result.output;
        }
        // Logs are written under XDG_CONFIG_HOME; all files there are joined in
        // directory-iteration order.
        const fs::path logDir = home_ / "config" / "Arventa" / "HVXLIB";
        if (fs::is_directory(logDir)) {
            for (const auto& entry : fs::directory_iterator(logDir)) {
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                result.log += text.str();
            }
        }
        return result;
    }

    fs::path home_;
};

// Messages of a log line: the text after the fifth tab-separated field.
std::vector<std::string> messages(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Log lines end in CRLF, so the carriage return is dropped before fields are split.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::size_t at = 0;
        // Steps past four tabs; for example, "a\tb\tc\td\tmsg" yields "msg". A line with fewer
        // than four tabs is skipped.
        for (int field = 0; field < 4 && at != std::string::npos; ++field) {
            at = line.find('\t', at);
            if (at != std::string::npos) {
                ++at;
            }
        }
        if (at != std::string::npos) {
            lines.push_back(line.substr(at));
        }
    }
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST_F(InitializeProcess, AnswersLibraryMissingWhenALibraryIsAbsentOrIncomplete) {
    struct Case {
        const char* scenario;
        std::vector<std::string> lines;  // in this order
        bool kovaxStaysLoaded;           // then it is told to exit at unload
    };
    // Every case answers 13. KOVAX stays loaded only when the missing piece is HVXUTIL, so only
    // those cases print "IExit called" when the library unloads.
    const Case cases[] = {
        {"no_kovax", {"LoadLibrary error: libKOVAX.so", "HVX_Initialize errorCode=13"}, false},
        {"incomplete_kovax",
         {"GetProcAddress error: libKOVAX.so", "  Missing: IGetRingBufferCount",
          "  Missing: IEndTransferData", "HVX_Initialize errorCode=13"},
         false},
        {"no_hvxutil", {"LoadLibrary error: libHVXUTIL.so", "HVX_Initialize errorCode=13"}, true},
        {"incomplete_hvxutil",
         {"GetProcAddress error: libHVXUTIL.so", "  Missing: DecodeDCData",
          "HVX_Initialize errorCode=13"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Removes the previous case's log files, so the messages compared are this run's alone.
        fs::remove_all(home_ / "config");
        const auto result = run(c.scenario, "initialize initialize");
        EXPECT_EQ(result.output, std::string("HVX_Initialize=13\nHVX_Initialize=13\n") +
                                     (c.kovaxStaysLoaded ? "IExit called\n" : ""));
        // A failed initialisation is retried in full by the next call.
        auto expected = c.lines;
        // Each case runs initialize twice, so its whole sequence of lines is expected twice in a
        // row.
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(messages(result.log), expected) << result.log;
    }
}

TEST_F(InitializeProcess, SucceedsOnceThenAnswersAlreadyInitialised) {
    const auto result = run("complete", "initialize initialize");
    // The second call answers 2 and logs it as an error. "IExit called" is printed at unload once
    // initialisation has succeeded.
    EXPECT_EQ(result.output, "HVX_Initialize=0\nHVX_Initialize=2\nIExit called\n");
    const auto lines = messages(result.log);
    const std::vector<std::string> expected = {"KOVAX double initialised with the shared holder",
                                               "HVX_Initialize Version:1.0.0.0",
                                               "HVX_Initialize errorCode=2"};
    EXPECT_EQ(lines, expected) << result.log;
    // The error and info levels each appear as a tab-separated field followed by pid=, and lines
    // end in CRLF.
    EXPECT_NE(result.log.find("\terror\tpid="), std::string::npos);
    EXPECT_NE(result.log.find("\tinfo\tpid="), std::string::npos);
    EXPECT_NE(result.log.find("\r\n"), std::string::npos);
}

TEST_F(InitializeProcess, PassesOnTransportInitialisationFailures) {
    struct Case {
        const char* environment;
        const char* output;
        const char* line;  // null: none expected
    };
    // The double's return codes come from these variables. IInitialize returning 7 is passed on
    // with an error line. Returning 2 still gives 0 and no error line, and ISetLogger's 3 is
    // passed on.
    const Case cases[] = {
        {"HVX_DOUBLE_IINITIALIZE=7", "HVX_Initialize=7\n", "IInitialize error: 7"},
        {"HVX_DOUBLE_IINITIALIZE=2", "HVX_Initialize=0\n", nullptr},
        {"HVX_DOUBLE_ISETLOGGER=3", "HVX_Initialize=3\n", "ISetLogger error: 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        fs::remove_all(home_ / "config");
        const auto result = run("complete", "initialize", c.environment);
        EXPECT_EQ(result.output, std::string(c.output) + "IExit called\n");
        const auto lines = messages(result.log);
        if (c.line) {
            EXPECT_TRUE(contains(lines, c.line)) << result.log;
        } else {
            EXPECT_FALSE(contains(lines, "IInitialize error: 2")) << result.log;
        }
    }
}

TEST_F(InitializeProcess, ConsoleLogSendsLinesToStandardOutputInsteadOfTheFile) {
    // The first initialize logs to the file. Only the second, made after console, must reach
    // standard output and not the file.
    const auto result = run("complete", "initialize console initialize");
    EXPECT_NE(result.output.find("HVX_SetConsoleLog=0\n"), std::string::npos);
    EXPECT_NE(result.output.find("\terror\tpid="), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("HVX_Initialize errorCode=2\r\n"), std::string::npos)
        << result.output;
    EXPECT_FALSE(contains(messages(result.log), "HVX_Initialize errorCode=2")) << result.log;
}

TEST_F(InitializeProcess, WithoutAnyUsableFolderTheLibraryStillInitialises) {
    // HOME relative and no XDG folder: logging stays off, nothing else changes.
    const auto result = run("complete", "initialize", "HOME=relative XDG_CONFIG_HOME=");
    EXPECT_EQ(result.output, "HVX_Initialize=0\nIExit called\n");
}

#ifdef HVX_WITH_INSTALLED_HVXLIB
TEST_F(InitializeProcess, TheRealLibrariesInitialiseAndWriteOneLog) {
    // Runs the installed library instead of a scenario, with the virtual USB backend, and checks
    // for one KOVAX "initialized" line and the version line.
    const auto result =
        runLibrary(build_paths::kInstalledHvxlib, "initialize", "KOVAX_USB_BACKEND=virtual");
    EXPECT_EQ(result.output, "HVX_Initialize=0\n");
    const auto lines = messages(result.log);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("KOVAX ", 0) == 0 && line.find(" initialized") != std::string::npos;
    })) << result.log;
    EXPECT_TRUE(contains(lines, "HVX_Initialize Version:1.0.0.0")) << result.log;
}
#endif

#ifdef HVX_VIRTUAL_USB_SCENARIOS
TEST_F(InitializeProcess, KovaxFindsItsVirtualCameraModuleBesideItself) {
    const std::string environment = "KOVAX_USB_BACKEND=virtual KOVAX_VIRTUAL_CAMERAS=2";
    // With two virtual cameras asked for, USB detection finds both only when libKOVAX_virtual.so
    // sits beside KOVAX.
    const auto present = run("usb_virtual", "initialize detect-usb", environment);
    EXPECT_EQ(present.output, "HVX_Initialize=0\nHVX_DetectDevice2=0 count=2\n");
    EXPECT_TRUE(contains(messages(present.log), "USB host: virtual USB camera")) << present.log;

    // Without the module KOVAX says why, and there are no USB cameras.
    const auto missing = run("usb_without_virtual", "initialize detect-usb", environment);
    EXPECT_EQ(missing.output, "HVX_Initialize=0\nHVX_DetectDevice2=0 count=0\n");
    const auto lines = messages(missing.log);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("USB host: cannot load the virtual USB camera ", 0) == 0 &&
               line.find("/usb_without_virtual/libKOVAX_virtual.so: ") != std::string::npos;
    })) << missing.log;
}
#endif

TEST_F(InitializeProcess, ExportsBeforeInitialisationAnswerNotInitialised) {
    const auto result = run("complete", "console");
    // Called before HVX_Initialize, HVX_SetConsoleLog answers 1, the not-initialised status.
    EXPECT_EQ(result.output, "HVX_SetConsoleLog=1\n");
}

}  // namespace
