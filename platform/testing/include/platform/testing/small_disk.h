#pragma once
// A small disk of its own for a test that fills one: a tmpfs mounted on a
// folder the test chose, unmounted when the object goes. Mounting needs root
// (tests run as root in CI); elsewhere mount() answers null and the test
// skips.

#include <filesystem>
#include <memory>
#include <string>

namespace platform::testing {

class SmallDisk {
  public:
    // Mounts a tmpfs of `size` ("4m") on `folder`, created when missing.
    static std::unique_ptr<SmallDisk> mount(const std::filesystem::path& folder,
                                            const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit SmallDisk(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace platform::testing
