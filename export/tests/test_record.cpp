/*
 * Builds synthetic records for the export tests and the reference pictures they are checked
 * against. writeRecord renders each frame of the codec's test scene, encodes it as a network frame
 * carrying its sequence number, damage flag and camera time, and appends it to an .mdat through
 * MdatWriter. It then writes the matching .cih header with rate, size, frame count, quantization
 * table and colour type. decodedFrame reads that pair back and decodes one frame with
 * HVX_DecodeData, so it relies on the layout writeRecord produced. Any failure throws
 * std::runtime_error through require, which fails the calling test.
 */
#include "test_record.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "HVXLIB.h"
#include "arventa/record/record_files.h"
#include "arventa/record/record_reader.h"
#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "codec/test_scene.h"

namespace export_test {

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t kFirstTimeNs = 1'765'432'100'000'000'000ull;
// Frames are stamped 500 µs apart, which is 2000 frames per second, the RecordSpec default
// framerate.
constexpr std::uint64_t kFrameNs = 500'000;

void require(bool condition, const std::string& what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

}  // namespace

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses the same arithmetic as the stamps in writeRecord, so frameTime(2) is the first stamp plus
// 0.001 s, in seconds rather than ns.
double frameTime(int index) {
    return double(kFirstTimeNs + kFrameNs * index) * 1e-9;
}

fs::path writeRecord(const fs::path& folder, const RecordSpec& spec) {
    fs::create_directories(folder);
    const fs::path mdat = folder / (spec.name + ".mdat");
    const auto table = codec::normalTable();
    // The .mdat holds fixed-size slots, so the writer and the header must both use this size for
    // the chosen height.
    const std::uint64_t frameSize = codec::networkFrameSize(spec.height);
    std::string error;
    auto writer = arventa::record::MdatWriter::create(mdat, frameSize, &error);
    require(writer != nullptr, error);
    const codec::TestScene scene(codec::kNetworkWidth, spec.height);
    std::vector<std::uint8_t> pixels(std::size_t(codec::kNetworkWidth) * spec.height);
    for (int i = 0; i < spec.frames; ++i) {
        scene.render(pixels.data(), std::uint32_t(i), spec.colour);
        codec::NetworkFrameFields fields;
        fields.colour = spec.colour;
        // When sequences are given, at() throws if the list has fewer entries than spec.frames;
        // values are cut to 16 bits.
        fields.sequence =
            spec.sequences.empty() ? std::uint16_t(i) : spec.sequences.at(std::size_t(i));
        fields.damaged = spec.damaged.count(i) != 0;
        fields.timeStampNs = kFirstTimeNs + kFrameNs * std::uint64_t(i);
        const auto bytes =
            codec::encodeNetworkFrame(pixels.data(), spec.height, table.data(), fields);
        require(writer->write(bytes.data(), bytes.size()), writer->error());
    }
    require(writer->close(), writer->error());

    arventa::record::CihHeader header;
    // The shutter is set equal to the rate, and colorType 1 marks colour; decodedFrame reads that
    // same value back.
    header.framerate = spec.framerate;
    header.shutterFps = spec.framerate;
    header.width = codec::kNetworkWidth;
    header.height = std::uint32_t(spec.height);
    header.frameSize = frameSize;
    header.frameCount = std::uint64_t(spec.frames);
    header.quantization = table;
    header.colorType = spec.colour ? 1 : 0;
    const fs::path cih = arventa::record::cihPathFor(mdat);
    require(arventa::record::writeCihFile(cih, header, &error), error);
    return cih;
}

std::vector<std::uint8_t> decodedFrame(const fs::path& cihPath, std::uint64_t index,
                                       const hvx_export::Gains& gains) {
    std::string error;
    const auto header = arventa::record::readCihFile(cihPath, &error);
    require(header.has_value(), error);
    fs::path mdat = cihPath;
    // Assumes the .mdat sits beside the .cih with the same stem, as writeRecord creates it.
    mdat.replace_extension(".mdat");
    auto reader =
        arventa::record::MdatReader::open(mdat, header->frameSize, header->frameCount, &error);
    require(reader != nullptr, error);
    std::vector<std::uint8_t> frame(header->frameSize);
    // Anything short of a complete frame counts as absent, so a reference is never built from
    // partial data.
    require(reader->readFrame(index, frame) == arventa::record::MdatReader::FrameRead::Complete,
            "frame " + std::to_string(index) + " is not in " + mdat.string());
    const bool colour = header->colorType == 1;
    const std::size_t pixels = std::size_t(header->width) * header->height;
    std::vector<std::uint8_t> picture(pixels * (colour ? 3 : 1));
    const HVX_STATUS started = HVX_Initialize();
    // A second initialisation in the same process reports already initialised, which is accepted
    // as success.
    require(started == HVX_SUCCEEDED || started == HVX_ERROR_ALREADY_INITIALIZED,
            "HVX_Initialize failed");
    if (colour) {
        // Gains are set only for colour records and before the decode, so the reference uses the
        // same white balance the export was given.
        require(HVX_SetWhiteBalanceGain(gains.red, gains.green, gains.blue) == HVX_SUCCEEDED,
                "HVX_SetWhiteBalanceGain failed");
    }
    require(HVX_DecodeData(picture.data(), 0, 0, header->width, header->height, header->width,
                           frame.data(), header->quantization->data()) == HVX_SUCCEEDED,
            "HVX_DecodeData failed");
    // The swap makes the reference byte order match the TIFF, PNG and FFV1 readers, which all give
    // red first.
    if (colour) {
        for (std::size_t i = 0; i < pixels; ++i) {
            std::swap(picture[3 * i], picture[3 * i + 2]);  // blue, green, red -> red first
        }
    }
    return picture;
}

}  // namespace export_test
