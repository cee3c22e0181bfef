/*
 * Turns the program's arguments into ProgramOptions. Options that take a value map to setters,
 * which parse the following argument into one field of a template CameraOptions or of the program
 * options; flags map to actions that set one field. After the loop the template is checked and
 * then copied once per camera, with the address, last MAC byte, serial and fault seed counted up
 * by the camera's index. The first problem ends parsing and leaves a message in the caller's error
 * string.
 */
#include "command_line.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

namespace netsim {
namespace {

// Succeeds only when from_chars consumes the whole text. "12x", an empty string, a leading space
// or "+", and values beyond Number's range all answer nullopt, and for an unsigned Number "-1"
// fails too.
template <class Number>
std::optional<Number> parseNumber(const std::string& text) {
    Number value{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The bounds are inclusive: "0" and "1" pass, while "1.5" does not.
std::optional<double> parseProbability(const std::string& text) {
    auto value = parseNumber<double>(text);
    if (!value || *value < 0.0 || *value > 1.0) {
        return std::nullopt;
    }
    return value;
}

// Exactly six results means six hex fields with nothing after them, since any trailing character
// fills tail and makes seven. Each %2x reads at most two digits, so every field fits a byte;
// "00:11:22:33:44:555" reads 55, then '5' into tail, and is rejected.
std::optional<MacAddress> parseMac(const std::string& text) {
    MacAddress mac{};
    unsigned octets[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &octets[0], &octets[1], &octets[2],
                    &octets[3], &octets[4], &octets[5], &tail) != 6) {
        return std::nullopt;
    }
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<std::uint8_t>(octets[i]);
    }
    return mac;
}

}  // namespace

std::optional<std::uint32_t> parseDottedAddress(const std::string& text) {
    std::uint32_t address = 0;
    std::size_t start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = text.find('.', start);
        const bool last = octet == 3;
        if (last != (dot == std::string::npos)) {
            return std::nullopt;
        }
        const auto value =
            parseNumber<unsigned>(text.substr(start, last ? std::string::npos : dot - start));
        if (!value || *value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | *value;
        start = dot + 1;
    }
    return address;
}

// The defaults shown here are plain text that the parser never reads, so a changed default must be
// edited here as well.
std::string usageText() {
    return "usage: wn2-sim [options]\n"
           "  --cameras N               cameras on consecutive addresses (default 1)\n"
           "  --address A.B.C.D         address of the first camera (default 127.0.0.2)\n"
           "  --mask A.B.C.D            subnet mask reported (default 255.0.0.0)\n"
           "  --gateway A.B.C.D         default gateway reported (default 0.0.0.0)\n"
           "  --port N                  UDP port (default 2000)\n"
           "  --device-type N           raw device type (default 134)\n"
           "  --colour                  colour camera (default monochrome)\n"
           "  --serial N                serial number of the first camera (default 12345678)\n"
           "  --mac XX:XX:XX:XX:XX:XX   MAC of the first camera; later ones count up\n"
           "  --largest-datagram N      larger connect queries stay unanswered (default 8986)\n"
           "  --pace MBIT               line rate in Mbit/s, 1000 = gigabit; 0 unpaced (default)\n"
           "  --encoded-frames N        pictures encoded ahead (default 32)\n"
           "  --stream-loss P           probability a stream packet is dropped\n"
           "  --reply-loss P            probability a reply packet is dropped\n"
           "  --duplicate P             probability a stream packet is sent twice\n"
           "  --reorder P               probability a stream packet swaps with the next\n"
           "  --image-start-loss P      probability an image's \"IS\" is dropped\n"
           "  --image-end-loss P        probability an image's \"DE\" is dropped\n"
           "  --loss-burst N            drop N consecutive stream packets once\n"
           "  --loss-burst-after N      stream packets sent before that burst (default 1000)\n"
           "  --first-image N           image number of the first stream image (default 1)\n"
           "  --silent-after N          send nothing after N packets\n"
           "  --stall-at-start MS       stall MS ms when the first start command arrives\n"
           "  --trigger-at N            frame N of each transfer carries the trigger flag;\n"
           "                            N counts the frames sent since the transfer started,\n"
           "                            from 0 (SIGUSR1 flags the next frame of every camera)\n"
           "  --ignore-le               leave idle checks (\"LE\") unanswered\n"
           "  --seed N                  seed of the fault decisions (default 1)\n"
           "  --no-discovery            do not answer discovery and network setting\n"
           "  --discovery-interface IF  interface for discovery (default lo for 127.x cameras)\n"
           "  --change-system-address   let network setting change the interface address\n"
           "                            with \"ip\" (only inside a network namespace)\n"
           "  --stats SECONDS           print counters periodically\n"
           "  --help                    this text\n";
}

// On failure answers nullopt with error set. An option given twice keeps its last value, and only
// the separate "--name value" form is recognised.
std::optional<ProgramOptions> parseCommandLine(const std::vector<std::string>& arguments,
                                               std::string& error) {
    ProgramOptions program;
    CameraOptions camera;
    int cameraCount = 1;
    std::optional<std::string> discoveryInterface;

    using Setter = std::function<bool(const std::string&)>;
    // The parsed type comes from the field itself, so the range check is that of the field's own
    // type, and the field is written only on success. The setters hold references to this
    // function's locals and are used only while the maps exist.
    auto number = [](auto& target) {
        return Setter([&target](const std::string& text) {
            auto value = parseNumber<std::remove_reference_t<decltype(target)>>(text);
            if (value) {
                target = *value;
            }
            return value.has_value();
        });
    };
    auto probability = [](double& target) {
        return Setter([&target](const std::string& text) {
            auto value = parseProbability(text);
            if (value) {
                target = *value;
            }
            return value.has_value();
        });
    };
    auto address = [](std::uint32_t& target) {
        return Setter([&target](const std::string& text) {
            auto value = parseDottedAddress(text);
            if (value) {
                target = *value;
            }
            return value.has_value();
        });
    };
    const std::map<std::string, Setter> withValue = {
        {"--cameras", number(cameraCount)},
        {"--address", address(camera.address)},
        {"--mask", address(camera.subnetMask)},
        {"--gateway", address(camera.gateway)},
        {"--port", number(camera.port)},
        {"--device-type", number(camera.rawDeviceType)},
        {"--serial", number(camera.serial)},
        {"--mac",
         [&camera](const std::string& text) {
             auto mac = parseMac(text);
             if (mac) {
                 camera.mac = *mac;
             }
             return mac.has_value();
         }},
        {"--largest-datagram", number(camera.largestDatagram)},
        {"--pace", number(camera.paceMbitPerSecond)},
        {"--encoded-frames", number(camera.encodedFrames)},
        {"--stream-loss", probability(camera.faults.streamLoss)},
        {"--reply-loss", probability(camera.faults.replyLoss)},
        {"--duplicate", probability(camera.faults.duplication)},
        {"--reorder", probability(camera.faults.reordering)},
        {"--image-start-loss", probability(camera.faults.imageStartLoss)},
        {"--image-end-loss", probability(camera.faults.imageEndLoss)},
        {"--loss-burst", number(camera.faults.lossBurst)},
        {"--loss-burst-after", number(camera.faults.lossBurstAfter)},
        {"--first-image", number(camera.firstImageNumber)},
        {"--silent-after", number(camera.faults.silentAfter)},
        {"--stall-at-start", number(camera.faults.stallAtStartMs)},
        {"--trigger-at",
         [&camera](const std::string& text) {
             auto frame = parseNumber<std::uint64_t>(text);
             if (frame) {
                 camera.triggerAtFrame = *frame;
             }
             return frame.has_value();
         }},
        {"--seed", number(camera.faults.seed)},
        {"--discovery-interface",
         [&discoveryInterface](const std::string& text) {
             // An empty name still sets discoveryInterface, but the setter refuses it, so parsing
             // stops with an error.
             discoveryInterface = text;
             return !text.empty();
         }},
        {"--stats", number(program.statsIntervalSeconds)},
    };
    // Flags are looked up before value options, and "--color" is an alias of "--colour".
    const std::map<std::string, std::function<void()>> flags = {
        {"--colour", [&] { camera.colour = true; }},
        {"--color", [&] { camera.colour = true; }},
        {"--ignore-le", [&] { camera.faults.ignoreIdleCheck = true; }},
        {"--no-discovery", [&] { program.simulator.answerDiscovery = false; }},
        {"--change-system-address",
         [&] { program.simulator.discovery.changeSystemAddress = true; }},
        {"--help", [&] { program.help = true; }},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (auto flag = flags.find(option); flag != flags.end()) {
            flag->second();
            continue;
        }
        auto setter = withValue.find(option);
        if (setter == withValue.end()) {
            error = "unknown option " + option;
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = option + " needs a value";
            return std::nullopt;
        }
        // ++i consumes the value so it is never read as an option; "--port --colour" therefore
        // fails as a bad port.
        if (!setter->second(arguments[++i])) {
            error = "bad value for " + option + ": " + arguments[i];
            return std::nullopt;
        }
    }
    // Keeps the last camera's final address byte at 254 or below, so the addresses never carry
    // into the third byte. A first address ending in .250 with 10 cameras gives 260 and is
    // refused, while .2 with 250 cameras gives 252 and passes.
    if (cameraCount < 1 || cameraCount > 250 || (camera.address & 0xFF) + cameraCount > 255) {
        error = "the cameras' addresses must stay within one /24 range (at most 250 cameras)";
        return std::nullopt;
    }
    // A negative pace is refused, as is a largest datagram under 12 bytes.
    if (camera.paceMbitPerSecond < 0 || camera.largestDatagram < 12) {
        error = "bad pace or largest datagram";
        return std::nullopt;
    }
    for (int i = 0; i < cameraCount; ++i) {
        CameraOptions next = camera;
        next.address = camera.address + static_cast<std::uint32_t>(i);
        // The cast wraps without carrying into mac[4], so a last byte of FE with three cameras
        // gives FE, FF and 00. Offsetting the seed gives each camera its own seed for fault
        // decisions.
        next.mac[5] = static_cast<std::uint8_t>(camera.mac[5] + i);
        next.serial = camera.serial + static_cast<std::uint64_t>(i);
        next.faults.seed = camera.faults.seed + static_cast<std::uint32_t>(i);
        program.simulator.cameras.push_back(next);
    }
    // Loopback is judged from the first camera's top address byte. On other networks the interface
    // name stays empty unless one was given.
    const bool onLoopback = (camera.address >> 24) == 127;
    program.simulator.discovery.interfaceName =
        discoveryInterface.value_or(onLoopback ? std::string("lo") : std::string());
    return program;
}

}  // namespace netsim
