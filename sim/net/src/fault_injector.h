#pragma once
// The deliberate misbehaviour of a camera: seeded random decisions per packet
// and a count after which the camera falls silent. Not thread-safe; the
// camera makes its decisions under its send lock.

#include <cstdint>
#include <random>

#include "arventa/wire/camera_packet.h"
#include "netsim/camera_options.h"

namespace netsim {

namespace wire = arventa::wire;

class FaultInjector {
  public:
    explicit FaultInjector(const FaultOptions& options)
        : options_(options), random_(options.seed) {}

    // Decides for each stream packet of a frame, in sending order.
    bool dropStreamPacket(std::uint16_t kind) {
        const std::uint64_t index = streamPackets_++;
        if (index >= options_.lossBurstAfter &&
            index - options_.lossBurstAfter < options_.lossBurst) {
            return true;
        }
        if (kind == wire::kKindIS && happens(options_.imageStartLoss)) {
            return true;
        }
        if (kind == wire::kKindDE && happens(options_.imageEndLoss)) {
            return true;
        }
        return happens(options_.streamLoss);
    }
    bool dropReply() { return happens(options_.replyLoss); }
    bool duplicate() { return happens(options_.duplication); }
    bool reorder() { return happens(options_.reordering); }
    bool ignoreIdleCheck() const { return options_.ignoreIdleCheck; }

    // Counts one packet about to leave; false once the camera is silent.
    bool mayTransmit() {
        if (options_.silentAfter != 0 && transmitted_ >= options_.silentAfter) {
            return false;
        }
        ++transmitted_;
        return true;
    }

  private:
    bool happens(double probability) {
        if (probability <= 0.0) {
            return false;
        }
        return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability;
    }

    const FaultOptions options_;
    std::mt19937_64 random_;
    std::uint64_t transmitted_ = 0;
    std::uint64_t streamPackets_ = 0;
};

}  // namespace netsim
