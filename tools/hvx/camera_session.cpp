/*
 * Turns the --address and --usb options into a CameraTarget and keeps that camera open for the
 * life of a CameraSession. A network camera is first found with a detection request sent to its
 * address, and the index that detection yields in the SDK's device list is what HVX_OpenDevice2
 * opens. A USB camera is opened directly by its device number. The destructor closes the handle
 * and reports a failed close on stderr instead of throwing.
 */
#include "camera_session.h"

#include <cstdio>
#include <optional>

#include "hvx_status.h"

namespace hvx {

namespace {

constexpr std::uint32_t kNetworkFlag = 2;
constexpr std::uint32_t kAskTargetMode = 1;
constexpr std::uint32_t kNetworkDeviceType = 1;

}  // namespace

std::string CameraTarget::describe() const {
    return isNetwork() ? "network camera " + formatIPv4(address)
                       : "USB camera " + std::to_string(usbNumber);
}

CameraTarget cameraTargetFrom(const Arguments& arguments) {
    const auto address = arguments.value(kAddressOption.name);
    const auto usb = arguments.value(kUsbOption.name);
    // Equal has_value() results mean both options were given or neither was, so exactly one is
    // required.
    if (address.has_value() == usb.has_value()) {
        throw UsageError("give the camera with either --address A.B.C.D or --usb N");
    }
    CameraTarget target;
    if (address) {
        target.kind = CameraTarget::Kind::Network;
        target.address = parseIPv4(kAddressOption.name, *address);
    } else {
        target.kind = CameraTarget::Kind::Usb;
        target.usbNumber = parseUnsigned(kUsbOption.name, *usb);
    }
    return target;
}

namespace {

// The camera's index in the SDK's device list after asking the address.
std::optional<std::uint32_t> askNetworkCamera(std::uint32_t address) {
    // The address is both a field of the detection options and the key for matching the answer in
    // the list below.
    const HVX_DETECT_OPTIONS options{kNetworkFlag, 0, address, kAskTargetMode};
    HVX_DEVICE_LIST list{};
    check(HVX_DetectDevice2(&options, &list), "HVX_DetectDevice2");
    // Bounded by HVX_MAX_DEVICE as well as count, so a count larger than the list's arrays cannot
    // index past them.
    for (std::uint32_t i = 0; i < list.count && i < HVX_MAX_DEVICE; ++i) {
        if (list.deviceType[i] == kNetworkDeviceType && list.ipAddress[i] == address) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t detectNetworkCamera(std::uint32_t address) {
    if (auto index = askNetworkCamera(address)) {
        return *index;
    }
    throw ToolError("no network camera answered at " + formatIPv4(address));
}

bool networkCameraAnswers(std::uint32_t address) {
    initializeSdk();
    return askNetworkCamera(address).has_value();
}

CameraSession::CameraSession(const CameraTarget& target) : target_(target) {
    initializeSdk();
    if (target.isNetwork()) {
        // The index is a position in the list that this detection filled, so it is looked up right
        // before the open that uses it.
        const std::uint32_t index = detectNetworkCamera(target.address);
        check(HVX_OpenDevice2(index, &handle_), "HVX_OpenDevice2");
    } else {
        check(HVX_OpenDevice(target.usbNumber, &handle_), "HVX_OpenDevice");
    }
}

CameraSession::~CameraSession() {
    // Nothing to close when no handle was stored.
    if (handle_ == nullptr) {
        return;
    }
    // Closing also ends a transfer that is still running.
    const HVX_STATUS status = HVX_CloseDevice(handle_);
    if (status != HVX_SUCCEEDED) {
        std::fprintf(stderr, "hvx: HVX_CloseDevice failed: status %s\n",
                     describeStatus(status).c_str());
    }
}

}  // namespace hvx
