#pragma once
// The camera settings hvx can change (frame rate and shutter, resolution,
// expose times, LED, sync-in, quantization table), as options shared by the
// commands that accept them, and their application to an open camera.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "HVXLIB.h"
#include "cli_args.h"

namespace hvx {

struct SettingsRequest {
    std::optional<std::uint32_t> framerate;
    std::optional<std::uint32_t> shutter;  // defaults to the frame rate
    std::optional<std::uint32_t> width;    // defaults to the current width
    std::optional<std::uint32_t> height;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> exposeNs;      // on, off
    std::optional<std::pair<std::uint32_t, std::uint32_t>> exposeClocks;  // on, off
    std::optional<std::uint32_t> led;                                     // 0 off, 1 on
    std::optional<std::uint32_t> syncInMode;
    std::optional<std::uint32_t> syncInSignal;
    std::optional<std::array<std::uint16_t, 64>> quantization;

    bool empty() const;
};

std::span<const CommandOption> settingsOptions();

// Reads the settings options; a quantization file is loaded here. Throws UsageError.
SettingsRequest settingsFrom(const Arguments& arguments);

// Applies the request in a fixed order (frame rate first: it may lower the
// height; then resolution, expose times, LED, sync-in, table), printing one
// line for each setting. Throws HvxFailure at the first refusal; earlier
// settings stay applied, and its message lists the settings written, the one
// refused (with what the camera holds of it) and those never sent.
void applySettings(HVX_HANDLE handle, const SettingsRequest& request);

// A quantization table file: 64 whole numbers 1 to 65535 in row order,
// separated by blanks, commas or line breaks; "#" starts a comment. Throws
// ToolError naming the problem.
std::array<std::uint16_t, 64> loadQuantizationTable(const std::filesystem::path& path);
std::array<std::uint16_t, 64> parseQuantizationTable(const std::string& text);

}  // namespace hvx
