#include <cstdlib>
#include <string_view>

#include "host/libusb_backend.h"
#include "host/usb_host.h"
#include "virtual_usb_host.h"

namespace kovax::host {

std::shared_ptr<Host> makeHostFromEnvironment() {
    const char* backend = std::getenv("KOVAX_USB_BACKEND");
    if (backend != nullptr && std::string_view(backend) == "virtual") {
        return sim::usb::makeVirtualHostFromEnvironment();
    }
    return makeLibusbHost();
}

}  // namespace kovax::host
