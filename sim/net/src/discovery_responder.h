#pragma once
// Answers discovery ("SC" -> "SA") and network setting ("FC" -> "FA") for
// every camera of the process, through one socket on the wildcard address
// at the camera port; answers are limited broadcasts that leave through the
// interface the request came in on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "netsim/camera_options.h"
#include "netsim/virtual_camera.h"
#include "platform/stop_event.h"
#include "platform/udp_socket.h"

namespace netsim {

class DiscoveryResponder {
  public:
    static std::unique_ptr<DiscoveryResponder> start(std::vector<VirtualCamera*> cameras,
                                                     const DiscoveryOptions& options,
                                                     std::string* error = nullptr);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    std::uint64_t answersSent() const { return answers_.load(); }

  private:
    DiscoveryResponder(std::vector<VirtualCamera*> cameras, const DiscoveryOptions& options,
                       std::unique_ptr<platform::UdpSocket> endpoint);
    void run();
    void answerDiscovery(std::span<const std::uint8_t> request,
                         const platform::ReceivedDatagram& info);
    void answerSetting(std::span<const std::uint8_t> request,
                       const platform::ReceivedDatagram& info);
    void broadcast(std::span<const std::uint8_t> packet, std::uint16_t port, int interfaceIndex);
    bool applySetting(VirtualCamera& camera, std::uint32_t address, std::uint32_t mask,
                      std::uint32_t gateway, int interfaceIndex);

    const std::vector<VirtualCamera*> cameras_;
    const DiscoveryOptions options_;
    std::unique_ptr<platform::UdpSocket> endpoint_;
    std::atomic<std::uint64_t> answers_{0};
    platform::StopEvent stop_;
    std::thread thread_;
};

}  // namespace netsim
