#pragma once
// Test support: programs run to their end with a time limit, their output
// kept in a file for the failure message.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"

namespace hvx::testing {

std::string readText(const std::filesystem::path& path);

// Success when the command exits 0 within timeoutMs; otherwise the command
// line, its status and its output. Standard output and error go to output.
::testing::AssertionResult runToEnd(const platform::CommandLine& command,
                                    const std::filesystem::path& output, int timeoutMs = 120000);

}  // namespace hvx::testing
