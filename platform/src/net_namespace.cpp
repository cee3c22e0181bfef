/*
 * Gives the calling thread a new, empty network namespace and brings up its loopback interface,
 * which starts down, so local traffic works. On failure it writes the failing step and errno text
 * to why, when why is given.
 */
#include "platform/net_namespace.h"

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/unique_fd.h"

namespace platform {

bool enterPrivateNetworkNamespace(std::string* why) {
    auto fail = [why](const char* step) {
        if (why) {
            *why = std::string(step) + ": " + std::strerror(errno);
        }
        return false;
    };
    if (::unshare(CLONE_NEWNET) != 0) {
        return fail("unshare(CLONE_NEWNET)");
    }
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return fail("socket");
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(socket.get(), SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ::ioctl(socket.get(), SIOCSIFFLAGS, &request) == 0;
    }
    // fail always returns false, so this yields false with why filled when lo could not be raised.
    return up || fail("bringing lo up");
}

}  // namespace platform
