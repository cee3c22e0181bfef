/*
 * Opens a .cih/.mdat pair and serves its frames to Python as raw bytes, decoded NumPy stacks,
 * sequence numbers and a drop report. It keeps the header, its quantization table and one
 * MdatReader. Each reading method works without the GIL into a local buffer, notes the first
 * failure and raises only once the GIL is back, through raiseRead or raiseError. scanFrames is the
 * shared ascending walk over every frame, used by sequenceNumbers and dropReport.
 */
#include "record_file.h"

#include <string>

#include "HVXLIB.h"
#include "arventa/record/drop_marks.h"
#include "errors.h"
#include "hvx_export/frame_source.h"

namespace py = pybind11;
using arventa::record::MdatReader;

namespace hvxpy {

// The .mdat path is always the .cih path with its extension swapped, so "run/x.mdat" and
// "run/x.cih" both end with cihPath_ "run/x.cih" and mdatPath_ "run/x.mdat".
RecordFile::RecordFile(const std::filesystem::path& path) {
    initializeSdk();  // the decoder is HVXLIB's
    cihPath_ = path;
    if (path.extension() == ".mdat") {
        cihPath_ = arventa::record::cihPathFor(path);
    }
    // The viewer's rule: "x.cih" and "x.mdat" beside it.
    mdatPath_ = cihPath_;
    mdatPath_.replace_extension(".mdat");
    std::string error;
    std::optional<arventa::record::CihHeader> header;
    {
        py::gil_scoped_release release;
        header = arventa::record::readCihFile(cihPath_, &error);
        if (header) {
            mdat_ = MdatReader::open(mdatPath_, header->frameSize, header->frameCount, &error);
        }
    }
    if (!header || !mdat_) {
        // The message names the file that failed: the .cih when no header was read, otherwise the
        // .mdat.
        raiseError(error + ": " + (header ? mdatPath_ : cihPath_).string(), std::nullopt);
    }
    header_ = *header;
    table_ = *header_.quantization;  // readCihFile refuses a header without one
}

MdatReader::FrameRead RecordFile::readFrame(std::uint64_t index, std::vector<std::uint8_t>& frame) {
    // The buffer is sized to the header's frame size before each read, so a reused vector always
    // has room for a whole frame.
    frame.resize(std::size_t(header_.frameSize));
    return mdat_->readFrame(index, frame);
}

// Never returns. OutOfRange becomes an argument error, Short a truncation message, and any other
// result a plain read failure.
void RecordFile::raiseRead(std::uint64_t index, MdatReader::FrameRead read) {
    const std::string where = "frame " + std::to_string(index) + " of " + mdatPath_.string();
    if (read == MdatReader::FrameRead::OutOfRange) {
        raiseError(where + " is out of range", HVX_ERROR_ARGUMENT);
    }
    if (read == MdatReader::FrameRead::Short) {
        raiseError(where + " is cut short: the file ends inside it", std::nullopt);
    }
    raiseError(where + " cannot be read", std::nullopt);
}

ImageShape RecordFile::headerShape() const {
    return ImageShape{header_.height, header_.width, header_.colorType != 0 ? 3u : 1u};
}

py::bytes RecordFile::raw(std::uint64_t index) {
    std::vector<std::uint8_t> frame;
    MdatReader::FrameRead read;
    {
        py::gil_scoped_release release;
        read = readFrame(index, frame);
    }
    // A Short read is not raised here: the frame comes back at the header's frame size.
    if (read == MdatReader::FrameRead::OutOfRange || read == MdatReader::FrameRead::Failed) {
        raiseRead(index, read);
    }
    return py::bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
}

py::array_t<std::uint8_t> RecordFile::image(std::uint64_t index) {
    // A one-frame stack; element 0 drops the leading axis, giving (H, W) or (H, W, 3).
    auto stack = images(index, 1, 1);
    return py::array_t<std::uint8_t>(stack[py::int_(0)]);
}

py::array_t<std::uint8_t> RecordFile::images(std::uint64_t start, std::int64_t step,
                                             std::uint64_t count) {
    const ImageShape shape = headerShape();
    // For example, 4 colour frames of 640 x 480 give (4, 480, 640, 3); grey frames have no channel
    // axis.
    std::vector<py::ssize_t> dims{py::ssize_t(count), py::ssize_t(shape.height),
                                  py::ssize_t(shape.width)};
    if (shape.channels == 3) {
        dims.push_back(3);
    }
    py::array_t<std::uint8_t> stack(dims);
    std::uint8_t* dst = stack.mutable_data();
    // The first failure: which frame, how it was read, or why it did not decode.
    std::uint64_t failedIndex = 0;
    MdatReader::FrameRead failedRead = MdatReader::FrameRead::Complete;
    std::string why;
    HVX_STATUS status = HVX_SUCCEEDED;
    {
        py::gil_scoped_release release;
        std::vector<std::uint8_t> frame;
        for (std::uint64_t i = 0; i < count && why.empty() && status == HVX_SUCCEEDED; ++i) {
            // The step is signed: start 10, step -2 and count 3 read frames 10, 8 and 6.
            const std::uint64_t index = start + std::uint64_t(std::int64_t(i) * step);
            const auto read = readFrame(index, frame);
            // Set before any check, so every failure below reports the frame that caused it.
            failedIndex = index;
            // Unlike raw() and scanFrames, a Short read stops the loop here: only a complete frame
            // can be decoded into the stack.
            if (read != MdatReader::FrameRead::Complete) {
                failedRead = read;
                break;
            }
            // A frame of another size or colour than the header's would not
            // fit its place in the stack.
            const auto frameShape = imageShape(frame.data(), frame.size(), &why);
            if (frameShape && !(*frameShape == shape)) {
                why = "the frame's picture differs from the header's";
            }
            if (why.empty()) {
                // Each frame is decoded straight into its slot, at byte offset i * shape.bytes()
                // of the array.
                status = decodeInto(dst + i * shape.bytes(), shape, frame.data(), table_);
            }
        }
    }
    // Raised in a fixed order: a read failure first, then a decode reason, then HVXLIB's status
    // through check.
    if (failedRead != MdatReader::FrameRead::Complete) {
        raiseRead(failedIndex, failedRead);
    }
    if (!why.empty()) {
        raiseError("cannot decode frame " + std::to_string(failedIndex) + ": " + why, std::nullopt);
    }
    check(status, "HVX_DecodeData");
    return stack;
}

// visit runs without the GIL, so it may only write into memory that is already allocated. The
// callers here write into a NumPy buffer or a std::vector. Short frames are still visited, with
// their read result.
template <class Visit>
void RecordFile::scanFrames(Visit&& visit) {
    std::uint64_t failedIndex = 0;
    MdatReader::FrameRead failedRead = MdatReader::FrameRead::Complete;
    {
        py::gil_scoped_release release;
        std::vector<std::uint8_t> frame;
        for (std::uint64_t i = 0; i < header_.frameCount; ++i) {
            const auto read = readFrame(i, frame);
            if (read == MdatReader::FrameRead::Failed ||
                read == MdatReader::FrameRead::OutOfRange) {
                failedIndex = i;
                failedRead = read;
                break;
            }
            visit(i, frame, read);
        }
    }
    if (failedRead != MdatReader::FrameRead::Complete) {
        raiseRead(failedIndex, failedRead);
    }
}

py::array_t<std::int32_t> RecordFile::sequenceNumbers() {
    py::array_t<std::int32_t> numbers(py::ssize_t(header_.frameCount));
    std::int32_t* out = numbers.mutable_data();
    scanFrames([&](std::uint64_t i, const std::vector<std::uint8_t>& frame, MdatReader::FrameRead) {
        std::uint16_t sequence = 0;
        // Sequence numbers are 16-bit, so -1 in the int32 array cannot clash with a real value.
        out[i] = HVX_ExtractSequenceNo_WN2(frame.data(), &sequence) == HVX_SUCCEEDED
                     ? std::int32_t(sequence)
                     : -1;
    });
    return numbers;
}

std::vector<DropRow> RecordFile::dropReport() {
    std::vector<DropRow> rows;
    // DropMarks carries the previous readable sequence number from frame to frame, which relies on
    // scanFrames visiting frames in ascending order.
    arventa::record::DropMarks marks;
    scanFrames(
        [&](std::uint64_t j, const std::vector<std::uint8_t>& frame, MdatReader::FrameRead read) {
            // A Short read is passed on so frameMarks can count the frame as damaged.
            const auto frameMarks = hvx_export::frameMarks(frame.data(), header_.frameSize,
                                                           read == MdatReader::FrameRead::Short);
            const auto mark = marks.next(frameMarks.sequence);
            rows.push_back(
                DropRow{j, frameMarks.sequence, mark.difference, mark.drop, frameMarks.damaged});
        });
    return rows;
}

}  // namespace hvxpy
