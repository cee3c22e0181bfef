/*
 * Turns the KOVAX_VIRTUAL_* environment variables into a VirtualUsbConfig. parseNumber checks one
 * value's text and bound. readVariable changes a field only when its variable is set and valid; a
 * rejected value adds a note to the error text and leaves the field as it was. fromEnvironment
 * starts from the struct's defaults and reads each variable in turn.
 */
#include "virtual_usb_config.h"

#include <cerrno>
#include <cstdlib>

namespace sim::usb {

std::optional<std::uint32_t> parseNumber(const char* text, std::uint32_t max) {
    // A leading minus is refused here because strtoull would accept it and wrap it to a huge
    // unsigned value.
    if (text == nullptr || *text == '\0' || *text == '-') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 lets strtoull take decimal, 0x-prefixed hex, and also octal after a leading 0, so
    // "010" gives 8.
    const unsigned long long value = std::strtoull(text, &end, 0);
    // errno catches values beyond unsigned long long, *end catches trailing text such as "12ms",
    // and max enforces the field's own range; "17" for the camera count exceeds 16 and is refused.
    if (errno != 0 || *end != '\0' || value > max) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

template <class T>
void readVariable(const char* name, std::uint32_t max, T& target, std::string* error) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return;
    }
    if (const auto value = parseNumber(text, max)) {
        // Each call's max fits its target type: the bool fields get max 1, so "1" sets them true
        // and "2" is rejected.
        target = static_cast<T>(*value);
    } else if (error != nullptr) {
        *error += std::string(error->empty() ? "" : "; ") + name + " ignored: '" + text + "'";
    }
}

}  // namespace

VirtualUsbConfig VirtualUsbConfig::fromEnvironment(std::string* error) {
    VirtualUsbConfig config;
    readVariable("KOVAX_VIRTUAL_CAMERAS", 16, config.cameras, error);
    readVariable("KOVAX_VIRTUAL_NONCAMERA_FIRST", 1, config.nonCameraFirst, error);
    readVariable("KOVAX_VIRTUAL_COLOUR", 1, config.colour, error);
    readVariable("KOVAX_VIRTUAL_UNPACED", 1, config.unpaced, error);
    readVariable("KOVAX_VIRTUAL_SCENE_FPS", 1000, config.sceneFps, error);
    readVariable("KOVAX_VIRTUAL_ENCODED_FRAMES", 1000, config.encodedFrames, error);
    readVariable("KOVAX_VIRTUAL_BUFFER_MB", 4096, config.bufferMegabytes, error);
    readVariable("KOVAX_VIRTUAL_SENSOR_WIDTH", 0xFFFF, config.sensorWidth, error);
    // triggerAtFrame is an optional, so a set variable engages it even at 0, while an unset one
    // leaves it empty.
    readVariable("KOVAX_VIRTUAL_TRIGGER_AT", UINT32_MAX, config.triggerAtFrame, error);
    if (const char* path = std::getenv("KOVAX_VIRTUAL_COMMAND_LOG"); path != nullptr) {
        config.commandLog = path;
    }
    VirtualUsbFaults& faults = config.faults;
    readVariable("KOVAX_VIRTUAL_FAULT_BAD_MARKER_EVERY", UINT32_MAX, faults.badMarkerEvery, error);
    readVariable("KOVAX_VIRTUAL_FAULT_STALL_EVERY", UINT32_MAX, faults.stallEvery, error);
    readVariable("KOVAX_VIRTUAL_FAULT_STALL_MS", 600000, faults.stallMs, error);
    readVariable("KOVAX_VIRTUAL_FAULT_NAK_COM1", 0xFFFF, faults.nakCom1, error);
    readVariable("KOVAX_VIRTUAL_FAULT_NAK_COUNT", UINT32_MAX, faults.nakCount, error);
    readVariable("KOVAX_VIRTUAL_FAULT_LEFT_STREAMING", 1, faults.leftStreaming, error);
    readVariable("KOVAX_VIRTUAL_FAULT_DISCONNECT_AFTER_FRAMES", UINT32_MAX,
                 faults.disconnectAfterFrames, error);
    return config;
}

}  // namespace sim::usb
