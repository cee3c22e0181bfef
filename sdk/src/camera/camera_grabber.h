#pragma once
// The device factory: a camera object for a device type of the device list.

#include <cstdint>
#include <memory>

#include "camera/base_camera.h"

namespace hvx {

class CameraGrabber {
  public:
    static constexpr std::uint32_t kUsbCamera = 0;
    static constexpr std::uint32_t kNetworkCamera = 1;

    // A closed camera, or null when no camera class serves the type.
    static std::unique_ptr<BaseCamera> createCamera(std::uint32_t deviceType);
};

}  // namespace hvx
