#pragma once
// Loading shared libraries at run time. The only place that knows the OS loader.

#include <filesystem>
#include <string>

namespace platform {

// Owns one loaded shared library; unloads it on destruction unless released.
class Module {
  public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    ~Module();

    // nameOrPath without a '/' uses the loader's standard search (including the
    // calling library's RUNPATH); with a '/' it names one file.
    static Module load(const std::string& nameOrPath);

    bool loaded() const { return handle_ != nullptr; }
    // Null when the symbol is absent or nothing is loaded.
    void* symbol(const char* name) const;
    template <class Fn>
    Fn function(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }
    // Unloads now; false when the loader refused. The module is empty afterwards.
    bool unload();
    // Leaves the library loaded for the rest of the process; the module is
    // empty afterwards.
    void release() { handle_ = nullptr; }
    // Whether a library of that name is already loaded in this process.
    static bool isLoaded(const std::string& name);
    // The loader's text for the last failure of this thread.
    static std::string lastError();

  private:
    explicit Module(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// Full path of the shared object that contains the given address (the module's
// own file); empty when it cannot be determined.
std::filesystem::path modulePathOf(const void* addressInModule);

}  // namespace platform
