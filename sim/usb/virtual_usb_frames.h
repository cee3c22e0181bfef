#pragma once
// The image data the virtual USB camera sends: pictures of the moving test
// scene, coded by the shared encoder ahead of time on a thread of their own,
// so that sending a frame costs only its transfer. A frame is a picture with
// its sequence word and trigger flag written in as the bytes go out.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace codec {
class TestScene;
}

namespace sim::usb {

using QuantTable = std::array<std::uint16_t, 64>;
using Picture = std::shared_ptr<const std::vector<std::uint8_t>>;

constexpr std::size_t deviceFrameSize(int height) {
    return std::size_t(height) * 320;
}

// Pictures are coded at the sensor's full height. A frame of fewer lines is
// the top of the picture, as a sensor reads out a window of its lines: block
// rows are coded independently, so only the lead block's height and the
// sequence word differ from what the encoder makes of those lines.
inline constexpr int kPictureHeight = 1024;

// Bytes [offset, offset + count) of the frame of `height` lines made from
// picture, with the sequence word and the trigger flag written in, and its
// marker spoiled (0xFF 0x00) when badMarker is set.
void copyFrameBytes(const std::vector<std::uint8_t>& picture, int height, std::uint16_t sequence,
                    bool badMarker, bool trigger, std::size_t offset, std::size_t count,
                    std::uint8_t* out);

// A fixed number of pictures (scene frames 0, 1, ...) for the camera's current
// quantization table. Picture 0 is coded as soon as the settings
// are known; the others while the camera streams, on a thread that only takes
// a core nothing else wants, so coding never slows the frames down.
class EncodedPictures {
  public:
    // idleAhead: the pictures after the first are coded only on a core nothing
    // else wants (tests on a busy machine turn it off to be sure they come).
    EncodedPictures(bool colour, int count, bool idleAhead = true);
    ~EncodedPictures();
    EncodedPictures(const EncodedPictures&) = delete;
    EncodedPictures& operator=(const EncodedPictures&) = delete;

    int count() const { return count_; }
    // The table of the pictures to come; the coder starts over when it changes.
    void prepare(const QuantTable& quant);
    // Whether all pictures are wanted (streaming) or only the first.
    void setStreaming(bool streaming);
    // Picture index % count, or the last one coded before it while it is not
    // ready yet; waits up to waitMs for picture 0. Null when nothing is ready.
    Picture picture(std::uint32_t index, unsigned waitMs);
    // The same without waiting at all, also not for the lock: null when the
    // lock is taken (possibly by the idle-priority coder, which may not run
    // again for a long time on a busy machine) or nothing is ready.
    Picture tryPicture(std::uint32_t index);

  private:
    // The first coder makes picture 0 of each setting; the background one the rest.
    void coderLoop(bool first);
    bool workForLocked(bool first) const;

    const bool colour_;
    const int count_;
    const bool idleAhead_;
    const std::unique_ptr<const codec::TestScene> scene_;  // both coders render it

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool streaming_ = false;
    bool prepared_ = false;
    QuantTable quant_{};
    std::uint64_t generation_ = 0;   // counts changes of the settings
    std::vector<Picture> pictures_;  // the first ready ones are coded; the rest null
    std::size_t ready_ = 0;

    // Last: they start after everything they read.
    std::thread firstCoder_;
    std::thread backgroundCoder_;
};

}  // namespace sim::usb
