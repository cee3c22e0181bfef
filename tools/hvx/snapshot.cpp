/*
 * Grabs one raw frame from an open camera, decodes it to grey or RGB pixels and writes it as a PNG
 * file. grabFrame asks for a single frame. If the camera has none, grabFrame opens a scoped
 * continuous transfer and polls for up to five seconds. decodeFrame decodes with the resolution,
 * colour type and quantization table the camera holds at that moment. writeSnapshot runs both in
 * that order and passes packed rows to the PNG writer.
 */
#include "snapshot.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "camera_report.h"
#include "hvx_status.h"
#include "png_writer.h"

namespace hvx {

namespace {

// Longest time grabFrame polls a streamed transfer before the last status goes to check.
constexpr auto kStreamedFrameWait = std::chrono::seconds(5);
// Pause before each poll, so the 5 s wait allows roughly a thousand attempts.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Continuous transfer with no callback keeps the newest frame for
// HVX_GetSingleXferData; ended on every way out.
class NewestFrameTransfer {
  public:
    explicit NewestFrameTransfer(HVX_HANDLE handle) : handle_(handle) {
        // If check throws here, construction fails and the destructor does not run, so
        // HVX_EndXferData is only called for a transfer that began.
        check(HVX_BeginXferData(handle_, nullptr, nullptr), "HVX_BeginXferData");
    }
    ~NewestFrameTransfer() { HVX_EndXferData(handle_); }
    NewestFrameTransfer(const NewestFrameTransfer&) = delete;
    NewestFrameTransfer& operator=(const NewestFrameTransfer&) = delete;

  private:
    HVX_HANDLE handle_;
};

}  // namespace

std::vector<std::uint8_t> grabFrame(HVX_HANDLE handle) {
    std::uint32_t maximum = 0;
    check(HVX_GetMaxXferDataSize(handle, &maximum), "HVX_GetMaxXferDataSize");
    // Sized to the largest transfer the camera reports, so any frame fits; the bytes actually
    // delivered come back in frame.size.
    std::vector<std::uint8_t> buffer(maximum);
    XferData frame{buffer.data(), 0, 0, 0};
    HVX_STATUS status = HVX_GetSingleXferData(handle, &frame);
    if (status == HVX_ERROR_NO_FRAME) {
        // A camera that cannot send a single frame on request still streams:
        // take the first frame of a short transfer.
        NewestFrameTransfer transfer(handle);
        const auto deadline = std::chrono::steady_clock::now() + kStreamedFrameWait;
        // Stops once a frame arrives or the deadline passes, leaving HVX_ERROR_NO_FRAME in status
        // for check to report. The transfer ends when this block closes, before that check.
        do {
            std::this_thread::sleep_for(kPollInterval);
            // Each try gets a fresh descriptor that points at the same buffer.
            frame = XferData{buffer.data(), 0, 0, 0};
            status = HVX_GetSingleXferData(handle, &frame);
        } while (status == HVX_ERROR_NO_FRAME && std::chrono::steady_clock::now() < deadline);
    }
    check(status, "HVX_GetSingleXferData");
    // An empty frame, or one larger than the buffer, is refused; otherwise the buffer shrinks to
    // the bytes delivered.
    if (frame.size == 0 || frame.size > buffer.size()) {
        throw ToolError("the camera delivered a frame of " + std::to_string(frame.size) + " bytes");
    }
    buffer.resize(frame.size);
    return buffer;
}

DecodedImage decodeFrame(HVX_HANDLE handle, const std::vector<std::uint8_t>& frame) {
    DecodedImage image;
    std::uint32_t colour = 0;
    check(HVX_GetResolution(handle, &image.width, &image.height), "HVX_GetResolution");
    check(HVX_GetColorType(handle, &colour), "HVX_GetColorType");
    image.channels = colour != 0 ? 3 : 1;
    const auto table = quantizationTable(handle);
    // The size_t cast widens the product before it is multiplied; 800 x 600 x 3 gives 1,440,000
    // bytes.
    image.pixels.resize(std::size_t(image.width) * image.height * image.channels);
    check(HVX_DecodeData(image.pixels.data(), 0, 0, image.width, image.height, image.width,
                         frame.data(), table.data()),
          "HVX_DecodeData");
    if (image.channels == 3) {
        // The decoder writes blue, green, red; PNG wants red first.
        for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
            std::swap(image.pixels[i], image.pixels[i + 2]);
        }
    }
    return image;
}

DecodedImage writeSnapshot(HVX_HANDLE handle, const std::filesystem::path& pngPath) {
    DecodedImage image = decodeFrame(handle, grabFrame(handle));
    // Rows are packed, so the stride is width times channels: 2400 bytes for an 800-pixel RGB row.
    const png::ImageView view{image.width, image.height, image.channels, image.pixels.data(),
                              std::size_t(image.width) * image.channels};
    std::string error;
    if (!png::writeFile(pngPath, view, &error)) {
        throw ToolError(error);
    }
    return image;
}

}  // namespace hvx
