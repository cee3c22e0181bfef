#pragma once
// Discovery and network setting by broadcast on one adapter, and the
// responder that lets this computer answer both like a camera.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "arventa/records.h"
#include "broadcast_socket.h"
#include "nic.h"

namespace TORLAN {

class DeviceSearcher {
  public:
    using IsOpen = std::function<bool(std::uint32_t address)>;
    static constexpr std::uint32_t kResponderRawType = 135;
    static constexpr std::size_t kMaxRecords = HVX_MAX_DEVICE;

    // How long discovery listens, network setting waits for its answer, and
    // the responder lets an address change settle.
    struct Timing {
        std::chrono::milliseconds discoveryListen{1000};
        std::chrono::milliseconds settingAnswerWait{10000};
        std::chrono::milliseconds addressChangeSettle{5000};
        int responderReceiveMs = 3000;
        std::chrono::milliseconds responderPause{100};
    };

    DeviceSearcher() = default;
    explicit DeviceSearcher(Timing timing) : timing_(timing) {}
    ~DeviceSearcher();
    DeviceSearcher(const DeviceSearcher&) = delete;
    DeviceSearcher& operator=(const DeviceSearcher&) = delete;

    // Every adapter, in table order (address and mask host order, gateway 0,
    // model code 0). Raises UtilException 121 like the table read.
    std::vector<HVX_NETWORK_INFO> adapterList();

    // The devices that answered on the adapter with that address (host order)
    // and have a model code, leaving out addresses isOpen reports; at most
    // kMaxRecords.
    std::vector<HVX_NETWORK_INFO> discover(std::uint32_t adapterAddress, const IsOpen& isOpen);

    // Tells the device with setting.macAddress to take the setting. result is
    // written from the first answer; false (result untouched) when no adapter
    // has that address. Raises ClientException 110 when nothing answers.
    bool forceSetNetworkSetting(std::uint32_t adapterAddress, const HVX_NETWORK_INFO& setting,
                                bool temporary, HVX_NETWORK_INFO& result);

    // Refreshes the table and starts the responder once.
    void readyReplyDiscovery();
    bool responderRunning() const { return responder_.joinable(); }

  private:
    struct Listener {
        std::uint32_t address;  // host order
        std::unique_ptr<BroadcastSocket> socket;
    };

    void readAllAdapters();
    // A copy taken under the lock: the responder rewrites entries.
    std::optional<Nic> adapterWithAddress(std::uint32_t hostAddress);
    void respond();
    void answerDiscovery(Listener& listener, std::span<const std::uint8_t> datagram);
    void answerSetting(Listener& listener, std::span<const std::uint8_t> datagram);

    Timing timing_;
    std::thread responder_;
    std::atomic<bool> stop_{false};
    // The responder rereads the table while callers may read it too.
    std::mutex tableMutex_;
    NicTable table_;
};

}  // namespace TORLAN
