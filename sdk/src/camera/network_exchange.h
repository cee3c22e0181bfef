#pragma once
// The network camera's side of a command exchange: one request, a reply whose
// com1 must match, and a failure status with one warn line when it does not.

#include <cstdint>

#include "HVXLIB.h"
#include "arventa/wire/camera_command.h"
#include "torlan_binding.h"

namespace hvx {

namespace wire = arventa::wire;

class NetworkExchange {
  public:
    // Factory writes make the camera rewrite its flash, which takes long.
    static constexpr int kLongReceiveTimeOutMs = 60000;

    explicit NetworkExchange(TorlanBinding& torlan) : torlan_(torlan) {}

    TorlanBinding& torlan() { return torlan_; }

    HVX_STATUS run(int handle, const char* name, const wire::CameraCommand& request,
                   std::uint16_t expectedCom1, HVX_STATUS failure,
                   wire::CameraCommand* reply = nullptr);
    // A read request is answered by wire::readReplyOf(com1).
    HVX_STATUS read(int handle, const char* name, std::uint16_t com1, wire::CameraCommand* reply,
                    std::uint32_t sub1 = 0);
    HVX_STATUS write(int handle, const char* name, std::uint16_t com1, std::uint32_t sub1,
                     std::uint32_t sub2 = 0, std::uint16_t com2 = 0);
    // run() with the receive time-out raised for its duration; failures answer 16.
    HVX_STATUS runLong(int handle, const char* name, const wire::CameraCommand& request,
                       std::uint16_t expectedCom1);

  private:
    TorlanBinding& torlan_;
};

}  // namespace hvx
