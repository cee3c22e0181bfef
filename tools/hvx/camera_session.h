#pragma once
// Which camera a command talks to (--address or --usb), and the open camera
// itself: opened by the constructor, closed by the destructor.

#include <cstdint>
#include <string>

#include "HVXLIB.h"
#include "cli_args.h"

namespace hvx {

struct CameraTarget {
    enum class Kind { Network, Usb };
    Kind kind = Kind::Network;
    std::uint32_t address = 0;    // network: IPv4, first octet most significant
    std::uint32_t usbNumber = 0;  // USB: KOVAX device number

    bool isNetwork() const { return kind == Kind::Network; }
    std::string describe() const;  // "network camera 127.0.0.2", "USB camera 0"
};

// The --address and --usb options every camera command accepts.
inline constexpr CommandOption kAddressOption{"address", "A.B.C.D",
                                              "network camera at this IPv4 address"};
inline constexpr CommandOption kUsbOption{"usb", "N", "USB camera with this device number"};

// Exactly one of --address and --usb (UsageError otherwise).
CameraTarget cameraTargetFrom(const Arguments& arguments);

class CameraSession {
  public:
    // Initialises the SDK, finds and opens the camera; throws HvxFailure or
    // ToolError when it cannot.
    explicit CameraSession(const CameraTarget& target);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    HVX_HANDLE handle() const { return handle_; }
    const CameraTarget& target() const { return target_; }

  private:
    CameraTarget target_;
    HVX_HANDLE handle_ = nullptr;
};

// Detection at one address: the index of that camera in the SDK's device list
// (what HVX_OpenDevice2 takes). ToolError when no camera answers there.
std::uint32_t detectNetworkCamera(std::uint32_t address);
// Whether a network camera answers at the address (initialises the SDK).
bool networkCameraAnswers(std::uint32_t address);

}  // namespace hvx
