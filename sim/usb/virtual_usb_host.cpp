/*
 * Puts the virtual cameras behind the host interface. VirtualUsbHost builds a fixed list of
 * entries at construction, optionally led by a non-camera device. open connects a camera and wraps
 * it in a VirtualCameraDevice, whose destructor disconnects it again. Bulk OUT writes go straight
 * to the camera. Bulk IN reads are PendingReads that are submitted, awaited and finished on the
 * camera, either within one call or through a VirtualAsyncRead that keeps one read in flight.
 */
#include "virtual_usb_host.h"

#include <cstdio>
#include <string>

namespace sim::usb {
namespace {

namespace kh = kovax::host;

// Each camera's serial is this plus its position among the cameras, so the third camera gets
// 21060003 whether or not the non-camera entry comes first.
constexpr std::uint64_t kFirstSerialNumber = 21060001;

class VirtualAsyncRead final : public kh::AsyncRead {
  public:
    VirtualAsyncRead(std::shared_ptr<VirtualUsbCamera> camera, std::size_t capacity)
        : camera_(std::move(camera)),
          buffer_((capacity + kBulkPacketSize - 1) / kBulkPacketSize * kBulkPacketSize) {}

    // A read still in flight is finished here, so the camera drops its pointer to read_ before
    // read_ and buffer_ are destroyed.
    ~VirtualAsyncRead() override {
        if (pending_) {
            camera_->finishRead(read_);
        }
    }

    std::uint8_t* data() override { return buffer_.data(); }
    std::size_t capacity() const override { return buffer_.size(); }

    // Only one read at a time: begin is refused with kErrorBusy until finish is called, whatever
    // state the earlier read is in.
    int begin(std::size_t length) override {
        if (pending_) {
            return kh::kErrorBusy;
        }
        if (length > buffer_.size()) {
            return kh::kErrorInvalid;
        }
        read_.buffer = buffer_.data();
        read_.length = length;
        pending_ = true;
        camera_->submitRead(read_);
        return 0;
    }

    bool wait(unsigned timeoutMs) override {
        // Without a pending read, wait returns false at once and does not call the camera.
        return pending_ && camera_->awaitRead(read_, timeoutMs);
    }

    kh::TransferResult finish() override {
        if (!pending_) {
            return {kh::kErrorInvalid, 0};
        }
        // pending_ is cleared first, so the destructor will not finish the same read a second
        // time.
        pending_ = false;
        return camera_->finishRead(read_);
    }

  private:
    std::shared_ptr<VirtualUsbCamera> camera_;
    std::vector<std::uint8_t> buffer_;
    PendingRead read_;
    bool pending_ = false;
};

class VirtualCameraDevice final : public kh::Device {
  public:
    explicit VirtualCameraDevice(std::shared_ptr<VirtualUsbCamera> camera)
        : camera_(std::move(camera)) {}
    // Closing the device releases the camera, so it can be opened again.
    ~VirtualCameraDevice() override { camera_->disconnect(); }

    std::vector<kh::Endpoint> endpoints() const override {
        return {{0x00, kh::EndpointType::Control, 64},
                {kBulkIn, kh::EndpointType::Bulk, kBulkPacketSize},
                {kBulkOut, kh::EndpointType::Bulk, kBulkPacketSize}};
    }

    kh::TransferResult bulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                    unsigned timeoutMs) override {
        if (endpoint == kBulkOut) {
            // A false writeOut means the camera is not there and is reported as a vanished device;
            // otherwise the whole length counts as written.
            return camera_->writeOut(data, length) ? kh::TransferResult{0, length}
                                                   : kh::TransferResult{kh::kErrorNoDevice, 0};
        }
        if (endpoint != kBulkIn) {
            return {kh::kErrorInvalid, 0};
        }
        // A synchronous IN read uses a PendingRead on the stack; finishRead runs even after a
        // timeout, which withdraws the read before it goes out of scope.
        PendingRead read;
        read.buffer = data;
        read.length = length;
        camera_->submitRead(read);
        camera_->awaitRead(read, timeoutMs);
        return camera_->finishRead(read);
    }

    std::unique_ptr<kh::AsyncRead> makeAsyncRead(std::uint8_t endpoint,
                                                 std::size_t capacity) override {
        // Only the IN endpoint gives asynchronous reads; any other endpoint gets null.
        if (endpoint != kBulkIn) {
            return nullptr;
        }
        return std::make_unique<VirtualAsyncRead>(camera_, capacity);
    }

  private:
    std::shared_ptr<VirtualUsbCamera> camera_;
};

// A device of another product sharing the driver's class: it opens, but it is
// no camera.
class OtherDevice final : public kh::Device {
  public:
    std::vector<kh::Endpoint> endpoints() const override {
        return {{0x00, kh::EndpointType::Control, 64}, {0x83, kh::EndpointType::Interrupt, 16}};
    }
    // This device has no bulk endpoints, so every bulk transfer fails as invalid.
    kh::TransferResult bulkTransfer(std::uint8_t, std::uint8_t*, std::size_t, unsigned) override {
        return {kh::kErrorInvalid, 0};
    }
    std::unique_ptr<kh::AsyncRead> makeAsyncRead(std::uint8_t, std::size_t) override {
        return nullptr;
    }
};

}  // namespace

VirtualUsbHost::VirtualUsbHost(const VirtualUsbConfig& config) {
    if (config.nonCameraFirst) {
        // The non-camera entry has a null camera, which open and camera() use to tell it apart.
        entries_.push_back({{kh::kCameraVendorId, kOtherProductId}, nullptr});
    }
    for (int i = 0; i < config.cameras; ++i) {
        entries_.push_back({{kh::kCameraVendorId, kh::kCameraProductId},
                            std::make_shared<VirtualUsbCamera>(config, kFirstSerialNumber + i)});
    }
}

std::vector<kh::DeviceIdentity> VirtualUsbHost::enumerate() {
    std::vector<kh::DeviceIdentity> identities;
    for (const Entry& entry : entries_) {
        identities.push_back(entry.identity);
    }
    return identities;
}

std::unique_ptr<kh::Device> VirtualUsbHost::open(std::size_t index) {
    if (index >= entries_.size()) {
        return nullptr;
    }
    const Entry& entry = entries_[index];
    // Opening the non-camera device never fails and makes a new object each time.
    if (!entry.camera) {
        return std::make_unique<OtherDevice>();
    }
    // connect also fails once the camera is unplugged, so an unplugged camera still enumerates but
    // no longer opens.
    if (!entry.camera->connect()) {
        return nullptr;  // already held, as a claimed interface would be
    }
    return std::make_unique<VirtualCameraDevice>(entry.camera);
}

std::shared_ptr<VirtualUsbCamera> VirtualUsbHost::camera(std::size_t index) const {
    return index < entries_.size() ? entries_[index].camera : nullptr;
}

std::unique_ptr<kh::Host> makeVirtualHostFromEnvironment() {
    std::string error;
    const VirtualUsbConfig config = VirtualUsbConfig::fromEnvironment(&error);
    // Malformed variables are reported but do not stop the host; the fields they name keep their
    // defaults.
    if (!error.empty()) {
        std::fprintf(stderr, "virtual USB camera: %s\n", error.c_str());
    }
    return std::make_unique<VirtualUsbHost>(config);
}

}  // namespace sim::usb
