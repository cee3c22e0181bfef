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

    // The queries of an open are tried this often: a lost reply there costs
    // the whole open, and a camera that is gone fails its first clear anyway.
    static constexpr int kOpeningAttempts = 6;

    explicit NetworkExchange(TorlanBinding& torlan) : torlan_(torlan) {}

    // While it lives, commands get kOpeningAttempts attempts.
    class Opening {
      public:
        explicit Opening(NetworkExchange& exchange) : exchange_(exchange) {
            exchange_.attempts_.count = kOpeningAttempts;
        }
        ~Opening() { exchange_.attempts_.count = TorlanBinding::kAttempts; }
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

      private:
        NetworkExchange& exchange_;
    };

    TorlanBinding& torlan() { return torlan_; }

    HVX_STATUS run(int handle, const char* name, const wire::CameraCommand& request,
                   std::uint16_t expectedCom1, HVX_STATUS failure,
                   wire::CameraCommand* reply = nullptr);
    // A read request is answered by wire::readReplyOf(com1).
    HVX_STATUS read(int handle, const char* name, std::uint16_t com1, wire::CameraCommand* reply,
                    std::uint32_t sub1 = 0);
    HVX_STATUS write(int handle, const char* name, std::uint16_t com1, std::uint32_t sub1,
                     std::uint32_t sub2 = 0, std::uint16_t com2 = 0);
    // run() with the receive time-out raised for its duration (every attempt
    // waits that long); failures answer 16.
    HVX_STATUS runLong(int handle, const char* name, const wire::CameraCommand& request,
                       std::uint16_t expectedCom1);

  private:
    HVX_STATUS runWith(TorlanBinding::Attempts attempts, int handle, const char* name,
                       const wire::CameraCommand& request, std::uint16_t expectedCom1,
                       HVX_STATUS failure, wire::CameraCommand* reply = nullptr);

    TorlanBinding& torlan_;
    // Guarded by the camera's lock.
    TorlanBinding::Attempts attempts_{TorlanBinding::kAttempts, TorlanBinding::kBriefReplyWaitMs};
};

}  // namespace hvx
