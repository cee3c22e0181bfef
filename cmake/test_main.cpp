// The main of every test program: tests never touch the real home folder, so
// HOME and XDG_CONFIG_HOME point into the build tree before any test runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "build_paths.h"
#include "test_home.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string home = test_home::prepare(build_paths::kTestHome);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    return RUN_ALL_TESTS();
}
