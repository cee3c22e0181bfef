// The main of every viewer test program: headless on Qt's offscreen platform
// (a widget application for the window tests),
// with HOME and XDG_CONFIG_HOME in the build tree so that QSettings and the
// libraries' logs never touch the real home folder.

#include <gtest/gtest.h>

#ifdef HVX_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

#include "build_paths.h"
#include "test_home.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string home = test_home::prepare(build_paths::kTestHome);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string runtime = home + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    TestApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
