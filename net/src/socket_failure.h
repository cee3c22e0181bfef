#pragma once
// The exception of a socket whose construction failed: a socket that could not
// be made names the common base, a later step the socket class being built.

#include "errors.h"
#include "platform/udp_socket.h"

namespace TORLAN {

inline void throwIfSocketFailed(const platform::UdpSocket& socket, const char* location) {
    using Step = platform::UdpSocket::Step;
    switch (socket.failedStep()) {
        case Step::None:
            return;
        case Step::Create:
            throw SocketException("TORLAN::BaseSocket::BaseSocket", kCreateSocket);
        case Step::Option:
        case Step::Device:
            throw SocketException(location, kSetSocketOption);
        case Step::Bind:
            throw SocketException(location, kBind);
        case Step::LocalName:
            throw SocketException(location, kGetSocketName);
    }
}

}  // namespace TORLAN
