/*
 * Fills one device list from two sources: USB cameras reported by the KOVAX binding, and network
 * cameras found through TORLANB either at one target address or by discovery on each adapter.
 * DeviceListBuilder is the only writer of the list and keeps count in step with its three parallel
 * arrays. USB runs first, so its entries take the low indices and can fill the list before any
 * network camera is added. The error from a source is returned only when the list ends empty.
 */
#include "device_detection.h"

#include <algorithm>
#include <array>

#include "library_state.h"

namespace hvx {

namespace {

constexpr const char* kRoutine = "DetectDevicesCore";
constexpr std::uint32_t kUsbFlag = 1;
constexpr std::uint32_t kNetworkFlag = 2;
constexpr std::uint32_t kUsbType = 0;
constexpr std::uint32_t kNetworkType = 1;
constexpr std::uint32_t kDiscoveryMode = 0;
constexpr std::uint32_t kTargetMode = 1;
// TORLANB writes as many records as it finds; leave it ample room and read
// at most HVX_MAX_DEVICE of them.
constexpr std::size_t kScratchRecords = 256;

class DeviceListBuilder {
  public:
    explicit DeviceListBuilder(HVX_DEVICE_LIST& list) : list_(list) {}

    bool full() const { return list_.count >= HVX_MAX_DEVICE; }
    // There is no full() test here: detectUsb runs on an empty list and bounds its loop to
    // HVX_MAX_DEVICE, so USB entries cannot overflow.
    void addUsb(std::uint32_t deviceNo) { add(deviceNo, kUsbType, 0); }
    // A camera reachable twice (two adapters, two answers) is listed once.
    void addNetwork(std::uint32_t address) {
        if (!full() && !listed(address)) {
            // A network entry takes its list index as its device number; for example, after two
            // USB cameras the first network camera gets 2.
            add(list_.count, kNetworkType, address);
        }
    }

  private:
    bool listed(std::uint32_t address) const {
        for (std::uint32_t i = 0; i < list_.count; ++i) {
            if (list_.deviceType[i] == kNetworkType && list_.ipAddress[i] == address) {
                return true;
            }
        }
        return false;
    }
    void add(std::uint32_t deviceNo, std::uint32_t type, std::uint32_t address) {
        const std::uint32_t at = list_.count++;
        list_.deviceNumber[at] = deviceNo;
        list_.deviceType[at] = type;
        list_.ipAddress[at] = address;
    }

    HVX_DEVICE_LIST& list_;
};

HVX_STATUS detectUsb(KovaxBinding& kovax, DeviceListBuilder& builder) {
    if (!kovax.loaded()) {
        return HVX_ERROR_LIBRARY_MISSING;
    }
    HVX_DEVICE_LIST scratch{};
    if (const std::uint32_t status = kovax.detectDevice(&scratch); status != 0) {
        return status;
    }
    // scratch.count is used only up to HVX_MAX_DEVICE, so an oversized count never reads past the
    // arrays.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(scratch.count, HVX_MAX_DEVICE); ++i) {
        builder.addUsb(scratch.deviceNumber[i]);
    }
    return HVX_SUCCEEDED;
}

void detectAtTarget(TorlanBinding& torlan, std::uint32_t target, DeviceListBuilder& builder) {
    const std::vector<std::uint32_t> addresses = torlan.detectAt(target);
    // This only logs. The builder's full() test does the actual truncation, and it runs after
    // duplicates are dropped.
    if (addresses.size() > HVX_MAX_DEVICE) {
        writeLog(spdlog::level::info, "{} detected {} devices, truncated to HVX_MAX_DEVICE({})",
                 kRoutine, addresses.size(), HVX_MAX_DEVICE);
    }
    for (const std::uint32_t address : addresses) {
        builder.addNetwork(address);
    }
}

void discoverOnAdapters(TorlanBinding& torlan, const HVX_DETECT_OPTIONS& options,
                        DeviceListBuilder& builder) {
    std::array<HVX_NETWORK_INFO, kScratchRecords> adapters{};
    int adapterCount = 0;
    torlan.adaptersInfoList(&adapterCount, adapters.data());
    // Counts from TORLANB are clamped to 0..HVX_MAX_DEVICE before indexing, so a negative or
    // oversized count stays inside the 256 scratch records.
    adapterCount = std::clamp(adapterCount, 0, HVX_MAX_DEVICE);
    for (int a = 0; a < adapterCount && !builder.full(); ++a) {
        const std::uint32_t adapter = adapters[a].ipAddress;
        // A zero adapterAddress means every adapter is asked; otherwise only the adapter with a
        // matching address is asked.
        if (options.adapterAddress != 0 && options.adapterAddress != adapter) {
            continue;
        }
        std::array<HVX_NETWORK_INFO, kScratchRecords> cameras{};
        int cameraCount = 0;
        torlan.discovery(adapter, &cameraCount, cameras.data());
        cameraCount = std::clamp(cameraCount, 0, HVX_MAX_DEVICE);
        for (int c = 0; c < cameraCount; ++c) {
            const std::uint32_t address = cameras[c].ipAddress;
            // Cameras follow the same rule: a zero targetAddress accepts every answer.
            if (options.targetAddress == 0 || options.targetAddress == address) {
                builder.addNetwork(address);
            }
        }
    }
}

HVX_STATUS detectNetwork(TorlanBinding& torlan, const HVX_DETECT_OPTIONS& options,
                         DeviceListBuilder& builder) {
    if (!torlan.usable()) {
        return HVX_ERROR_LIBRARY_MISSING;
    }
    // A TorlanError from either path becomes HVX_ERROR_DISCOVERY, and any entries added before the
    // throw stay in the list.
    try {
        if (options.networkMode == kTargetMode) {
            detectAtTarget(torlan, options.targetAddress, builder);
        } else {
            discoverOnAdapters(torlan, options, builder);
        }
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "{} exception: {}", kRoutine, error.what());
        return HVX_ERROR_DISCOVERY;
    }
    return HVX_SUCCEEDED;
}

}  // namespace

HVX_STATUS detectDevicesCore(const HVX_DETECT_OPTIONS* options, HVX_DEVICE_LIST& list,
                             KovaxBinding& kovax, TorlanBinding& torlan) {
    // Null options mean all-zero options: both device kinds, discovery mode and no address filter.
    const HVX_DETECT_OPTIONS chosen = options != nullptr ? *options : HVX_DETECT_OPTIONS{};
    const std::uint32_t flags =
        chosen.deviceTypeFlags == 0 ? (kUsbFlag | kNetworkFlag) : chosen.deviceTypeFlags;
    const bool usb = (flags & kUsbFlag) != 0;
    const bool network = (flags & kNetworkFlag) != 0;
    // Rejects an unknown mode, and target mode without an address when network search is on. For
    // example, flags 1 with mode 1 and address 0 passes, because network search is off.
    if (chosen.networkMode > kTargetMode ||
        (network && chosen.networkMode == kTargetMode && chosen.targetAddress == 0)) {
        return HVX_ERROR_ARGUMENT;
    }
    static_assert(kDiscoveryMode < kTargetMode);
    list = HVX_DEVICE_LIST{};
    DeviceListBuilder builder(list);
    const HVX_STATUS usbError = usb ? detectUsb(kovax, builder) : HVX_SUCCEEDED;
    const HVX_STATUS networkError =
        network ? detectNetwork(torlan, chosen, builder) : HVX_SUCCEEDED;
    // Any entry means success even if one source failed. When nothing is found, the USB error is
    // returned ahead of the network one.
    if (list.count == 0) {
        if (usbError != HVX_SUCCEEDED) {
            return usbError;
        }
        return networkError;
    }
    return HVX_SUCCEEDED;
}

}  // namespace hvx
