#include "camera_settings.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hvx_status.h"

namespace hvx {

namespace {

constexpr CommandOption kSettingsOptions[] = {
    {"framerate", "FPS", "frame rate in frames per second"},
    {"shutter", "X", "shutter 1/X seconds (default: the frame rate, the longest exposure)"},
    {"height", "LINES", "image height"},
    {"width", "PIXELS", "image width (the camera's fixed width; default the current one)"},
    {"expose", "ON,OFF", "expose-on and expose-off times in ns"},
    {"expose-clock", "ON,OFF", "expose-on and expose-off times in sensor clocks"},
    {"led", "on|off", "the camera's LED"},
    {"sync-in", "MODE", "sync-in mode: 0 internal, 1 external, 2 external (second mode)"},
    {"sync-signal", "N", "sync-in signal for --sync-in (default 0)"},
    {"quant", "FILE", "quantization table: a file of 64 numbers 1 to 65535, row order"},
};

}  // namespace

bool SettingsRequest::empty() const {
    return !framerate && !shutter && !width && !height && !exposeNs && !exposeClocks && !led &&
           !syncInMode && !syncInSignal && !quantization;
}

std::span<const CommandOption> settingsOptions() {
    return kSettingsOptions;
}

SettingsRequest settingsFrom(const Arguments& arguments) {
    SettingsRequest request;
    if (auto v = arguments.value("framerate")) {
        request.framerate = parseUnsigned("framerate", *v, 1);
    }
    if (auto v = arguments.value("shutter")) {
        if (!request.framerate) {
            throw UsageError("--shutter needs --framerate");
        }
        request.shutter = parseUnsigned("shutter", *v, 1);
    }
    if (auto v = arguments.value("height")) {
        request.height = parseUnsigned("height", *v, 1);
    }
    if (auto v = arguments.value("width")) {
        if (!request.height) {
            throw UsageError("--width needs --height");
        }
        request.width = parseUnsigned("width", *v, 1);
    }
    if (auto v = arguments.value("expose")) {
        request.exposeNs = parseUnsignedPair("expose", *v);
    }
    if (auto v = arguments.value("expose-clock")) {
        if (request.exposeNs) {
            throw UsageError("give either --expose or --expose-clock");
        }
        request.exposeClocks = parseUnsignedPair("expose-clock", *v);
    }
    if (auto v = arguments.value("led")) {
        if (*v != "on" && *v != "off") {
            throw UsageError("--led needs 'on' or 'off', not '" + *v + "'");
        }
        request.led = *v == "on" ? 1 : 0;
    }
    if (auto v = arguments.value("sync-in")) {
        request.syncInMode = parseUnsigned("sync-in", *v, 0, 2);
    }
    if (auto v = arguments.value("sync-signal")) {
        if (!request.syncInMode) {
            throw UsageError("--sync-signal needs --sync-in");
        }
        request.syncInSignal = parseUnsigned("sync-signal", *v);
    }
    if (auto v = arguments.value("quant")) {
        request.quantization = loadQuantizationTable(*v);
    }
    return request;
}

void applySettings(HVX_HANDLE handle, const SettingsRequest& request) {
    if (request.framerate) {
        const std::uint32_t shutter = request.shutter.value_or(*request.framerate);
        check(HVX_SetFramerateShutter(handle, *request.framerate, shutter),
              "HVX_SetFramerateShutter");
        std::printf("frame rate %u frames/s, shutter 1/%u s\n", *request.framerate, shutter);
    }
    if (request.height) {
        std::uint32_t width = 0, height = 0;
        check(HVX_GetResolution(handle, &width, &height), "HVX_GetResolution");
        width = request.width.value_or(width);
        check(HVX_SetResolution(handle, width, *request.height), "HVX_SetResolution");
        std::printf("resolution %u x %u\n", width, *request.height);
    }
    if (request.exposeNs) {
        check(HVX_SetExposeTime(handle, request.exposeNs->first, request.exposeNs->second),
              "HVX_SetExposeTime");
        std::printf("expose on %u ns, off %u ns\n", request.exposeNs->first,
                    request.exposeNs->second);
    }
    if (request.exposeClocks) {
        check(HVX_SetExposeTime_Clock(handle, request.exposeClocks->first,
                                      request.exposeClocks->second),
              "HVX_SetExposeTime_Clock");
        std::printf("expose on %u clocks, off %u clocks\n", request.exposeClocks->first,
                    request.exposeClocks->second);
    }
    if (request.led) {
        check(HVX_SetLEDMode(handle, *request.led), "HVX_SetLEDMode");
        std::printf("LED %s\n", *request.led != 0 ? "on" : "off");
    }
    if (request.syncInMode) {
        const std::uint32_t signal = request.syncInSignal.value_or(0);
        check(HVX_SetSyncInMode(handle, *request.syncInMode, signal), "HVX_SetSyncInMode");
        std::printf("sync-in mode %u, signal %u\n", *request.syncInMode, signal);
    }
    if (request.quantization) {
        check(HVX_SetQuantization2(handle, request.quantization->data()), "HVX_SetQuantization2");
        std::printf("quantization table set\n");
    }
}

std::array<std::uint16_t, 64> parseQuantizationTable(const std::string& text) {
    std::string cleaned;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('#'));
        for (char& c : line) {
            if (c == ',') {
                c = ' ';
            }
        }
        cleaned += line + "\n";
    }
    std::array<std::uint16_t, 64> table{};
    std::istringstream words(cleaned);
    std::size_t count = 0;
    for (std::string word; words >> word; ++count) {
        std::uint32_t value = 0;
        try {
            value = parseUnsigned("quant", word, 1, 65535);
        } catch (const UsageError&) {
            throw ToolError("quantization entry " + std::to_string(count + 1) +
                            " must be a whole number from 1 to 65535, not '" + word + "'");
        }
        if (count < table.size()) {
            table[count] = static_cast<std::uint16_t>(value);
        }
    }
    if (count != table.size()) {
        throw ToolError("a quantization table has 64 entries, this one " + std::to_string(count));
    }
    return table;
}

std::array<std::uint16_t, 64> loadQuantizationTable(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw ToolError("cannot read " + path.string());
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return parseQuantizationTable(text);
    } catch (const ToolError& error) {
        throw ToolError(path.string() + ": " + error.what());
    }
}

}  // namespace hvx
