/*
 * Tests the socket layer inside a private network namespace. It covers SendSocket padding and its
 * effect on the caller's buffer, and RecvSocket's receive thread handing parsed headers to a
 * PacketRouter. It also covers how SocketManager shares or splits socket pairs over the adapters
 * NicManager knows in each socket mode, the adapter list exported through INT_GetAdaptersInfoList
 * and its limit, and DeviceSearcher's timeout. LoopbackAddress adds extra addresses to the
 * namespace's loopback adapter for as long as an object lives, and RecordingRouter collects what
 * the receive thread routes so the test thread can wait on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "TORLANB.h"
#include "device_searcher.h"
#include "errors.h"
#include "log_capture.h"
#include "nic_manager.h"
#include "platform/net_namespace.h"
#include "platform/process.h"
#include "platform/testing/private_network_test.h"
#include "platform/udp_socket.h"
#include "recv_socket.h"
#include "send_socket.h"
#include "socket_manager.h"
#include "win_util.h"

using namespace TORLAN;
namespace wire = arventa::wire;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// Every test here runs in a network namespace of its own, so port 2000 and the
// addresses added to its loopback adapter are private to this process.
class PrivateNetwork : public platform::testing::PrivateNetworkTest {};

// An address on the private loopback adapter for the life of the object.
class LoopbackAddress {
  public:
    // Success is remembered so that the destructor deletes only an address this object added.
    // Copying is deleted so the address is removed only once.
    explicit LoopbackAddress(std::string cidr) : cidr_(std::move(cidr)) {
        added_ = platform::runAndWait({"ip", "address", "add", cidr_, "dev", "lo"}) == 0;
        EXPECT_TRUE(added_) << cidr_;
    }
    ~LoopbackAddress() {
        if (added_) {
            platform::runAndWait({"ip", "address", "del", cidr_, "dev", "lo"});
        }
    }
    LoopbackAddress(const LoopbackAddress&) = delete;
    LoopbackAddress& operator=(const LoopbackAddress&) = delete;

  private:
    std::string cidr_;
    bool added_ = false;
};

// route runs on the receive thread, so the recorded vectors are guarded by the mutex and each call
// wakes any waitFor.
class RecordingRouter : public PacketRouter {
  public:
    void route(const wire::PacketHeader& header, std::span<std::uint8_t> packet,
               std::uint32_t /*fromAddress*/) override {
        std::lock_guard lock(mutex_);
        headers_.push_back(header);
        lengths_.push_back(packet.size());
        arrived_.notify_all();
    }
    // Returns false if fewer than count packets were routed within five seconds, so a lost
    // datagram fails the test instead of hanging it.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return headers_.size() >= count; });
    }
    // Copies are returned so the caller reads them after the lock is released.
    std::vector<wire::PacketHeader> headers() {
        std::lock_guard lock(mutex_);
        return headers_;
    }
    std::vector<std::size_t> lengths() {
        std::lock_guard lock(mutex_);
        return lengths_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<wire::PacketHeader> headers_;
    std::vector<std::size_t> lengths_;
};

}  // namespace

// The padded length is 12 plus the rest rounded up to a multiple of eight, never below 68: 101
// gives 12 + 96 = 108, 69 gives 76 and 10 gives 68. The datagram carries the caller's bytes (0xAB
// first). Afterwards the sender has zeroed exactly the padded length of the buffer and left the
// next byte alone.
TEST_F(PrivateNetwork, SendPadsToTwelvePlusMultipleOfEightAndZeroesWhatWentOut) {
    platform::UdpSocket camera({kLoopback, 2000}, {});
    ASSERT_TRUE(camera.ok()) << camera.failure();
    SendSocket sender(0);
    const std::pair<std::size_t, std::size_t> table[] = {
        {64, 68}, {100, 100}, {101, 108}, {1412, 1412}, {10, 68}, {68, 68}, {69, 76}};
    for (const auto& [length, expected] : table) {
        SCOPED_TRACE(length);
        EXPECT_EQ(SendSocket::paddedLength(length), expected);
        std::vector<std::uint8_t> buffer(1500, 0xAB);
        sender.sendTo(kLoopback, buffer, length);
        ASSERT_EQ(camera.waitReadable(5000), platform::UdpSocket::WaitResult::Readable);
        std::vector<std::uint8_t> received(2000);
        const auto got = camera.receive(received);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size, expected);
        EXPECT_EQ(received[0], 0xAB);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[expected - 1], 0);
        EXPECT_EQ(buffer[expected], 0xAB);
    }
}

// With the loopback MTU lowered to 1500, 8986 bytes pad to 12 + 8976 = 8988, too large to pass.
// sendTo must not throw, must still zero the buffer up to byte 8987, and nothing may reach the
// camera socket. The MTU is set back at the end.
TEST_F(PrivateNetwork, DatagramAboveThePathMtuCountsAsSentAndLost) {
    ASSERT_EQ(platform::runAndWait({"ip", "link", "set", "lo", "mtu", "1500"}), 0);
    platform::UdpSocket camera({kLoopback, 2000}, {});
    ASSERT_TRUE(camera.ok()) << camera.failure();
    SendSocket sender(0);
    std::vector<std::uint8_t> buffer(9000, 0xAB);
    EXPECT_NO_THROW(sender.sendTo(kLoopback, buffer, 8986));
    EXPECT_EQ(buffer[8987], 0);
    EXPECT_EQ(camera.waitReadable(200), platform::UdpSocket::WaitResult::TimedOut);
    platform::runAndWait({"ip", "link", "set", "lo", "mtu", "65536"});
}

// 64 bytes pad to 68, more than the 64-byte buffer holds, so sendTo throws with kSend before
// reading or zeroing anything.
TEST_F(PrivateNetwork, SendRefusesABufferShorterThanThePaddedLength) {
    LogCapture log;
    SendSocket sender(0);
    std::vector<std::uint8_t> buffer(64, 1);
    try {
        sender.sendTo(kLoopback, buffer, 64);
        FAIL() << "a 68-byte datagram was read from a 64-byte buffer";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.code(), kSend);
    }
    EXPECT_EQ(buffer[0], 1);
}

// Runs once with each wait limit, and port 0 lets the receiver pick a free port. The four-byte
// datagram is shorter than a header and must not be routed. The 20-byte one carries big-endian
// header fields giving handle 0x0102, sequence 7, kind kKindRR from bytes four and five, frame 1
// and data size 8, and the router must see its full length.
TEST_F(PrivateNetwork, ReceiveThreadRoutesDatagramsAndStops) {
    for (const int waitLimit : {-1, 0}) {
        SCOPED_TRACE(waitLimit);
        RecordingRouter router;
        {
            RecvSocket receiver(0, waitLimit, &router);
            ASSERT_NE(receiver.localPort(), 0);
            platform::UdpSocket camera({}, {});
            ASSERT_TRUE(camera.ok()) << camera.failure();
            const std::uint8_t tooShort[4] = {1, 2, 3, 4};
            camera.sendTo({kLoopback, receiver.localPort()}, tooShort, 1000);
            std::uint8_t packet[20] = {0x01, 0x02, 0x00, 0x07, 0x52, 0x52,
                                       0x00, 0x01, 0x00, 0x08, 0x00, 0x00};
            camera.sendTo({kLoopback, receiver.localPort()}, packet, 1000);
            ASSERT_TRUE(router.waitFor(1));
        }  // destruction stops and joins the thread
        const auto headers = router.headers();
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0].deviceHandle, 0x0102);
        EXPECT_EQ(headers[0].sequenceNumber, 7);
        EXPECT_EQ(headers[0].packetKind, wire::kKindRR);
        EXPECT_EQ(headers[0].frameNumber, 1);
        EXPECT_EQ(headers[0].dataSize, 8);
        EXPECT_EQ(router.lengths()[0], 20u);
    }
}

class SocketPairs : public PrivateNetwork {
  protected:
    void SetUp() override {
        PrivateNetwork::SetUp();
        if (IsSkipped()) {
            return;
        }
        second_ = std::make_unique<LoopbackAddress>("192.168.60.1/24");
        nics_ = std::make_shared<NicManager>();
        WinUtil::getIpAddrTable(nics_->mutableTable(), 0, true);
        sockets_ = std::make_unique<SocketManager>(nics_);
    }
    // A device must first be matched to the adapter of its subnet; create then gives it a socket
    // pair according to the current socket mode.
    void attach(std::uint32_t device) {
        ASSERT_TRUE(nics_->associate(device));
        sockets_->create(device, 0, 0, -1);
    }
    // Returns the pair id the device was given, read from the map kept on its adapter; at throws
    // if the device has none.
    int idOf(std::uint32_t device) { return nics_->getNic(device)->deviceSockets.at(device); }

    std::unique_ptr<LoopbackAddress> second_;
    std::shared_ptr<NicManager> nics_;
    std::unique_ptr<SocketManager> sockets_;
};

TEST_F(SocketPairs, ModeOneSharesOnePairPerSubnet) {
    LogCapture log;
    sockets_->setSocketMode(1);
    attach(0x7F000002);
    attach(0x7F000003);
    EXPECT_EQ(log.count("Create socket. Current num of socket : 1 Socket handle : 0"), 1u);
    EXPECT_EQ(sockets_->pairCount(), 1u);
    attach(0xC0A83C02);
    EXPECT_EQ(idOf(0xC0A83C02), 1);
    EXPECT_EQ(sockets_->pairCount(), 2u);

    sockets_->release(0x7F000002);
    EXPECT_FALSE(log.contains("Erase socket"));
    EXPECT_NO_THROW(sockets_->getSocket(0));
    sockets_->release(0x7F000003);
    EXPECT_TRUE(log.contains("info\tErase socket. Current num of socket : 1"));
    sockets_->release(0xC0A83C02);
    EXPECT_TRUE(log.contains("info\tErase socket. Current num of socket : 0"));
    try {
        sockets_->getSocket(0);
        FAIL() << "pair 0 outlived its devices";
    } catch (const ClientException& e) {
        EXPECT_EQ(e.code(), kGetObject);
    }
}

// In mode 2 each device gets its own pair, with ids 0, 1 and 2 in attach order. After the first is
// released, the next device takes the freed id 0 rather than 3.
TEST_F(SocketPairs, ModeTwoGivesEachDeviceItsOwnPairAndReusesFreedIds) {
    LogCapture log;
    sockets_->setSocketMode(2);
    attach(0x7F000002);
    attach(0x7F000003);
    attach(0x7F000004);
    EXPECT_EQ(idOf(0x7F000002), 0);
    EXPECT_EQ(idOf(0x7F000003), 1);
    EXPECT_EQ(idOf(0x7F000004), 2);
    EXPECT_EQ(log.count("Create socket."), 3u);
    sockets_->release(0x7F000002);
    attach(0x7F000005);
    EXPECT_EQ(idOf(0x7F000005), 0);
}

// In mode 0 one pair serves devices on different adapters and is created once. The pair count
// drops to 0 only when the last device is released.
TEST_F(SocketPairs, ModeZeroSharesPairZeroAcrossAdapters) {
    LogCapture log;
    sockets_->setSocketMode(0);
    attach(0x7F000002);
    attach(0xC0A83C02);
    EXPECT_NE(nics_->getNic(0x7F000002), nics_->getNic(0xC0A83C02));
    EXPECT_EQ(idOf(0x7F000002), 0);
    EXPECT_EQ(idOf(0xC0A83C02), 0);
    EXPECT_EQ(log.count("Create socket."), 1u);
    sockets_->release(0xC0A83C02);
    EXPECT_EQ(sockets_->pairCount(), 1u);
    sockets_->release(0x7F000002);
    EXPECT_EQ(sockets_->pairCount(), 0u);
}

TEST_F(SocketPairs, DeviceWithoutAdapterIsNotAssociated) {
    EXPECT_FALSE(nics_->associate(0x0A000001));
    try {
        nics_->getNic(0x0A000001);
        FAIL();
    } catch (const NicManagerException& e) {
        EXPECT_EQ(e.code(), kGetObject);
    }
}

TEST_F(PrivateNetwork, AdapterListIsOrderedByLastOctetFirst) {
    LoopbackAddress first("10.1.2.3/8");
    LoopbackAddress third("192.168.61.1/24");
    HVX_NETWORK_INFO records[16];
    for (auto& r : records) {
        r.reserved[0] = 0x5A;
    }
    int count = 0;
    int err = 0;
    ASSERT_EQ(INT_GetAdaptersInfoList(&count, records, &err), 1);
    EXPECT_EQ(err, 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(records[0].ipAddress, 0x0A010203u);
    EXPECT_EQ(records[0].subnetMask, 0xFF000000u);
    EXPECT_EQ(records[1].ipAddress, kLoopback);
    EXPECT_EQ(records[2].ipAddress, 0xC0A83D01u);
    EXPECT_EQ(records[2].subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(records[2].defaultGateway, 0u);
    EXPECT_EQ(records[2].modelCode, 0u);
    EXPECT_EQ(records[2].reserved[0], 0x5A);
    EXPECT_EQ(INT_GetAdaptersInfoList(nullptr, records, &err), 0);
    EXPECT_EQ(err, 2005);
}

TEST_F(PrivateNetwork, MoreThanSixteenAddressesFailTheTableRead) {
    std::vector<std::unique_ptr<LoopbackAddress>> added;
    for (int i = 1; i <= 16; ++i) {
        added.push_back(
            std::make_unique<LoopbackAddress>("192.168.62." + std::to_string(i) + "/24"));
    }
    NicTable table;
    try {
        WinUtil::getIpAddrTable(table, 0, true);
        FAIL() << "17 addresses were read";
    } catch (const UtilException& e) {
        EXPECT_EQ(e.code(), kIpAddressTable);
    }
    HVX_NETWORK_INFO records[32];
    int count = 0;
    int err = 0;
    EXPECT_EQ(INT_GetAdaptersInfoList(&count, records, &err), 0);
    EXPECT_EQ(err, 2000);
    while (!added.empty()) {
        added.pop_back();  // secondaries first: the primary takes them along
    }
}

// With no device answering, forceSetNetworkSetting waits 300 ms and then throws a ClientException
// exported as 2003, after logging the adapter it sent from. result is preset to 42 so that the
// later call can be seen to leave it untouched.
TEST_F(PrivateNetwork, NetworkSettingWithoutAnswerTimesOut) {
    DeviceSearcher::Timing timing;
    timing.settingAnswerWait = std::chrono::milliseconds(300);
    DeviceSearcher searcher(timing);
    HVX_NETWORK_INFO setting{};
    HVX_NETWORK_INFO result{};
    result.ipAddress = 42;
    LogCapture log;
    try {
        searcher.forceSetNetworkSetting(kLoopback, setting, false, result);
        FAIL() << "no answer was expected";
    } catch (const ClientException& e) {
        EXPECT_EQ(exportedCode(e.code()), 2003);
    }
    EXPECT_TRUE(log.contains("send from adapter ip:127.0.0.1"));
    // An adapter the computer does not have: nothing is sent, result untouched.
    EXPECT_FALSE(searcher.forceSetNetworkSetting(0x01020304, setting, false, result));
    EXPECT_EQ(result.ipAddress, 42u);
    EXPECT_TRUE(searcher.discover(0x01020304, [](std::uint32_t) { return false; }).empty());
}
