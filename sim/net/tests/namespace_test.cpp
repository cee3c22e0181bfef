// Discovery and network setting, tested only inside two network namespaces
// this test makes (camera side and computer side joined by a veth pair) and
// removes again; nothing reaches the machine's own interfaces.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "netsim/simulator.h"
#include "platform/named_net_namespace.h"
#include "platform/process.h"
#include "platform/udp_socket.h"
#include "test_client.h"

namespace netsim::test {
namespace {

// All three addresses share the 24-bit subnet of kMask. After the move, the computer side can
// still reach kMovedAddress directly over the same link.
constexpr std::uint32_t kCameraAddress = 0xC0A84D02;    // 192.168.77.2
constexpr std::uint32_t kComputerAddress = 0xC0A84D01;  // 192.168.77.1
constexpr std::uint32_t kMovedAddress = 0xC0A84D09;     // 192.168.77.9
constexpr std::uint32_t kMask = 0xFFFFFF00;
// This is the limit for each sendTo call, in milliseconds.
constexpr int kSendLimitMs = 1000;
// A network-setting request acts only when it names this MAC. A request for any other MAC gets no
// answer.
constexpr MacAddress kCameraMac = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};

// This class owns two freshly named namespaces, joined by a veth pair, for the test's lifetime.
// Setup errors land in failure instead of being thrown, so the test can skip rather than fail on
// machines without the rights.
class TwoNamespaces {
  public:
    TwoNamespaces() {
        char tag[8];
        // A random 24-bit tag in six hex digits keeps programs running at once apart. Six digits
        // plus the terminator fit the 8-byte buffer, and every name stays under the kernel's
        // 15-character interface name limit.
        std::snprintf(tag, sizeof tag, "%06x", std::random_device{}() & 0xFFFFFF);
        camera = std::string("hvxsc") + tag;
        computer = std::string("hvxsp") + tag;
        cameraLink = std::string("hvc") + tag;
        computerLink = std::string("hvp") + tag;
        // Order matters. Both namespaces must exist before the pair is created in one of them with
        // its peer moved into the other, and each end gets its address before it is brought up.
        const std::vector<platform::CommandLine> steps = {
            {"ip", "netns", "add", camera},
            {"ip", "netns", "add", computer},
            {"ip", "-n", camera, "link", "add", cameraLink, "type", "veth", "peer", "name",
             computerLink, "netns", computer},
            {"ip", "-n", camera, "address", "add", "192.168.77.2/24", "dev", cameraLink},
            {"ip", "-n", camera, "link", "set", cameraLink, "up"},
            {"ip", "-n", computer, "address", "add", "192.168.77.1/24", "dev", computerLink},
            {"ip", "-n", computer, "link", "set", computerLink, "up"},
        };
        for (const auto& step : steps) {
            // The first failing step stops setup and records its full command line. The destructor
            // still tries to delete both namespaces, whichever of them were made.
            if (platform::runAndWait(step) != 0) {
                failure = "could not run:";
                for (const auto& word : step) {
                    failure += " " + word;
                }
                return;
            }
        }
    }
    ~TwoNamespaces() {
        // Removing a namespace removes its end of the veth pair, and with it the pair.
        platform::runAndWait({"ip", "netns", "del", camera});
        platform::runAndWait({"ip", "netns", "del", computer});
    }

    // failure stays empty only when every setup step returned 0.
    std::string camera, computer, cameraLink, computerLink, failure;
};

// This builds a zeroed 64-byte request with the two-letter kind at bytes 4 and 5 and the data
// size, high byte first, at bytes 8 and 9. Callers fill in the other fields, and kind must hold at
// least two characters.
std::vector<std::uint8_t> broadcastRequest(const char* kind, std::uint16_t dataSize) {
    std::vector<std::uint8_t> packet(64);
    packet[4] = static_cast<std::uint8_t>(kind[0]);
    packet[5] = static_cast<std::uint8_t>(kind[1]);
    putBe16(packet, 8, dataSize);
    return packet;
}

// It returns one datagram trimmed to its received size. It returns nothing when none arrives
// within timeoutMs or when the receive fails.
std::optional<std::vector<std::uint8_t>> receiveFrom(platform::UdpSocket& socket, int timeoutMs) {
    if (socket.waitReadable(timeoutMs) != platform::UdpSocket::WaitResult::Readable) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(2048);
    auto received = socket.receive(buffer);
    if (!received) {
        return std::nullopt;
    }
    buffer.resize(received->size);
    return buffer;
}

TEST(NamespaceTest, DiscoveryAndNetworkSettingInsideANamespace) {
    TwoNamespaces namespaces;
    if (!namespaces.failure.empty()) {
        GTEST_SKIP() << "network namespaces unavailable (" << namespaces.failure << ")";
    }
    std::unique_ptr<Simulator> simulator;
    {
        // The simulator is started while this thread is inside the camera namespace, so the
        // sockets it opens during start belong there. The scope then leaves that namespace before
        // the computer side is entered.
        platform::ScopedNetworkNamespace inside(namespaces.camera);
        if (!inside.entered()) {
            GTEST_SKIP() << "cannot enter a network namespace here (" << inside.error() << ")";
        }
        SimulatorOptions options;
        CameraOptions camera;
        camera.address = kCameraAddress;
        camera.subnetMask = kMask;
        camera.mac = kCameraMac;
        camera.rawDeviceType = 134;
        camera.encodedFrames = 1;
        options.cameras.push_back(camera);
        options.discovery.changeSystemAddress = true;
        std::string error;
        simulator = Simulator::start(options, &error);
        ASSERT_NE(simulator, nullptr) << error;
    }

    platform::ScopedNetworkNamespace inside(namespaces.computer);
    if (!inside.entered()) {
        GTEST_SKIP() << "cannot enter a network namespace here (" << inside.error() << ")";
    }
    platform::UdpOptions socketOptions;
    socketOptions.broadcast = true;
    // Binding the socket to the computer end of the veth keeps the broadcasts on the link to the
    // camera.
    socketOptions.device = namespaces.computerLink;
    auto socket = platform::UdpSocket::open({0, 0}, socketOptions);
    ASSERT_NE(socket, nullptr);
    // The system-chosen port goes into each request so the camera sends its answers back to this
    // socket.
    const std::uint16_t port = socket->localEndpoint()->port;

    // Discovery.
    auto request = broadcastRequest("SC", 32);
    putBe32(request, 12, kComputerAddress);
    putBe32(request, 16, 0x00FFFFFF);
    putBe16(request, 24, port);
    // The request is broadcast to port 2000, the port the answer later reports at byte 24.
    ASSERT_EQ(socket->sendTo({0xFFFFFFFF, 2000}, request, kSendLimitMs),
              platform::UdpSocket::SendResult::Sent);
    auto answer = receiveFrom(*socket, 3000);
    ASSERT_TRUE(answer.has_value()) << "no discovery answer";
    // The answer declares 36 data bytes. It carries the camera address at 12, the mask at 16, port
    // 2000 at 24, the MAC at 26 to 31, and at 32 the raw device type 134 set in the options.
    ASSERT_GE(answer->size(), 36u);
    EXPECT_EQ(std::string(answer->begin() + 4, answer->begin() + 6), "SA");
    EXPECT_EQ(be16(&(*answer)[8]), 36);
    EXPECT_EQ(be32(&(*answer)[12]), kCameraAddress);
    EXPECT_EQ(be32(&(*answer)[16]), kMask);
    EXPECT_EQ(be16(&(*answer)[24]), 2000);
    EXPECT_TRUE(std::equal(kCameraMac.begin(), kCameraMac.end(), answer->begin() + 26));
    EXPECT_EQ(be32(&(*answer)[32]), 134u);

    // A setting for another MAC address is left to that device.
    auto setting = broadcastRequest("FC", 40);
    putBe32(setting, 12, kComputerAddress);
    putBe16(setting, 16, port);
    std::vector<std::uint8_t> otherMac = {0x02, 0, 0, 0, 0, 1};
    std::copy(otherMac.begin(), otherMac.end(), setting.begin() + 18);
    putBe32(setting, 24, kMovedAddress);
    putBe32(setting, 28, kMask);
    ASSERT_EQ(socket->sendTo({0xFFFFFFFF, 2000}, setting, kSendLimitMs),
              platform::UdpSocket::SendResult::Sent);
    // Half a second of silence shows that a camera ignores a setting meant for another MAC.
    EXPECT_FALSE(receiveFrom(*socket, 500).has_value());

    // Network setting for this camera: it moves and says so.
    std::copy(kCameraMac.begin(), kCameraMac.end(), setting.begin() + 18);
    ASSERT_EQ(socket->sendTo({0xFFFFFFFF, 2000}, setting, kSendLimitMs),
              platform::UdpSocket::SendResult::Sent);
    // The answer carries result 0 at byte 24. Together with the simulator's own identity, this
    // shows that the move took effect.
    answer = receiveFrom(*socket, 5000);
    ASSERT_TRUE(answer.has_value()) << "no network-setting answer";
    EXPECT_EQ(std::string(answer->begin() + 4, answer->begin() + 6), "FA");
    EXPECT_EQ(be32(&(*answer)[12]), kMovedAddress);
    EXPECT_EQ(be32(&(*answer)[16]), kMask);
    EXPECT_EQ(be16(&(*answer)[24]), 0) << "result";
    EXPECT_TRUE(std::equal(kCameraMac.begin(), kCameraMac.end(), answer->begin() + 26));
    EXPECT_EQ(simulator->camera(0).identity().address, kMovedAddress);

    // The camera now answers at its new address.
    std::vector<std::uint8_t> query(64);
    query[4] = 'C';
    query[5] = 'Q';
    putBe16(query, 8, 6);
    putBe32(query, 12, kComputerAddress);
    putBe16(query, 16, port);
    ASSERT_EQ(socket->sendTo({kMovedAddress, 2000}, query, kSendLimitMs),
              platform::UdpSocket::SendResult::Sent);
    answer = receiveFrom(*socket, 3000);
    ASSERT_TRUE(answer.has_value()) << "no answer at the new address";
    EXPECT_EQ(std::string(answer->begin() + 4, answer->begin() + 6), "RR");
    EXPECT_EQ(be32(&(*answer)[12]), 134u);
}

}  // namespace
}  // namespace netsim::test
