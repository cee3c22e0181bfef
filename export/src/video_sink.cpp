// One video file through FFmpeg's libraries: FFV1 in Matroska (lossless:
// grey stays grey, colour goes into 32-bit RGB words, neither converted),
// H.264 in MP4 and Motion JPEG in AVI (both 4:2:0 YUV through libswscale,
// which needs even sizes). The file is written as "<output>.part" and
// renamed when complete.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

#include "hvx_export/frame_sink.h"

namespace hvx_export {

namespace {

namespace fs = std::filesystem;

// Turns a negative FFmpeg error code into its message text.
std::string avReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The container muxer's short name, the encoder and the pixel format the encoder is fed.
struct CodecChoice {
    const char* muxer;
    AVCodecID codec;
    AVPixelFormat pixelFormat;
    bool evenSize;  // 4:2:0 chroma needs whole pixel pairs
};

// FFV1, and any other format that reaches here, goes to Matroska. Three channels become 0RGB32;
// anything else becomes GRAY8.
CodecChoice codecFor(OutputFormat format, int channels) {
    switch (format) {
        case OutputFormat::H264:
            return {"mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, true};
        case OutputFormat::Mjpeg:
            return {"avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, true};
        default:
            return {"matroska", AV_CODEC_ID_FFV1,
                    channels == 3 ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_GRAY8, false};
    }
}

// pb is closed only when set. A context freed before avio_open, or after finish's avio_closep has
// nulled pb, is simply freed.
struct FormatDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

class VideoSink : public FrameSink {
  public:
    // settings_ is declared before partPath_, so it is already initialised when partPath_ reads
    // it. For example, "clip.mp4" gives "clip.mp4.part".
    explicit VideoSink(SinkSettings settings)
        : settings_(std::move(settings)), partPath_(settings_.output.string() + ".part") {}
    // Unless finish or discard completed, the .part file is removed, so a failed open or an
    // abandoned export leaves nothing behind.
    ~VideoSink() override {
        if (!finished_) {
            discard();
        }
    }

    bool open(std::string* adjusted, std::string* error);
    bool write(const Picture& picture, const FrameInfo& info, std::string* error) override;
    bool finish(std::string* error) override;
    void discard() override;
    std::uint64_t outputBytes() const override { return bytes_; }

  private:
    // Builds the message and returns false, so callers can write "return fail(...)".
    bool fail(const std::string& what, int code, std::string* error) {
        *error = what + " " + settings_.output.string() + ": " + avReason(code);
        return false;
    }
    void fillFrame(const Picture& picture);
    // Sends a frame (null: the end) and writes what the encoder gives back.
    bool encode(AVFrame* frame, std::string* error);
    // The muxer's I/O keeps a write error (a full disk) until asked.
    int ioError() const { return format_->pb != nullptr ? format_->pb->error : 0; }

    const SinkSettings settings_;
    const fs::path partPath_;
    CodecChoice choice_{};
    // May be one less than the settings' size in each direction when the codec needs even sizes.
    std::uint32_t width_ = 0;  // encoded size
    std::uint32_t height_ = 0;
    std::unique_ptr<AVFormatContext, FormatDeleter> format_;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::unique_ptr<SwsContext, ScaleDeleter> scale_;
    AVStream* stream_ = nullptr;  // owned by format_
    // Counts frames in the codec time base of 1/fps, so frame n has pts n.
    std::int64_t nextPts_ = 0;
    std::uint64_t bytes_ = 0;
    bool finished_ = false;
};

// The steps run in a fixed order: find the encoder, create the muxer context, open the encoder,
// copy its parameters to a new stream, open the .part file and write the header, then allocate the
// frame and the scaler. Any failure returns with partial state, which discard frees.
bool VideoSink::open(std::string* adjusted, std::string* error) {
    // The encoders' chatter (x264's statistics) is not ours to print; a
    // program that chose its own FFmpeg log level keeps it.
    if (av_log_get_level() == AV_LOG_INFO) {
        // Changed only while the level is still FFmpeg's default.
        av_log_set_level(AV_LOG_ERROR);
    }
    choice_ = codecFor(settings_.format, settings_.channels);
    width_ = settings_.width;
    height_ = settings_.height;
    if (choice_.evenSize) {
        // Clearing the low bit turns 1921 x 1081 into 1920 x 1080. A width of 1 becomes 0 and is
        // refused below.
        width_ &= ~1u;
        height_ &= ~1u;
    }
    if (width_ == 0 || height_ == 0) {
        *error = "cannot encode pictures of " + std::to_string(settings_.width) + " x " +
                 std::to_string(settings_.height) + " as " + formatName(settings_.format);
        return false;
    }
    // x264 by name: another H.264 encoder (a hardware one) would ignore its options.
    const AVCodec* codec =
        choice_.codec == AV_CODEC_ID_H264 ? avcodec_find_encoder_by_name("libx264") : nullptr;
    // For H.264, used when libx264 is absent; the other formats always look up their encoder by
    // ID.
    if (codec == nullptr) {
        codec = avcodec_find_encoder(choice_.codec);
    }
    if (codec == nullptr) {
        *error = std::string("FFmpeg has no encoder for ") + formatName(settings_.format);
        return false;
    }

    AVFormatContext* format = nullptr;
    int code = avformat_alloc_output_context2(&format, nullptr, choice_.muxer, partPath_.c_str());
    if (code < 0) {
        return fail("Failed to create", code, error);
    }
    format_.reset(format);
    codec_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!codec_ || !frame_ || !packet_) {
        return fail("Failed to create", AVERROR(ENOMEM), error);
    }

    // For example, 25 frames/s gives a rate of 25/1 and a time base of 1/25.
    const AVRational rate = av_d2q(settings_.fps, 1'000'000);
    codec_->width = int(width_);
    codec_->height = int(height_);
    codec_->pix_fmt = choice_.pixelFormat;
    codec_->time_base = av_inv_q(rate);
    codec_->framerate = rate;
    codec_->thread_count = 0;  // as many as the machine has
    AVDictionary* codecOptions = nullptr;
    switch (settings_.format) {
        case OutputFormat::Ffv1:
            // Version 3 codes slices independently, so the encoder's threads share a frame.
            codec_->level = 3;
            codec_->slices = 4;
            codec_->thread_type = FF_THREAD_SLICE;
            // Every frame is a keyframe, so any frame can be decoded alone.
            codec_->gop_size = 1;
            break;
        case OutputFormat::H264:
            // Options go in a dictionary that avcodec_open2 consumes. Entries the encoder does not
            // know are left in it, and they are freed below without effect.
            av_dict_set(&codecOptions, "preset", "veryfast", 0);
            av_dict_set(&codecOptions, "crf", "18", 0);
            codec_->color_range = AVCOL_RANGE_MPEG;
            break;
        case OutputFormat::Mjpeg:
            codec_->flags |= AV_CODEC_FLAG_QSCALE;
            // A fixed quantiser of 3, given in lambda units as the QSCALE flag expects.
            codec_->global_quality = FF_QP2LAMBDA * 3;
            // YUVJ420P is full-range, and the stream is tagged to match; H.264 above is tagged as
            // limited range.
            codec_->color_range = AVCOL_RANGE_JPEG;
            break;
        default:
            break;
    }
    // Must be set before avcodec_open2, so the encoder puts its headers in extradata where the
    // container expects them.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    code = avcodec_open2(codec_.get(), codec, &codecOptions);
    av_dict_free(&codecOptions);
    if (code < 0) {
        *error = std::string("the ") + formatName(settings_.format) +
                 " encoder did not start: " + avReason(code);
        return false;
    }

    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (stream_ == nullptr) {
        return fail("Failed to create", AVERROR(ENOMEM), error);
    }
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = rate;
    stream_->r_frame_rate = rate;
    // Copied after avcodec_open2, so the stream also gets the encoder's extradata.
    avcodec_parameters_from_context(stream_->codecpar, codec_.get());
    // High-speed recordings are watched slowed down: keep the real rate.
    char rates[128];
    std::snprintf(rates, sizeof rates, "recorded at %u frames/s, played at %g frames/s",
                  settings_.recordedFps, settings_.fps);
    av_dict_set(&format_->metadata, "comment", rates, 0);
    av_dict_set(&format_->metadata, "recording_frame_rate",
                std::to_string(settings_.recordedFps).c_str(), 0);
    av_dict_set(&format_->metadata, "encoder_application", "hvx export", 0);

    code = avio_open(&format_->pb, partPath_.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        return fail("Failed to create", code, error);
    }
    // The header may change stream_->time_base, which is why encode rescales each packet.
    code = avformat_write_header(format_.get(), nullptr);
    if (code < 0) {
        return fail("Failed to write", code, error);
    }

    frame_->format = choice_.pixelFormat;
    frame_->width = int(width_);
    frame_->height = int(height_);
    // An alignment of 0 lets FFmpeg choose, so linesize may exceed the width in bytes.
    code = av_frame_get_buffer(frame_.get(), 0);
    if (code < 0) {
        return fail("Failed to create", code, error);
    }
    if (settings_.format != OutputFormat::Ffv1) {
        // The source is described at the cut size with the picture's full row stride, so only the
        // first width_ columns and height_ rows are read.
        const AVPixelFormat source = settings_.channels == 3 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
        scale_.reset(sws_getContext(int(width_), int(height_), source, int(width_), int(height_),
                                    choice_.pixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scale_) {
            *error = "libswscale cannot convert to the encoder's pixel format";
            return false;
        }
        *adjusted = std::string(av_get_pix_fmt_name(choice_.pixelFormat)) +
                    " (4:2:0 colour, as players expect)";
        if (width_ != settings_.width || height_ != settings_.height) {
            *adjusted += ", cut to " + std::to_string(width_) + " x " + std::to_string(height_) +
                         " (even sizes)";
        }
    }
    return true;
}

void VideoSink::fillFrame(const Picture& picture) {
    const std::size_t rowBytes = picture.rowBytes();
    if (scale_) {
        // Cutting to even sizes only drops the last row or column.
        const std::uint8_t* planes[1] = {picture.pixels.data()};
        const int strides[1] = {int(rowBytes)};
        sws_scale(scale_.get(), planes, strides, 0, int(height_), frame_->data, frame_->linesize);
        return;
    }
    if (picture.channels == 1) {
        for (std::uint32_t y = 0; y < height_; ++y) {
            // Copies width_ bytes per row, moving between the picture's rowBytes stride and the
            // frame's linesize.
            std::memcpy(frame_->data[0] + std::ptrdiff_t(y) * frame_->linesize[0],
                        picture.pixels.data() + rowBytes * y, width_);
        }
        return;
    }
    // 0RGB32: one native 32-bit word a pixel, red in bits 16-23.
    for (std::uint32_t y = 0; y < height_; ++y) {
        const std::uint8_t* from = picture.pixels.data() + rowBytes * y;
        auto* to = reinterpret_cast<std::uint32_t*>(frame_->data[0] +
                                                    std::ptrdiff_t(y) * frame_->linesize[0]);
        for (std::uint32_t x = 0; x < width_; ++x, from += 3) {
            // The pixel (10, 20, 30) becomes the word 0x000A141E, with the top byte left zero.
            to[x] = std::uint32_t(from[0]) << 16 | std::uint32_t(from[1]) << 8 | from[2];
        }
    }
}

bool VideoSink::write(const Picture& picture, const FrameInfo&, std::string* error) {
    // The encoder may still hold the last frame's buffer.
    int code = av_frame_make_writable(frame_.get());
    if (code < 0) {
        return fail("Failed to write", code, error);
    }
    fillFrame(picture);
    frame_->pts = nextPts_++;
    return encode(frame_.get(), error);
}

bool VideoSink::encode(AVFrame* frame, std::string* error) {
    // One send may yield zero or more packets. EAGAIN means the encoder wants more input, and EOF
    // comes after the null-frame flush.
    int code = avcodec_send_frame(codec_.get(), frame);
    if (code < 0) {
        return fail("Failed to encode", code, error);
    }
    for (;;) {
        code = avcodec_receive_packet(codec_.get(), packet_.get());
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return true;
        }
        if (code < 0) {
            return fail("Failed to encode", code, error);
        }
        // Converts timestamps from the codec's 1/fps to whatever time base the muxer settled on
        // for the stream.
        av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        code = av_interleaved_write_frame(format_.get(), packet_.get());
        // A write can report success while the buffered I/O has already failed, so the error
        // stored in pb is checked too.
        if (code >= 0 && ioError() < 0) {
            code = ioError();
        }
        if (code < 0) {
            return fail("Failed to write", code, error);
        }
    }
}

bool VideoSink::finish(std::string* error) {
    // The null frame drains the packets the encoder still holds back.
    if (!encode(nullptr, error)) {
        return false;
    }
    // Trailer, flush and close are each checked, so a full disk is reported before the rename.
    int code = av_write_trailer(format_.get());
    if (code >= 0) {
        avio_flush(format_->pb);
        code = ioError();
    }
    if (code >= 0) {
        code = avio_closep(&format_->pb);
    }
    if (code < 0) {
        return fail("Failed to write", code, error);
    }
    std::error_code failure;
    // Only a complete file ever appears under the output name.
    fs::rename(partPath_, settings_.output, failure);
    if (failure) {
        *error = "Failed to write " + settings_.output.string() + ": " + failure.message();
        return false;
    }
    bytes_ = fs::file_size(settings_.output, failure);
    finished_ = true;
    return true;
}

void VideoSink::discard() {
    // The scaler and codec are freed first; resetting format_ closes the file, and only then is
    // the .part removed.
    scale_.reset();
    codec_.reset();
    format_.reset();  // closes the file
    std::error_code ignored;
    fs::remove(partPath_, ignored);
    finished_ = true;
}

}  // namespace

std::unique_ptr<FrameSink> openVideoSink(const SinkSettings& settings, std::string* adjusted,
                                         std::string* error) {
    // If open fails, the sink is destroyed on return, and its destructor calls discard because
    // finished_ is still false.
    auto sink = std::make_unique<VideoSink>(settings);
    // Left empty when open reports no adjustment, as for FFV1.
    adjusted->clear();
    if (!sink->open(adjusted, error)) {
        return nullptr;  // the destructor removes what open() made
    }
    return sink;
}

}  // namespace hvx_export
