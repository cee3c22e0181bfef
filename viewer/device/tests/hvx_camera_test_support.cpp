/*
 * Support code shared by the HvxCamera tests. Before any test runs, a global gtest environment
 * sets the USB back end variables and writes settings. DebugLines reroutes Qt messages into a list
 * that tests search, and startNetworkCamera starts a simulated camera at a loopback address. The
 * rest turns captured or recorded bytes and QImages into packed byte vectors: a raw frame is
 * decoded with the quantization table parsed from CIH text, and the result is compared with the
 * image's rows once their padding is removed.
 */
#include "hvx_camera_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "codec/decoder.h"
#include "hvx_camera_values.h"
#include "torlan/testing/patient_settings.h"

namespace camera_test {

namespace {

// Points at the DebugLines most recently constructed; only one collects at a time.
DebugLines* g_collector = nullptr;

// Set before the first HVX_Initialize of the process: KOVAX reads its back end
// once, and TORLANB its settings at every initialisation.
class HvxEnvironment : public ::testing::Environment {
  public:
    // setenv's last argument of 1 overwrites any value already in the environment.
    void SetUp() override {
        ::setenv("KOVAX_USB_BACKEND", "virtual", 1);
        ::setenv("KOVAX_VIRTUAL_COLOUR", "1", 1);
        ::setenv("KOVAX_VIRTUAL_SCENE_FPS", "0", 1);
        torlan::testing::writePatientSettings();
    }
};

// Registered during static initialisation, so it runs before any test. gtest takes ownership of
// the environment.
[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new HvxEnvironment);

}  // namespace

QString networkName(std::uint32_t address) {
    // The address goes inside parentheses after the model name; the camera takes its address from
    // this part when its own address argument is zero.
    return QStringLiteral("WN-2(%1)").arg(hvx_camera::formatAddress(address));
}

DebugLines::DebugLines() {
    // Replaces the current Qt message handler. The destructor restores the default and stops
    // collection.
    g_collector = this;
    qInstallMessageHandler(&DebugLines::handler);
}

DebugLines::~DebugLines() {
    qInstallMessageHandler(nullptr);
    g_collector = nullptr;
}

// Ignores the message type and context and appends the text under the collector's mutex, because
// HVXLIB and the live thread log from other threads.
void DebugLines::handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (g_collector != nullptr) {
        std::lock_guard lock(g_collector->mutex_);
        g_collector->lines_.append(message);
    }
}

QStringList DebugLines::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers can iterate over it while logging goes on.
    return lines_;
}

bool DebugLines::contains(const QString& text) const {
    return count(text) > 0;
}

// Counts lines, not occurrences: a line containing the text twice counts once.
int DebugLines::count(const QString& text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const QString& line : lines_) {
        n += line.contains(text) ? 1 : 0;
    }
    return n;
}

void DebugLines::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::unique_ptr<netsim::VirtualCamera> startNetworkCamera(std::uint32_t address, bool colour,
                                                          netsim::FaultOptions faults) {
    netsim::CameraOptions options;
    options.address = address;
    options.colour = colour;
    options.faults = faults;
    std::string why;
    // On failure, why holds the reason, which is reported through EXPECT_TRUE, and a null pointer
    // is returned for the caller's ASSERT.
    auto camera = netsim::VirtualCamera::start(options, &why);
    EXPECT_TRUE(camera) << why;
    return camera;
}

// Polls every 10 ms. The condition is checked before the deadline, so a condition already true
// passes even with a zero limit, and the wait can run one sleep past the limit.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::uint8_t> codecPicture(const std::vector<std::uint8_t>& frame, int width,
                                       int height, bool colour,
                                       const std::vector<std::uint16_t>& table, CodecGains gains) {
    const int bytesPerPixel = colour ? 3 : 1;
    // Tightly packed: width × height × 1 for grey or × 3 for colour, with no row padding.
    std::vector<std::uint8_t> picture(std::size_t(width) * height * bytesPerPixel);
    const codec::Region region{0, 0, std::uint32_t(width), std::uint32_t(height)};
    // The pitch argument equals the width, so decoded rows follow each other directly. A nonzero
    // status is recorded as a failure, but the buffer is still returned.
    const int status =
        codec::decode(picture.data(), region, std::uint32_t(width), frame.data(), table.data(),
                      codec::DecodeKind::Picture, codec::Gains{gains.red, gains.green, gains.blue});
    EXPECT_EQ(status, 0);
    return picture;
}

std::vector<std::uint8_t> packedRows(const QImage& image) {
    // For 1246-wide BGR888 this is 1246 × 3 = 3738 bytes, so the 2 padding bytes of each 3740-byte
    // scan line are left out.
    const int rowBytes = image.width() * (image.depth() / 8);
    std::vector<std::uint8_t> rows;
    rows.reserve(std::size_t(rowBytes) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        rows.insert(rows.end(), line, line + rowBytes);
    }
    return rows;
}

std::vector<std::uint16_t> quantizationFromCih(const QString& cihText) {
    std::vector<std::uint16_t> table;
    for (const QString& line : cihText.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("quantization:"))) {
            // mid(13) skips "quantization:". Every matching line adds its values, and text that is
            // not a number becomes 0. Without such a line the table is empty, which the callers'
            // size checks catch.
            const QStringList values = line.mid(13).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& value : values) {
                table.push_back(std::uint16_t(value.toUInt()));
            }
        }
    }
    return table;
}

std::vector<std::uint8_t> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened yields an empty vector, so the callers' size checks fail
        // instead of reading past the end.
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace camera_test
