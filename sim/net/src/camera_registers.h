#pragma once
// The camera's settings, kept as the commands encode them, and the execution
// of one 12-byte command against them. Safe to use from the control thread
// and the stream thread at once.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "arventa/wire/camera_command.h"
#include "netsim/camera_options.h"

namespace netsim {

namespace wire = arventa::wire;

inline constexpr std::uint32_t kSensorClockHz = 65000000;
inline constexpr int kImageWidth = 800;
inline constexpr int kLargestHeight = 600;
inline constexpr int kGeneralPorts = 4;
inline constexpr int kPixelDefectPoints = 256;

// What the stream needs to know about the picture.
struct ImageSettings {
    int height = kLargestHeight;
    bool colour = false;
    std::array<std::uint16_t, 64> quantization{};  // table values, row by row
    std::uint32_t frameClocks = 65000;             // expose-on + expose-off clocks

    bool sameImage(const ImageSettings& other) const {
        return height == other.height && colour == other.colour &&
               quantization == other.quantization;
    }
};

enum class CommandAction { None, StartTransfer, EndTransfer, SingleImageRead };

struct CommandOutcome {
    wire::CameraCommand reply;
    CommandAction action = CommandAction::None;
};

class CameraRegisters {
  public:
    explicit CameraRegisters(const CameraOptions& options);

    CommandOutcome execute(const wire::CameraCommand& command);

    ImageSettings imageSettings() const;
    // Changes whenever a setting of ImageSettings changes.
    std::uint32_t imageVersion() const { return imageVersion_.load(std::memory_order_acquire); }
    // The frame header's sequence word: answers the current one and counts on
    // (wrapping from 65535 to 0).
    std::uint16_t takeFrameSequence() { return frameSequence_.fetch_add(1); }
    // Nanoseconds since 1970 by the camera's clock.
    std::uint64_t cameraTimeNs() const;
    int keepAliveWaitMs() const;
    std::uint32_t address() const;
    std::uint32_t subnetMask() const;
    std::uint32_t gateway() const;
    MacAddress mac() const;
    bool colour() const;
    // The camera answers discovery and setting with the address it runs on.
    void setRunningAddress(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway);

  private:
    wire::CameraCommand read(const wire::CameraCommand& request, bool& known) const;
    bool write(const wire::CameraCommand& request);
    bool setClock(std::int64_t secondsSinceEpoch);
    void imageChanged() { imageVersion_.fetch_add(1, std::memory_order_acq_rel); }

    const CameraOptions identity_;
    mutable std::mutex mutex_;
    ImageSettings image_;
    std::array<std::uint16_t, 64> reciprocals_{};
    std::uint32_t exposeOnMinus1_ = 64599;
    std::uint32_t exposeOffMinus1_ = 399;
    std::uint32_t ledCode_ = 1;
    std::uint32_t syncInCode_ = 0;
    std::uint32_t syncOutDelay_ = 0, syncOutWidth_ = 0, syncInDelay_ = 0;
    std::uint32_t trigInDelay_ = 0, trigOutWidth_ = 0, ppOutWidth_ = 0, ppOutDelay_ = 0;
    std::uint32_t syncOutTimes_ = 1;
    std::uint32_t keepAliveWaitSeconds_ = 10;
    std::array<std::uint32_t, kPixelDefectPoints> defectPoints_{};
    std::array<std::uint32_t, kGeneralPorts> generalOut_{};
    std::array<std::uint32_t, kGeneralPorts> generalIn_{};
    std::uint64_t serial_;
    MacAddress mac_;
    std::uint32_t address_, subnetMask_, gateway_;
    // The network setting as written by commands; it applies from the next start.
    std::uint32_t storedAddress_, storedMask_, storedGateway_, storedAddressMode_ = 1;
    std::int64_t clockOffsetNs_ = 0;
    std::atomic<std::uint16_t> frameSequence_{0};
    std::atomic<std::uint32_t> imageVersion_{0};
};

// The reciprocal a quantization value travels as, and back.
std::uint16_t quantizationReciprocal(std::uint16_t value);
std::uint16_t quantizationFromReciprocal(std::uint16_t reciprocal);

}  // namespace netsim
