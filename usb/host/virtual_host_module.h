#pragma once
// The virtual USB camera lives in a module of its own beside libKOVAX.so, so
// that KOVAX carries no simulator code. KOVAX loads it only when
// KOVAX_USB_BACKEND=virtual asks for it; this is the one entry point it binds.

#include "host/usb_host.h"

namespace kovax::host {

inline constexpr const char* kVirtualHostModule = "libKOVAX_virtual.so";
inline constexpr const char* kMakeVirtualHostSymbol = "KOVAX_MakeVirtualHost";

// A new host configured from the environment, owned by the caller; never null.
using MakeVirtualHostFunction = Host* (*)();

}  // namespace kovax::host
