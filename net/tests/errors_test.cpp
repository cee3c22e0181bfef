/*
 * Checks the error layer and three lookup helpers. Each exception's what() text is the location, a
 * colon, the internal code, a space and that code's message, and exportedCode maps internal codes
 * to the 2000-range codes that exports report. runExport wraps an export body, logs its entry and
 * exit, and turns the outcome into a 1 or 0 return plus a result code. LogCapture collects
 * whatever is logged while a test runs.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "errors.h"
#include "export_frame.h"
#include "log_capture.h"
#include "packet_rules.h"

using namespace TORLAN;

TEST(Errors, TextIsLocationCodeAndMessage) {
    LogCapture log;
    const ClientManagerException e("INT_Open2", kAlreadyOpen);
    EXPECT_STREQ(e.what(), "INT_Open2:127 Device is already open.");
    EXPECT_EQ(exportedCode(e.code()), 2009);
    EXPECT_TRUE(log.contains("error\tINT_Open2:127 Device is already open."));

    // A code with no message still keeps the trailing space, so the text ends right after "2005 ".
    const INTException bad("INT_Write", kBadArgument);
    EXPECT_STREQ(bad.what(), "INT_Write:2005 ");
}

TEST(Errors, ExportedCodeTable) {
    const std::pair<std::int32_t, int> table[] = {
        {102, 2000}, {107, 2000}, {108, 2001}, {109, 2002}, {110, 2003},  {111, 2005},
        {112, 2005}, {113, 2006}, {114, 2004}, {115, 2003}, {116, 2003},  {117, 2003},
        {118, 2006}, {119, 2000}, {121, 2000}, {122, 2008}, {123, 2007},  {124, 2000},
        {125, 2003}, {126, 2001}, {127, 2009}, {128, 2000}, {2005, 2005}, {999, 2000},
    };
    for (const auto& [code, exported] : table) {
        EXPECT_EQ(exportedCode(code), exported) << code;
    }
    // 999 is not listed, so it has no message and falls back to exported code 2000, while 2005
    // maps to itself.
    EXPECT_EQ(errorMessage(999), "");
    EXPECT_STREQ(SocketException("X", 999).what(), "X:999 ");
}

TEST(Errors, ClientExceptionLogsOnlyWhenAsked) {
    LogCapture log;
    const ClientException quiet("TORLAN::Client::readData", kWaitForEvent, false);
    EXPECT_EQ(log.text(), "");
    // The last argument decides logging: false writes nothing, and true writes the text with the
    // expected and received sequence numbers appended.
    const ClientIllegalSequenceException sequence("TORLAN::Client::recv", 7, 9, true);
    EXPECT_EQ(sequence.code(), 115);
    EXPECT_EQ(exportedCode(sequence.code()), 2003);
    EXPECT_TRUE(log.contains(
        "TORLAN::Client::recv:115 The sequence number is illegal. expect = 7, recv = 9"));
    EXPECT_NE(dynamic_cast<const ClientException*>(&sequence), nullptr);
}

TEST(ExportFrame, ThreeArmsAndEntryExitLines) {
    LogCapture log;
    int err = 0;
    EXPECT_EQ(runExport("INT_Test", spdlog::level::debug, &err, [] {}), 1);
    EXPECT_EQ(err, 1);
    EXPECT_TRUE(log.contains("info\tEnter INT_Test"));
    EXPECT_TRUE(log.contains("info\tLeave INT_Test time = "));

    // A thrown library exception gives return 0 and its exported code in err (122 becomes 2008);
    // any other std::exception, or even a thrown int, gives 2000 with its own error line.
    EXPECT_EQ(runExport("INT_Test", spdlog::level::debug, &err,
                        [] { throw INTException("INT_Test", kNotInitialized); }),
              0);
    EXPECT_EQ(err, 2008);
    EXPECT_TRUE(log.contains("INT_Test:122 App is not initialized."));

    EXPECT_EQ(runExport("INT_Test", spdlog::level::trace, &err,
                        [] { throw std::runtime_error("plain failure"); }),
              0);
    EXPECT_EQ(err, 2000);
    EXPECT_TRUE(log.contains("error\tplain failure"));

    err = 0;
    EXPECT_EQ(runExport("INT_Test", spdlog::level::trace, &err, [] { throw 5; }), 0);
    EXPECT_EQ(err, 2000);
    EXPECT_TRUE(log.contains("error\tunexpected error happened"));

    log.clear();
    bool ran = false;
    // With no result pointer the body never runs and 0 comes back, yet two log lines naming the
    // export are still written.
    EXPECT_EQ(runExport("INT_Test", spdlog::level::debug, nullptr, [&] { ran = true; }), 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(log.count("INT_Test"), 2u);

    err = 77;
    EXPECT_EQ(runExport(
                  "INT_Test", spdlog::level::debug, &err, [] {}, OnSuccess::LeaveResult),
              1);
    EXPECT_EQ(err, 77);
}

// The nearest listed size wins and a tie goes to the larger: 1725 is 267 above 1458 and 269 below
// 1994, so it gives 1458, while 1726 is 268 from both and gives 1994.
TEST(PacketRules, PacketSizeNearestEntry) {
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {0, 0},       {1, 1458},    {1457, 1458}, {1458, 1458}, {1726, 1994},
        {1725, 1458}, {1994, 1994}, {3000, 2994}, {2494, 2994}, {8986, 8986},
        {8990, 8986}, {9000, 8986}, {70000, 8986}};
    for (const auto& [value, entry] : table) {
        EXPECT_EQ(nearestPacketSize(value), entry) << value;
    }
}

// Ties again go up: 5 is nearer 4 than 8, but 6 is 2 from each and gives 8. 0 has no entry, and
// the rule answers 32 for it as for 513, 1023 and 2048, while 1024 gives 512.
TEST(PacketRules, PacketCountRule) {
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {0, 32},    {1, 1},     {3, 4},    {5, 4},      {6, 8},     {384, 512},
        {383, 256}, {512, 512}, {513, 32}, {1024, 512}, {1023, 32}, {2048, 32}};
    for (const auto& [value, entry] : table) {
        EXPECT_EQ(packetCountRule(value), entry) << value;
    }
    EXPECT_FALSE(packetCountEntry(0).has_value());
}

TEST(PacketRules, ModelCodes) {
    const std::pair<std::uint32_t, int> table[] = {
        {43, 6},   {64, 7},   {49, 8},   {73, 9},   {50, 11},  {72, 16},  {98, 26},
        {101, 30}, {121, 34}, {135, 40}, {152, 45}, {169, 49}, {167, 52}, {175, 51},
        {0, 0},    {42, 0},   {47, 0},   {102, 0},  {137, 0},  {176, 0}};
    for (const auto& [raw, model] : table) {
        EXPECT_EQ(modelCodeOf(raw), model) << raw;
    }
}
