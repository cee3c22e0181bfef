/*
 * Tests the hvx command-line layer without a camera: options parsed against a table, number and
 * address parsers, the record command's trigger options turned into a window of frames, the
 * quantization table text, the frame sequence tracker across the 16-bit wrap, and the texts for
 * SDK status codes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arventa/record/sequence_tracker.h"
#include "camera_settings.h"
#include "cli_args.h"
#include "command.h"
#include "hvx_status.h"
#include "trigger_recording.h"

namespace {

using hvx::Arguments;
using hvx::CommandOption;
using hvx::UsageError;

// A null second field makes the option a flag that takes no value, which is why --usb=1 is refused
// below.
constexpr CommandOption kOptions[] = {
    {"frames", "N", "frames"},
    {"usb", nullptr, "flag"},
    {"address", "A", "address"},
};

Arguments parse(std::vector<std::string> words) {
    return Arguments::parse(words, kOptions);
}

TEST(Arguments, ReadsValuesFlagsAndTheEqualsForm) {
    const Arguments a = parse({"--frames", "200", "--usb", "--address=127.0.0.2"});
    EXPECT_EQ(a.value("frames"), "200");
    EXPECT_TRUE(a.has("usb"));
    EXPECT_EQ(a.value("address"), "127.0.0.2");
    EXPECT_FALSE(a.value("missing").has_value());
}

TEST(Arguments, RejectsWhatTheCommandDoesNotTake) {
    // In order: an unknown option, a value that is missing, an option given twice, a word that is
    // not an option, a value given to a flag, and a lone "--".
    const std::vector<std::vector<std::string>> bad = {
        {"--nope"}, {"--frames"}, {"--frames", "1", "--frames", "2"},
        {"stray"},  {"--usb=1"},  {"--"},
    };
    for (const auto& words : bad) {
        // The first word names the failing case in the output.
        EXPECT_THROW(parse(words), UsageError) << words[0];
    }
}

TEST(ValueParsers, AcceptOnlyWellFormedNumbersAndAddresses) {
    EXPECT_EQ(hvx::parseIPv4("a", "127.0.0.2"), 0x7F000002u);
    EXPECT_EQ(hvx::parseIPv4("a", "192.168.77.255"), 0xC0A84DFFu);
    for (const char* bad : {"127.0.0", "127.0.0.2.1", "256.0.0.1", "1..2.3", "a.b.c.d", ""}) {
        EXPECT_THROW(hvx::parseIPv4("a", bad), UsageError) << bad;
    }
    EXPECT_EQ(hvx::formatIPv4(0xC0A84DFFu), "192.168.77.255");

    // 4294967295 (2^32 − 1) is the largest value accepted; one more must be refused, as must
    // signs, suffixes and exponents.
    EXPECT_EQ(hvx::parseUnsigned("n", "4294967295"), 4294967295u);
    for (const char* bad : {"-1", "4294967296", "12x", "", "1e3"}) {
        EXPECT_THROW(hvx::parseUnsigned("n", bad), UsageError) << bad;
    }
    // With bounds 4..65535 given, 3 is out of range.
    EXPECT_THROW(hvx::parseUnsigned("n", "3", 4, 65535), UsageError);
    EXPECT_EQ(hvx::parseUnsignedPair("e", "32500,400"), std::make_pair(32500u, 400u));
    // A pair needs both numbers, separated by a comma.
    EXPECT_THROW(hvx::parseUnsignedPair("e", "32500"), UsageError);
    EXPECT_DOUBLE_EQ(hvx::parsePositiveSeconds("s", "2.5"), 2.5);
    // Only finite numbers above zero, with no unit, are accepted.
    for (const char* bad : {"0", "-1", "nan", "inf", "2s"}) {
        EXPECT_THROW(hvx::parsePositiveSeconds("s", bad), UsageError) << bad;
    }
}

// Uses the record command's real option table, so these tests follow whatever options that command
// declares.
std::optional<hvx::TriggerRequest> parseRecordTrigger(const std::vector<std::string>& words) {
    return hvx::triggerRequestFrom(Arguments::parse(words, hvx::recordCommand().options));
}

TEST(RecordTrigger, RefusesWindowsThatMakeNoSense) {
    // Each case is refused: window options without --trigger, an unknown trigger kind, no window
    // side, mixing with --frames or --seconds, both frames and seconds for one side, a zero post
    // window, and out-of-range values.
    const std::vector<std::vector<std::string>> bad = {
        {"--pre", "5"},  // no --trigger
        {"--post-seconds", "1"},
        {"--trigger", "later", "--pre", "5"},
        {"--trigger", "manual"},  // no side of the window
        {"--trigger", "camera", "--frames", "10", "--pre", "5"},
        {"--trigger", "camera", "--seconds", "2", "--post", "5"},
        {"--trigger", "camera", "--pre", "5", "--pre-seconds", "1"},
        {"--trigger", "camera", "--post", "0"},  // the trigger frame is always kept
        {"--trigger", "camera", "--pre", "-1"},
        {"--trigger", "camera", "--post-seconds", "0"},
        {"--trigger", "camera", "--pre", "4294967296"},
        {"--trigger"},
    };
    for (const auto& words : bad) {
        std::string line;
        for (const std::string& word : words) {
            line += word + " ";
        }
        EXPECT_THROW(parseRecordTrigger(words), UsageError) << line;
    }
}

TEST(RecordTrigger, WindowsInFramesAndSecondsTakeTheirDefaults) {
    // A record without --trigger gives no request at all rather than an error.
    EXPECT_FALSE(parseRecordTrigger({"--frames", "10"}).has_value());

    const auto centre = parseRecordTrigger({"--trigger", "camera", "--pre", "20", "--post", "30"});
    ASSERT_TRUE(centre);
    EXPECT_TRUE(centre->cameraInput);
    // Frame counts need no frame rate, so 0 is accepted here.
    const hvx::TriggerWindow centreWindow = hvx::triggerWindowAt(*centre, 0);
    EXPECT_EQ(centreWindow.preFrames, 20u);
    EXPECT_EQ(centreWindow.postFrames, 30u);

    const auto end = parseRecordTrigger({"--trigger", "manual", "--pre", "8"});
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->cameraInput);
    // With no post side given, the window keeps only the trigger frame: 1.
    EXPECT_EQ(hvx::triggerWindowAt(*end, 100).postFrames, 1u);

    const auto timed = parseRecordTrigger(
        {"--trigger", "manual", "--pre-seconds", "0.5", "--post-seconds", "1e-6"});
    ASSERT_TRUE(timed);
    // At 1000 frames per second, 0.5 s rounds to 500 frames; 1e-6 s is 0.001 frames, which rounds
    // to 0 and is raised to the minimum of 1.
    const hvx::TriggerWindow timedWindow = hvx::triggerWindowAt(*timed, 1000);
    EXPECT_EQ(timedWindow.preFrames, 500u);
    EXPECT_EQ(timedWindow.postFrames, 1u);
    // Seconds cannot be turned into frames when the frame rate is 0.
    EXPECT_THROW(hvx::triggerWindowAt(*timed, 0), hvx::ToolError);
}

TEST(QuantizationTable, ReadsSixtyFourEntriesWithCommentsAndCommas) {
    std::string text = "# my table\n";
    // 64 numbers, eight per line, each followed by a comma.
    for (int i = 1; i <= 64; ++i) {
        text += std::to_string(i) + (i % 8 == 0 ? ",\n" : ", ");
    }
    const auto table = hvx::parseQuantizationTable(text);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[63], 64);

    // Cutting the text just before "64" leaves 63 entries.
    const std::string sixtyThree = text.substr(0, text.rfind("64"));
    EXPECT_THROW(hvx::parseQuantizationTable(sixtyThree), hvx::ToolError);
    EXPECT_THROW(hvx::parseQuantizationTable(text + " 65"), hvx::ToolError);
    // 0 has no reciprocal for the camera; 65536 does not fit an entry.
    EXPECT_THROW(hvx::parseQuantizationTable("0 " + text.substr(text.find('2'))), hvx::ToolError);
    EXPECT_THROW(hvx::parseQuantizationTable("65536 " + text.substr(text.find('2'))),
                 hvx::ToolError);
}

TEST(SequenceTracker, CountsGapsAndRepeatsAcrossTheWrap) {
    arventa::record::SequenceTracker tracker;
    using Step = arventa::record::SequenceTracker::Step;
    // 65533 then 65534 are in order; 0 skips 65535 (a gap of 1), the second 0 repeats it, and 5
    // skips 2, 3 and 4 (a gap of 3). That makes 2 gaps, 4 missing frames and 1 repeat.
    EXPECT_EQ(tracker.add(65533), Step::First);
    EXPECT_EQ(tracker.add(65534), Step::Next);
    EXPECT_EQ(tracker.add(0), Step::Gap);  // 65535 missing
    EXPECT_EQ(tracker.add(0), Step::Repeat);
    EXPECT_EQ(tracker.add(1), Step::Next);
    EXPECT_EQ(tracker.add(5), Step::Gap);  // 2, 3, 4 missing
    EXPECT_EQ(tracker.gaps(), 2u);
    EXPECT_EQ(tracker.missingFrames(), 4u);
    EXPECT_EQ(tracker.repeats(), 1u);
}

TEST(StatusText, NamesEveryStatusOfTheHeader) {
    // The text is the number followed by its meaning in parentheses.
    EXPECT_EQ(hvx::describeStatus(HVX_ERROR_BUSY), "23 (busy: the camera is transferring)");
    // Each listed code must have its own meaning; an unlisted one such as 99 falls back to
    // "unknown status".
    for (HVX_STATUS s : {1u, 3u, 5u, 9u, 10u, 13u, 14u, 21u, 26u, 34u, 37u}) {
        EXPECT_STRNE(hvx::statusMeaning(s), "unknown status") << s;
    }
    EXPECT_STREQ(hvx::statusMeaning(99), "unknown status");
    // what() joins the function name, "failed: status", the number and its meaning.
    const hvx::HvxFailure failure("HVX_OpenDevice2", HVX_ERROR_CREATE_DEVICE);
    EXPECT_STREQ(failure.what(),
                 "HVX_OpenDevice2 failed: status 9 (the camera could not be opened)");
}

}  // namespace
