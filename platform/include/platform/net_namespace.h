#pragma once
// Moving the calling thread into a network namespace of its own, with its
// loopback adapter up: a private network for tests (needs privileges).

#include <string>

namespace platform {

// False, with the reason in *why, when the system refuses.
bool enterPrivateNetworkNamespace(std::string* why = nullptr);

}  // namespace platform
