/*
 * Keeps the library's settings as public fields and syncs them through a Boost property tree with
 * an XML file in the per-user roaming folder. load parses the file into tree_ and copies the
 * common and torlan.advanced keys into the fields with per-key defaults and range checks. When the
 * file cannot be parsed, load takes five keys from the older registry store instead. Either way,
 * load writes every field back and replaces the file. readLogSection reads torlan.log alone,
 * without writing, and setSettingFileParam edits tree_ as last read, so a reading call must come
 * first.
 */
#include "settings_xml.h"

#include <boost/property_tree/xml_parser.hpp>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "errors.h"
#include "packet_rules.h"
#include "platform/paths.h"
#include "settings_registry.h"

namespace TORLAN {

namespace pt = boost::property_tree;

namespace {

constexpr const char* kCommon = "common";
constexpr const char* kAdvanced = "torlan.advanced";
constexpr const char* kLog = "torlan.log";

// The value is printed as a signed 32-bit number, so an unsigned 4294967295 shows as -1.
void reportIllegal(const char* key, std::int64_t asRead) {
    TORLAN::log(spdlog::level::warn, "Illigal param : {} = {}", key,
                static_cast<std::int32_t>(asRead));
}

// Reads one key of a section: missing or unreadable keys take the default,
// values outside accepted are reported and replaced.
template <class Read, class Field, class Accept, class Replace>
void readKey(const pt::ptree& section, const char* key, Field& field, Field fallback,
             Accept accepted, Replace replacement) {
    // get_optional yields none both for a missing key and for text that does not convert to Read,
    // so both take the fallback without a warning.
    const boost::optional<Read> value = section.get_optional<Read>(key);
    if (!value) {
        field = fallback;
        return;
    }
    if (accepted(*value)) {
        field = static_cast<Field>(*value);
        return;
    }
    // Only a failed acceptance check is logged; the replacement lambda then derives the stored
    // value from the rejected one.
    reportIllegal(key, static_cast<std::int64_t>(*value));
    field = replacement(*value);
}

// kAny accepts every value, so kNone is never reached; together they leave a key unchecked.
const auto kAny = [](auto) { return true; };
const auto kNone = [](auto v) { return v; };

}  // namespace

Xml::Xml() {
    const auto folder = platform::roamingAppDataFolder();
    if (!folder) {
        throw XmlException("TORLAN::Xml::Xml", kSpecialPath);
    }
    roamingFolder_ = *folder;
    filePath_ = *folder / "Arventa" / "ZAMLIB" / "zamlib.xml";
}

// Parsing into a fresh tree and swapping afterwards leaves tree_ unchanged when read_xml throws.
void Xml::readTree() {
    pt::ptree fresh;
    pt::read_xml(filePath_.string(), fresh, pt::xml_parser::trim_whitespace);
    tree_.swap(fresh);
}

void Xml::readCommon() {
    try {
        const pt::ptree& s = tree_.get_child(kCommon);
        readKey<std::uint16_t>(s, "sendPort", sendPort, std::uint16_t{0}, kAny, kNone);
        readKey<std::uint16_t>(s, "recvPort", recvPort, std::uint16_t{0}, kAny, kNone);
        readKey<std::int32_t>(
            s, "connectMode", connectMode, 1, [](std::int32_t v) { return v == 0 || v == 1; },
            [](std::int32_t) { return 1; });
        // Values of 0 or 1458 to 9000 are kept as read. Otherwise, 1 to 1457 becomes 1458 and
        // anything above 9000 becomes 8986, e.g. 1000 gives 1458 and 12000 gives 8986. The file
        // value is not rounded, whereas the registry value goes through nearestPacketSize.
        readKey<std::uint32_t>(
            s, "packetSize", packetSize, 1458u,
            [](std::uint32_t v) { return v == 0 || (v >= 1458 && v <= 9000); },
            [](std::uint32_t v) { return v <= 9000 ? 1458u : 8986u; });
        // The number is checked against packetCountEntry but stored through packetCountRule, so
        // the field holds the rule's result, not the number read.
        std::uint32_t count = 0;
        readKey<std::uint32_t>(
            s, "packetCount", count, kDefaultPacketCount,
            [](std::uint32_t v) { return packetCountEntry(v).has_value(); },
            [](std::uint32_t) { return kDefaultPacketCount; });
        packetCount = packetCountRule(count);
        readKey<std::uint32_t>(
            s, "packetInterval10G", packetInterval10G, 1u, [](std::uint32_t v) { return v <= 19; },
            [](std::uint32_t) { return 1u; });
    } catch (const pt::ptree_error&) {
        // A missing section leaves the remaining fields as they are.
    }
}

void Xml::readAdvanced() {
    try {
        const pt::ptree& s = tree_.get_child(kAdvanced);
        readKey<std::int32_t>(
            s, "waitTime", waitTime, 5000,
            [](std::int32_t v) { return v >= 300 && v <= 2147483646; },
            [](std::int32_t) { return 5000; });
        readKey<std::int32_t>(
            s, "replyWaitTimer", replyWaitTimer, 100,
            [](std::int32_t v) { return v >= 100 && v <= 2147483646; },
            [](std::int32_t) { return 100; });
        readKey<std::int32_t>(s, "detectWaitTime", detectWaitTime, 1000, kAny, kNone);
        readKey<std::int32_t>(
            s, "bufferSize", bufferSize, 0, [](std::int32_t v) { return v != -1; },
            [](std::int32_t) { return 0; });
        // The file stores 0 or 1, while the field stores 0 or -1; putFields maps -1 back to 1.
        std::uint32_t mode = 0;
        readKey<std::uint32_t>(
            s, "waitMode", mode, 0u, [](std::uint32_t v) { return v <= 1; },
            [](std::uint32_t) { return 0u; });
        waitMode = mode == 1 ? -1 : 0;
        // Read as a 32-bit number so the check catches values above 255 before they are narrowed
        // into the 8-bit field.
        readKey<std::uint32_t>(
            s, "socketMode", socketMode, std::uint8_t{1}, [](std::uint32_t v) { return v <= 2; },
            [](std::uint32_t) { return std::uint8_t{1}; });
        // Any non-zero number turns adjusting on; only 0 turns it off.
        std::int32_t adjust = 0;
        readKey<std::int32_t>(s, "enableAdjust", adjust, 1, kAny, kNone);
        enableAdjust = adjust != 0;
        readKey<std::int32_t>(s, "nonRecvPerFrame", nonRecvPerFrame, 0, kAny, kNone);
    } catch (const pt::ptree_error&) {
        // As for common.
    }
}

void Xml::readLog() {
    try {
        const pt::ptree& s = tree_.get_child(kLog);
        readKey<std::int32_t>(
            s, "logLevel", logLevel, 1, [](std::int32_t v) { return v >= 0 && v <= 5; },
            [](std::int32_t) { return 1; });
        readKey<std::uint32_t>(s, "storagePeriod", storagePeriod, 10u, kAny, kNone);
        readKey<std::uint32_t>(
            s, "maxFileSize", maxFileSize, 104857600u, [](std::uint32_t v) { return v != 0; },
            [](std::uint32_t) { return 104857600u; });
        readKey<std::uint32_t>(
            s, "writeInterval", writeInterval, 60u, [](std::uint32_t v) { return v != 0; },
            [](std::uint32_t) { return 60u; });
        // The key has the same name as in torlan.advanced, but this one fills logBufferSize and
        // must be non-zero.
        readKey<std::uint32_t>(
            s, "bufferSize", logBufferSize, 4096u, [](std::uint32_t v) { return v != 0; },
            [](std::uint32_t) { return 4096u; });
        std::int32_t console = 0;
        readKey<std::int32_t>(s, "isConsole", console, 0, kAny, kNone);
        isConsole = console != 0;
    } catch (const pt::ptree_error&) {
        // As for common.
    }
}

// A missing or malformed file is ignored and readLog is skipped, so the log fields and tree_ keep
// their values.
void Xml::readLogSection() {
    try {
        readTree();
    } catch (const std::exception&) {
        return;
    }
    readLog();
}

// Runs only when the XML file could not be parsed. An absent store leaves every field untouched.
// Otherwise each of the five keys is set even when missing, taking its default. Out-of-range
// values are logged at debug level and replaced, e.g. a SendPort of 70000 becomes 0.
void Xml::applyRegistryFallback() {
    const auto registry = SettingsRegistry::open(settingsRegistryPath(roamingFolder_));
    if (!registry) {
        return;
    }
    auto abnormal = [](const char* what, std::uint32_t value) {
        TORLAN::log(spdlog::level::debug, "{}{}", what, value);
    };
    if (auto v = registry->query("SendPort")) {
        if (*v <= 0xFFFF) {
            sendPort = static_cast<std::uint16_t>(*v);
        } else {
            abnormal("Send port's value in the registry is abnormal", *v);
            sendPort = 0;
        }
    } else {
        sendPort = 0;
    }
    if (auto v = registry->query("ReceivePort")) {
        if (*v <= 0xFFFF) {
            recvPort = static_cast<std::uint16_t>(*v);
        } else {
            abnormal("Recv port's value in the registry is abnormal", *v);
            recvPort = 0;
        }
    } else {
        recvPort = 0;
    }
    if (auto v = registry->query("PacketSize")) {
        if (*v == 0 || (*v >= 1458 && *v <= 9000)) {
            packetSize = nearestPacketSize(*v);
        } else {
            abnormal("Packet size's value in the registry is abnormal", *v);
            packetSize = *v <= 9000 ? 1458 : 8986;
        }
    } else {
        packetSize = 1458;
    }
    // Here the table entry for the number is stored directly, unlike the file path, which stores
    // packetCountRule of it.
    if (auto v = registry->query("DsCountMax")) {
        if (auto entry = packetCountEntry(*v)) {
            packetCount = *entry;
        } else {
            abnormal("Packet count's value in the registry is abnormal", *v);
            packetCount = kDefaultPacketCount;
        }
    } else {
        packetCount = kDefaultPacketCount;
    }
    if (auto v = registry->query("PacketInterval_10G")) {
        if (*v <= 19) {
            packetInterval10G = *v;
        } else {
            abnormal("Packet Interval Mode 10G's value in the registry is abnormal", *v);
            packetInterval10G = 1;
        }
    } else {
        packetInterval10G = 1;
    }
}

// put creates any missing section or key, so after load the file holds every key even if it
// started empty or came from the registry store.
void Xml::putFields() {
    const std::string common = std::string(kCommon) + ".";
    const std::string advanced = std::string(kAdvanced) + ".";
    const std::string logs = std::string(kLog) + ".";
    tree_.put<std::uint32_t>(common + "sendPort", sendPort);
    tree_.put<std::uint32_t>(common + "recvPort", recvPort);
    tree_.put<std::uint32_t>(common + "connectMode", static_cast<std::uint32_t>(connectMode));
    tree_.put<std::uint32_t>(common + "packetSize", packetSize);
    tree_.put<std::uint32_t>(common + "packetCount", packetCount);
    tree_.put<std::uint32_t>(common + "packetInterval10G", packetInterval10G);
    tree_.put<std::uint32_t>(advanced + "waitTime", static_cast<std::uint32_t>(waitTime));
    tree_.put<std::uint32_t>(advanced + "replyWaitTimer",
                             static_cast<std::uint32_t>(replyWaitTimer));
    // Both are read back as signed numbers and may be negative: written
    // unsigned, a negative value would not read back and fall to its default.
    tree_.put<std::int32_t>(advanced + "detectWaitTime", detectWaitTime);
    tree_.put<std::int32_t>(advanced + "bufferSize", bufferSize);
    tree_.put<std::uint32_t>(advanced + "waitMode", waitMode == -1 ? 1u : 0u);
    tree_.put<std::uint32_t>(advanced + "socketMode", socketMode);
    tree_.put<std::int32_t>(advanced + "enableAdjust", enableAdjust ? 1 : 0);
    // nonRecvPerFrame is written as 0 whatever was read.
    tree_.put<std::int32_t>(advanced + "nonRecvPerFrame", 0);
    tree_.put<std::int32_t>(logs + "logLevel", logLevel);
    tree_.put<std::int32_t>(logs + "storagePeriod", static_cast<std::int32_t>(storagePeriod));
    tree_.put<std::int32_t>(logs + "maxFileSize", static_cast<std::int32_t>(maxFileSize));
    tree_.put<std::int32_t>(logs + "writeInterval", static_cast<std::int32_t>(writeInterval));
    tree_.put<std::int32_t>(logs + "bufferSize", static_cast<std::int32_t>(logBufferSize));
    tree_.put<std::int32_t>(logs + "isConsole", isConsole ? 1 : 0);
}

void Xml::writeTree() {
    // The folder is made here so that a first start on a fresh system works.
    platform::makeSureDirectoryExists(filePath_.parent_path());
    // Other processes read the file at any time (every start and detection):
    // they must see the old file or the new one, never a half-written one,
    // which would read as missing and be replaced by the defaults.
    static std::atomic<unsigned> writes{0};
    // The temporary name adds the process id and a per-process counter to the target's name, so
    // concurrent writers in this or another process never share a temporary file.
    std::filesystem::path written = filePath_;
    written += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(writes++);
    try {
        pt::write_xml(written.string(), tree_, std::locale(),
                      pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
        std::filesystem::rename(written, filePath_);
    } catch (...) {
        // On any failure the temporary file is removed and the exception passed on, leaving the
        // existing settings file as it was.
        std::error_code ignored;
        std::filesystem::remove(written, ignored);
        throw;
    }
}

// The registry store is used only when parsing fails; a parsed file with missing sections takes
// per-key defaults instead. The final write is not caught, so a write failure reaches the caller.
void Xml::load() {
    bool read = true;
    try {
        readTree();
    } catch (const std::exception&) {
        read = false;
    }
    if (read) {
        readCommon();
        readAdvanced();
    } else {
        applyRegistryFallback();
    }
    putFields();
    writeTree();
}

// Re-reads the file on every call, so a failed read throws to the caller. The fields are refreshed
// before the section check, so even an unknown section, which returns 0, updates them.
int Xml::getSettingFileParam(const std::string& section, const std::string& key) {
    readTree();
    readCommon();
    readAdvanced();
    if (section != kCommon && section != kAdvanced && section != kLog) {
        return 0;
    }
    // The '\0' separator makes the key a single path element, so a dotted key is not split; get
    // throws when the key is missing or not an integer.
    return tree_.get_child(section).get<std::int32_t>(pt::ptree::path_type(key, '\0'));
}

// An unknown section is ignored without writing. A key that tree_ does not hold makes get_child
// throw, so the key must exist from an earlier read or load.
void Xml::setSettingFileParam(const std::string& section, const std::string& key, int value) {
    if (section != kCommon && section != kAdvanced && section != kLog) {
        return;
    }
    tree_.get_child(section).get_child(pt::ptree::path_type(key, '\0')).put_value(value);
    writeTree();
}

LogSettings Xml::logSettings() const {
    LogSettings s;
    s.isConsole = isConsole;
    s.logLevel = logLevel;
    s.storagePeriod = storagePeriod;
    s.maxFileSize = maxFileSize;
    s.writeInterval = writeInterval;
    s.logBufferSize = logBufferSize;
    return s;
}

}  // namespace TORLAN
