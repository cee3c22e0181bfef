#include "frame_encoding.h"

#include <cstring>
#include <vector>

#if NETSIM_HAVE_CODEC
#include <algorithm>
#include <memory>
#include <mutex>

#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "codec/test_scene.h"
#endif

namespace netsim {

#if NETSIM_HAVE_CODEC

bool framesAreEncoded() {
    return true;
}

namespace {

// The scene is wider than the picture; successive pictures pan across it.
constexpr int kPanSteps = 32;
constexpr int kPanStepPixels = 4;  // even: keeps the colour mosaic's phase
constexpr int kSceneWidth = codec::kNetworkWidth + kPanSteps * kPanStepPixels;

struct Scene {
    int height = 0;
    bool colour = false;
    std::vector<std::uint8_t> pixels;  // kSceneWidth x height
};

// Rendering the scene is slow; it is made once per height and colour kind.
const Scene& sceneFor(int height, bool colour) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<Scene>> scenes;
    std::lock_guard lock(mutex);
    for (const auto& scene : scenes) {
        if (scene->height == height && scene->colour == colour) {
            return *scene;
        }
    }
    const codec::RgbImage image = codec::makeScene(kSceneWidth, height);
    auto scene = std::make_unique<Scene>();
    scene->height = height;
    scene->colour = colour;
    scene->pixels = colour ? codec::toMosaic(image) : codec::toGrey(image);
    scenes.push_back(std::move(scene));
    return *scenes.back();
}

codec::NetworkFrameFields fieldsOf(const FrameStamp& stamp) {
    codec::NetworkFrameFields fields;
    fields.colour = stamp.colour;
    fields.sequence = stamp.sequence;
    fields.timeStampNs = stamp.timeStampNs;
    fields.triggerSeen = stamp.trigger;
    return fields;
}

}  // namespace

void encodePicture(const ImageSettings& settings, std::uint32_t pictureIndex,
                   const FrameStamp& stamp, std::uint8_t* out) {
    const Scene& scene = sceneFor(settings.height, settings.colour);
    const int offset = static_cast<int>(pictureIndex % kPanSteps) * kPanStepPixels;
    thread_local std::vector<std::uint8_t> picture;
    picture.resize(static_cast<std::size_t>(codec::kNetworkWidth) * settings.height);
    for (int row = 0; row < settings.height; ++row) {
        const std::uint8_t* from =
            scene.pixels.data() + static_cast<std::size_t>(row) * kSceneWidth + offset;
        std::copy_n(from, codec::kNetworkWidth,
                    picture.data() + static_cast<std::size_t>(row) * codec::kNetworkWidth);
    }
    codec::encodeNetworkFrame(picture.data(), settings.height, settings.quantization.data(),
                              fieldsOf(stamp), out);
}

void stampFrameHeader(const FrameStamp& stamp, std::uint8_t* header) {
    const int height = codec::readNetHeader(header).height;
    codec::writeNetHeader(header, codec::netHeaderFor(fieldsOf(stamp), height));
}

#else

// Stand-in until the encoder is part of the build: the frame has its size and
// the header fields every reader relies on, and a plain body.
bool framesAreEncoded() {
    return false;
}

void encodePicture(const ImageSettings& settings, std::uint32_t pictureIndex,
                   const FrameStamp& stamp, std::uint8_t* out) {
    const std::size_t size = frameBytes(settings.height);
    std::memset(out, 0, kFrameHeaderSize);
    for (std::size_t i = kFrameHeaderSize; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i + pictureIndex);
    }
    stampFrameHeader(stamp, out);
}

void stampFrameHeader(const FrameStamp& stamp, std::uint8_t* header) {
    header[1] = stamp.colour ? 0xA8 : 0xA7;
    header[2] = static_cast<std::uint8_t>(stamp.sequence >> 8);
    header[3] = static_cast<std::uint8_t>(stamp.sequence);
    header[5] = stamp.trigger ? 0x04 : 0;  // the format's trigger bit
}

#endif

}  // namespace netsim
