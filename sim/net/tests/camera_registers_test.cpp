// The settings as the commands encode them: each read answers what the
// matching write stored, in the command's own encoding.

#include "camera_registers.h"

#include <gtest/gtest.h>

namespace netsim {
namespace {

// Every test builds its own registers from these options, so the identity reads below are checked
// against them: serial 1234567890, MAC 00:11:22:33:44:55 and raw device type 131.
CameraRegisters makeRegisters() {
    CameraOptions options;
    options.serial = 1234567890;
    options.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    options.rawDeviceType = 131;
    return CameraRegisters(options);
}

// One round-trip case: the write, the read that should answer it, and the sub1 and sub2 that
// read's reply must carry. Read codes follow no single rule from their write codes (write 0x2082
// reads back through 0x0084, write 0x6002 through 0x6003), so each pair is listed. Some reads pass
// an argument in sub1, as pixel defect does with 5.
struct WriteThenRead {
    const char* name;
    wire::CameraCommand write;
    wire::CameraCommand read;
    std::uint32_t sub1, sub2;  // expected in the read's reply
};

class RegisterRoundTrip : public ::testing::TestWithParam<WriteThenRead> {};

TEST_P(RegisterRoundTrip, ReadAnswersWhatTheWriteStored) {
    CameraRegisters registers = makeRegisters();
    const WriteThenRead& c = GetParam();
    // 0x50B1 is the reply com1 of an accepted write.
    EXPECT_EQ(registers.execute(c.write).reply.com1, 0x50B1);
    const wire::CameraCommand reply = registers.execute(c.read).reply;
    // A read is answered with its own code plus 0x1000, for example 0x0021 as 0x1021.
    EXPECT_EQ(reply.com1, c.read.com1 + 0x1000);
    EXPECT_EQ(reply.sub1, c.sub1);
    EXPECT_EQ(reply.sub2, c.sub2);
}

// The lambda names each instance after its name field, so a failure reads as the case name, such
// as Height.
INSTANTIATE_TEST_SUITE_P(
    Commands, RegisterRoundTrip,
    ::testing::Values(
        WriteThenRead{
            "Height", {0x2021, 0, (800u << 16) | 312, 0}, {0x0021}, (800u << 16) | 312, 0},
        WriteThenRead{"ExposeClock", {0x2020, 0, 32499, 32499}, {0x0020}, 32499, 32499},
        WriteThenRead{"LedOff", {0x2099, 0, 2, 0}, {0x0099}, 2, 0},
        WriteThenRead{"SyncInExternalNeg", {0x2082, 0, 4, 0}, {0x0084}, 4, 0},
        WriteThenRead{"SyncOutDelay", {0x2089, 0, 123, 0}, {0x008B}, 123, 0},
        WriteThenRead{"SyncOutWidth", {0x208A, 0, 7, 0}, {0x008C}, 7, 0},
        WriteThenRead{"SyncInDelay", {0x2086, 0, 8, 0}, {0x0088}, 8, 0},
        WriteThenRead{"TrigInDelay", {0x2085, 0, 9, 0}, {0x0087}, 9, 0},
        WriteThenRead{"TrigOutWidth", {0x2088, 0, 10, 0}, {0x008A}, 10, 0},
        WriteThenRead{"PPOutWidth", {0x6002, 0, 11, 0}, {0x6003}, 11, 0},
        WriteThenRead{"PPOutDelay", {0x6004, 0, 12, 0}, {0x6005}, 12, 0},
        WriteThenRead{"SyncOutTimes", {0x2097, 0, 3, 0}, {0x0097}, 3, 0},
        WriteThenRead{"KeepAliveWait", {0x6006, 0, 30, 0}, {0x6007}, 30, 0},
        WriteThenRead{"PixelDefect",
                      {0x20C0, 1, 5, (17u << 16) | 0xFFFF},
                      {0x0155, 0, 5},
                      5,
                      (17u << 16) | 0xFFFF},
        WriteThenRead{"GeneralOut", {0x2083, 0, 14, 1}, {0x0085, 0, 1}, 14, 1},
        WriteThenRead{"GeneralIn", {0x2084, 0, 6, 0}, {0x0086, 0, 0}, 6, 0},
        WriteThenRead{"SerialBcd", {0x6008, 0, 0x012, 0x34567891}, {0x001A}, 0x012, 0x34567891},
        WriteThenRead{"MacAddress", {0x21FF, 0, 0x0A0B, 0x0C0D0E0F}, {0x8006}, 0x0A0B, 0x0C0D0E0F}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraRegisters, IdentityReadsUseTheirEncodings) {
    CameraRegisters registers = makeRegisters();
    EXPECT_EQ(registers.execute({0x0010}).reply.sub1 & 0xFF, 0xA7u);
    // The serial 1234567890 comes back as decimal digits in BCD: the top digits 0x012 in sub1 and
    // the remaining eight, 0x34567890, in sub2.
    const wire::CameraCommand serial = registers.execute({0x001A}).reply;
    EXPECT_EQ(serial.sub1, 0x012u);
    EXPECT_EQ(serial.sub2, 0x34567890u);
    // The MAC 00:11:22:33:44:55 read through 0x8006 is answered as 0x9006, the first two bytes in
    // sub1 and the last four in sub2.
    const wire::CameraCommand mac = registers.execute({0x8006}).reply;
    EXPECT_EQ(mac.com1, 0x9006);
    EXPECT_EQ(mac.sub1, 0x0011u);
    EXPECT_EQ(mac.sub2, 0x22334455u);
    // Camera model: colour switches the model byte.
    EXPECT_EQ(registers.execute({0x20E1, 0, 0xA8, 1}).reply.com1, 0x50B1);
    // The read model byte changes from 0xA7 to 0xA8 only after the write above.
    EXPECT_EQ(registers.execute({0x0010}).reply.sub1 & 0xFF, 0xA8u);
    EXPECT_TRUE(registers.imageSettings().colour);
}

TEST(CameraRegisters, InvalidValuesAndUnknownCommandsAreRejected) {
    CameraRegisters registers = makeRegisters();
    const wire::CameraCommand rejected[] = {
        {0x2021, 0, (800u << 16) | 604, 0},
        {0x2021, 0, (640u << 16) | 600, 0},
        {0x2020, 0, 898, 399},
        {0x2099, 0, 3, 0},
        {0x2082, 0, 1, 0},
        {0x6006, 0, 0, 0},
        {0x6008, 0, 0x01A, 0},
        {0x20C2, 0, 0x251301, 0x120000},
        {0x2012, 0, 0xF4000000, 1},
        {0x1234, 0, 0, 0},
        {0x0155, 0, 256, 0},
    };
    // Each entry, the unknown code 0x1234 and the read with sub1 256 included, must get 0x50B2;
    // the stream name in hex tells which command failed.
    for (const wire::CameraCommand& command : rejected) {
        EXPECT_EQ(registers.execute(command).reply.com1, 0x50B2) << std::hex << command.com1;
    }
    // A rejected write changes nothing: the height is still the 600 it starts with, not the 604 or
    // 600-by-640 attempts.
    EXPECT_EQ(registers.imageSettings().height, 600);
}

TEST(CameraRegisters, TransferAndFlashCommandsHaveTheirOwnAcknowledgements) {
    CameraRegisters registers = makeRegisters();
    // Starting and ending a transfer, and the 0x40C0 command, are acknowledged with their own
    // codes instead of 0x50B1; 0x40B7 also reports a single-image read as the action for the
    // caller.
    EXPECT_EQ(registers.execute({0x4A01}).action, CommandAction::StartTransfer);
    EXPECT_EQ(registers.execute({0x4A01}).reply.com1, 0x5A01);
    EXPECT_EQ(registers.execute({0x4A02}).reply.com1, 0x5A02);
    EXPECT_EQ(registers.execute({0x40C0, 1, 0, 0}).reply.com1, 0x50C0);
    EXPECT_EQ(registers.execute({0x40B7, 1, 0, 0x10000}).action, CommandAction::SingleImageRead);
}

TEST(CameraRegisters, QuantizationTravelsAsReciprocal) {
    // For example 16 travels as 4096 and 3 as 21845.
    EXPECT_EQ(quantizationReciprocal(16), 4096);
    EXPECT_EQ(quantizationReciprocal(3), 21845);
    // Exact while reciprocals differ; above that any value with the same reciprocal.
    for (int value = 1; value <= 1024; ++value) {
        const std::uint16_t reciprocal = quantizationReciprocal(static_cast<std::uint16_t>(value));
        const std::uint16_t back = quantizationFromReciprocal(reciprocal);
        ASSERT_EQ(quantizationReciprocal(back), reciprocal) << value;
        if (value <= 255) {
            ASSERT_EQ(back, value);
        }
    }
    // The register write carries the table index in sub1 and the reciprocal in sub2: 21845 at
    // index 5 stores 3, and the change must move imageVersion. Index 64 is rejected.
    CameraRegisters registers = makeRegisters();
    const std::uint32_t before = registers.imageVersion();
    EXPECT_EQ(registers.execute({0x201F, 0, 5, 21845}).reply.com1, 0x50B1);
    EXPECT_EQ(registers.imageSettings().quantization[5], 3);
    EXPECT_NE(registers.imageVersion(), before);
    EXPECT_EQ(registers.execute({0x201F, 0, 64, 1}).reply.com1, 0x50B2);
}

TEST(CameraRegisters, ClockFollowsDateAndTimeWrites) {
    CameraRegisters registers = makeRegisters();
    // 2024-02-29 12:34:56 UTC
    EXPECT_EQ(registers.execute({0x20C2, 0, 0x240229, 0x123456}).reply.com1, 0x50B1);
    const std::uint64_t expected = 1709210096ULL;
    // Compared in whole seconds with 2 s of slack, since the camera clock keeps running between
    // the write and the read.
    EXPECT_NEAR(static_cast<double>(registers.cameraTimeNs() / 1000000000ULL),
                static_cast<double>(expected), 2.0);
    // Seconds since 1970 as a 64-bit value split over sub1 and sub2.
    EXPECT_EQ(registers.execute({0x6001, 0, 0, 1000000000}).reply.com1, 0x50B1);
    EXPECT_NEAR(static_cast<double>(registers.cameraTimeNs() / 1000000000ULL), 1e9, 2.0);
}

TEST(CameraRegisters, FrameSequenceWordWrapsToZeroAndResets) {
    CameraRegisters registers = makeRegisters();
    // These 65535 takes return 0 through 65534, so the next is 65535 and the one after wraps to 0.
    for (int i = 0; i < 65535; ++i) {
        registers.takeFrameSequence();
    }
    EXPECT_EQ(registers.takeFrameSequence(), 65535);
    EXPECT_EQ(registers.takeFrameSequence(), 0);
    EXPECT_EQ(registers.execute({0x6000}).reply.com1, 0x50B1);
    // After command 0x6000 the next take is 0 again.
    EXPECT_EQ(registers.takeFrameSequence(), 0);
}

TEST(CameraRegisters, NetworkInfoKindsAreAccepted) {
    CameraRegisters registers = makeRegisters();
    // Each of the four kinds 0xF0000000 to 0xF3000000 is accepted with its value in sub2, the last
    // kind with both 2 and 1.
    for (const auto& [kind, value] : {std::pair{0xF0000000u, 0xC0A80002u},
                                      {0xF1000000u, 0xFFFFFF00u},
                                      {0xF2000000u, 0xC0A80001u},
                                      {0xF3000000u, 2u},
                                      {0xF3000000u, 1u}}) {
        EXPECT_EQ(registers.execute({0x2012, 0, kind, value}).reply.com1, 0x50B1)
            << std::hex << kind;
    }
    // The camera keeps running where it is.
    EXPECT_EQ(registers.address(), 0x7F000002u);
}

}  // namespace
}  // namespace netsim
