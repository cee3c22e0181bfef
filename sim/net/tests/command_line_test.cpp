/*
 * Checks parseCommandLine: a valid argument list yields one CameraOptions per camera, with shared
 * settings copied to each and addresses, MACs and serials counting up from the given ones. Any bad
 * input yields no options and a non-empty error text.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace netsim {
namespace {

TEST(CommandLine, CamerasGetConsecutiveAddressesMacsAndSerials) {
    std::string error;
    const auto options = parseCommandLine(
        {"--cameras", "3", "--address", "127.0.0.5", "--mac", "02:00:00:00:00:10", "--pace", "1000",
         "--stream-loss", "0.25", "--ignore-le", "--colour", "--image-start-loss", "0.5",
         "--loss-burst", "200", "--first-image", "65000"},
        error);
    ASSERT_TRUE(options.has_value()) << error;
    const auto& cameras = options->simulator.cameras;
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[2].address, 0x7F000007u);
    EXPECT_EQ(cameras[2].mac[5], 0x12);
    EXPECT_EQ(cameras[1].serial, cameras[0].serial + 1);
    EXPECT_DOUBLE_EQ(cameras[0].paceMbitPerSecond, 1000.0);
    EXPECT_DOUBLE_EQ(cameras[0].faults.streamLoss, 0.25);
    EXPECT_TRUE(cameras[0].faults.ignoreIdleCheck);
    EXPECT_DOUBLE_EQ(cameras[0].faults.imageStartLoss, 0.5);
    EXPECT_EQ(cameras[0].faults.lossBurst, 200u);
    EXPECT_EQ(cameras[0].faults.lossBurstAfter, 1000u);
    EXPECT_EQ(cameras[2].firstImageNumber, 65000);
    EXPECT_TRUE(cameras[0].colour);
    EXPECT_EQ(options->simulator.discovery.interfaceName, "lo");
    EXPECT_FALSE(options->simulator.discovery.changeSystemAddress);
    EXPECT_FALSE(cameras[0].triggerAtFrame.has_value()) << "no trigger unless asked for";
}

TEST(CommandLine, TriggerAtAppliesToEveryCamera) {
    std::string error;
    // --trigger-at comes before --cameras here and still reaches both cameras, so option order
    // does not matter.
    const auto options = parseCommandLine({"--trigger-at", "0", "--cameras", "2"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    for (const CameraOptions& camera : options->simulator.cameras) {
        EXPECT_EQ(camera.triggerAtFrame, 0u);
    }
    EXPECT_EQ(options->simulator.cameras.size(), 2u);
}

TEST(CommandLine, BadInputIsRefusedWithAReason) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--address", "127.0.0.256"},
                                               {"--stream-loss", "1.5"},
                                               {"--first-image", "65536"},
                                               {"--trigger-at", "-1"},
                                               {"--cameras"},
                                               {"--mac", "02:00:00:00:00"},
                                               {"--cameras", "10", "--address", "127.0.0.250"},
                                               {"--frobnicate"}}) {
        std::string error;
        EXPECT_FALSE(parseCommandLine(arguments, error).has_value()) << arguments[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace netsim
