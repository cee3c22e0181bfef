// The decode exports over the real decode utility: the argument checks answer
// 5 before anything is forwarded; what passes reaches the utility unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HVXLIB.h"
#include "build_paths.h"
#include "codec/encoder.h"
#include "library_state.h"
#include "log_capture.h"

namespace {

// Rows in the test frame. 64 is a multiple of 8, so the DC call covers 64 / 8 = 8 block rows.
constexpr int kHeight = 64;

class DecodeExports : public ::testing::Test {
  protected:
    // Loads the real decode utility, routes its logging into log_, marks the library initialised,
    // and encodes a uniform grey frame with every quantization entry set to 16.
    void SetUp() override {
        auto& library = hvx::LibraryState::instance();
        ASSERT_EQ(library.decodeUtility.load(build_paths::kDecoderDir), HVX_SUCCEEDED);
        // Sharing the logger holder makes the utility's own error lines land in log_ alongside the
        // library's.
        library.logger.logger.store(log_.holder.logger.load());
        library.logger.enabled = true;
        library.initialised = true;
        std::fill(std::begin(table_), std::end(table_), uint16_t{16});
        const std::vector<uint8_t> grey(codec::kNetworkWidth * kHeight, 100);
        frame_ = codec::encodeNetworkFrame(grey.data(), kHeight, table_, {});
    }
    // Clears the flags SetUp set, so later suites start uninitialised.
    void TearDown() override {
        auto& library = hvx::LibraryState::instance();
        library.initialised = false;
        library.logger.enabled = false;
    }

    hvx::test::CapturingHolder log_;
    uint16_t table_[64];
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(codec::kNetworkWidth * kHeight, 0);
};

TEST_F(DecodeExports, ForwardAFrameThatPassesTheChecks) {
    // Quantization by 16 is lossy, so grey 100 decodes to within 98–102 rather than exactly 100.
    ASSERT_EQ(HVX_DecodeData(pixels_.data(), 0, 0, 800, kHeight, 800, frame_.data(), table_), 0u);
    EXPECT_TRUE(
        std::all_of(pixels_.begin(), pixels_.end(), [](uint8_t p) { return p >= 98 && p <= 102; }));
    std::vector<uint8_t> threaded(pixels_.size(), 0);
    // Two threads must produce exactly the same bytes as the single-threaded decode.
    ASSERT_EQ(HVX_DecodeDataMultiThread(threaded.data(), 0, 0, 800, kHeight, 800, frame_.data(),
                                        table_, 2),
              0u);
    EXPECT_EQ(threaded, pixels_);
    std::vector<uint8_t> withGains(pixels_.size(), 0);
    ASSERT_EQ(HVX_DecodeDataWithGains(withGains.data(), 0, 0, 800, kHeight, 800, frame_.data(),
                                      table_, 2, 2, 2),
              0u);
    EXPECT_EQ(withGains, pixels_);  // a grey frame ignores the gains
    // One DC value per 8×8 block: 800 / 8 = 100 across and 64 / 8 = 8 down, giving 800 bytes.
    uint8_t dc[100 * kHeight / 8];
    ASSERT_EQ(HVX_DecodeDCData(dc, 0, 0, 100, kHeight / 8, frame_.data()), 0u);
    EXPECT_EQ(dc[0], 100);
}

TEST_F(DecodeExports, RefuseArgumentsOutsideTheFramesLimits) {
    struct Case {
        const char* what;
        uint32_t x, y, width, height, threads;
    };
    // Each case breaks one limit the library checks before calling the utility: for example, 400 +
    // 408 = 808 runs past the 800-pixel width, and 33 threads is refused.
    const Case cases[] = {
        {"x not a multiple of 8", 4, 0, 8, 8, 1},
        {"region past the width", 400, 0, 408, 8, 1},
        {"region past the height limit", 0, 600, 8, 8, 1},
        {"empty region", 0, 0, 0, 0, 1},
        {"no threads", 0, 0, 8, 8, 0},
        {"too many threads", 0, 0, 8, 8, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HVX_DecodeDataMultiThread(pixels_.data(), c.x, c.y, c.width, c.height, 800,
                                            frame_.data(), table_, c.threads),
                  HVX_ERROR_ARGUMENT);
    }
    EXPECT_EQ(HVX_DecodeData(nullptr, 0, 0, 8, 8, 800, frame_.data(), table_), HVX_ERROR_ARGUMENT);
    EXPECT_EQ(HVX_DecodeDataWithGains(pixels_.data(), 400, 0, 408, 8, 800, frame_.data(), table_, 1,
                                      1, 1),
              HVX_ERROR_ARGUMENT);
    // A negative gain passes the library's checks and is refused by the utility, whose own status
    // is returned unchanged.
    EXPECT_EQ(
        HVX_DecodeDataWithGains(pixels_.data(), 0, 0, 8, 8, 800, frame_.data(), table_, 1, -1, 1),
        static_cast<HVX_STATUS>(HVXUTIL_E_ARGUMENT));
    EXPECT_EQ(HVX_DecodeDCTData(pixels_.data(), 0, 0, 4, 8, 800, frame_.data(), table_),
              HVX_ERROR_ARGUMENT);
    uint8_t dc[8];
    // DC coordinates count blocks, so x 96 plus width 8 reaches 104, past the 100 blocks of an
    // 800-wide frame.
    EXPECT_EQ(HVX_DecodeDCData(dc, 96, 0, 8, 1, frame_.data()), HVX_ERROR_ARGUMENT);
    uint16_t sequence = 0;
    EXPECT_EQ(HVX_ExtractSequenceNo_WN2(frame_.data(), nullptr), HVX_ERROR_ARGUMENT);
    EXPECT_EQ(HVX_ExtractSequenceNo_WN2(frame_.data(), &sequence), 0u);
}

TEST_F(DecodeExports, AnUnknownModelSkipsTheLimitsAndKeepsTheUtilitysStatus) {
    // Byte 1 no longer names a model the library knows, so its limits are skipped and the
    // 4000-wide region reaches the utility.
    frame_[1] = 0x42;
    EXPECT_EQ(HVX_DecodeData(pixels_.data(), 0, 0, 4000, 8, 4000, frame_.data(), table_),
              static_cast<HVX_STATUS>(HVXUTIL_E_UNKNOWN_MODEL));
}

TEST_F(DecodeExports, GpuCallsReportTheUtilitysErrorInTheLog) {
    EXPECT_EQ(HVX_GetAvailableGPUProcess(), static_cast<HVX_STATUS>(HVXUTIL_E_GPU_UNAVAILABLE));
    // A zero dimension is refused by the library itself, unlike the GPU calls around it, which
    // return the utility's status.
    EXPECT_EQ(HVX_SetupGPUDecode(HVX_GPU_SIZE{0, 10}), HVX_ERROR_ARGUMENT);
    EXPECT_EQ(HVX_TeardownGPUDecode(), static_cast<HVX_STATUS>(HVXUTIL_E_GPU_UNAVAILABLE));
    // Each failing GPU call logs its entry, then the utility's error line, then the export's
    // status.
    const std::vector<std::string> firstCall = {"debug|HVX_GetAvailableGPUProcess",
                                                "error|GPU Error : 20",
                                                "error|HVX_GetAvailableGPUProcess errorCode=20"};
    ASSERT_GE(log_.lines().size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log_.lines().begin(), log_.lines().begin() + 3), firstCall);
    EXPECT_EQ(log_.lines().back(), "error|HVX_TeardownGPUDecode errorCode=20");
}

TEST_F(DecodeExports, NeedInitialisation) {
    // No restore is needed here, because TearDown clears the flag anyway.
    hvx::LibraryState::instance().initialised = false;
    uint16_t sequence = 0;
    EXPECT_EQ(HVX_ExtractSequenceNo_WN2(frame_.data(), &sequence), HVX_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(HVX_SetWhiteBalanceGain(1, 1, 1), HVX_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(HVX_GetAvailableGPUProcess(), HVX_ERROR_NOT_INITIALIZED);
}

}  // namespace

namespace {

// A decoder that offers a GPU but has none set up: the exports that need one
// answer 32 without calling it.
TEST(DecodeExportsWithAGpu, AnswerNotSetUpBeforeSetUp) {
    auto& library = hvx::LibraryState::instance();
    ASSERT_EQ(library.decodeUtility.load(std::string(build_paths::kDoublesDir) + "/complete"),
              HVX_SUCCEEDED);
    library.initialised = true;
    uint8_t frame[16] = {0, 0xA7};
    uint8_t dst[16];
    EXPECT_EQ(HVX_TeardownGPUDecode(), HVX_ERROR_GPU_NOT_SETUP);
    EXPECT_EQ(HVX_DecodeGPU(0, frame, dst, 800), HVX_ERROR_GPU_NOT_SETUP);
    // A pitch of 801 is refused before the set-up check, which a pitch of 800 reaches.
    EXPECT_EQ(HVX_DecodeGPU(0, frame, dst, 801), HVX_ERROR_ARGUMENT);
    library.initialised = false;
}

}  // namespace
