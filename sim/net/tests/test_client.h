#pragma once
// A deliberately small computer side of the camera protocol, written from the
// packet layout alone, so that the tests check the camera byte by byte and do
// not share its code.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/udp_socket.h"

namespace netsim::test {

struct Packet {
    std::uint16_t handle = 0, sequence = 0, frame = 0, dataSize = 0, image = 0;
    std::string kind;
    std::vector<std::uint8_t> payload;  // the bytes after the 12-byte header
    std::size_t datagramSize = 0;
};

struct Command {
    std::uint16_t com1 = 0, com2 = 0;
    std::uint32_t sub1 = 0, sub2 = 0;
};

std::uint16_t be16(const std::uint8_t* p);
std::uint32_t be32(const std::uint8_t* p);
void putBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void putBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// Addresses on loopback that no other test program of this run uses.
std::uint32_t uniqueLoopbackAddress(int camera);

class TestClient {
  public:
    static constexpr std::uint16_t kHandle = 7;

    explicit TestClient(std::uint32_t cameraAddress, std::uint16_t cameraPort = 2000);

    std::uint16_t receivePort() const { return receive_->localEndpoint()->port; }

    // header + payload, zero-padded to `length` when that is larger.
    void send(const std::string& kind, std::uint16_t sequence, std::uint16_t frame,
              const std::vector<std::uint8_t>& payload, std::size_t length = 0,
              std::uint16_t dataSize = 0xFFFF);
    std::optional<Packet> receive(int timeoutMs = 2000);
    // The next packet, which must be of this kind (else the test fails).
    Packet expect(const std::string& kind, int timeoutMs = 2000);
    // True when nothing arrives within the time.
    bool quiet(int timeoutMs);

    void connectQuery(std::size_t length = 64);
    // "CE" with this packet size and packet count; answers the camera's "RR".
    Packet connect(std::uint16_t packetSize = 1458, std::uint16_t packetCount = 64);
    // Sends one command as a single "DE" with the next sequence number and
    // checks the "RR" that must carry the number after it.
    void sendCommand(const Command& command);
    // The camera's 12-byte reply, acknowledged like the computer does.
    Command readReply();
    Command exchange(const Command& command) {
        sendCommand(command);
        return readReply();
    }
    void acknowledge(const Packet& packet);

    std::uint16_t sequence = 0;          // the next sequence number to send
    std::uint16_t expectedSequence = 1;  // what the camera's next numbered packet carries

  private:
    std::uint32_t cameraAddress_;
    std::uint16_t cameraPort_;
    std::unique_ptr<platform::UdpSocket> send_;
    std::unique_ptr<platform::UdpSocket> receive_;
};

std::uint16_t next(std::uint16_t sequence);
std::vector<std::uint8_t> commandBytes(const Command& command);
Command parseCommand(const std::vector<std::uint8_t>& bytes);

}  // namespace netsim::test
