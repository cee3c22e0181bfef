// Runs "hvx demo" as a user would and checks the files it leaves.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arventa/record/record_files.h"
#include "build_paths.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes at offset at, most significant first; the bytes 00 00 03 20 give 800.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

TEST(HvxDemo, RecordsAConsistentPairAndAPicture) {
    const fs::path out = fs::path(build_paths::kTestHome) / "demo-out";
    // Clears a previous run's files so stale output cannot satisfy the checks.
    fs::remove_all(out);
    const fs::path log = fs::path(build_paths::kTestHome) / "demo-output.txt";
    // Away from the addresses other tests run their cameras on; a busy one is skipped anyway.
    auto child =
        platform::ChildProcess::start({build_paths::kHvxProgram, "demo", "--out", out.string(),
                                       "--frames", "120", "--address", "127.0.0.201"},
                                      log);
    ASSERT_TRUE(child.has_value());
    // An empty result means the program did not end within the wait; the log is printed to show
    // how far it got.
    const auto status = child->wait(150000);
    ASSERT_TRUE(status.has_value()) << "hvx demo did not finish\n" << readText(log);
    ASSERT_EQ(*status, 0) << readText(log);

    // The header: every key once, in the writer's order, "\n" between lines.
    const std::string cih = readText(out / "demo.cih");
    ASSERT_FALSE(cih.empty()) << readText(log);
    // The last header line has no trailing newline.
    EXPECT_NE(cih.back(), '\n');
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    std::istringstream lines(cih);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        keys.push_back(line.substr(0, colon));
        // The key is the text before the first colon and the value is everything after it,
        // untrimmed. A repeated key would show up in keys, not in values.
        values[keys.back()] = line.substr(colon + 1);
    }
    const std::vector<std::string> expectedKeys = {
        "framerate", "shutterFps", "exposeon",     "exposeoff", "width",     "height",
        "framesize", "framecount", "quantization", "filetype",  "colortype", "dropframe"};
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(values["framecount"], "120");
    std::istringstream table(values["quantization"]);
    // The quantization value must split into exactly 64 whitespace-separated integers.
    EXPECT_EQ(std::distance(std::istream_iterator<int>(table), std::istream_iterator<int>()), 64);

    const std::uint64_t frameSize = std::stoull(values["framesize"]);
    const std::uint64_t height = std::stoull(values["height"]);
    EXPECT_GT(frameSize, 0u);
    // The .mdat holds whole frames only: 120 frames of 1000 bytes would make 120000 bytes.
    EXPECT_EQ(fs::file_size(out / "demo.mdat"), frameSize * std::stoull(values["framecount"]));

    // The picture: signature, then IHDR with the recorded width and height.
    const std::string png = readText(out / "demo.png");
    // 33 bytes is the 8-byte PNG signature plus a full IHDR chunk: 4 length, 4 type, 13 data and 4
    // CRC.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0);
    // The IHDR type follows the signature (8 bytes) and the chunk length (4 bytes), at offset 12.
    EXPECT_EQ(png.compare(12, 4, "IHDR"), 0);
    // IHDR data starts with the width at 16 and then the height at 20, both big-endian.
    EXPECT_EQ(bigEndian(png, 16), std::stoul(values["width"]));
    EXPECT_EQ(bigEndian(png, 20), height);

    // What the user reads: the camera's information and the record summary.
    const std::string output = readText(log);
    EXPECT_NE(output.find("Recorded 120 frames"), std::string::npos) << output;
    EXPECT_NE(output.find("sequence gaps"), std::string::npos) << output;
    EXPECT_NE(output.find("stream images"), std::string::npos) << output;
    // The exact spacing of the summary line is part of what is checked.
    EXPECT_NE(output.find("stream packets     discarded: 0 late"), std::string::npos) << output;
}

}  // namespace
