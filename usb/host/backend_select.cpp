#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/libusb_backend.h"
#include "host/usb_host.h"
#include "host/virtual_host_module.h"
#include "platform/module.h"

namespace kovax::host {

namespace {

// Looked for beside the library that holds this code, wherever it is
// installed. Once loaded the module stays until the process ends: its camera
// threads and the objects KOVAX holds run its code.
std::shared_ptr<Host> loadVirtualHost(std::string* problem) {
    const std::filesystem::path path =
        platform::modulePathOf(reinterpret_cast<const void*>(&loadVirtualHost)).parent_path() /
        kVirtualHostModule;
    platform::Module module = platform::Module::load(path.string());
    if (!module.loaded()) {
        *problem = "cannot load the virtual USB camera " + path.string() + ": " +
                   platform::Module::lastError();
        return nullptr;
    }
    const auto make = module.function<MakeVirtualHostFunction>(kMakeVirtualHostSymbol);
    if (make == nullptr) {
        *problem = "no " + std::string(kMakeVirtualHostSymbol) + " in " + path.string();
        return nullptr;
    }
    module.release();
    return std::shared_ptr<Host>(make());
}

}  // namespace

std::shared_ptr<Host> makeHostFromEnvironment(std::string* problem) {
    const char* backend = std::getenv("KOVAX_USB_BACKEND");
    if (backend != nullptr && std::string_view(backend) == "virtual") {
        return loadVirtualHost(problem);
    }
    std::shared_ptr<Host> host = makeLibusbHost();
    if (!host) {
        *problem = "libusb could not be initialised";
    }
    return host;
}

}  // namespace kovax::host
