/*
 * Reads and decodes the frames of one .cih/.mdat record. open() initializes HVXLIB, checks the
 * .cih suffix and that the .mdat exists, reads the header, opens the frame reader and sizes both
 * buffers once. read() loads one frame into the raw buffer and fills in its sequence, damaged mark
 * and time. decode() works on that same buffer, so each decode must follow the read of the frame
 * wanted. frameMarks() holds the drop report's damaged rule for one raw frame.
 */
#include "hvx_export/frame_source.h"

#include <algorithm>
#include <cstring>

#include "HVXLIB.h"

namespace hvx_export {

namespace {

using arventa::record::MdatReader;

// The decoder and the header readers trust a frame's own header for its
// length: the buffer is never shorter than the largest frame a camera sends
// (a USB frame of 1024 lines and HVXLIB's 4 trailer bytes), so a header that
// claims more than the .cih frame size reads zeros, not beyond.
constexpr std::size_t kLargestCameraFrame = 1024 * 320 + 4;
// A frame shorter than this many bytes is marked damaged, whatever its header says.
constexpr std::uint64_t kHeaderBytes = 16;

}  // namespace

FrameMarks frameMarks(const std::uint8_t* frame, std::uint64_t frameSize, bool shortRead) {
    FrameMarks marks;
    HVX_XFER_HEADER transfer{};
    // Any one condition marks the frame damaged: too short for a header, a header HVXLIB cannot
    // extract, a short read, or the header's own damaged byte set.
    marks.damaged = frameSize < kHeaderBytes ||
                    HVX_ExtractWn2XferHeader(frame, &transfer) != HVX_SUCCEEDED || shortRead ||
                    transfer.bytes[HVX_XFER_HEADER_DAMAGED] != 0;
    std::uint16_t sequence = 0;
    // The sequence is read separately, so a frame marked damaged may still carry one and feed the
    // drop marks.
    if (HVX_ExtractSequenceNo_WN2(frame, &sequence) == HVX_SUCCEEDED) {
        marks.sequence = sequence;
    } else {
        marks.damaged = true;  // the report marks an unreadable frame damaged
    }
    return marks;
}

std::filesystem::path RecordFrameSource::mdatPathFor(const std::filesystem::path& cihPath) {
    // Only the suffix: "d.cih/x.cih" keeps its frames in "d.cih/x.mdat".
    std::string text = cihPath.string();
    // "run.cih" becomes "run.mdat". Only the last three characters are replaced, so the path must
    // end in "cih"; open() checks the suffix before calling this.
    text.replace(text.size() - 3, 3, "mdat");
    return text;
}

std::unique_ptr<RecordFrameSource> RecordFrameSource::open(const std::filesystem::path& cihPath,
                                                           std::string* error) {
    const auto fail = [error](std::string reason) -> std::unique_ptr<RecordFrameSource> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return nullptr;
    };
    // An earlier initialization in the same process is accepted rather than treated as a failure.
    if (const HVX_STATUS status = HVX_Initialize();
        status != HVX_SUCCEEDED && status != HVX_ERROR_ALREADY_INITIALIZED) {
        return fail("HVX_Initialize failed: " + std::to_string(status));
    }
    if (cihPath.extension() != ".cih") {
        return fail("Unavailable suffix");
    }
    const std::filesystem::path mdatPath = mdatPathFor(cihPath);
    std::error_code ignored;
    // Only existence is checked here; the frame reader opens the file further down.
    if (!std::filesystem::exists(mdatPath, ignored)) {
        return fail("Couldn't open dat file");
    }
    std::string reason;
    const auto header = arventa::record::readCihFile(cihPath, &reason);
    if (!header) {
        return fail(reason);
    }
    std::unique_ptr<RecordFrameSource> source(new RecordFrameSource());
    source->header_ = *header;
    source->mdat_ = MdatReader::open(mdatPath, header->frameSize, header->frameCount, &reason);
    if (!source->mdat_) {
        return fail(reason);
    }
    const std::size_t pixels = std::size_t(header->width) * header->height;
    try {
        // At least 1024 * 320 + 4 = 327684 bytes even when the .cih frame size is smaller, with
        // the tail past the frame size zeroed.
        source->frame_.assign(std::max<std::size_t>(header->frameSize, kLargestCameraFrame), 0);
        // Three bytes a pixel whatever the colour type, so a colour decode fits even when the
        // header says grey.
        source->decoded_.assign(pixels * 3, 0);
    } catch (const std::bad_alloc&) {
        // A width and height too large to allocate are reported as a bad header, not as an
        // exception.
        return fail("Invalid cih : width/height");
    }
    return source;
}

RecordFrameSource::Read RecordFrameSource::read(std::uint64_t index, FrameInfo* info) {
    *info = FrameInfo{};
    info->index = index;
    // Only frameSize bytes are filled; the rest of the buffer keeps its earlier contents.
    const auto read = mdat_->readFrame(index, {frame_.data(), std::size_t(header_.frameSize)});
    if (read == MdatReader::FrameRead::Failed || read == MdatReader::FrameRead::OutOfRange) {
        return Read::Failed;
    }
    const FrameMarks marks =
        frameMarks(frame_.data(), header_.frameSize, read == MdatReader::FrameRead::Short);
    info->sequence = marks.sequence;
    info->damaged = marks.damaged;
    double seconds = 0.0;
    // A zero or negative time is treated as unknown and left empty.
    if (HVX_GetTimeCode2EPOC(frame_.data(), &seconds) == HVX_SUCCEEDED && seconds > 0.0) {
        info->time = seconds;
    }
    return read == MdatReader::FrameRead::Short ? Read::Short : Read::Complete;
}

bool RecordFrameSource::decode(const Gains& gains, Picture* picture, std::uint32_t* status) {
    picture->width = header_.width;
    picture->height = header_.height;
    picture->channels = channels();
    const std::size_t pixels = std::size_t(header_.width) * header_.height;
    // Grey takes one byte a pixel and colour three; the size follows the header on each call.
    picture->pixels.resize(pixels * std::size_t(picture->channels));
    *status = decoder_(decoded_.data(), header_.width, header_.height, frame_.data(),
                       header_.quantization->data(), colour(), gains);
    if (*status != HVX_SUCCEEDED) {
        std::fill(picture->pixels.begin(), picture->pixels.end(), std::uint8_t(0));
        return false;
    }
    if (!colour()) {
        // Grey is copied as it is, since the decoder's rows are already packed at pitch = width.
        std::memcpy(picture->pixels.data(), decoded_.data(), pixels);
        return true;
    }
    // The decoder writes blue, green, red; every format here wants red first.
    const std::uint8_t* from = decoded_.data();
    std::uint8_t* to = picture->pixels.data();
    // Swaps the first and third byte of each pixel: B, G, R = 10, 20, 30 becomes R, G, B = 30, 20,
    // 10.
    for (std::size_t i = 0; i < pixels; ++i, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
    return true;
}

}  // namespace hvx_export
