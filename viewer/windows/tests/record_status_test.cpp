// The record status line from counts, bytes and the time left, and the
// library lines of the About text.

#include <gtest/gtest.h>

#include "about_dialog.h"
#include "record_status.h"

// Checks the one-line record status built from a RecordStatusInput, the monitor's empty text when
// there is no recording device, and that the About text names each library and the linked library
// file. The status cases form a table, and each expected text is compared whole, so any change in
// wording or number format fails here.
TEST(RecordStatusText, ShowsCountsRateAndTimeLeft) {
    struct Case {
        const char* name;
        RecordStatusInput input;
        const char* expected;
    };
    // 50'000'000 over 1.0 is 50.0 MB/s, and 100'000'000'000 at that rate lasts 2000 s, shown as
    // 0:33:20.
    RecordStatusInput streaming{1200, 3, 12, 50'000'000, 500, 1.0, 100'000'000'000ULL, {}};
    RecordStatusInput streamingStarting{0, 0, 0, 0, 0, 0.0, 1'000'000, {}};
    // 20'000'000 over 0.5 is 40.0 MB/s. The 1000 left, at 200 per 0.5 or 400 a second, last 2.5 s,
    // and the fraction is cut to show 0:00:02.
    RecordStatusInput memory{400, 0, 2, 20'000'000, 200, 0.5, {}, 1000};
    RecordStatusInput memoryFull{1000, 0, 0, 0, 0, 1.0, {}, 0};
    RecordStatusInput memoryStalled{5, 0, 0, 0, 0, 1.0, {}, 10};
    // 360'000'000'000 at 1.0 MB/s is 360000 s, and hours are not wrapped, so it shows 100:00:00.
    RecordStatusInput longStreaming{7, 1, 0, 1'000'000, 10, 1.0, 360'000'000'000ULL, {}};
    RecordStatusInput unknownPlace{7, 0, 0, 1'000'000, 10, 1.0, {}, {}};
    const Case cases[] = {
        {"streaming", streaming,
         "Written 1200, dropped 3, missing 12, 50.0 MB/s, 0:33:20 left on disk"},
        {"streaming, no rate yet", streamingStarting,
         "Written 0, dropped 0, missing 0, 0.0 MB/s, --:--:-- left on disk"},
        {"memory", memory, "Written 400, dropped 0, missing 2, 40.0 MB/s, 0:00:02 left in RAM"},
        {"memory full", memoryFull,
         "Written 1000, dropped 0, missing 0, 0.0 MB/s, --:--:-- left in RAM"},
        {"memory stalled", memoryStalled,
         "Written 5, dropped 0, missing 0, 0.0 MB/s, --:--:-- left in RAM"},
        {"hours", longStreaming,
         "Written 7, dropped 1, missing 0, 1.0 MB/s, 100:00:00 left on disk"},
        {"no free space known", unknownPlace, "Written 7, dropped 0, missing 0, 1.0 MB/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordStatusText(c.input).toStdString(), c.expected) << c.name;
    }
}

TEST(RecordStatusMonitor, ShowsNothingWithoutARecordingDevice) {
    RecordStatusMonitor monitor;
    EXPECT_TRUE(monitor.update(nullptr, 1000).isEmpty());
}

TEST(AboutText, NamesTheFourLibraries) {
    const QString text = about_dialog::aboutText();
    for (const char* library : {"HVXLIB: ", "TORLANB: ", "KOVAX: ", "HVXUTIL: "}) {
        EXPECT_TRUE(text.contains(QLatin1String(library))) << library << "\n" << text.toStdString();
    }
    // HVXLIB is linked: its file is named.
    EXPECT_TRUE(text.contains(QStringLiteral("libHVXLIB.so"))) << text.toStdString();
}
