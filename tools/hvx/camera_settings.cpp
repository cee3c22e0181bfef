/*
 * Parses the settings options into a SettingsRequest and writes it to an open camera one setting
 * at a time. settingsFrom enforces the links between options (shutter needs a frame rate, width
 * needs a height, a sync signal needs a sync-in mode, only one form of expose time) and loads a
 * quantization file while parsing. applySettings turns the request into SettingSteps, each pairing
 * printable text with a closure that calls the SDK setter and, for most, a closure that reads back
 * what the camera holds. It runs them in order and, at the first HvxFailure, rethrows with a
 * report of written, refused and unsent settings.
 */
#include "camera_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "hvx_status.h"

namespace hvx {

namespace {

// Reached through settingsOptions(); each name here must match a string that settingsFrom looks
// up.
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

// True only when every optional is unset, meaning applySettings would call no setter.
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
        // The minimum of 1 makes a frame rate of 0 a UsageError.
        request.framerate = parseUnsigned("framerate", *v, 1);
    }
    if (auto v = arguments.value("shutter")) {
        // Works because --framerate is parsed just above; the same pattern holds for width after
        // height and sync-signal after sync-in.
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
        // Stored as 1 or 0, the mode value later passed to HVX_SetLEDMode.
        request.led = *v == "on" ? 1 : 0;
    }
    if (auto v = arguments.value("sync-in")) {
        // The range 0 to 2 matches the three modes in the option's help text.
        request.syncInMode = parseUnsigned("sync-in", *v, 0, 2);
    }
    if (auto v = arguments.value("sync-signal")) {
        if (!request.syncInMode) {
            throw UsageError("--sync-signal needs --sync-in");
        }
        request.syncInSignal = parseUnsigned("sync-signal", *v);
    }
    if (auto v = arguments.value("quant")) {
        // The file is read and checked now, so a bad table fails before applySettings can write
        // any setting.
        request.quantization = loadQuantizationTable(*v);
    }
    return request;
}

namespace {

// One setting as hvx applies it: what was asked, the export that applies it,
// and what HVXLIB's record of the camera holds of it (the acknowledged values).
struct SettingStep {
    std::string asked;
    std::function<void()> apply;        // throws HvxFailure
    std::function<std::string()> held;  // null when it cannot be read back
};

// snprintf cuts the text at 95 characters; two 32-bit numbers in these patterns stay far below
// that.
std::string format(const char* pattern, std::uint32_t a, std::uint32_t b) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

using PairGetter = HVX_STATUS (*)(HVX_HANDLE, std::uint32_t*, std::uint32_t*);

// Two values of HVXLIB's record, as text; empty when the getter fails.
std::function<std::string()> heldPair(HVX_HANDLE handle, PairGetter getter, const char* pattern) {
    // Captures handle, getter and pattern by value, so the read runs later, only when a step
    // fails, after settingSteps has returned.
    return [=] {
        std::uint32_t a = 0, b = 0;
        return getter(handle, &a, &b) == HVX_SUCCEEDED ? format(pattern, a, b) : std::string();
    };
}

std::vector<SettingStep> settingSteps(HVX_HANDLE handle, const SettingsRequest& request) {
    std::vector<SettingStep> steps;
    // Uses the same pattern as the step's asked text, so the report puts requested and held values
    // side by side.
    const auto framerateHeld =
        heldPair(handle, HVX_GetFramerateShutter, "frame rate %u frames/s, shutter 1/%u s");
    // Both expose forms read back in clocks, because the getter used for both is the clock one.
    const auto exposeHeld =
        heldPair(handle, HVX_GetExposeTime_Clock, "expose on %u clocks, off %u clocks");
    if (request.framerate) {
        const std::uint32_t framerate = *request.framerate;
        // Example: --framerate 500 alone gives shutter 500, that is 1/500 s, the longest exposure
        // one frame allows.
        const std::uint32_t shutter = request.shutter.value_or(framerate);
        steps.push_back({format("frame rate %u frames/s, shutter 1/%u s", framerate, shutter),
                         [=] {
                             check(HVX_SetFramerateShutter(handle, framerate, shutter),
                                   "HVX_SetFramerateShutter");
                         },
                         framerateHeld});
    }
    if (request.height) {
        // Read when the steps are built, before any step runs; a failure here throws before
        // anything is written. Example: a camera at 1280 x 1024 with --height 512 asks for
        // "resolution 1280 x 512".
        std::uint32_t width = 0, height = 0;
        check(HVX_GetResolution(handle, &width, &height), "HVX_GetResolution");
        width = request.width.value_or(width);
        const std::uint32_t wanted = *request.height;
        steps.push_back(
            {format("resolution %u x %u", width, wanted),
             [=] { check(HVX_SetResolution(handle, width, wanted), "HVX_SetResolution"); },
             heldPair(handle, HVX_GetResolution, "resolution %u x %u")});
    }
    if (request.exposeNs) {
        const auto [on, off] = *request.exposeNs;
        steps.push_back({format("expose on %u ns, off %u ns", on, off),
                         [=] { check(HVX_SetExposeTime(handle, on, off), "HVX_SetExposeTime"); },
                         exposeHeld});
    }
    if (request.exposeClocks) {
        // settingsFrom forbids both expose forms together, so at most one expose step is ever
        // built.
        const auto [on, off] = *request.exposeClocks;
        steps.push_back(
            {format("expose on %u clocks, off %u clocks", on, off),
             [=] { check(HVX_SetExposeTime_Clock(handle, on, off), "HVX_SetExposeTime_Clock"); },
             exposeHeld});
    }
    if (request.led) {
        const std::uint32_t led = *request.led;
        steps.push_back({led != 0 ? "LED on" : "LED off",
                         [=] { check(HVX_SetLEDMode(handle, led), "HVX_SetLEDMode"); },
                         [handle] {
                             std::uint32_t mode = 0;
                             return HVX_GetLEDMode(handle, &mode) == HVX_SUCCEEDED
                                        ? std::string(mode != 0 ? "LED on" : "LED off")
                                        : std::string();
                         }});
    }
    if (request.syncInMode) {
        const std::uint32_t mode = *request.syncInMode;
        const std::uint32_t signal = request.syncInSignal.value_or(0);
        steps.push_back(
            {format("sync-in mode %u, signal %u", mode, signal),
             [=] { check(HVX_SetSyncInMode(handle, mode, signal), "HVX_SetSyncInMode"); },
             heldPair(handle, HVX_GetSyncInMode, "sync-in mode %u, signal %u")});
    }
    if (request.quantization) {
        // Copied into the closure, so data() points into the step's own table rather than into the
        // request.
        const std::array<std::uint16_t, 64> table = *request.quantization;
        steps.push_back(
            {"quantization table",
             [=] { check(HVX_SetQuantization2(handle, table.data()), "HVX_SetQuantization2"); },
             nullptr});
    }
    return steps;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        // Example: {"LED on", "sync-in mode 1, signal 0"} becomes "LED on; sync-in mode 1, signal
        // 0"; an empty list becomes "(none)".
        text += (text.empty() ? "" : "; ") + item;
    }
    return text.empty() ? "(none)" : text;
}

}  // namespace

void applySettings(HVX_HANDLE handle, const SettingsRequest& request) {
    const std::vector<SettingStep> steps = settingSteps(handle, request);
    std::vector<std::string> taken;
    // Indexed so that, on failure, the steps after i can be listed as not written.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        try {
            steps[i].apply();
        } catch (const HvxFailure& failure) {
            // The camera keeps what it took: say what that is, so the user
            // knows its state without reading it back.
            std::string report = std::string(failure.what()) +
                                 "\n  already written: " + joined(taken) +
                                 "\n  refused: " + steps[i].asked;
            // A multi-step setting can stop half-way: show what the camera holds of it.
            if (const std::string held = steps[i].held ? steps[i].held() : std::string();
                !held.empty()) {
                report += " (the camera holds " + held + ")";
            }
            std::vector<std::string> left;
            for (std::size_t j = i + 1; j < steps.size(); ++j) {
                left.push_back(steps[j].asked);
            }
            report += "\n  not written: " + joined(left);
            // Keeps the original status while replacing the message with the full report.
            throw HvxFailure(report, failure.status(), HvxFailure::WholeMessage{});
        }
        // Recorded and printed only after apply returned, so "already written" lists only setters
        // that succeeded.
        taken.push_back(steps[i].asked);
        std::printf("%s\n", steps[i].asked.c_str());
    }
}

std::array<std::uint16_t, 64> parseQuantizationTable(const std::string& text) {
    // The first pass removes everything after '#' on each line and turns commas into blanks, so
    // the second pass splits on whitespace alone; "1, 2 # a" becomes "1  2 ".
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
    // Every word is counted, including those past 64, so a 65-entry file is reported as "this one
    // 65" instead of being cut short.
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
    // Cleared first so that a failed open that sets no errno reports "unknown reason" instead of
    // an older error.
    errno = 0;
    std::ifstream in(path);
    if (!in) {
        throw ToolError("cannot read " + path.string() + ": " +
                        (errno != 0 ? std::strerror(errno) : "unknown reason"));
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return parseQuantizationTable(text);
    } catch (const ToolError& error) {
        // The path is prefixed so the message names the file whose entry failed.
        throw ToolError(path.string() + ": " + error.what());
    }
}

}  // namespace hvx
