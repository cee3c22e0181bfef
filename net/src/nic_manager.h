#pragma once
// Which adapter serves which device, and whether a device needs a socket pair
// of its own.

#include <cstdint>
#include <memory>

#include "nic.h"

namespace TORLAN {

class NicManagerInterface {
  public:
    virtual std::shared_ptr<Nic> getNic(std::uint32_t deviceAddress) = 0;
    virtual void refresh(std::uint32_t deviceAddress) = 0;
    virtual bool associate(std::uint32_t deviceAddress) = 0;
    virtual bool needsSocketPair(std::uint8_t socketMode, std::uint32_t deviceAddress) = 0;
    virtual bool isLastUser(std::uint8_t socketMode, std::uint32_t deviceAddress) = 0;
    virtual ~NicManagerInterface() = default;
};

class NicManager : public NicManagerInterface {
  public:
    // Device addresses are host order throughout.
    std::shared_ptr<Nic> getNic(std::uint32_t deviceAddress) override;
    void refresh(std::uint32_t deviceAddress) override;
    bool associate(std::uint32_t deviceAddress) override;
    bool needsSocketPair(std::uint8_t socketMode, std::uint32_t deviceAddress) override;
    bool isLastUser(std::uint8_t socketMode, std::uint32_t deviceAddress) override;

    const NicTable& table() const { return table_; }
    // For a table filled by other means than the system's (tests).
    NicTable& mutableTable() { return table_; }

  private:
    std::size_t totalDevices() const;

    NicTable table_;
    std::map<std::uint32_t, std::shared_ptr<Nic>> devices_;
};

}  // namespace TORLAN
