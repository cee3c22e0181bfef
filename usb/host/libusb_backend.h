#pragma once
// The libusb-1.0 back end of the USB host interface, for real cameras.

#include <memory>

#include "host/usb_host.h"

namespace kovax::host {

// Null when libusb cannot be initialised.
std::shared_ptr<Host> makeLibusbHost();

}  // namespace kovax::host
