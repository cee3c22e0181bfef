#include "platform/named_net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

ScopedNetworkNamespace::ScopedNetworkNamespace(const std::string& name) {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        error_ = std::string("cannot open own namespace: ") + std::strerror(errno);
        return;
    }
    const std::string path = "/var/run/netns/" + name;
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    if (::setns(target, CLONE_NEWNET) != 0) {
        error_ = std::string("setns: ") + std::strerror(errno);
    } else {
        entered_ = true;
    }
    ::close(target);
}

ScopedNetworkNamespace::~ScopedNetworkNamespace() {
    if (entered_) {
        ::setns(original_, CLONE_NEWNET);
    }
    if (original_ >= 0) {
        ::close(original_);
    }
}

}  // namespace platform
