/*
 * Prints a readable report of a camera's settings through the HVX API. printCameraInfo queries
 * each property with one or two getters and leaves the printing to field, which shows either the
 * value or the failing status, so one failed query does not end the report. Address fields are
 * asked for only on network targets, and the quantization table closes the report as an 8 by 8
 * grid.
 */
#include "camera_report.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>

#include "hvx_status.h"

namespace hvx {

namespace {

// Prints "  label  value", or the status when the getter fails.
void field(const char* label, const std::function<HVX_STATUS(std::string&)>& getter) {
    std::string value;
    const HVX_STATUS status = getter(value);
    if (status == HVX_SUCCEEDED) {
        std::printf("  %-22s %s\n", label, value.c_str());
    } else {
        std::printf("  %-22s (status %s)\n", label, describeStatus(status).c_str());
    }
}

// Eight hex digits with leading zeros, so 0x1A prints as 0x0000001A; the 16-byte buffer holds
// those 10 characters and the terminator.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

std::string onOff(std::uint32_t value) {
    return value != 0 ? "on" : "off";
}

// Any mode other than 0, 1 or 2 prints as unknown, next to its number.
const char* syncInModeName(std::uint32_t mode) {
    switch (mode) {
        case 0:
            return "internal";
        case 1:
            return "external";
        case 2:
            return "external (mode 2)";
        default:
            return "unknown";
    }
}

}  // namespace

// The table starts zeroed and the call's status goes to check, together with the function's name.
std::array<std::uint16_t, 64> quantizationTable(HVX_HANDLE handle) {
    std::array<std::uint16_t, 64> table{};
    check(HVX_GetQuantization2(handle, table.data()), "HVX_GetQuantization2");
    return table;
}

void printCameraInfo(const CameraSession& session) {
    HVX_HANDLE h = session.handle();
    std::printf("%s\n", session.target().describe().c_str());
    field("device name", [h](std::string& v) {
        std::uint32_t name = 0;
        const HVX_STATUS s = HVX_GetDeviceName(h, &name);
        // The value is formatted even when the getter fails; field then prints the status instead,
        // so this placeholder is never shown.
        v = hex(name);
        return s;
    });
    field("device type", [h](std::string& v) {
        std::uint32_t type = 0;
        const HVX_STATUS s = HVX_GetDeviceType(h, &type);
        v = hex(type);
        return s;
    });
    field("device version", [h](std::string& v) {
        std::uint32_t version = 0;
        const HVX_STATUS s = HVX_GetDeviceVersion(h, &version);
        v = hex(version);
        return s;
    });
    field("serial number", [h](std::string& v) {
        std::uint64_t serial = 0;
        const HVX_STATUS s = HVX_GetSerialNo(h, &serial);
        v = std::to_string(serial);
        return s;
    });
    field("colour", [h](std::string& v) {
        std::uint32_t colour = 0;
        const HVX_STATUS s = HVX_GetColorType(h, &colour);
        // Any non-zero colour type is shown as colour (1).
        v = colour != 0 ? "colour (1)" : "monochrome (0)";
        return s;
    });
    // The IPv4 and MAC fields are queried only when the target is a network camera.
    if (session.target().isNetwork()) {
        field("IPv4 address", [h](std::string& v) {
            std::uint32_t address = 0;
            const HVX_STATUS s = HVX_GetIPAddress(h, &address);
            v = formatIPv4(address);
            return s;
        });
        field("MAC address", [h](std::string& v) {
            std::uint8_t mac[6] = {};
            const HVX_STATUS s = HVX_GetMacAddress(h, mac);
            char text[24];
            // On failure the zeroed array would read 00:00:00:00:00:00, but field prints the
            // status instead.
            std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1],
                          mac[2], mac[3], mac[4], mac[5]);
            v = text;
            return s;
        });
    }
    field("resolution", [h](std::string& v) {
        std::uint32_t width = 0, height = 0;
        const HVX_STATUS s = HVX_GetResolution(h, &width, &height);
        v = std::to_string(width) + " x " + std::to_string(height);
        return s;
    });
    field("maximum resolution", [h](std::string& v) {
        std::uint32_t width = 0, height = 0;
        const HVX_STATUS s = HVX_GetMaxResolution(h, &width, &height);
        v = std::to_string(width) + " x " + std::to_string(height) + " (at these expose clocks)";
        return s;
    });
    field("height range", [h](std::string& v) {
        std::uint32_t limit[6] = {};
        const HVX_STATUS s = HVX_GetResolutionLimit(h, limit);
        // Of the six limits, only elements 3, 1 and 5 are printed, as the low end, the high end
        // and the step of the height range.
        v = std::to_string(limit[3]) + " to " + std::to_string(limit[1]) + " in steps of " +
            std::to_string(limit[5]);
        return s;
    });
    field("frame rate / shutter", [h](std::string& v) {
        std::uint32_t rate = 0, shutter = 0;
        const HVX_STATUS s = HVX_GetFramerateShutter(h, &rate, &shutter);
        // The shutter is printed as the denominator of a fraction of a second, so 1000 shows as
        // 1/1000 s.
        v = std::to_string(rate) + " frames/s, 1/" + std::to_string(shutter) + " s";
        return s;
    });
    field("frame rate range", [h](std::string& v) {
        std::uint32_t limit[2] = {};
        const HVX_STATUS s = HVX_GetFramerateLimit(h, limit);
        v = std::to_string(limit[0]) + " to " + std::to_string(limit[1]) + " frames/s";
        return s;
    });
    field("maximum frame rate", [h](std::string& v) {
        std::uint32_t rate = 0;
        const HVX_STATUS s = HVX_GetMaxFramerate(h, &rate);
        v = std::to_string(rate) + " frames/s (at this height)";
        return s;
    });
    field("expose on / off", [h](std::string& v) {
        std::uint32_t onNs = 0, offNs = 0, on = 0, off = 0;
        HVX_STATUS s = HVX_GetExposeTime(h, &onNs, &offNs);
        // The clock query runs only after the nanosecond query succeeds, so the status shown is
        // the first failure.
        if (s == HVX_SUCCEEDED) {
            s = HVX_GetExposeTime_Clock(h, &on, &off);
        }
        v = std::to_string(onNs) + " / " + std::to_string(offNs) + " ns (" + std::to_string(on) +
            " / " + std::to_string(off) + " clocks)";
        return s;
    });
    field("minimum expose on / off", [h](std::string& v) {
        std::uint32_t on = 0, off = 0;
        const HVX_STATUS s = HVX_GetMinExposeTime_Clock(h, &on, &off);
        v = std::to_string(on) + " / " + std::to_string(off) + " clocks";
        return s;
    });
    field("LED", [h](std::string& v) {
        std::uint32_t mode = 0;
        const HVX_STATUS s = HVX_GetLEDMode(h, &mode);
        v = onOff(mode);
        return s;
    });
    field("sync-in mode / signal", [h](std::string& v) {
        std::uint32_t mode = 0, signal = 0;
        const HVX_STATUS s = HVX_GetSyncInMode(h, &mode, &signal);
        v = std::to_string(mode) + " " + syncInModeName(mode) + ", signal " +
            std::to_string(signal);
        return s;
    });
    field("transfer size", [h](std::string& v) {
        std::uint32_t size = 0, maximum = 0;
        // The maximum is asked for only after the current size succeeds; either failure replaces
        // the whole line with the status.
        HVX_STATUS s = HVX_GetXferDataSize(h, &size);
        if (s == HVX_SUCCEEDED) {
            s = HVX_GetMaxXferDataSize(h, &maximum);
        }
        v = std::to_string(size) + " bytes a frame (at most " + std::to_string(maximum) + ")";
        return s;
    });
    field("ring buffer", [h](std::string& v) {
        std::uint32_t count = 0;
        const HVX_STATUS s = HVX_GetRingBufferCount(h, &count);
        v = std::to_string(count) + " frames";
        return s;
    });
    field("transfer time-outs", [h](std::string& v) {
        std::uint32_t single = 0, continuous = 0;
        const HVX_STATUS s = HVX_GetXferTimeOut(h, &single, &continuous);
        v = "single " + std::to_string(single) + " ms, continuous " + std::to_string(continuous) +
            " ms";
        return s;
    });
    // The table is read again here instead of through quantizationTable, so a failure prints one
    // status line and ends the report rather than going to check.
    std::uint16_t table[64] = {};
    const HVX_STATUS status = HVX_GetQuantization2(h, table);
    if (status != HVX_SUCCEEDED) {
        std::printf("  %-22s (status %s)\n", "quantization", describeStatus(status).c_str());
        return;
    }
    std::printf("  quantization table\n");
    for (int row = 0; row < 8; ++row) {
        std::printf("   ");
        for (int column = 0; column < 8; ++column) {
            // Entries print in array order, eight to a row, each right-aligned in five columns,
            // which fits every uint16 value up to 65535.
            std::printf(" %5u", table[row * 8 + column]);
        }
        std::printf("\n");
    }
}

}  // namespace hvx
