// video/x-hvx caps carry everything a later decode needs, and a frame too
// short for its stream is refused before the decoder reads it.

#include "stream_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gsthvx::StreamFormat;

class StreamFormatTest : public ::testing::Test {
  protected:
    // gst_init must run once before any caps or structure call in these tests; passing null argc
    // and argv is accepted by GStreamer.
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

StreamFormat colourFormat() {
    StreamFormat format;
    format.width = 800;
    format.height = 480;
    format.framerate = 2000;
    format.colour = true;
    for (std::size_t i = 0; i < format.quantization.size(); ++i) {
        format.quantization[i] = static_cast<std::uint16_t>(10 + 3 * i);
    }
    // Three distinct gains, so a swapped field in the caps would show when the vector is compared.
    format.gains = {1.5, 1.0, 0.75};
    return format;
}

TEST_F(StreamFormatTest, CompressedCapsSurviveTextAndReadBack) {
    const StreamFormat format = colourFormat();
    GstCaps* caps = gsthvx::compressedCaps(format);
    // As a recording would keep them: serialised and parsed again.
    gchar* text = gst_caps_to_string(caps);
    GstCaps* parsed = gst_caps_from_string(text);
    g_free(text);
    gst_caps_unref(caps);
    std::string why;
    // On refusal, formatFromCaps fills why, and the assertion below prints it.
    const auto back = gsthvx::formatFromCaps(parsed, &why);
    gst_caps_unref(parsed);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(back->width, format.width);
    EXPECT_EQ(back->height, format.height);
    EXPECT_EQ(back->framerate, format.framerate);
    EXPECT_TRUE(back->colour);
    EXPECT_EQ(back->quantization, format.quantization);
    EXPECT_EQ(back->gains, format.gains);
}

TEST_F(StreamFormatTest, CapsWithoutTheTableOrGainsAreRefused) {
    struct Case {
        const char* caps;
        const char* reason;
    };
    // Each case pairs caps text with a word that the refusal reason must contain; the three-entry
    // table is refused like an absent one.
    for (const Case& c : {
             Case{"video/x-hvx, width=800, height=600, colour=false", "quantization"},
             Case{"video/x-hvx, width=800, height=600, colour=false, quantization=<1,2,3>",
                  "quantization"},
             Case{"video/x-hvx, width=800, height=600", "colour"},
             Case{"video/x-raw, width=800, height=600, colour=false", "colour"},
         }) {
        GstCaps* caps = gst_caps_from_string(c.caps);
        // gst_caps_from_string gives null for text it cannot parse, so this separates a malformed
        // test string from a refusal by formatFromCaps.
        ASSERT_NE(caps, nullptr) << c.caps;
        std::string why;
        EXPECT_FALSE(gsthvx::formatFromCaps(caps, &why).has_value()) << c.caps;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        gst_caps_unref(caps);
    }
    // The colour stream's gains are part of the picture.
    StreamFormat format = colourFormat();
    GstCaps* caps = gsthvx::compressedCaps(format);
    // Only this one field is taken from the first structure, so the refusal can be tied to
    // blue-gain alone.
    gst_structure_remove_field(gst_caps_get_structure(caps, 0), "blue-gain");
    std::string why;
    EXPECT_FALSE(gsthvx::formatFromCaps(caps, &why).has_value());
    EXPECT_NE(why.find("blue-gain"), std::string::npos) << why;
    gst_caps_unref(caps);
}

TEST_F(StreamFormatTest, DecodedCapsFollowTheCameraKind) {
    StreamFormat format = colourFormat();
    GstCaps* colour = gsthvx::decodedCaps(format);
    // The order is checked as well as the count: BGR must come first and RGB second.
    ASSERT_EQ(gst_caps_get_size(colour), 2u);
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(colour, 0), "format"), "BGR");
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(colour, 1), "format"), "RGB");
    gst_caps_unref(colour);
    // The same format with only colour cleared must give a single grey structure.
    format.colour = false;
    GstCaps* grey = gsthvx::decodedCaps(format);
    ASSERT_EQ(gst_caps_get_size(grey), 1u);
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(grey, 0), "format"), "GRAY8");
    gst_caps_unref(grey);
}

TEST_F(StreamFormatTest, AShortFrameIsRefusedBeforeDecoding) {
    StreamFormat format = colourFormat();
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, format.width, format.height);
    // For BGR at 800×480 the row stride is 2400 bytes, so the buffer holds 2400 × 480 = 1,152,000
    // bytes. The output is large enough, and any refusal comes from the input length.
    GstBuffer* out = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstVideoFrame video;
    ASSERT_TRUE(gst_video_frame_map(&video, &info, out, GST_MAP_WRITE));
    // Starts empty; decodeFrame may fill it with working storage.
    std::vector<std::uint8_t> scratch;
    // A colour network frame's model byte, but only half of its lines.
    std::vector<std::uint8_t> frame(16 + 240 * 200, 0);
    frame[1] = 0xA8;
    // The short frame must be refused with HVX_ERROR_ARGUMENT rather than read past its end.
    EXPECT_EQ(gsthvx::decodeFrame(format, frame.data(), frame.size(), &video, scratch),
              HVX_ERROR_ARGUMENT);
    // A frame of no camera kind.
    frame[1] = 0x12;
    EXPECT_EQ(gsthvx::decodeFrame(format, frame.data(), frame.size(), &video, scratch),
              HVX_ERROR_ARGUMENT);
    // The mapping is released before the buffer it maps is dropped.
    gst_video_frame_unmap(&video);
    gst_buffer_unref(out);
}

}  // namespace
