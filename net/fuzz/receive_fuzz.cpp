// Fuzz target: datagrams of arbitrary bytes arriving for an open device whose
// stream is set up, handed to the router exactly as the receive thread hands
// them over. An input is a series of datagrams, each
//   [flags: 1 byte][length: 2 bytes, big-endian][length bytes]
// (length taken modulo the largest datagram + 1; flags bit 0: sent from an
// address other than the camera's).
//
// The virtual camera stays up so "INT_Clear" after each input gets its answer
// and the next input starts from a Ready device. It only speaks when spoken
// to and the idle check is off, so the real receive thread is idle while the
// fuzzer routes: the device's receive state has one writer, as in the product.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "TORLANB.h"
#include "arventa/wire/camera_packet.h"
#include "client.h"
#include "errors.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "global_state.h"
#include "netsim/virtual_camera.h"
#include "recv_socket.h"

namespace {

namespace fs = std::filesystem;
using namespace TORLAN;
namespace wire = arventa::wire;

constexpr std::uint32_t kCameraAddress = (127u << 24) | (99u << 8) | 1u;  // 127.0.99.1
constexpr std::uint32_t kForeignAddress = kCameraAddress + 1;
constexpr std::uint32_t kFrameSize = 16 + 64 * 40;

volatile unsigned frameChecksum = 0;

// Reads every byte handed over, so a frame shorter than it claims is caught.
void onFrame(const StreamFrame* frame, void*) {
    HVX_FUZZ_CHECK(frame->size == kFrameSize);
    HVX_FUZZ_CHECK(frame->incomplete <= 1);
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < frame->size; ++i) {
        sum += frame->data[i];
    }
    frameChecksum = sum;
}

HVX_STREAM_STATISTICS statisticsOf(int handle) {
    HVX_STREAM_STATISTICS statistics{};
    int err = 0;
    HVX_FUZZ_CHECK(INT_GetStreamStatistics(handle, &statistics, &err) == 1);
    return statistics;
}

bool neverFewer(const HVX_STREAM_STATISTICS& before, const HVX_STREAM_STATISTICS& after) {
    return after.imagesComplete >= before.imagesComplete &&
           after.imagesIncomplete >= before.imagesIncomplete &&
           after.imagesMissing >= before.imagesMissing && after.packetsLate >= before.packetsLate &&
           after.packetsDuplicate >= before.packetsDuplicate &&
           after.packetsOutOfWindow >= before.packetsOutOfWindow &&
           after.packetsInvalid >= before.packetsInvalid &&
           after.packetsRingFull >= before.packetsRingFull &&
           after.packetsWithoutStream >= before.packetsWithoutStream;
}

bool sameStatistics(const HVX_STREAM_STATISTICS& a, const HVX_STREAM_STATISTICS& b) {
    return neverFewer(a, b) && neverFewer(b, a);
}

// One open device with a stream set up, for the whole run.
class OpenDevice {
  public:
    OpenDevice()
        : root_(fs::temp_directory_path() / ("hvx-fuzz-receive-" + std::to_string(::getpid()))) {
        fs::create_directories(root_);
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        ::setenv("HOME", root_.c_str(), 1);
        int err = 0;
        HVX_FUZZ_CHECK(INT_Init(&err) == 1);
        // The receive thread sleeps until a datagram comes instead of polling.
        HVX_FUZZ_CHECK(INT_SetSettingFileParam("torlan.advanced", "waitMode", 1, &err) == 1);
        HVX_FUZZ_CHECK(INT_SetSettingFileParam("torlan.advanced", "detectWaitTime", 3000, &err) ==
                       1);
        netsim::CameraOptions options;
        options.address = kCameraAddress;
        std::string why;
        camera_ = netsim::VirtualCamera::start(options, &why);
        if (!camera_) {
            std::fprintf(stderr, "virtual camera: %s\n", why.c_str());
            std::abort();
        }
        std::uint32_t target = kCameraAddress;
        int count = 0;
        std::vector<std::uint32_t> found(256);
        std::vector<int> models(256);
        HVX_FUZZ_CHECK(INT_SetTargetDevice(&target, 1, 0, &err) == 1);
        HVX_FUZZ_CHECK(INT_DetectDevice(&count, found.data(), models.data(), &err) == 1);
        HVX_FUZZ_CHECK(count == 1);
        HVX_FUZZ_CHECK(INT_OpenWithParameter(kCameraAddress, nullptr, 0, &handle_, &err) == 1);
        HVX_FUZZ_CHECK(INT_DisableLETimer(handle_, &err) == 1);
        HVX_FUZZ_CHECK(INT_SetRingBufferCount(handle_, 2, &err) == 1);
        HVX_FUZZ_CHECK(INT_SetupStreaming(handle_, kFrameSize, &onFrame, nullptr, &err) == 1);
        last_ = statisticsOf(handle_);
    }
    ~OpenDevice() {
        int err = 0;
        INT_Exit(&err);
        camera_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    int handle() const { return handle_; }
    // Counts never go down, across inputs as within one.
    HVX_STREAM_STATISTICS& last() { return last_; }

  private:
    fs::path root_;
    std::unique_ptr<netsim::VirtualCamera> camera_;
    int handle_ = -1;
    HVX_STREAM_STATISTICS last_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OpenDevice device;
    const auto client = globalState().clientManager->getClient(device.handle());
    hvx::fuzz::FuzzInput input(data, size);
    // Once a packet may have begun a reply, the command channel may rightly
    // fail on what follows; before that, only a reply's first packet may.
    bool replyMayBeUnderWay = false;
    while (input.remaining() > 0) {
        const bool foreign = input.flag();
        const std::size_t length = input.u16() % (RecvSocket::kBufferSize + 1);
        const auto bytes = input.bytes(length);
        // A buffer of exactly the datagram's size, so any read beyond it shows.
        std::vector<std::uint8_t> datagram(bytes.begin(), bytes.end());
        if (datagram.size() < wire::kHeaderSize) {
            continue;  // the receive thread drops these before routing
        }
        const wire::PacketHeader header = wire::PacketHeader::read(datagram.data());
        const DeviceStatus statusBefore = client->status();
        const HVX_STREAM_STATISTICS before = statisticsOf(device.handle());
        try {
            globalState().clientManager->route(header, datagram,
                                               foreign ? kForeignAddress : kCameraAddress);
        } catch (const BaseException&) {
            // As the receive thread: logged where raised.
        }
        const HVX_STREAM_STATISTICS after = statisticsOf(device.handle());
        HVX_FUZZ_CHECK(neverFewer(before, after));
        HVX_FUZZ_CHECK(neverFewer(device.last(), after));
        device.last() = after;
        if (foreign) {
            // Only the camera speaks for its handle.
            HVX_FUZZ_CHECK(client->status() == statusBefore);
            HVX_FUZZ_CHECK(sameStatistics(before, after));
            continue;
        }
        const bool dataKind =
            header.packetKind == wire::kKindDS || header.packetKind == wire::kKindDE;
        if (statusBefore != DeviceStatus::Failed && client->status() == DeviceStatus::Failed) {
            // Stream packets never fail the device while a stream is set up.
            HVX_FUZZ_CHECK(header.deviceHandle == device.handle());
            HVX_FUZZ_CHECK(dataKind);
            HVX_FUZZ_CHECK(header.frameNumber == 1 || replyMayBeUnderWay);
        }
        if (dataKind && header.deviceHandle == device.handle() && header.frameNumber == 1) {
            replyMayBeUnderWay = true;
        }
    }
    int err = 0;
    HVX_FUZZ_CHECK(INT_Clear(device.handle(), &err) == 1);
    HVX_FUZZ_CHECK(client->status() == DeviceStatus::Ready);
    return 0;
}
