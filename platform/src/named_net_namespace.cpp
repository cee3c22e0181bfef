/*
 * Moves the calling thread into a namespace named under /var/run/netns for the object's lifetime.
 * The constructor first opens the thread's current namespace so it can return, then switches,
 * writing error_ at the first failing step. The destructor switches back only when entry
 * succeeded.
 */
#include "platform/named_net_namespace.h"

#include <fcntl.h>
#include <sched.h>

#include <cerrno>
#include <cstring>

namespace platform {

ScopedNetworkNamespace::ScopedNetworkNamespace(const std::string& name) {
    original_.reset(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (!original_.valid()) {
        error_ = std::string("cannot open own namespace: ") + std::strerror(errno);
        return;
    }
    const std::string path = "/var/run/netns/" + name;
    const UniqueFd target(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!target.valid()) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    if (::setns(target.get(), CLONE_NEWNET) != 0) {
        error_ = std::string("setns: ") + std::strerror(errno);
    } else {
        entered_ = true;
    }
}

ScopedNetworkNamespace::~ScopedNetworkNamespace() {
    if (entered_) {
        ::setns(original_.get(), CLONE_NEWNET);
    }
}

}  // namespace platform
