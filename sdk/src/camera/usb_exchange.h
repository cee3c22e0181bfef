#pragma once
// The USB camera's side of a command exchange through KOVAX: write the
// request, give the camera a moment, read its reply; three attempts.

#include <cstdint>

#include "HVXLIB.h"
#include "arventa/wire/camera_command.h"
#include "kovax_binding.h"

namespace hvx {

namespace wire = arventa::wire;

class UsbExchange {
  public:
    static constexpr int kAttempts = 3;

    explicit UsbExchange(KovaxBinding& kovax) : kovax_(kovax) {}

    KovaxBinding& kovax() { return kovax_; }
    const KovaxBinding& kovax() const { return kovax_; }

    // A setting write, acknowledged 0x50 0xB1; 16 after three other answers.
    HVX_STATUS write(KOVAX_HANDLE handle, const char* name, std::uint16_t com1, std::uint32_t sub1,
                     std::uint32_t sub2 = 0);
    // A read request, answered with wire::readReplyOf(com1) and the same com2; 15 after
    // three other answers.
    HVX_STATUS read(KOVAX_HANDLE handle, const char* name, std::uint16_t com1,
                    wire::CameraCommand* reply);
    // A command the camera does not answer; KOVAX's status.
    std::uint32_t raw(KOVAX_HANDLE handle, std::uint16_t com1);

  private:
    // One attempt: the reply, or nothing when a transfer failed.
    bool attempt(KOVAX_HANDLE handle, const wire::CameraCommand& request, int pauseMs,
                 wire::CameraCommand* reply);

    KovaxBinding& kovax_;
};

}  // namespace hvx
