/*
 * Maps a device type to a new camera object. The network type gets a Wn2 on the TORLAN binding
 * instance and the USB type a Wq1 on the KOVAX binding instance. Any other type logs a warning and
 * returns null.
 */
#include "camera/camera_grabber.h"

#include "camera/wn2.h"
#include "camera/wq1.h"
#include "kovax_binding.h"
#include "library_state.h"
#include "torlan_binding.h"

namespace hvx {

std::unique_ptr<BaseCamera> CameraGrabber::createCamera(std::uint32_t deviceType) {
    switch (deviceType) {
        case kNetworkCamera:
            return std::make_unique<Wn2>(TorlanBinding::instance());
        case kUsbCamera:
            return std::make_unique<Wq1>(KovaxBinding::instance());
        default:
            writeLog(spdlog::level::warn, "CameraGrabber::createCamera unknown device type: {0}",
                     deviceType);
            return nullptr;
    }
}

}  // namespace hvx
