#pragma once
// Command-line options of the hvx commands: "--name value" and "--name" flags,
// checked against each command's table, and the value parsers they share.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace hvx {

// A mistake on the command line; main prints it with the command's usage line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CommandOption {
    const char* name;       // without the leading "--"
    const char* valueName;  // null for a flag
    const char* help;
};

class Arguments {
  public:
    // Throws UsageError for an unknown option, a missing value, a repeated
    // option, a word without "--" beyond the first `positionals`, or a folder
    // where a PATH or FILE value names a file.
    static Arguments parse(std::span<const std::string> words,
                           std::span<const CommandOption> options, std::size_t positionals = 0);

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
    // The words without "--", in order.
    const std::vector<std::string>& positionals() const { return positionals_; }

  private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> positionals_;
};

// Value parsers: each throws UsageError naming the option.
std::uint32_t parseUnsigned(const std::string& option, const std::string& text,
                            std::uint64_t min = 0, std::uint64_t max = UINT32_MAX);
std::uint64_t parseUnsigned64(const std::string& option, const std::string& text, std::uint64_t min,
                              std::uint64_t max);
double parsePositiveSeconds(const std::string& option, const std::string& text);
// "A.B.C.D" to a number with A in the most significant byte.
std::uint32_t parseIPv4(const std::string& option, const std::string& text);
// Two numbers separated by "," (for example "32500,32500").
std::pair<std::uint32_t, std::uint32_t> parseUnsignedPair(const std::string& option,
                                                          const std::string& text);

std::string formatIPv4(std::uint32_t address);

// hvx record --trigger: what fires, and the window kept around the trigger
// frame, each side in frames or in seconds (frames once the camera's frame
// rate is known). Unset sides take their defaults: none before, the trigger
// frame alone from it on.
struct TriggerRequest {
    bool cameraInput = false;  // --trigger camera; otherwise manual
    std::optional<std::uint64_t> preFrames;
    std::optional<std::uint64_t> postFrames;
    std::optional<double> preSeconds;
    std::optional<double> postSeconds;
};

// hvx record's --trigger, --pre, --post, --pre-seconds and --post-seconds;
// none without --trigger. Throws UsageError for a window option without
// --trigger, --trigger with --frames or --seconds, a side given both ways,
// or no side at all.
std::optional<TriggerRequest> triggerRequestFrom(const Arguments& arguments);

// "Options:" lines for a command's help text.
std::string optionHelp(std::span<const CommandOption> options);

}  // namespace hvx
