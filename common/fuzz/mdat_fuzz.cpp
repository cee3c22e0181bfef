// Fuzz target: a .mdat file of arbitrary length and content, read with any
// frame size, frame count and frame index a header may give. Every frame
// comes back as the file's bytes with zeros behind its end, and nothing is
// read or written outside the frame buffer.
//
// Input: frame size (2 bytes, taken modulo 4097: small frames exercise the
// same offsets and run far faster), frame count (2), four frame indices (2
// each), then the file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "arventa/record/record_reader.h"
#include "fuzz_check.h"
#include "fuzz_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using arventa::record::MdatReader;
    hvx::fuzz::FuzzInput in(data, size);
    const std::uint64_t frameSize = in.u16() % 4097;
    const std::uint64_t frameCount = in.u16();
    std::uint64_t indices[4];
    for (auto& index : indices) {
        index = in.u16();
    }
    const auto content = in.rest();
    static const hvx::fuzz::ScratchFile file("record.mdat");
    std::string error;
    auto reader =
        MdatReader::open(file.write(content.data(), content.size()), frameSize, frameCount, &error);
    if (frameSize == 0) {
        HVX_FUZZ_CHECK(!reader && error == "Invalid cih : framesize");
        return 0;
    }
    HVX_FUZZ_CHECK(reader);
    HVX_FUZZ_CHECK(reader->wholeFrames() == std::min(frameCount, content.size() / frameSize));

    for (std::uint64_t index : indices) {
        auto frame = std::make_unique<std::uint8_t[]>(frameSize);
        const auto result = reader->readFrame(index, {frame.get(), frameSize});
        if (index >= frameCount) {
            HVX_FUZZ_CHECK(result == MdatReader::FrameRead::OutOfRange);
            continue;
        }
        const std::uint64_t offset = index * frameSize;
        const std::uint64_t inFile =
            offset >= content.size() ? 0 : std::min(frameSize, content.size() - offset);
        HVX_FUZZ_CHECK(result == (inFile == frameSize ? MdatReader::FrameRead::Complete
                                                      : MdatReader::FrameRead::Short));
        HVX_FUZZ_CHECK(std::memcmp(frame.get(), content.data() + offset, inFile) == 0);
        HVX_FUZZ_CHECK(std::all_of(frame.get() + inFile, frame.get() + frameSize,
                                   [](std::uint8_t b) { return b == 0; }));
    }
    // A buffer smaller than a frame is refused untouched.
    std::vector<std::uint8_t> small(frameSize - 1, 0xAB);
    HVX_FUZZ_CHECK(reader->readFrame(0, small) == MdatReader::FrameRead::OutOfRange);
    HVX_FUZZ_CHECK(
        std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0xAB; }));
    return 0;
}
