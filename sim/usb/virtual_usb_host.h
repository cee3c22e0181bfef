#pragma once
// The virtual USB camera as a back end of KOVAX's USB host interface: a bus
// with the configured cameras (and optionally a device of another product
// first), each opened like a real device.

#include <memory>
#include <vector>

#include "host/usb_host.h"
#include "virtual_usb_camera.h"
#include "virtual_usb_config.h"

namespace sim::usb {

// The product identifier of the non-camera device on the virtual bus.
inline constexpr std::uint16_t kOtherProductId = 0x0B01;
inline constexpr std::uint8_t kBulkIn = 0x81;
inline constexpr std::uint8_t kBulkOut = 0x01;
inline constexpr std::uint16_t kBulkPacketSize = 1024;  // USB 3

class VirtualUsbHost final : public kovax::host::Host {
  public:
    explicit VirtualUsbHost(const VirtualUsbConfig& config);

    const char* name() const override { return "virtual USB camera"; }

    std::vector<kovax::host::DeviceIdentity> enumerate() override;
    std::unique_ptr<kovax::host::Device> open(std::size_t index) override;

    // The camera at a device number; null for the non-camera device or past the end.
    std::shared_ptr<VirtualUsbCamera> camera(std::size_t index) const;

  private:
    struct Entry {
        kovax::host::DeviceIdentity identity;
        std::shared_ptr<VirtualUsbCamera> camera;
    };
    std::vector<Entry> entries_;
};

// The bus the KOVAX_VIRTUAL_* variables describe (README.md); a malformed
// value is reported on standard error.
std::unique_ptr<kovax::host::Host> makeVirtualHostFromEnvironment();

}  // namespace sim::usb
