// What the camera device offers (resolutions, frame rates, quantization
// tables) and how it reads a connect name.

#include <gtest/gtest.h>

#include <QSettings>

#include "hvx_camera_values.h"
#include "hvx_camera_white_balance.h"

using namespace hvx_camera;

namespace {

// Collects 1000, 2000, … up to the largest multiple of 1000 that is not above top. For top 50000
// that is 50 entries ending at 50000; for a top below 1000 the list is empty.
QList<int> thousandsUpTo(int top) {
    QList<int> list;
    for (int f = 1000; f <= top; f += 1000) {
        list.append(f);
    }
    return list;
}

// Each expected list is ascending: the fixed low candidates between minimum and maximum, 800 for
// network cameras only, the multiples of 1000 up to the maximum, then the maximum itself when it
// is not such a multiple. A minimum of 1 is listed first, while a minimum of 5 is not.
TEST(FrameRateList, CandidatesBetweenTheLimitsAscending) {
    struct Case {
        std::uint32_t minimum, maximum;
        bool network;
        QList<int> expected;
    };
    // These are the candidates below 800 that every case with a small enough minimum expects; the
    // 30..500 case keeps only the part from 30 up.
    const QList<int> low = {10, 30, 50, 100, 250, 500};
    const Case cases[] = {
        // Every multiple of 1000 up to the maximum, 1000 once.
        {5, 50000, true, low + QList<int>{800} + thousandsUpTo(50000)},
        // A maximum between multiples is listed with its rounded-down multiple.
        {5, 1054, true, low + QList<int>{800, 1000, 1054}},
        {1, 2500, true, QList<int>{1} + low + QList<int>{800, 1000, 2000, 2500}},
        // Exactly 1000: no second 1000.
        {5, 1000, true, low + QList<int>{800, 1000}},
        // 800 is offered by network cameras only.
        {1, 1000, false, QList<int>{1} + low + QList<int>{1000}},
        {30, 500, true, QList<int>{30, 50, 100, 250, 500}},
    };
    // The streamed minimum, maximum and camera kind tell which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(frameRateList(c.minimum, c.maximum, c.network), c.expected)
            << c.minimum << ".." << c.maximum << (c.network ? " network" : " USB");
    }
}

// With a step of 8, every fifth step gives heights 8, 48, … 568. The full 600 is added on top, and
// all are listed largest first at the full width of 800.
TEST(ResolutionList, FullWidthEveryFifthStepLargestFirst) {
    const ResolutionLimit network{800, 600, 800, 8, 0, 8};
    const QList<QSize> all = resolutionList(network, QSize(800, 600));
    // Trace: (568 - 8) / 40 + 1 = 15 steps. 600 is not a step, so it is added, making 16.
    ASSERT_EQ(all.size(), 16);  // 8, 48, ..., 568, then 600
    EXPECT_EQ(all.first(), QSize(800, 600));
    EXPECT_EQ(all[1], QSize(800, 568));
    EXPECT_EQ(all.last(), QSize(800, 8));

    // Limited by the frame rate: up to the allowed size, which is listed last.
    EXPECT_EQ(resolutionList(network, QSize(800, 128)),
              (QList<QSize>{{800, 128}, {800, 88}, {800, 48}, {800, 8}}));
    // A largest size that is a step itself is not listed twice.
    EXPECT_EQ(resolutionList(network, QSize(800, 48)), (QList<QSize>{{800, 48}, {800, 8}}));
}

// Types 0, 1 and 2 each give their own 64-entry table. Type 1 runs from 8 up to 120, type 2 from
// 120 down to 8, and an unknown type such as 7 gives the type 0 table.
TEST(QuantizationTables, TypesAndTheirTables) {
    const QuantizationTable normal = quantizationTableOf(0);
    EXPECT_EQ(normal[0], 16);
    EXPECT_EQ(normal[1], 11);
    EXPECT_EQ(normal[63], 99);
    EXPECT_EQ(quantizationTableOf(1)[0], 8);
    EXPECT_EQ(quantizationTableOf(1)[63], 120);
    EXPECT_EQ(quantizationTableOf(2)[0], 120);
    EXPECT_EQ(quantizationTableOf(2)[63], 8);
    EXPECT_EQ(quantizationTableOf(7), normal);

    // quantizationTypeOf maps each of the three known tables back to its type.
    for (int type : {0, 1, 2}) {
        const QuantizationTable table = quantizationTableOf(type);
        EXPECT_EQ(quantizationTypeOf(QList<std::uint16_t>(table.begin(), table.end())), type);
    }
    const QuantizationTable lowPass = quantizationTableOf(1);
    // A list one entry short of the type 1 table is not recognised and reads as type 0.
    EXPECT_EQ(quantizationTypeOf(QList<std::uint16_t>(lowPass.begin(), lowPass.end() - 1)), 0);
}

// Each row of 8 values is preceded by a newline and each value by a space, so 64 values give
// exactly 8 newlines. Every row but the last is followed by a space before the next newline.
TEST(QuantizationTables, OverlayTextPutsEachRowOnALine) {
    const QuantizationTable table = quantizationTableOf(1);
    const QString text = quantizationText(QList<std::uint16_t>(table.begin(), table.end()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n 8 16 24 32 40 48 56 64 \n 16 24")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n 64 72 80 88 96 104 112 120")));
    EXPECT_EQ(text.count(QLatin1Char('\n')), 8);
}

TEST(ConnectName, AddressAndDeviceNumber) {
    EXPECT_EQ(addressFromName(QStringLiteral("WN-2(192.168.0.10)")), 0xC0A8000Au);
    for (const char* name :
         {"WN-2", "WN-2()", "WN-2(1.2.3)", "WN-2(1.2.3.x)", "WN-2(1.2.3.256)", "WN-2(1.2.3.4"}) {
        EXPECT_EQ(addressFromName(QString::fromLatin1(name)), 0u) << name;
    }
    // The number in parentheses comes back as a value. No parentheses, a negative, a non-number or
    // an empty number gives no value at all.
    EXPECT_EQ(usbDeviceNumberFromName(QStringLiteral("WQ1(3)")), 3u);
    for (const char* name : {"WQ1", "WQ1(-1)", "WQ1(x)", "WQ1()"}) {
        EXPECT_FALSE(usbDeviceNumberFromName(QString::fromLatin1(name))) << name;
    }
    // formatAddress writes the top byte first, so 0x7F000102 gives 127.0.1.2.
    EXPECT_EQ(formatAddress(0x7F000102), QStringLiteral("127.0.1.2"));
}

// Saved gains land under whiteBalance/<serial>/r, g and b in the named application store, and
// loadWhiteBalance reads them back.
TEST(WhiteBalanceStore, KeptPerSerialNumber) {
    saveWhiteBalance(4242, WhiteBalanceGains{1.25f, 1.0f, 0.75f});
    const QSettings store(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
    EXPECT_DOUBLE_EQ(store.value(QStringLiteral("whiteBalance/4242/r")).toDouble(), 1.25);
    const auto loaded = loadWhiteBalance(4242);
    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(loaded->r, 1.25f);
    EXPECT_FLOAT_EQ(loaded->b, 0.75f);

    // Nothing for a camera without a serial number; neutral for an unknown one.
    saveWhiteBalance(0, WhiteBalanceGains{2.0f, 2.0f, 2.0f});
    // Serial 0 is neither written nor loaded. An unknown non-zero serial loads gains whose green
    // is the neutral 1.0.
    EXPECT_FALSE(store.contains(QStringLiteral("whiteBalance/0/r")));
    EXPECT_FALSE(loadWhiteBalance(0));
    EXPECT_FLOAT_EQ(loadWhiteBalance(4343)->g, 1.0f);
}

// Gains that exist only in the default QSettings store are returned by loadWhiteBalance and are
// also copied into the named store, as reading g back from it shows. sync() flushes them to
// storage before the load.
TEST(WhiteBalanceStore, GainsOfTheDefaultStoreAreTakenOver) {
    QSettings fallback;
    fallback.setValue(QStringLiteral("whiteBalance/5151/r"), 0.5);
    fallback.setValue(QStringLiteral("whiteBalance/5151/g"), 0.6);
    fallback.setValue(QStringLiteral("whiteBalance/5151/b"), 0.7);
    fallback.sync();
    const auto loaded = loadWhiteBalance(5151);
    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(loaded->r, 0.5f);
    EXPECT_FLOAT_EQ(loaded->b, 0.7f);
    const QSettings store(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
    EXPECT_DOUBLE_EQ(store.value(QStringLiteral("whiteBalance/5151/g")).toDouble(), 0.6);
}

}  // namespace
