// hvx detect: list the cameras the SDK finds.

#include <cstdio>
#include <vector>

#include "HVXLIB.h"
#include "command.h"
#include "hvx_status.h"

namespace hvx {

namespace {

// These are bits of deviceTypeFlags and may be combined. "--usb --address A" sets both, giving 3.
constexpr std::uint32_t kUsbFlag = 1;
constexpr std::uint32_t kNetworkFlag = 2;
// These are the two values runDetect puts in networkMode: broadcast discovery, or asking one
// target address.
constexpr std::uint32_t kDiscoveryMode = 0;
constexpr std::uint32_t kAskTargetMode = 1;
// The transport fills as many adapter records as it finds; room for plenty.
constexpr std::size_t kAdapterRoom = 256;

constexpr CommandOption kOptions[] = {
    {"usb", nullptr, "USB cameras (the default when no network option is given)"},
    {"address", "A.B.C.D", "ask for a network camera at this IPv4 address"},
    {"discover", nullptr, "discover network cameras by broadcast on the network adapters"},
    {"adapter", "A.B.C.D", "with --discover: only the adapter with this address"},
    {"adapters", nullptr, "list the network adapters instead"},
};

int listAdapters() {
    initializeSdk();
    // The list is handed over as a bare pointer with no size, so this room is all that bounds what
    // the SDK writes.
    std::vector<HVX_NETWORK_INFO> adapters(kAdapterRoom);
    int count = 0;
    // The SDK fills in `count` with the number of adapters it reports.
    check(HVX_GetAdaptersInfoList(&count, adapters.data()), "HVX_GetAdaptersInfoList");
    std::printf("%d network adapter(s)\n", count);
    // The loop is bounded by both the reported count and the room, so a count above 256 prints
    // only 256 entries.
    for (int i = 0; i < count && i < int(adapters.size()); ++i) {
        const HVX_NETWORK_INFO& a = adapters[i];
        std::printf("  %-15s mask %-15s MAC %02X:%02X:%02X:%02X:%02X:%02X\n",
                    formatIPv4(a.ipAddress).c_str(), formatIPv4(a.subnetMask).c_str(),
                    a.macAddress[0], a.macAddress[1], a.macAddress[2], a.macAddress[3],
                    a.macAddress[4], a.macAddress[5]);
    }
    return 0;
}

int runDetect(const Arguments& arguments) {
    // --adapters bypasses all other detect options, so none of the checks below run.
    if (arguments.has("adapters")) {
        return listAdapters();
    }
    const bool ask = arguments.has("address");
    const bool discover = arguments.has("discover");
    // Asking one address and broadcasting are mutually exclusive modes of networkMode.
    if (ask && discover) {
        throw UsageError("give either --address or --discover");
    }
    // --adapter only narrows a discovery broadcast, so it is refused without --discover.
    if (arguments.has("adapter") && !discover) {
        throw UsageError("--adapter needs --discover");
    }
    // Value-initialised, so any field not set below stays zero.
    HVX_DETECT_OPTIONS options{};
    // USB is searched when asked for, or by default. "hvx detect" gives flags 1, "--discover"
    // gives 2, and "--usb --discover" gives 3.
    if (arguments.has("usb") || (!ask && !discover)) {
        options.deviceTypeFlags |= kUsbFlag;
    }
    if (ask) {
        options.deviceTypeFlags |= kNetworkFlag;
        options.networkMode = kAskTargetMode;
        options.targetAddress = parseIPv4("address", *arguments.value("address"));
    } else if (discover) {
        options.deviceTypeFlags |= kNetworkFlag;
        options.networkMode = kDiscoveryMode;
        if (auto adapter = arguments.value("adapter")) {
            options.adapterAddress = parseIPv4("adapter", *adapter);
        }
    }

    // The SDK is initialised only after the options are checked, so a usage error never touches
    // it.
    initializeSdk();
    HVX_DEVICE_LIST list{};
    check(HVX_DetectDevice2(&options, &list), "HVX_DetectDevice2");
    // Finding nothing is not an exception but gives exit status 1.
    if (list.count == 0) {
        std::printf("No camera found.\n");
        return 1;
    }
    std::printf("%u camera(s)\n", list.count);
    // The loop is also bounded by HVX_MAX_DEVICE, so a count larger than the arrays prints only
    // the entries they hold.
    for (std::uint32_t i = 0; i < list.count && i < HVX_MAX_DEVICE; ++i) {
        // Type 0 is shown as USB; any other type is shown as network. Each line ends with the info
        // command that opens that camera.
        if (list.deviceType[i] == 0) {
            std::printf("  %2u  USB      device %u    (hvx info --usb %u)\n", i,
                        list.deviceNumber[i], list.deviceNumber[i]);
        } else {
            const std::string address = formatIPv4(list.ipAddress[i]);
            std::printf("  %2u  network  %-15s (hvx info --address %s)\n", i, address.c_str(),
                        address.c_str());
        }
    }
    return 0;
}

}  // namespace

const Command& detectCommand() {
    static const Command command{
        "detect",
        "list USB and network cameras",
        "hvx detect [--usb] [--address A.B.C.D | --discover [--adapter A.B.C.D]] | --adapters",
        "Lists the cameras HVXLIB finds: USB cameras, a network camera asked at one\n"
        "address, or network cameras found by discovery. Discovery broadcasts on every\n"
        "network adapter unless --adapter picks one.",
        kOptions,
        runDetect};
    return command;
}

}  // namespace hvx
