// hvx demo: the whole tour on a virtual network camera started in this process.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "camera_report.h"
#include "camera_session.h"
#include "command.h"
#include "hvx_status.h"
#include "netsim/virtual_camera.h"
#include "recording.h"
#include "snapshot.h"

namespace hvx {

namespace {

// Addresses are held in host order with the first octet in the top byte, which is what the `>> 24`
// test in runDemo reads.
constexpr std::uint32_t kFirstDemoAddress = 0x7F000002;     // 127.0.0.2
// The search never goes past this address, and an --address above it is refused. Because `last` is
// at most this value, `++address` in the search loop can never wrap round to 0.
constexpr std::uint32_t kLastLoopbackAddress = 0x7FFFFFFE;  // 127.255.255.254
constexpr std::uint32_t kAddressesToTry = 16;
// The demo counts as finished only when exactly this many frames (or the --frames value) were
// recorded.
constexpr std::uint64_t kDefaultFrames = 200;

constexpr CommandOption kOptions[] = {
    {"out", "DIR", "folder for demo.mdat, demo.cih and demo.png (default ./hvx-demo)"},
    {"frames", "N", "frames to record (default 200)"},
    {"address", "127.X.Y.Z",
     "first loopback address to try for the virtual camera (default 127.0.0.2); a busy one is "
     "skipped"},
    {"colour", nullptr, "a colour camera instead of a monochrome one"},
};

// The camera on the first loopback address from `first` where no other
// camera answers: two cameras on one address would both receive its traffic.
std::unique_ptr<netsim::VirtualCamera> startVirtualCamera(std::uint32_t first, bool colour) {
    netsim::CameraOptions options;
    options.colour = colour;
    // This text goes into the ToolError below. Each start attempt is given its address, so a
    // failed start can supply its own reason.
    std::string error = "every address is taken";
    const std::uint32_t last = std::min(first + kAddressesToTry - 1, kLastLoopbackAddress);
    for (std::uint32_t address = first; address <= last; ++address) {
        // An address where a camera already answers is skipped without starting anything on it.
        if (networkCameraAnswers(address)) {
            std::printf("A camera already answers at %s; trying the next address\n",
                        formatIPv4(address).c_str());
            continue;
        }
        options.address = address;
        // A failed start moves on to the next address instead of giving up. The first camera that
        // starts is handed to the caller, who owns it.
        if (auto camera = netsim::VirtualCamera::start(options, &error)) {
            return camera;
        }
    }
    // Reached only when every address in the range was busy or failed to start.
    throw ToolError("no virtual camera could start on " + formatIPv4(first) + " to " +
                    formatIPv4(last) + ": " + error);
}

void removeIfPresent(const std::filesystem::path& path) {
    // Errors, including a file that is not there, land in `ec` and are ignored, so removing a
    // missing file is not a failure.
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

int runDemo(const Arguments& arguments) {
    const std::filesystem::path out = arguments.value("out").value_or("hvx-demo");
    // A --frames value is accepted only within 1 to 1000000.
    const std::uint64_t frames =
        arguments.has("frames") ? parseUnsigned64("frames", *arguments.value("frames"), 1, 1000000)
                                : kDefaultFrames;
    std::error_code ec;
    // Creating a folder that already exists is not an error, so runs after the first reuse the
    // folder.
    std::filesystem::create_directories(out, ec);
    // The is_directory test covers a path that exists but is not a folder. When `ec` is clear, the
    // message says a file is in the way.
    if (ec || !std::filesystem::is_directory(out)) {
        throw ToolError("cannot create the folder " + out.string() + ": " +
                        (ec ? ec.message() : "a file of that name is in the way"));
    }
    const std::filesystem::path mdatPath = out / "demo.mdat";
    const std::filesystem::path pngPath = out / "demo.png";
    // The demo's files are rewritten on every run.
    removeIfPresent(mdatPath);
    // The .cih name comes from cihPathFor, so the header that belongs to demo.mdat is removed too.
    removeIfPresent(arventa::record::cihPathFor(mdatPath));
    removeIfPresent(pngPath);

    std::uint32_t firstAddress = kFirstDemoAddress;
    if (auto address = arguments.value("address")) {
        firstAddress = parseIPv4("address", *address);
        if ((firstAddress >> 24) != 127 || firstAddress > kLastLoopbackAddress) {
            throw UsageError("--address must be a loopback address (127.x.y.z)");
        }
    }
    // The camera is declared before the session, so locals are destroyed in reverse order: the
    // session goes first and the virtual camera lives until runDemo returns.
    const auto camera = startVirtualCamera(firstAddress, arguments.has("colour"));
    // This can be later than firstAddress when busy addresses were skipped.
    const std::uint32_t address = camera->identity().address;
    std::printf("Virtual network camera started on %s\n", formatIPv4(address).c_str());

    std::printf("Detecting and opening it through HVXLIB ...\n");
    CameraTarget target;
    target.kind = CameraTarget::Kind::Network;
    target.address = address;
    // The virtual camera is opened as an ordinary network target, through the same session code
    // the other commands use.
    const CameraSession session(target);
    std::printf("\n");
    printCameraInfo(session);

    std::printf("\nRecording %llu frames ...\n", static_cast<unsigned long long>(frames));
    // Recording stops at the asked frame count. The summary's frame count and error decide the
    // exit status below.
    const RecordSummary summary = recordFrames(session, mdatPath, RecordLimit{frames, 0.0});
    printRecordSummary(summary);

    // The snapshot is read from the same open session after recording ends.
    const DecodedImage image = writeSnapshot(session.handle(), pngPath);
    std::printf("Snapshot %s (%u x %u, %s)\n", pngPath.string().c_str(), image.width, image.height,
                image.channels == 3 ? "colour" : "grey");

    // A short record or any error text counts as a problem. For example, 199 of 200 frames gives
    // exit status 1.
    const bool complete = summary.frames == frames && summary.error.empty();
    std::printf("\nDemo %s.\n", complete ? "finished" : "finished with problems");
    return complete ? 0 : 1;
}

}  // namespace

// The command is a function-local static: it is built on the first call and the same object is
// returned after that.
const Command& demoCommand() {
    // `positionals` keeps its default of 0, so demo takes no words without "--".
    static const Command command{
        "demo",
        "record and snapshot a virtual network camera on loopback",
        "hvx demo [--out DIR] [--frames N] [--address 127.X.Y.Z] [--colour]",
        "Starts a virtual network camera in this process on a loopback address,\n"
        "detects and opens it through HVXLIB, shows its information, records frames\n"
        "to DIR/demo.mdat with DIR/demo.cih, saves one frame as DIR/demo.png, prints\n"
        "the record summary and closes everything. Needs no camera and no network.",
        kOptions,
        runDemo};
    return command;
}

}  // namespace hvx
