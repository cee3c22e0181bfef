/*
 * Parses a command's words against its CommandOption table into option values plus leading
 * positional words, and supplies the value parsers and formatting shared by the commands. An
 * option takes "--name value" or "--name=value"; a flag takes no value and is stored with an empty
 * one, so has() is how flags are tested. The number parsers accept decimal digits only and report
 * bad or out-of-range text as UsageError naming the option. triggerRequestFrom builds hvx record's
 * trigger window from parsed Arguments, and optionHelp renders a table as aligned help lines.
 */
#include "cli_args.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace hvx {

namespace {

// Linear search by exact name; null for a name not in the table.
const CommandOption* findOption(std::span<const CommandOption> options, const std::string& name) {
    for (const CommandOption& option : options) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// A PATH or FILE value names a file: given a folder, a record would go to a
// numbered name beside it and a table would read as empty.
void refuseFolder(const CommandOption& option, const std::string& value) {
    // Called only after the null check in parse, so valueName is set here.
    const std::string kind = option.valueName;
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as not a folder instead
    // of throwing.
    if ((kind == "PATH" || kind == "FILE") && std::filesystem::is_directory(value, ec)) {
        throw UsageError("--" + std::string(option.name) + " names the folder '" + value +
                         "': give a file name");
    }
}

// Rejects the signs and leading blanks that strtoull would otherwise accept, and the empty string.
bool allDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

Arguments Arguments::parse(std::span<const std::string> words,
                           std::span<const CommandOption> options, std::size_t positionals) {
    Arguments parsed;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Words without "--" are taken as positionals only while fewer than `positionals` have
        // been seen; later ones fall to the error below.
        if (word.rfind("--", 0) != 0 && parsed.positionals_.size() < positionals) {
            parsed.positionals_.push_back(word);
            continue;
        }
        // A bare "--" has no name and is refused too.
        if (word.rfind("--", 0) != 0 || word.size() == 2) {
            throw UsageError("unexpected argument '" + word + "'");
        }
        std::string name = word.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first '=': "--expose=1,2" gives name "expose", value "1,2"; "--quant="
        // gives an empty value.
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        const CommandOption* option = findOption(options, name);
        if (option == nullptr) {
            throw UsageError("unknown option '--" + name + "'");
        }
        // Also catches a repeat written in the other form, such as "--usb 0" then "--usb=1".
        if (parsed.has(name)) {
            throw UsageError("option '--" + name + "' given twice");
        }
        if (option->valueName == nullptr) {
            if (inlineValue) {
                throw UsageError("option '--" + name + "' takes no value");
            }
            parsed.values_[name] = "";
            continue;
        }
        if (inlineValue) {
            parsed.values_[name] = *inlineValue;
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it is, so "--quant --usb" makes "--usb" the value of
            // --quant.
            parsed.values_[name] = words[++i];
        } else {
            throw UsageError("option '--" + name + "' needs a value (" + option->valueName + ")");
        }
        refuseFolder(*option, parsed.values_[name]);
    }
    return parsed;
}

std::optional<std::string> Arguments::value(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::uint64_t parseUnsigned64(const std::string& option, const std::string& text, std::uint64_t min,
                              std::uint64_t max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    // At most 20 digits, the length of the largest 64-bit value; strtoull then flags anything
    // beyond it with ERANGE. Leading zeros count toward the 20.
    if (!allDigits(text) || text.size() > 20) {
        throw UsageError("--" + option + " needs a whole number from " + range + ", not '" + text +
                         "'");
    }
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < min || value > max) {
        throw UsageError("--" + option + " must be from " + range + ", not " + text);
    }
    return value;
}

std::uint32_t parseUnsigned(const std::string& option, const std::string& text, std::uint64_t min,
                            std::uint64_t max) {
    // Capping max at UINT32_MAX keeps the cast from dropping bits; with default bounds the range
    // is 0 to 4294967295.
    return static_cast<std::uint32_t>(
        parseUnsigned64(option, text, min, std::min<std::uint64_t>(max, UINT32_MAX)));
}

double parsePositiveSeconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    // The whole text must be consumed and the result finite, so "5s" fails while "0.5" and "1e3"
    // pass.
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
        value <= 0.0 || value > 86400.0) {
        throw UsageError("--" + option +
                         " needs a number of seconds above 0 (at most 86400), not '" + text + "'");
    }
    return value;
}

std::uint32_t parseIPv4(const std::string& option, const std::string& text) {
    std::uint32_t address = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.', start);
        const bool last = part == 3;
        // The first three parts must end at a dot and the last must not: "1.2.3" fails on its
        // third part, "1.2.3.4.5" on its fourth.
        if ((dot == std::string::npos) != last) {
            throw UsageError("--" + option + " needs an IPv4 address like 127.0.0.2, not '" + text +
                             "'");
        }
        const std::string octet = text.substr(start, last ? std::string::npos : dot - start);
        // The length check keeps stoi within int range before comparing with 255; "256" is
        // refused, while "010" reads as 10.
        if (!allDigits(octet) || octet.size() > 3 || std::stoi(octet) > 255) {
            throw UsageError("--" + option + " needs an IPv4 address like 127.0.0.2, not '" + text +
                             "'");
        }
        address = (address << 8) | static_cast<std::uint32_t>(std::stoi(octet));
        start = dot + 1;
    }
    return address;
}

std::pair<std::uint32_t, std::uint32_t> parseUnsignedPair(const std::string& option,
                                                          const std::string& text) {
    // Splits at the first comma only; in "1,2,3" the second part "2,3" fails the digit check.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        throw UsageError("--" + option + " needs two numbers separated by ',', not '" + text + "'");
    }
    return {parseUnsigned(option, text.substr(0, comma)),
            parseUnsigned(option, text.substr(comma + 1))};
}

std::string formatIPv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<TriggerRequest> triggerRequestFrom(const Arguments& arguments) {
    constexpr const char* kWindowOptions[] = {"pre", "post", "pre-seconds", "post-seconds"};
    const auto mode = arguments.value("trigger");
    if (!mode) {
        // Without --trigger, any window option is an error rather than silently ignored.
        for (const char* name : kWindowOptions) {
            if (arguments.has(name)) {
                throw UsageError("--" + std::string(name) + " needs --trigger camera|manual");
            }
        }
        return std::nullopt;
    }
    if (*mode != "camera" && *mode != "manual") {
        throw UsageError("--trigger needs camera or manual, not '" + *mode + "'");
    }
    for (const char* limit : {"frames", "seconds"}) {
        if (arguments.has(limit)) {
            throw UsageError(
                "--trigger keeps a window around the trigger: give --pre and --post, "
                "not --" +
                std::string(limit));
        }
    }
    if (std::none_of(std::begin(kWindowOptions), std::end(kWindowOptions),
                     [&arguments](const char* name) { return arguments.has(name); })) {
        throw UsageError(
            "--trigger needs the frames to keep: --pre N (before the trigger frame), --post M "
            "(from it on), or both; or --pre-seconds S, --post-seconds S");
    }
    TriggerRequest request;
    request.cameraInput = *mode == "camera";
    // The side is a std::string so that side + "-seconds" builds the paired option name.
    for (const std::string side : {"pre", "post"}) {
        const auto frames = arguments.value(side);
        const auto seconds = arguments.value(side + "-seconds");
        if (frames && seconds) {
            throw UsageError("give either --" + side + " or --" + side + "-seconds, not both");
        }
        // The trigger frame itself is always kept: at least one frame from it on.
        const std::uint64_t least = side == "post" ? 1 : 0;
        // References pick this side's fields, so one loop body fills both pre and post.
        auto& framesField = side == "pre" ? request.preFrames : request.postFrames;
        auto& secondsField = side == "pre" ? request.preSeconds : request.postSeconds;
        if (frames) {
            // Seconds stay unconverted here; per the TriggerRequest comment, they become frames
            // once the frame rate is known.
            framesField = parseUnsigned64(side, *frames, least, UINT32_MAX);
        } else if (seconds) {
            secondsField = parsePositiveSeconds(side + "-seconds", *seconds);
        }
    }
    return request;
}

std::string optionHelp(std::span<const CommandOption> options) {
    std::string text = "Options:\n";
    for (const CommandOption& option : options) {
        std::string left = std::string("  --") + option.name;
        if (option.valueName != nullptr) {
            left += std::string(" ") + option.valueName;
        }
        // Help text starts at column 26; a longer name and value moves it to the next line,
        // indented 26 blanks.
        if (left.size() < 26) {
            left.resize(26, ' ');
        } else {
            left += "\n" + std::string(26, ' ');
        }
        text += left + option.help + "\n";
    }
    // Every command's help ends with --help, which is not part of any option table.
    text += "  --help                  show this text\n";
    return text;
}

}  // namespace hvx
