// `cmake --install` as a user's program meets it: staged with DESTDIR, the
// example built against the staged files, run against virtual cameras that
// come from the same installation.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "build_paths.h"
#include "command_runner.h"
#include "hvx_version.h"

namespace {

namespace fs = std::filesystem;
using hvx::testing::readText;
using hvx::testing::runToEnd;

// Not the default prefix, so nothing can come from a real installation.
constexpr const char* kPrefix = "/opt/arventa-test";
// Away from the addresses other tests run their cameras on.
constexpr const char* kNetworkCamera = "127.0.0.231";
// Every run of the example must print exactly this many sequence numbers, as checked in
// expectRisingSequenceNumbers.
constexpr int kFrameCount = 100;

const fs::path kHome = build_paths::kTestHome;

// The prefix inside a fresh staging folder `name` that holds the whole build,
// or only the components named.
fs::path install(const std::string& name, const std::vector<std::string>& components = {}) {
    const fs::path stage = kHome / name;
    // Removing the stage first means files left by an earlier run cannot satisfy the existence
    // checks that follow.
    fs::remove_all(stage);
    // DESTDIR is set for the whole process here and removed again before returning, so it applies
    // only to the installs in between.
    setenv("DESTDIR", stage.c_str(), 1);
    platform::CommandLine command = {HVX_CMAKE, "--install", build_paths::kBuildDir, "--prefix",
                                     kPrefix};
    // With no components, one install covers the whole build; otherwise there is one install per
    // component, each with its own log file, all into the same stage.
    if (components.empty()) {
        EXPECT_TRUE(runToEnd(command, kHome / (name + "-install.txt")));
    }
    for (const std::string& component : components) {
        platform::CommandLine one = command;
        one.insert(one.end(), {"--component", component});
        EXPECT_TRUE(runToEnd(one, kHome / (name + "-install-" + component + ".txt")));
    }
    unsetenv("DESTDIR");
    // relative_path drops the leading slash, so /opt/arventa-test joined to the stage gives
    // stage/opt/arventa-test instead of replacing the stage with the absolute prefix.
    return stage / fs::path(kPrefix).relative_path();
}

// The example prints the sequence number of every frame on a line of its own.
void expectRisingSequenceNumbers(const fs::path& output) {
    std::vector<long> numbers;
    std::istringstream lines(readText(output));
    for (std::string line; std::getline(lines, line);) {
        // Only lines made entirely of digits count, so any other text the example prints is
        // skipped; the empty check is needed because find_first_not_of also returns npos for an
        // empty line.
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            numbers.push_back(std::stol(line));
        }
    }
    // ASSERT stops the function on a wrong count, so the order check never runs over a partial
    // list.
    ASSERT_EQ(numbers.size(), std::size_t(kFrameCount)) << readText(output);
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        // Numbers must strictly rise, so a repeated or reordered frame fails, while gaps between
        // numbers are allowed.
        EXPECT_GT(numbers[i], numbers[i - 1]) << "frame " << i;
    }
}

void runExampleOnVirtualUsbCamera(const fs::path& program, const fs::path& output) {
    // The environment variable selects the virtual USB backend for the program's run; the
    // 60-second limit is half of runToEnd's default.
    setenv("KOVAX_USB_BACKEND", "virtual", 1);
    ASSERT_TRUE(runToEnd({program.string()}, output, 60000));
    unsetenv("KOVAX_USB_BACKEND");
    expectRisingSequenceNumbers(output);
}

TEST(Install, PutsTheLibrariesProgramsAndOnlyThePublicHeadersUnderThePrefix) {
    const fs::path prefix = install("stage-files");
    const fs::path lib = prefix / HVX_INSTALL_LIBDIR;
    // Both the versioned and unversioned library names, the CMake and pkg-config files, both
    // programs and the udev rule must exist; each missing file is reported on its own.
    for (const fs::path& file :
         {lib / "libHVXLIB.so.1", lib / "libHVXLIB.so", lib / "libKOVAX.so", lib / "libKOVAX.so.1",
          lib / "libTORLANB.so", lib / "libHVXUTIL.so", lib / "libKOVAX_virtual.so",
          lib / "cmake/HVXLIB/HVXLIBConfig.cmake", lib / "cmake/HVXLIB/HVXLIBConfigVersion.cmake",
          lib / "pkgconfig/hvxlib.pc", prefix / HVX_INSTALL_BINDIR / "hvx",
          prefix / HVX_INSTALL_BINDIR / "wn2-sim",
          prefix / "lib/udev/rules.d/70-arventa-usb-camera.rules"}) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    std::set<std::string> headers;
    const fs::path include = prefix / HVX_INSTALL_INCLUDEDIR;
    // Headers are collected as paths relative to the include folder, so a nested header shows up
    // as arventa/records.h.
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        if (entry.is_regular_file()) {
            headers.insert(fs::relative(entry.path(), include).string());
        }
    }
    const std::set<std::string> expected = {"HVXLIB.h", "KOVAX.h", "TORLANB.h", "HVXUTIL.h",
                                            "arventa/records.h"};
    // Comparing whole sets fails on an extra installed header as well as on a missing one.
    EXPECT_EQ(headers, expected);
    // The prefix given to `cmake --install`, not the one configured.
    EXPECT_NE(readText(lib / "pkgconfig/hvxlib.pc").find(std::string("prefix=") + kPrefix + "\n"),
              std::string::npos);
}

TEST(Install, ExampleBuildsWithTheCMakePackageAndRunsOnVirtualCameras) {
    // A fresh build folder means the configure step starts without a cache left by an earlier run.
    const fs::path prefix = install("stage-cmake");
    const fs::path build = kHome / "example-cmake";
    fs::remove_all(build);
    // The example is configured with this build's generator, make program and C compiler, and can
    // find the package only through CMAKE_PREFIX_PATH, which points at the staged prefix.
    ASSERT_TRUE(
        runToEnd({HVX_CMAKE, "-S", build_paths::kExampleSource, "-B", build.string(), "-G",
                  HVX_GENERATOR, "-DCMAKE_MAKE_PROGRAM=" HVX_MAKE_PROGRAM,
                  "-DCMAKE_C_COMPILER=" HVX_C_COMPILER, "-DCMAKE_PREFIX_PATH=" + prefix.string()},
                 kHome / "example-configure.txt"));
    ASSERT_TRUE(runToEnd({HVX_CMAKE, "--build", build.string()}, kHome / "example-build.txt"));
    const fs::path program = build / "first_camera";

    // The USB camera: HVXLIB finds KOVAX beside itself, KOVAX the module.
    runExampleOnVirtualUsbCamera(program, kHome / "example-usb.txt");

    // The network camera: HVXLIB finds TORLANB beside itself.
    const fs::path simulatorOutput = kHome / "wn2-sim.txt";
    // The simulator is started from the staged bin folder and given the address kNetworkCamera.
    auto simulator = platform::ChildProcess::start(
        {(prefix / HVX_INSTALL_BINDIR / "wn2-sim").string(), "--address", kNetworkCamera},
        simulatorOutput);
    ASSERT_TRUE(simulator.has_value());
    // The simulator's output file is polled every 50 ms for up to 20 seconds until the address
    // appears, which is taken as the sign that it is ready; if it never appears, the assertion
    // after the loop fails with that output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readText(simulatorOutput).find(kNetworkCamera) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(readText(simulatorOutput).find(kNetworkCamera), std::string::npos)
        << readText(simulatorOutput);
    const fs::path networkOutput = kHome / "example-network.txt";
    // The example is run with the camera address as its only argument, again with a 60-second
    // limit.
    ASSERT_TRUE(runToEnd({program.string(), kNetworkCamera}, networkOutput, 60000));
    expectRisingSequenceNumbers(networkOutput);
}

TEST(Install, PkgConfigGivesTheFlagsToBuildTheExample) {
    const fs::path prefix = install("stage-pkg-config");
    // Where the file says the prefix is, the staging folder stands in.
    setenv("PKG_CONFIG_PATH", (prefix / HVX_INSTALL_LIBDIR / "pkgconfig").c_str(), 1);
    // With a sysroot set, pkg-config puts the stage folder before the paths in its -I and -L
    // flags, so the file's prefix /opt/arventa-test becomes the staged copy under
    // stage-pkg-config.
    setenv("PKG_CONFIG_SYSROOT_DIR", (kHome / "stage-pkg-config").c_str(), 1);
    const fs::path flagsFile = kHome / "pkg-config-flags.txt";
    ASSERT_TRUE(runToEnd({"pkg-config", "--cflags", "--libs", "hvxlib"}, flagsFile));

    const fs::path program = kHome / "first_camera_pkg_config";
    platform::CommandLine compile = {HVX_C_COMPILER,
                                     (std::string(build_paths::kExampleSource) + "/first_camera.c"),
                                     "-o", program.string()};
    // The flags are split on whitespace and appended one by one to the compiler command.
    std::istringstream flags(readText(flagsFile));
    std::vector<std::string> libraryFolders;
    for (std::string flag; flags >> flag;) {
        compile.push_back(flag);
        // rfind at position 0 matches only at the start of the flag, so this picks out -L flags;
        // there must be exactly one, and it must name the staged library folder.
        if (flag.rfind("-L", 0) == 0) {
            libraryFolders.push_back(flag.substr(2));
        }
    }
    ASSERT_EQ(libraryFolders.size(), 1u) << readText(flagsFile);
    EXPECT_EQ(fs::path(libraryFolders[0]), prefix / HVX_INSTALL_LIBDIR);
    // The rpath lets the compiled program find libHVXLIB in the staged folder when it runs.
    compile.push_back("-Wl,-rpath," + libraryFolders[0]);
    ASSERT_TRUE(runToEnd(compile, kHome / "pkg-config-compile.txt"));

    runExampleOnVirtualUsbCamera(program, kHome / "pkg-config-usb.txt");
}

#ifdef HVX_WITH_VIEWER
// The menu entry, icons and metainfo are named after the viewer's desktop id.
const std::string kDesktopId = "com.arventa.LorvexQuick";

// Width and height from a PNG's header; zero for a file that is no PNG.
std::pair<unsigned, unsigned> pngSize(const fs::path& file) {
    const std::string bytes = readText(file);
    // Fewer than 24 bytes cannot hold the signature, the chunk tag and both sizes, and checking
    // the size first keeps the compares and reads below in range.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    // PNG stores these numbers big-endian: each byte is shifted in after the earlier ones, so the
    // bytes 00 00 01 00 give 256.
    const auto bigEndian = [&bytes](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        }
        return value;
    };
    // In the PNG format, the IHDR width sits at byte 16 and the height at byte 20, after the
    // 8-byte signature, the 4-byte chunk length and the 4-byte tag.
    return {bigEndian(16), bigEndian(20)};
}

TEST(Install, ViewerComesWithAValidMenuEntryThemeIconsAndMetainfo) {
    // Only the viewer component is installed, so the checks see just the files that component
    // brings.
    const fs::path share = install("stage-viewer", {"viewer"}) / HVX_INSTALL_DATADIR;
    const fs::path entry = share / "applications" / (kDesktopId + ".desktop");
    EXPECT_TRUE(
        runToEnd({"desktop-file-validate", entry.string()}, kHome / "desktop-file-validate.txt"));
    // The Icon key must name the desktop id exactly; the newlines on both sides make it match a
    // whole line.
    EXPECT_NE(readText(entry).find("\nIcon=" + kDesktopId + "\n"), std::string::npos);

    const fs::path metainfo = share / "metainfo" / (kDesktopId + ".metainfo.xml");
    EXPECT_TRUE(runToEnd({"appstreamcli", "validate", "--no-net", metainfo.string()},
                         kHome / "appstreamcli-validate.txt"));
    // The metainfo must hold a release entry for the version this build was made with.
    EXPECT_NE(readText(metainfo).find("<release version=\"" HVX_VERSION_TEXT "\""),
              std::string::npos);

    const fs::path icons = share / "icons/hicolor";
    EXPECT_TRUE(fs::exists(icons / "scalable/apps" / (kDesktopId + ".svg")));
    // Each size folder must hold a real PNG of that size; pngSize gives (0, 0) for a missing or
    // non-PNG file, which then fails the compare.
    for (const unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(icons / folder / "apps" / (kDesktopId + ".png")),
                  std::make_pair(size, size))
            << folder;
    }
}

// QApplication would abort without a display; these two never create one.
TEST(Install, ViewerPrintsItsUsageAndVersionWithoutADisplay) {
    const fs::path program =
        install("stage-viewer-options", {"runtime", "viewer"}) / HVX_INSTALL_BINDIR / "LorvexQuick";
    // env -u removes the display variables before the program starts, so it sees no display even
    // when the tests run inside a desktop session.
    const platform::CommandLine headless = {
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", program.string()};

    platform::CommandLine help = headless;
    help.push_back("--help");
    const fs::path helpOutput = kHome / "viewer-help.txt";
    ASSERT_TRUE(runToEnd(help, helpOutput));
    // runToEnd sends standard output and error to the same file, so these texts may come from
    // either stream.
    for (const char* text : {"Usage: ", "--test-device", "--camera <address>", "--version"}) {
        EXPECT_NE(readText(helpOutput).find(text), std::string::npos) << text;
    }

    platform::CommandLine version = headless;
    version.push_back("--version");
    const fs::path versionOutput = kHome / "viewer-version.txt";
    ASSERT_TRUE(runToEnd(version, versionOutput));
    // The version output must contain the program name, a space and this build's version, followed
    // by a newline.
    EXPECT_NE(readText(versionOutput).find("LorvexQuick " HVX_VERSION_TEXT "\n"), std::string::npos)
        << readText(versionOutput);
}
#endif

}  // namespace
