#pragma once
// What the camera device tests share: the environment HVXLIB runs in (the
// virtual USB camera, a transport that sleeps until datagrams come), the
// camera device's debug lines, virtual network cameras on loopback, and the
// codec's own decode of a frame to compare pictures against.

#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "netsim/virtual_camera.h"

namespace camera_test {

constexpr std::uint32_t loopback(int c, int d) {
    return (127u << 24) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}
QString networkName(std::uint32_t address);

// Collects the debug output while it lives.
class DebugLines {
  public:
    DebugLines();
    ~DebugLines();
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    QStringList lines() const;
    bool contains(const QString& text) const;
    // Lines containing `text`.
    int count(const QString& text) const;
    void clear();

  private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message);
    mutable std::mutex mutex_;
    QStringList lines_;
};

// A virtual network camera on loopback; fails the test when it cannot start.
std::unique_ptr<netsim::VirtualCamera> startNetworkCamera(std::uint32_t address,
                                                          bool colour = false,
                                                          netsim::FaultOptions faults = {});

// Polls `done` every 10 ms until it answers true or `limit` passes.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// The picture of a raw frame as the codec decodes it, rows packed.
// Colour gains in 1/4096 units, 4096 neutral.
struct CodecGains {
    std::int32_t red = 4096, green = 4096, blue = 4096;
};
std::vector<std::uint8_t> codecPicture(const std::vector<std::uint8_t>& frame, int width,
                                       int height, bool colour,
                                       const std::vector<std::uint16_t>& table,
                                       CodecGains gains = {});
// The image's rows without their padding.
std::vector<std::uint8_t> packedRows(const QImage& image);
// The 64 entries of the "quantization:" line of a .cih text.
std::vector<std::uint16_t> quantizationFromCih(const QString& cihText);
std::vector<std::uint8_t> readFile(const QString& path);

}  // namespace camera_test
