#include "test_record.h"

#include <gtest/gtest.h>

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
constexpr std::uint64_t kFrameNs = 500'000;
}  // namespace

double frameTime(int index) {
    return double(kFirstTimeNs + kFrameNs * index) * 1e-9;
}

fs::path writeRecord(const fs::path& folder, const RecordSpec& spec) {
    fs::create_directories(folder);
    const fs::path mdat = folder / (spec.name + ".mdat");
    const auto table = codec::normalTable();
    const std::uint64_t frameSize = codec::networkFrameSize(spec.height);
    std::string error;
    auto writer = arventa::record::MdatWriter::create(mdat, frameSize, &error);
    EXPECT_TRUE(writer) << error;
    if (!writer) {
        return {};
    }
    const codec::TestScene scene(codec::kNetworkWidth, spec.height);
    std::vector<std::uint8_t> pixels(std::size_t(codec::kNetworkWidth) * spec.height);
    for (int i = 0; i < spec.frames; ++i) {
        scene.render(pixels.data(), std::uint32_t(i), spec.colour);
        codec::NetworkFrameFields fields;
        fields.colour = spec.colour;
        fields.sequence =
            spec.sequences.empty() ? std::uint16_t(i) : spec.sequences.at(std::size_t(i));
        fields.damaged = spec.damaged.count(i) != 0;
        fields.timeStampNs = kFirstTimeNs + kFrameNs * std::uint64_t(i);
        const auto bytes =
            codec::encodeNetworkFrame(pixels.data(), spec.height, table.data(), fields);
        EXPECT_TRUE(writer->write(bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(writer->close());

    arventa::record::CihHeader header;
    header.framerate = spec.framerate;
    header.shutterFps = spec.framerate;
    header.width = codec::kNetworkWidth;
    header.height = std::uint32_t(spec.height);
    header.frameSize = frameSize;
    header.frameCount = std::uint64_t(spec.frames);
    header.quantization = table;
    header.colorType = spec.colour ? 1 : 0;
    const fs::path cih = arventa::record::cihPathFor(mdat);
    EXPECT_TRUE(arventa::record::writeCihFile(cih, header, &error)) << error;
    return cih;
}

std::vector<std::uint8_t> decodedFrame(const fs::path& cihPath, std::uint64_t index,
                                       const hvx_export::Gains& gains) {
    std::string error;
    const auto header = arventa::record::readCihFile(cihPath, &error);
    EXPECT_TRUE(header) << error;
    if (!header) {
        return {};
    }
    fs::path mdat = cihPath;
    mdat.replace_extension(".mdat");
    auto reader =
        arventa::record::MdatReader::open(mdat, header->frameSize, header->frameCount, &error);
    EXPECT_TRUE(reader) << error;
    std::vector<std::uint8_t> frame(header->frameSize);
    EXPECT_EQ(reader->readFrame(index, frame), arventa::record::MdatReader::FrameRead::Complete);
    const bool colour = header->colorType == 1;
    const std::size_t pixels = std::size_t(header->width) * header->height;
    std::vector<std::uint8_t> picture(pixels * (colour ? 3 : 1));
    const HVX_STATUS started = HVX_Initialize();
    EXPECT_TRUE(started == HVX_SUCCEEDED || started == HVX_ERROR_ALREADY_INITIALIZED) << started;
    if (colour) {
        EXPECT_EQ(HVX_SetWhiteBalanceGain(gains.red, gains.green, gains.blue), HVX_SUCCEEDED);
    }
    EXPECT_EQ(HVX_DecodeData(picture.data(), 0, 0, header->width, header->height, header->width,
                             frame.data(), header->quantization->data()),
              HVX_SUCCEEDED);
    if (colour) {
        for (std::size_t i = 0; i < pixels; ++i) {
            std::swap(picture[3 * i], picture[3 * i + 2]);  // blue, green, red -> red first
        }
    }
    return picture;
}

}  // namespace export_test
