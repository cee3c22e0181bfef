/*
 * Checks that a Device that was constructed but never opened answers KOVAX_ERROR_NOT_OPEN to every
 * command, read, time-out query and close, without any host or library initialisation.
 */
#include <gtest/gtest.h>

#include <array>

#include "KOVAX.h"
#include "device.h"

namespace kovax {
namespace {

TEST(KovaxDeviceTest, ADeviceThatIsNotOpenAnswersTen) {
    Device device(0);
    std::array<std::uint8_t, 12> packet{};
    std::uint32_t ms = 0;
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.WriteCommand(packet.data(), 12), KOVAX_ERROR_NOT_OPEN);
    EXPECT_EQ(device.ReadCommand(packet.data(), 12), KOVAX_ERROR_NOT_OPEN);
    EXPECT_EQ(device.ReadData(packet.data(), 12), KOVAX_ERROR_NOT_OPEN);
    EXPECT_EQ(device.GetSingleXferTimeOut(&ms), KOVAX_ERROR_NOT_OPEN);
    EXPECT_EQ(device.CloseDevice(), KOVAX_ERROR_NOT_OPEN);
}

}  // namespace
}  // namespace kovax
