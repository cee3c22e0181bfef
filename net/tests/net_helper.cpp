// One side of a discovery test, run inside a network namespace:
//   respond SECONDS                   the library's responder
//   camera RAWTYPES FARESULT SECONDS  a minimal camera answering "SC" once per
//                                     raw type (comma list) and "FC" with FARESULT
//   discover ADAPTER [OPENADDRESS]    discovery; OPENADDRESS counts as open
//   setnet ADAPTER MAC ADDRESS MASK GATEWAY
//   ping ADDRESS MS
// Addresses are dotted; results and the library's log go to standard output.

#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TORLANB.h"
#include "address_text.h"
#include "arventa/wire/camera_packet.h"
#include "global_state.h"
#include "platform/net_adapters.h"
#include "platform/udp_socket.h"
#include "search_packets.h"
#include "torlan_log.h"

using namespace TORLAN;

namespace wire = arventa::wire;

namespace {

std::uint32_t parseAddress(const std::string& text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        std::fprintf(stderr, "bad address %s\n", text.c_str());
        std::exit(2);
    }
    return a << 24 | b << 16 | c << 8 | d;
}

MacAddress parseMac(const std::string& text) {
    unsigned m[6] = {};
    // Unlike parseAddress, fields that fail to parse stay 0 rather than being rejected, and each
    // value keeps only its low byte.
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    MacAddress mac{};
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<std::uint8_t>(m[i]);
    }
    return mac;
}

// Installs a logger in the same holder LogCapture uses. It sends every level to standard output as
// "LOG", the level, a tab and the message. flush_on(trace) flushes each record, so log lines stay
// in order with printf output.
void logToStdout() {
    auto logger = std::make_shared<spdlog::logger>(
        "helper", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    logger->set_pattern("LOG %l\t%v");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    logHolder().logger.store(logger);
    logHolder().enabled.store(true);
}

// Prints one record as address, mask, gateway, MAC and model code, the format the namespace tests
// match.
void printRecord(const HVX_NETWORK_INFO& r) {
    MacAddress mac{};
    std::copy(std::begin(r.macAddress), std::end(r.macAddress), mac.begin());
    std::printf("RECORD %s %s %s %02x:%02x:%02x:%02x:%02x:%02x %u\n",
                dottedAddress(r.ipAddress).c_str(), dottedAddress(r.subnetMask).c_str(),
                dottedAddress(r.defaultGateway).c_str(), mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5], r.modelCode);
}

std::vector<std::uint32_t> parseList(const std::string& text) {
    std::vector<std::uint32_t> values;
    std::stringstream in(text);
    std::string item;
    // An item that is not a number makes stoul throw, which ends the program.
    while (std::getline(in, item, ',')) {
        values.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    }
    return values;
}

// Acts as a camera on the last non-loopback IPv4 address until the given seconds pass. It sends
// one discovery answer per listed raw type and one setting answer carrying faResult for each
// request. It returns 3 without such an address, 4 if the socket fails, and 0 otherwise.
int camera(const std::string& rawTypes, int faResult, int seconds) {
    const auto adapters = platform::listIpv4Addresses();
    const platform::Ipv4AdapterAddress* own = nullptr;
    for (const auto& a : adapters.value()) {
        if (a.interfaceName != "lo") {
            own = &a;
        }
    }
    if (!own) {
        return 3;
    }
    platform::UdpOptions options;
    options.reuseAddress = true;
    options.broadcast = true;
    options.device = own->interfaceName;
    // The socket is bound to the camera port on any address and tied to the adapter by device
    // name; broadcast is enabled because every answer goes to 255.255.255.255.
    platform::UdpSocket socket({0, wire::kCameraPort}, options);
    if (!socket.ok()) {
        return 4;
    }
    // READY is the line the test waits for before it starts discovery.
    std::printf("READY\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::uint8_t> buffer(1500);
    while (std::chrono::steady_clock::now() < end) {
        // Waiting in 200 slices lets the loop reach its deadline even when no traffic arrives.
        if (socket.waitReadable(200) != platform::UdpSocket::WaitResult::Readable) {
            continue;
        }
        const auto got = socket.receive(buffer);
        if (!got) {
            continue;
        }
        const std::span<const std::uint8_t> datagram(buffer.data(), got->size);
        if (packetKindOf(datagram) == wire::kKindSC) {
            const auto request = decodeDiscoveryRequest(datagram);
            std::uint32_t offset = 0;
            for (const std::uint32_t raw : parseList(rawTypes)) {
                DiscoveryAnswer answer;
                // Answer n comes from the own address plus 100n and the MAC's last byte plus n.
                // For three types this gives .1, .101 and .201, each with its own MAC.
                answer.address = own->address + offset * 100;
                answer.mask = own->mask;
                answer.gateway = 0xC0A80001;
                answer.port = wire::kCameraPort;
                answer.mac = own->mac;
                answer.mac[5] = static_cast<std::uint8_t>(answer.mac[5] + offset);
                answer.rawDeviceType = raw;
                const auto d = encode(answer);
                // Broadcast to the port the request named for replies.
                socket.sendTo({0xFFFFFFFF, request->replyPort}, d, 1000);
                std::printf("ANSWERED SC %s raw=%u\n", dottedAddress(answer.address).c_str(), raw);
                ++offset;
            }
        } else if (packetKindOf(datagram) == wire::kKindFC) {
            const auto request = decodeSettingRequest(datagram);
            SettingAnswer answer;
            // The answer repeats the camera's unchanged address and mask whatever the request
            // asked for, so only the result code tells the outcome.
            answer.address = own->address;
            answer.mask = own->mask;
            answer.result = static_cast<std::uint16_t>(faResult);
            answer.mac = own->mac;
            const auto d = encode(answer);
            socket.sendTo({0xFFFFFFFF, request->replyPort}, d, 1000);
            std::printf("ANSWERED FC temporary=%u\n", request->temporary);
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering sends each printf line to the output file as soon as it ends, which the
    // test's polling relies on.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return 2;
    }
    logToStdout();
    int err = 0;
    if (args[0] == "respond" && args.size() == 2) {
        const int rc = INT_ReadyReplyDiscovery(&err);
        std::printf("RESULT %d %d\n", rc, err);
        // Stays alive so the responder started above can keep answering for the given seconds.
        std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args[1])));
        return 0;
    }
    if (args[0] == "camera" && args.size() == 4) {
        return camera(args[1], std::stoi(args[2]), std::stoi(args[3]));
    }
    if (args[0] == "discover" && args.size() >= 2) {
        if (args.size() == 3) {
            const std::uint32_t open = parseAddress(args[2]);
            // Discovery consults isOpen in the global state to treat addresses as already open;
            // here only the given one counts.
            globalState().isOpen = [open](std::uint32_t a) { return a == open; };
        }
        HVX_NETWORK_INFO records[16] = {};
        // -1 shows in the summary if the call never sets the count.
        int count = -1;
        const int rc = INT_DiscoveryDevices(parseAddress(args[1]), &count, records, &err);
        std::printf("RESULT %d %d %d\n", rc, err, count);
        // The bound of 16 stops a larger reported count from reading past the array.
        for (int i = 0; i < count && i < 16; ++i) {
            printRecord(records[i]);
        }
        return 0;
    }
    if (args[0] == "setnet" && args.size() == 6) {
        HVX_NETWORK_INFO setting{};
        setting.ipAddress = parseAddress(args[3]);
        setting.subnetMask = parseAddress(args[4]);
        setting.defaultGateway = parseAddress(args[5]);
        // The model code is fixed at 40; the MAC chooses which camera is to apply the setting.
        setting.modelCode = 40;
        const MacAddress mac = parseMac(args[2]);
        std::copy(mac.begin(), mac.end(), std::begin(setting.macAddress));
        HVX_NETWORK_INFO result{};
        const int rc =
            INT_ForceSetNetworkSetting(parseAddress(args[1]), &setting, 1, &result, &err);
        std::printf("RESULT %d %d\n", rc, err);
        printRecord(result);
        return 0;
    }
    if (args[0] == "ping" && args.size() == 3) {
        // The preset lets the printed err show whether the call wrote to it.
        err = -7;
        const int rc = INT_PingDevice(parseAddress(args[1]), std::stoi(args[2]), &err);
        std::printf("RESULT %d %d\n", rc, err);
        return 0;
    }
    // An unknown mode or a wrong argument count exits with 2, the same status as an address that
    // cannot be parsed.
    return 2;
}
