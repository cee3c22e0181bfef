// The entry point of libKOVAX_virtual.so, the module KOVAX loads when
// KOVAX_USB_BACKEND=virtual.

#include <type_traits>

#include "host/virtual_host_module.h"
#include "virtual_usb_host.h"

extern "C" __attribute__((visibility("default"))) kovax::host::Host* KOVAX_MakeVirtualHost() {
    static_assert(
        std::is_same_v<decltype(&KOVAX_MakeVirtualHost), kovax::host::MakeVirtualHostFunction>);
    return sim::usb::makeVirtualHostFromEnvironment().release();
}
