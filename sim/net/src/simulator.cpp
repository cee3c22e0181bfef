/*
 * Starts each configured camera in turn and, when asked, one discovery responder that is given raw
 * pointers to those cameras. The Simulator owns both, so the cameras must outlive the responder,
 * and the destructor keeps that order.
 */
#include "netsim/simulator.h"

#include "discovery_responder.h"

namespace netsim {

struct Simulator::Responder {
    std::unique_ptr<DiscoveryResponder> responder;
};

Simulator::~Simulator() {
    // The responder refers to the cameras; it goes first.
    responder_.reset();
    cameras_.clear();
}

std::unique_ptr<Simulator> Simulator::start(const SimulatorOptions& options, std::string* error) {
    std::unique_ptr<Simulator> simulator(new Simulator());
    std::vector<VirtualCamera*> cameras;
    for (const CameraOptions& cameraOptions : options.cameras) {
        // If any camera fails, returning drops the partly built simulator and, with it, every
        // camera already started.
        auto camera = VirtualCamera::start(cameraOptions, error);
        if (!camera) {
            return nullptr;
        }
        cameras.push_back(camera.get());
        simulator->cameras_.push_back(std::move(camera));
    }
    if (options.answerDiscovery) {
        auto responder = DiscoveryResponder::start(std::move(cameras), options.discovery, error);
        if (!responder) {
            return nullptr;
        }
        simulator->responder_ = std::make_unique<Responder>(Responder{std::move(responder)});
    }
    return simulator;
}

std::uint64_t Simulator::discoveryAnswers() const {
    return responder_ ? responder_->responder->answersSent() : 0;
}

}  // namespace netsim
