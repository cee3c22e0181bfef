/*
 * Prepares the window tests' data and process state. writeRecording writes a synthetic monochrome
 * recording as an .mdat payload plus a .cih header, and uses the same quantization table for
 * encoding the frames and for the header. resetViewerState clears the settings store and the
 * device registry, and redrawn waits for a view's first update.
 */
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include <filesystem>
#include <vector>

#include "arventa/record/record_files.h"
#include "codec/encoder.h"
#include "device_controller.h"
#include "device_view.h"
#include "hvx_camera_values.h"

namespace window_test {

QString writeRecording(const QString& folder, const QString& base, int frames, int height) {
    const std::filesystem::path mdat =
        std::filesystem::path(folder.toStdString()) / (base.toStdString() + ".mdat");
    const auto table = hvx_camera::quantizationTableOf(0);
    // Each frame record is 16 bytes plus 200 per row, so height 16 gives 3216. The same value goes
    // into the header's frameSize.
    const std::uint64_t frameSize = 16 + std::uint64_t(height) * 200;

    std::string error;
    auto writer = arventa::record::MdatWriter::create(mdat, frameSize, &error);
    EXPECT_TRUE(writer) << error;
    // If the writer could not be created, the failed EXPECT marks the test and an empty path is
    // returned.
    if (!writer) {
        return {};
    }
    std::vector<std::uint8_t> pixels(std::size_t(800) * height);
    for (int frame = 0; frame < frames; ++frame) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < 800; ++x) {
                // Pixel (x, y) of frame f is (x + 2y + 8f) mod 256; for example, x=0, y=0 in frame
                // 1 is 8.
                pixels[std::size_t(y) * 800 + x] = std::uint8_t((x + 2 * y + 8 * frame) & 0xFF);
            }
        }
        codec::NetworkFrameFields fields;
        // The frame index is truncated to the 16-bit sequence field.
        fields.sequence = std::uint16_t(frame);
        const auto bytes = codec::encodeNetworkFrame(pixels.data(), height, table.data(), fields);
        EXPECT_TRUE(writer->write(bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(writer->close());

    arventa::record::CihHeader header;
    header.framerate = 1000;
    header.shutterFps = 2000;
    header.exposeOn = 100;
    header.exposeOff = 200;
    header.width = 800;
    header.height = std::uint32_t(height);
    header.frameSize = frameSize;
    header.frameCount = std::uint64_t(frames);
    header.quantization.emplace();
    std::copy(table.begin(), table.end(), header.quantization->begin());
    const auto cih = arventa::record::cihPathFor(mdat);
    EXPECT_TRUE(arventa::record::writeCihFile(cih, header, &error)) << error;
    return QString::fromStdString(cih.string());
}

void resetViewerState() {
    DeviceController::destroyInstance();
    QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick")).clear();
}

bool redrawn(DeviceView* view) {
    int updates = 0;
    const auto connection = QObject::connect(view, &DeviceView::viewUpdated, [&] { ++updates; });
    // The lambda holds updates by reference, so the connection must be dropped before the function
    // returns.
    const bool seen = QTest::qWaitFor([&] { return updates > 0; }, 10'000);
    QObject::disconnect(connection);
    return seen;
}

}  // namespace window_test
