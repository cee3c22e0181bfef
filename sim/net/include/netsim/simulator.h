#pragma once
// A set of virtual network cameras in one process, with the shared socket
// that answers discovery and network setting for all of them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netsim/camera_options.h"
#include "netsim/virtual_camera.h"

namespace netsim {

struct SimulatorOptions {
    std::vector<CameraOptions> cameras;
    bool answerDiscovery = true;
    DiscoveryOptions discovery;
};

class Simulator {
  public:
    // Null when a camera or the discovery socket cannot be set up (reason in *error).
    static std::unique_ptr<Simulator> start(const SimulatorOptions& options,
                                            std::string* error = nullptr);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::size_t cameraCount() const { return cameras_.size(); }
    VirtualCamera& camera(std::size_t index) { return *cameras_.at(index); }
    // Discovery and network-setting answers sent so far.
    std::uint64_t discoveryAnswers() const;

  private:
    Simulator() = default;
    std::vector<std::unique_ptr<VirtualCamera>> cameras_;
    struct Responder;
    std::unique_ptr<Responder> responder_;
};

}  // namespace netsim
