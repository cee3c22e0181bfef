/*
 * Owns a dynamic-library handle from dlopen as a move-only object that closes it on destruction,
 * on unload or when another handle is moved in. It also resolves symbols through the handle, tests
 * whether a library is already resident, fetches the loader's last error text, and finds the file
 * that holds a given address.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

Module::Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Module::~Module() {
    unload();
}

Module Module::load(const std::string& nameOrPath) {
    // RTLD_NOW binds every undefined symbol at load time, and RTLD_LOCAL keeps this library's
    // symbols from resolving libraries loaded later.
    return Module(dlopen(nameOrPath.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* Module::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

bool Module::unload() {
    if (!handle_) {
        return true;
    }
    const bool ok = dlclose(std::exchange(handle_, nullptr)) == 0;
    return ok;
}

bool Module::isLoaded(const std::string& name) {
    // RTLD_NOLOAD succeeds only for an already resident library but still takes a reference, which
    // the dlclose below gives back.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

std::string Module::lastError() {
    const char* text = dlerror();
    return text ? text : "";
}

std::filesystem::path modulePathOf(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code ec;
    auto path = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : path;
}

}  // namespace platform
