#pragma once
// A network camera behind the scripted TORLANB double: registers that echo
// what was written, scripted replies, and a record of every request.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arventa/wire/camera_command.h"
#include "build_paths.h"
#include "doubles/torlanb_scripted_control.h"
#include "log_capture.h"
#include "platform/module.h"

namespace hvx::test {

using arventa::wire::CameraCommand;

class FakeNetworkCamera {
  public:
    FakeNetworkCamera() { resetRegisters(); }

    std::vector<CameraCommand> requests;
    std::map<std::uint16_t, CameraCommand> replies;  // by request com1
    std::set<std::uint16_t> unanswered;              // these time out
    std::vector<std::uint8_t> image;                 // the single image read

    // A camera at 1000 fps, height 600, monochrome, serial 1234567890.
    void resetRegisters() {
        replies = {
            {0x8006, {0x9006, 0, 0x0011, 0x22334455}},
            {0x0010, {0x1010, 0, 0x000512A7, 0}},
            {0x0011, {0x1011, 0, 0, 0x0102}},
            {0x001A, {0x101A, 0, 0x012, 0x34567890}},
            {0x0020, {0x1020, 0, 64599, 399}},
            {0x0099, {0x1099, 0, 1, 0}},
            {0x0084, {0x1084, 0, 0, 0}},
            {0x008B, {0x108B, 0, 5, 0}},
            {0x008C, {0x108C, 0, 10, 0}},
            {0x0097, {0x1097, 0, 1, 0}},
            {0x0021, {0x1021, 0, 800u << 16 | 600, 0}},
            {0x00D6, {0x10D6, 0, 1, 1}},
        };
    }

    bool answer(const std::uint8_t* bytes, std::uint8_t* reply, std::uint8_t* data,
                std::uint32_t dataSize) {
        const CameraCommand request = CameraCommand::read(bytes);
        requests.push_back(request);
        if (unanswered.count(request.com1) != 0) {
            return false;
        }
        CameraCommand answer{kWriteAck, 0, 0, 0};
        if (auto found = replies.find(request.com1); found != replies.end()) {
            answer = found->second;
        } else if (auto special = kSpecialAcks.find(request.com1); special != kSpecialAcks.end()) {
            answer.com1 = special->second;
        } else if (auto echo = kEchoes.find(request.com1); echo != kEchoes.end()) {
            // A write the camera keeps: the matching read answers it from now on.
            replies[echo->second] = {static_cast<std::uint16_t>(echo->second + 0x1000), 0,
                                     request.sub1, request.sub2};
        }
        if (data != nullptr) {
            std::memcpy(data, image.data(), std::min<std::size_t>(dataSize, image.size()));
        }
        const auto answerBytes = answer.bytes();
        std::memcpy(reply, answerBytes.data(), answerBytes.size());
        return true;
    }

    // Requests since the last clear, without the reads the open sequence made.
    std::vector<CameraCommand> takeRequests() {
        auto taken = std::move(requests);
        requests.clear();
        return taken;
    }

  private:
    static constexpr std::uint16_t kWriteAck = 0x50B1;
    inline static const std::map<std::uint16_t, std::uint16_t> kSpecialAcks = {
        {0x4A01, 0x5A01}, {0x4A02, 0x5A02}, {0x40C0, 0x50C0}, {0x40B7, 0x50B7}};
    inline static const std::map<std::uint16_t, std::uint16_t> kEchoes = {
        {0x2089, 0x008B}, {0x208A, 0x008C}, {0x2086, 0x0088}, {0x2020, 0x0020},
        {0x2021, 0x0021}, {0x2097, 0x0097}, {0x6002, 0x6003}, {0x6004, 0x6005}};
};

inline std::string scriptedDoublePath() {
    return std::string(build_paths::kDoublesDir) + "/scripted/libTORLANB.so";
}

// The double's control record (the library is already loaded by a binding).
inline torlanb_scripted::Control& scriptedControl() {
    static platform::Module module = platform::Module::load(scriptedDoublePath());
    return *module.function<TorlanScriptedControlFn>("TorlanScripted_Control")();
}

// Points the double at `camera` and forgets earlier calls.
inline void connect(torlanb_scripted::Control& control, FakeNetworkCamera& camera) {
    control = torlanb_scripted::Control{};
    control.detected = {0x0A000002};
    control.camera = [&camera](const std::uint8_t* request, std::uint8_t* reply, std::uint8_t* data,
                               std::uint32_t size) {
        return camera.answer(request, reply, data, size);
    };
}

// Sends HVXLIB's own log into a list for one test.
class LibraryLog {
  public:
    LibraryLog();
    ~LibraryLog();
    const std::vector<std::string>& lines() const { return capture_.lines(); }
    bool contains(const std::string& line) const;

  private:
    CapturingHolder capture_;
};

}  // namespace hvx::test
