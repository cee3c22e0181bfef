// How values are carried in camera commands, and the camera information record.

#include <gtest/gtest.h>

#include "camera/camera_info.h"
#include "camera/command_values.h"

namespace {

namespace values = hvx::values;

TEST(CommandValues, SerialNumbersDecodeFromBcdOrBinaryLayouts) {
    struct Case {
        std::uint32_t high, low;
        std::uint64_t serial;
    };
    const Case cases[] = {
        {0x012, 0x34567890, 1234567890ull},  // BCD
        {0, 0xFFFFFFFF, 4294967295ull},      // binary, low word only
        {100000, 5, 0},                      // fits no layout
        {999, 99999999, 99999999999ull},     // binary, 8 + 3 digits
        {1234, 567890, 1234567890ull},       // binary, 6 + high digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.high << " " << c.low);
        EXPECT_EQ(values::decodeSerial(c.high, c.low), c.serial);
    }
    // 12345678901 is stored as BCD: its top three digits go in high as 0x123 and its last eight go
    // in low as 0x45678901.
    const auto fields = values::encodeSerial(12345678901ull);
    EXPECT_EQ(fields.high, 0x123u);
    EXPECT_EQ(fields.low, 0x45678901u);
    EXPECT_EQ(values::decodeSerial(fields.high, fields.low), 12345678901ull);
}

TEST(CommandValues, QuantizationIsSentAsItsRoundedReciprocal) {
    // Each result is round(65536 / q): 65536 / 3 = 21845.3 → 21845, and 65536 / 255 = 257.0 → 257.
    EXPECT_EQ(values::quantizationReciprocal(16), 4096u);
    EXPECT_EQ(values::quantizationReciprocal(3), 21845u);
    EXPECT_EQ(values::quantizationReciprocal(255), 257u);
    // 65536 would not fit the 16-bit field.
    EXPECT_EQ(values::quantizationReciprocal(1), 0xFFFFu);
    // Zero maps to the same 0xFFFF ceiling rather than dividing by zero.
    EXPECT_EQ(values::quantizationReciprocal(0), 0xFFFFu);
}

TEST(CommandValues, DatesAndTimesTravelAsBcdTriples) {
    // Only the year's last two digits are kept, and each part becomes two BCD digits, so 2024, 7,
    // 31 gives 0x240731.
    EXPECT_EQ(values::bcdTriple(2024, 7, 31), 0x240731u);
    EXPECT_EQ(values::bcdTriple(23, 59, 8), 0x235908u);
    // Converting nanoseconds to 100 ns units truncates, so 12345 comes back as 12300 and the 45 ns
    // are lost.
    EXPECT_EQ(values::toHundredNs(12345), 123u);
    EXPECT_EQ(values::fromHundredNs(123), 12300u);
}

TEST(CommandValues, NetworkInfoKindsSelectTheFieldAndMode) {
    EXPECT_EQ(values::networkInfoSelector(0), 0xF0000000u);
    EXPECT_EQ(values::networkInfoSelector(2), 0xF2000000u);
    EXPECT_EQ(values::networkInfoSelector(4), 0xF3000000u);
    EXPECT_EQ(values::networkInfoValue(1, 0xFFFFFF00), 0xFFFFFF00u);
    EXPECT_EQ(values::networkInfoValue(3, 7), 2u);
    EXPECT_EQ(values::networkInfoValue(4, 7), 1u);
    // The first field's low 16 bits give the first two bytes and the second field gives the last
    // four, most significant first.
    const auto mac = values::macFromFields(0xAABB, 0x11223344);
    EXPECT_EQ(mac, (std::array<std::uint8_t, 6>{0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44}));
}

TEST(CameraInfo, StartsWithTheDocumentedInitialValues) {
    const hvx::CameraInfo info;
    EXPECT_EQ(info.framerate, 1000u);
    EXPECT_EQ(info.shutter, 1000u);
    EXPECT_EQ(info.fanState, 1u);
    EXPECT_EQ(info.ledMode, 1u);
    EXPECT_EQ(info.syncOutMagnification, 1u);
    EXPECT_EQ(info.syncOutTimes, 1u);
    EXPECT_EQ(info.singleXferTimeOutAuto, 1u);
    EXPECT_EQ(info.continuousXferTimeOutAuto, 1u);
    EXPECT_EQ(info.height, 0u);
    // Index 63 is the last entry of the quantization table, and like the rest it starts at zero.
    EXPECT_EQ(info.quantization[63], 0u);
}

}  // namespace
