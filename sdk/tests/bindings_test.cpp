// The three bindings against their doubles, in this process.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build_paths.h"
#include "decode_utility.h"
#include "kovax_binding.h"
#include "log_capture.h"
#include "torlan_binding.h"

namespace {

using hvx::test::CapturingHolder;
using Lines = std::vector<std::string>;

// With an empty file name this gives the variant directory with a trailing slash, the form
// DecodeUtility::load takes.
std::string doublePath(const std::string& variant, const std::string& file) {
    return std::string(build_paths::kDoublesDir) + "/" + variant + "/" + file;
}

TEST(KovaxBinding, ListsExactlyTheMissingNamesAndUnloads) {
    CapturingHolder log;
    // The incomplete double lacks two entries; the second is logged by its text IEndTransferData,
    // not the symbol IEndXferData.
    hvx::KovaxBinding binding(doublePath("incomplete", "libKOVAX.so"), log.holder);
    EXPECT_FALSE(binding.ensureLoaded());
    // IInitialize was found, yet it is null, because a failed bind clears the whole table.
    EXPECT_EQ(binding.functions().IInitialize, nullptr);
    // The expected lines carry one level above each write: warn shows as error| and, in other
    // tests, trace as debug|, debug as info| and info as warning|.
    EXPECT_EQ(log.lines(),
              (Lines{"error|GetProcAddress error: libKOVAX.so",
                     "error|  Missing: IGetRingBufferCount", "error|  Missing: IEndTransferData"}));
}

TEST(KovaxBinding, ReportsAnAbsentLibraryAndACompleteOne) {
    CapturingHolder log;
    {
        hvx::KovaxBinding absent(doublePath("nowhere", "libKOVAX.so"), log.holder);
        EXPECT_FALSE(absent.ensureLoaded());
        hvx::KovaxBinding complete(doublePath("complete", "libKOVAX.so"), log.holder);
        EXPECT_TRUE(complete.ensureLoaded());
        // The second call finds the module loaded and binds nothing, so only one initialised line
        // appears.
        EXPECT_TRUE(complete.ensureLoaded());
    }
    // The complete binding's destructor, run at the closing brace, adds no FreeLibrary line; the
    // absent one returns before unloading.
    EXPECT_EQ(log.lines(),
              (Lines{"error|LoadLibrary error: libKOVAX.so", "debug|KOVAX_Wrapper initialized"}));
}

TEST(DecodeUtility, LoadsFromTheGivenDirectoryOnlyWhenComplete) {
    CapturingHolder log;
    hvx::DecodeUtility utility(log.holder);
    // Both the absent and the incomplete directory give HVX_ERROR_LIBRARY_MISSING; only the
    // incomplete one logs a missing entry, DecodeDCData.
    EXPECT_EQ(utility.load(doublePath("nowhere", "")), HVX_ERROR_LIBRARY_MISSING);
    EXPECT_EQ(utility.load(doublePath("incomplete", "")), HVX_ERROR_LIBRARY_MISSING);
    EXPECT_FALSE(utility.loaded());
    EXPECT_EQ(utility.load(doublePath("complete", "")), HVX_SUCCEEDED);
    EXPECT_TRUE(utility.loaded());
    EXPECT_NE(utility.functions().SetWhiteBalanceGain, nullptr);
    EXPECT_EQ(log.lines(), (Lines{"error|LoadLibrary error: libHVXUTIL.so",
                                  "error|GetProcAddress error: libHVXUTIL.so",
                                  "error|  Missing: DecodeDCData"}));
}

TEST(TorlanBinding, LoadMessagesAndUsability) {
    struct Case {
        const char* variant;
        bool usable;
        Lines lines;
    };
    // no_optional lacks only INT_GetPacketSize, an O entry, and stays usable; no_required also
    // lacks INT_Clear, an R entry, so INT_Init is never called and no Init line is written.
    const Case cases[] = {
        {"nowhere", false, {"error|[FAIL] LoadLibrary libTORLANB.so"}},
        {"no_init", false, {"error|GetProcAddress error: libTORLANB.so"}},
        {"no_optional",
         true,
         {"error|GetProcAddress error: INT_GetPacketSize", "info|[SUCCESS] Init libTORLANB.so"}},
        {"no_required",
         false,
         {"error|GetProcAddress error: INT_Clear", "error|GetProcAddress error: INT_GetPacketSize",
          "error|GetProcAddress error: required TORLAN functions are missing"}},
        {"complete", true, {"info|[SUCCESS] Init libTORLANB.so"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        CapturingHolder log;
        {
            hvx::TorlanBinding binding(doublePath(c.variant, "libTORLANB.so"), log.holder);
            EXPECT_EQ(binding.usable(), c.usable);
            EXPECT_EQ(log.lines(), c.lines);
        }
        // Every case, including the one that never loaded, ends with the Free success line from
        // the destructor.
        EXPECT_EQ(log.lines().back(), "info|[SUCCESS] Free libTORLANB.so");
    }
}

TEST(TorlanBinding, FailedInitStillLeavesTheBindingUsable) {
    // Set only around the constructor, which is where INT_Init is called.
    setenv("HVX_DOUBLE_INT_INIT_FAIL", "2003", 1);
    CapturingHolder log;
    hvx::TorlanBinding binding(doublePath("complete", "libTORLANB.so"), log.holder);
    unsetenv("HVX_DOUBLE_INT_INIT_FAIL");
    EXPECT_TRUE(binding.usable());
    // No Init success line appears: INT_Init's failure is logged, yet usable() is true.
    EXPECT_EQ(log.lines(), (Lines{"error|[FAIL] INT_Init error: 2003"}));
}

class TorlanExchange : public ::testing::Test {
  protected:
    using ScriptFn = void (*)(int, int, int, int, const unsigned char*);
    using CountFn = int (*)();

    // control_ loads the same double file a second time to reach its scripting and counter
    // entries; the expectations below rely on both modules sharing the double's state.
    TorlanExchange()
        : binding_(doublePath("complete", "libTORLANB.so"), log_.holder),
          control_(platform::Module::load(doublePath("complete", "libTORLANB.so"))) {}

    void script(int write2Failures, int read2Failures, int clearFailures, int code) {
        // The reply the double is scripted with; the first exchange test expects this table read
        // back as a command.
        const unsigned char reply[12] = {0x30, 0x21, 0x50, 0xB1, 0, 0, 0x03, 0x20, 0, 0, 0, 1};
        control_.function<ScriptFn>("TorlanDouble_Script")(write2Failures, read2Failures,
                                                           clearFailures, code, reply);
    }
    int calls(const char* counter) { return control_.function<CountFn>(counter)(); }

    CapturingHolder log_;
    hvx::TorlanBinding binding_;
    platform::Module control_;
};

TEST_F(TorlanExchange, RetriesUntilTheThirdAttemptSucceeds) {
    // Attempts 1 and 2 fail in INT_Write2, and each is followed by a successful clear; attempt 3
    // returns, so there are three writes and two clears.
    script(2, 0, 0, 2001);
    const auto reply = binding_.exchange(0, {0x2021, 0, 0x03200258, 0});
    EXPECT_EQ(reply, (arventa::wire::CameraCommand{0x3021, 0x50B1, 0x00000320, 0x00000001}));
    EXPECT_EQ(calls("TorlanDouble_Write2Calls"), 3);
    EXPECT_EQ(calls("TorlanDouble_ClearCalls"), 2);
    EXPECT_EQ(log_.lines(),
              (Lines{"info|[SUCCESS] Init libTORLANB.so", "warning|INT_Write2 error 2001",
                     "warning|INT_Write2 error 2001"}));
}

TEST_F(TorlanExchange, AFailedClearEndsTheAttempts) {
    // A camera that answers neither the command nor the clear is gone: the
    // caller learns it after one clear instead of three.
    script(3, 0, 1, 2001);
    // The write fails and then the clear fails, so the loop breaks after one attempt; the error
    // keeps INT_Write2's code 2001, not the clear's.
    try {
        binding_.exchange(0, {0x2021, 0, 0x03200258, 0});
        FAIL() << "no error raised";
    } catch (const hvx::TorlanError& e) {
        EXPECT_STREQ(e.what(), "accessCommand error2001");
    }
    EXPECT_EQ(calls("TorlanDouble_Write2Calls"), 1);
    EXPECT_EQ(calls("TorlanDouble_ClearCalls"), 1);
    EXPECT_EQ(log_.lines().back(),
              "error|NG send com1:0x2021 com2:0x0000 sub1:0x03200258 sub2:0x00000000");
}

TEST_F(TorlanExchange, ThreeFailuresDumpTheRequestAndRaiseTheLastCode) {
    // INT_Read2 fails on all three attempts; each is cleared, and the dump shows sub2 in lowercase
    // hex.
    script(0, 3, 0, 2002);
    try {
        binding_.exchange(4, {0x2021, 0, 0x03200258, 0xABCDEF01});
        FAIL() << "no error raised";
    } catch (const hvx::TorlanError& e) {
        EXPECT_STREQ(e.what(), "accessCommand error2002");
    }
    EXPECT_EQ(log_.lines().back(),
              "error|NG send com1:0x2021 com2:0x0000 sub1:0x03200258 sub2:0xabcdef01");
    EXPECT_EQ(calls("TorlanDouble_ClearCalls"), 3);
}

// Every attempt but the last waits briefly: a lost reply costs little, and a
// camera that is merely slow still gets the whole time-out at the end. The
// time-out is set only when it changes (the transport logs each setting).
TEST_F(TorlanExchange, AllButTheLastAttemptWaitBriefly) {
    using ReadTimeOutsFn = int (*)(int*, int);
    const auto readTimeOuts = [&] {
        int values[8] = {};
        const int count = control_.function<ReadTimeOutsFn>("TorlanDouble_ReadTimeOuts")(values, 8);
        return std::vector<int>(values, values + std::min(count, 8));
    };
    const arventa::wire::CameraCommand request{0x2021, 0, 0x03200258, 0};
    script(0, 3, 0, 2002);
    // Attempt 1 sets 400, attempt 2 finds 400 cached and makes no call, and attempt 3 sets 0; the
    // expected values list one per attempt.
    EXPECT_THROW(binding_.exchange(0, request, {3, 400}), hvx::TorlanError);
    EXPECT_EQ(readTimeOuts(), (std::vector<int>{400, 400, 0}));

    script(0, 0, 0, 0);
    // The cache holds 0 now, so the first attempt sets 400 again; it succeeds, and nothing resets
    // the handle, which keeps 400.
    binding_.exchange(0, request, {3, 400});
    EXPECT_EQ(readTimeOuts(), (std::vector<int>{400}));
    EXPECT_EQ(calls("TorlanDouble_RecvTimeOut"), 400);

    // A data reply can take long: the transport's own time-out again.
    unsigned char data[16];
    // briefReplyWaitMs is 0 and data is given, so the exchange sets 0 before its two reads, the
    // reply and the data.
    binding_.exchange(0, {0x40B7, 0, 0, 0}, data, sizeof data);
    EXPECT_EQ(readTimeOuts(), (std::vector<int>{400, 0, 0}));
}

TEST_F(TorlanExchange, DataExchangeFailureRaisesWithoutTheDump) {
    script(0, 3, 0, 2002);
    unsigned char data[16];
    // The clears succeed, so all three attempts run; data is non-null, so no NG send line follows
    // the last read error.
    EXPECT_THROW(binding_.exchange(0, {0x40B7, 0, 0, 0}, data, sizeof data), hvx::TorlanError);
    EXPECT_EQ(log_.lines().back(), "warning|INT_Read2 error 2002");
}

TEST_F(TorlanExchange, DetectionAndAdapterListTranslateResults) {
    EXPECT_EQ(binding_.detectAt(0x0A000002), (std::vector<std::uint32_t>{0x0A000002, 0x0A000003}));
    // Entry 0 is the constructor's Init success line.
    EXPECT_EQ(log_.lines()[1], "debug|Set target device IP: 10.0.0.2");
    EXPECT_EQ(log_.lines()[2], "debug|Detected device counts = 2");
    int count = 0;
    HVX_NETWORK_INFO list[1];
    try {
        binding_.adaptersInfoList(&count, list);
        FAIL() << "no error raised";
    } catch (const hvx::TorlanError& e) {
        EXPECT_STREQ(e.what(), "INT_GetAdaptersInfoList error2004");
    }
    // The double rejects -5, so setRecvTimeOut throws before the handle's cache is updated.
    EXPECT_THROW(binding_.setRecvTimeOut(0, -5), hvx::TorlanError);
}

TEST(TorlanBinding, AnUnusableBindingRefusesWork) {
    CapturingHolder log;
    hvx::TorlanBinding binding(doublePath("no_required", "libTORLANB.so"), log.holder);
    try {
        // requireUsable() throws before any transport call.
        binding.exchange(0, {});
        FAIL() << "no error raised";
    } catch (const hvx::TorlanError& e) {
        EXPECT_STREQ(e.what(), "Torlan_Wrapper not initialized");
    }
    int count = -1;
    // adaptersInfoList returns 0 without calling, so count keeps its -1.
    EXPECT_EQ(binding.adaptersInfoList(&count, nullptr), 0u);
    EXPECT_EQ(count, -1);
}

}  // namespace
