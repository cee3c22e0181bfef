/*
 * Reads a video file back for the tests. It opens the container, picks the best video stream,
 * opens a decoder for it and records the codec name, size, average rate and two container tags. It
 * then sends each packet of that stream to the decoder, counting decoded frames and, for FFV1
 * only, repacking each frame into packed grey or RGB bytes that compare directly with
 * decodedFrame. A file that will not open, or has no video stream or no usable decoder, comes back
 * with opened false.
 */
#include "video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstring>

namespace export_test {

namespace {

std::string tag(const AVDictionary* dictionary, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
    // A missing tag gives an empty string, so callers compare or search without checking for it.
    return entry != nullptr ? entry->value : "";
}

// Copies row by row to drop the linesize padding. Formats other than GRAY8 and 0RGB32 give an
// empty picture, which then fails the comparison.
std::vector<std::uint8_t> packedPicture(const AVFrame* frame) {
    const auto width = std::size_t(frame->width);
    const auto height = std::size_t(frame->height);
    std::vector<std::uint8_t> picture;
    if (frame->format == AV_PIX_FMT_GRAY8) {
        picture.resize(width * height);
        for (std::size_t y = 0; y < height; ++y) {
            std::memcpy(&picture[y * width], frame->data[0] + y * frame->linesize[0], width);
        }
    } else if (frame->format == AV_PIX_FMT_0RGB32) {
        picture.resize(width * height * 3);
        for (std::size_t y = 0; y < height; ++y) {
            std::uint32_t word = 0;
            for (std::size_t x = 0; x < width; ++x) {
                // 0RGB32 is a native-endian 32-bit word with red in bits 16 to 23, so shifting the
                // word gives red, green and blue on any byte order.
                std::memcpy(&word, frame->data[0] + y * frame->linesize[0] + 4 * x, 4);
                std::uint8_t* pixel = &picture[(y * width + x) * 3];
                pixel[0] = std::uint8_t(word >> 16);
                pixel[1] = std::uint8_t(word >> 8);
                pixel[2] = std::uint8_t(word);
            }
        }
    }
    return picture;
}

}  // namespace

ReadVideo readVideo(const std::filesystem::path& path) {
    ReadVideo video;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return video;
    }
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Without stream info no stream is chosen and index stays −1, which skips straight to cleanup.
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (index >= 0) {
        const AVStream* stream = format->streams[index];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        if (decoder != nullptr && avcodec_parameters_to_context(codec, stream->codecpar) >= 0 &&
            avcodec_open2(codec, decoder, nullptr) >= 0) {
            video.opened = true;
            video.codec = decoder->name;
            video.width = stream->codecpar->width;
            video.height = stream->codecpar->height;
            video.frameRate = av_q2d(stream->avg_frame_rate);
            video.comment = tag(format->metadata, "comment");
            video.recordingRate = tag(format->metadata, "recording_frame_rate");
            const bool lossless = stream->codecpar->codec_id == AV_CODEC_ID_FFV1;
            // Takes every frame the decoder has ready; frames are counted for any codec, but
            // pictures are kept only for the lossless one.
            const auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    ++video.frames;
                    if (lossless) {
                        video.pictures.push_back(packedPicture(frame));
                    }
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                // Packets of other streams, or packets the decoder refuses, are released without
                // being decoded.
                if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) {
                    drain();
                }
                av_packet_unref(packet);
            }
            // A null packet flushes the decoder, and the final drain collects the frames it still
            // held back.
            avcodec_send_packet(codec, nullptr);
            drain();
        }
    }
    // Cleanup runs for every path after a successful open, including a stream or decoder that was
    // never found.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return video;
}

}  // namespace export_test
