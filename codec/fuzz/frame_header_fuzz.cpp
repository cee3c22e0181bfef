// Fuzz target: HVXUTIL's header readers on a frame of arbitrary bytes:
// ExtractWn2XferHeader, ExtractSequenceNo_WN2, GetTimeCode2EPOC and
// ExtractSequenceNo with arbitrary sizes. They must agree with each other
// and never read past the size the header implies.
//
// Input: width, height for ExtractSequenceNo (2 bytes each), then the frame.

#include <cmath>
#include <cstdint>

#include "HVXUTIL.h"
#include "exact_frame.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hvx::fuzz::FuzzInput in(data, size);
    const std::uint32_t usbWidth = in.u16();
    const std::uint32_t usbHeight = in.u16();
    const auto frame = hvx::fuzz::exactFrame(in.rest());
    const std::uint8_t* bytes = frame.data.get();

    HVXUTIL_XferHeader header{};
    const int headerStatus = ExtractWn2XferHeader(bytes, &header);
    std::uint16_t sequence = 0;
    const int sequenceStatus = ExtractSequenceNo_WN2(bytes, &sequence);
    double seconds = 0.0;
    const int timeStatus = GetTimeCode2EPOC(bytes, &seconds);
    std::uint16_t usbSequence = 0;
    const int usbStatus = ExtractSequenceNo(bytes, usbWidth, usbHeight, &usbSequence);

    HVX_FUZZ_CHECK((headerStatus == HVXUTIL_OK) == frame.valid);
    HVX_FUZZ_CHECK((sequenceStatus == HVXUTIL_OK) == frame.valid);
    if (frame.valid) {
        HVX_FUZZ_CHECK(header.sequence == sequence);
        HVX_FUZZ_CHECK(header.height == frame.info.height);
        HVX_FUZZ_CHECK(header.width == frame.info.width);
        HVX_FUZZ_CHECK(header.colour == (frame.info.colour ? 1 : 0));
    }
    if (timeStatus == HVXUTIL_OK) {
        HVX_FUZZ_CHECK(frame.valid && header.hasTimeCode == 1);
        HVX_FUZZ_CHECK(std::isfinite(seconds) && seconds >= 0.0);
    }
    if (usbStatus == HVXUTIL_OK) {
        HVX_FUZZ_CHECK(frame.valid && frame.info.kind == codec::FrameKind::Usb);
        HVX_FUZZ_CHECK(usbSequence == sequence);
    }
    return 0;
}
