#pragma once
// One virtual network camera: its UDP port 2000 on one address, its settings,
// its stream and its injected faults. Runs on threads of its own from start()
// until it is destroyed.

#include <cstdint>
#include <memory>
#include <string>

#include "netsim/camera_options.h"
#include "netsim/camera_stats.h"

namespace netsim {

struct NetworkIdentity {
    std::uint32_t address = 0;
    std::uint32_t subnetMask = 0;
    std::uint32_t gateway = 0;
    std::uint16_t port = 0;
    MacAddress mac{};
    std::uint32_t rawDeviceType = 0;
};

class VirtualCamera {
  public:
    // Null when the camera's address cannot be bound (reason in *error).
    static std::unique_ptr<VirtualCamera> start(const CameraOptions& options,
                                                std::string* error = nullptr);
    ~VirtualCamera();
    VirtualCamera(const VirtualCamera&) = delete;
    VirtualCamera& operator=(const VirtualCamera&) = delete;

    CameraStats stats() const;
    NetworkIdentity identity() const;
    bool streaming() const;
    // Any thread: the camera sees its trigger input. The next stream frame it
    // sends (in this transfer, or the next one when none runs) says so in its
    // header; fires before that frame count once.
    void fireTrigger();
    // Continues on another address, forgetting the connected computer. False
    // (and the camera stays where it was) when the address cannot be bound.
    bool moveTo(std::uint32_t address, std::uint32_t subnetMask, std::uint32_t gateway,
                std::string* error = nullptr);

  private:
    struct Impl;
    explicit VirtualCamera(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace netsim
