#pragma once
// HVXLIB's binding of the network transport, loaded by name on the first
// operation that needs the network. Failures reach the camera layer as
// TorlanError with the transport's code appended to a fixed phrase.

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TORLANB.h"
#include "arventa/log/logger_holder.h"
#include "arventa/wire/camera_command.h"
#include "platform/module.h"

namespace hvx {

namespace wire = arventa::wire;

class TorlanError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Bound names in binding order; R marks the ones the binding cannot do without.
#define HVX_TORLAN_FUNCTIONS(X)      \
    X(INT_Init, R)                   \
    X(INT_Exit, O)                   \
    X(INT_DetectDevice, R)           \
    X(INT_SetTargetDevice, R)        \
    X(INT_Open, R)                   \
    X(INT_Close, R)                  \
    X(INT_Write, O)                  \
    X(INT_Read, O)                   \
    X(INT_Write2, R)                 \
    X(INT_Read2, R)                  \
    X(INT_Clear, R)                  \
    X(INT_GetRecvTimeOut2, R)        \
    X(INT_SetRecvTimeOut2, R)        \
    X(INT_Open2, O)                  \
    X(INT_PingDevice, O)             \
    X(INT_GetPacketSize, O)          \
    X(INT_GetTimeOutInfo, O)         \
    X(INT_SetupStreaming, R)         \
    X(INT_SetRingBufferCount, R)     \
    X(INT_GetRingBufferCount, R)     \
    X(INT_OpenWithParameter, R)      \
    X(INT_GetAdaptersInfoList, R)    \
    X(INT_DiscoveryDevices, R)       \
    X(INT_ForceSetNetworkSetting, R) \
    X(INT_ClearStreaming, R)         \
    X(INT_StartKATimer, R)           \
    X(INT_StopKATimer, R)            \
    X(INT_SetKATimerInterval, R)     \
    X(INT_SetUploadPacketWait, O)    \
    X(INT_GetUploadPacketWait, O)    \
    X(INT_GetStreamStatistics, O)

struct TorlanFunctions {
#define HVX_TORLAN_ENTRY(name, requirement) decltype(&::name) name = nullptr;
    HVX_TORLAN_FUNCTIONS(HVX_TORLAN_ENTRY)
#undef HVX_TORLAN_ENTRY
};

// How often a command is sent, and how long each attempt waits for its reply.
struct CommandAttempts {
    static constexpr int kDefaultCount = 3;
    int count = kDefaultCount;
    // > 0: every attempt but the last waits this long, the last the
    // transport's own receive time-out, so a camera that is slow rather than
    // deaf still gets its answer through; 0: every attempt waits the receive
    // time-out as it is set.
    int briefReplyWaitMs = 0;
};

class TorlanBinding {
  public:
    static constexpr const char* kFileName = "libTORLANB.so";
    static constexpr int kMaxDetected = 64;

    // The process-wide binding, created on first use and unloaded at exit.
    static TorlanBinding& instance();
    // For tests: the file the process-wide binding loads instead of kFileName.
    // Takes effect only before the first instance().
    static void setInstanceFileForTests(std::string fileOrPath);

    TorlanBinding(const std::string& fileOrPath, arventa::log::LoggerHolder& log);
    ~TorlanBinding();
    TorlanBinding(const TorlanBinding&) = delete;
    TorlanBinding& operator=(const TorlanBinding&) = delete;

    bool loaded() const { return module_.loaded(); }
    // Every required entry point is bound (INT_Init was called).
    bool usable() const { return usable_; }
    // Raw entries for the network camera's direct calls; check usable() first.
    const TorlanFunctions& functions() const { return functions_; }

    using Attempts = CommandAttempts;
    static constexpr int kAttempts = CommandAttempts::kDefaultCount;
    // A camera answers a plain command within milliseconds; a reply missing
    // this long (the transport's own floor for its adaptive time-out) was
    // lost, and a late one is ignored when it comes.
    static constexpr int kBriefReplyWaitMs = 300;

    // A command and its 12-byte reply.
    wire::CameraCommand exchange(int handle, const wire::CameraCommand& request,
                                 Attempts attempts = {});
    // A command whose reply is followed by dataSize bytes landing in data,
    // with the transport's own receive time-out.
    wire::CameraCommand exchange(int handle, const wire::CameraCommand& request, void* data,
                                 std::uint32_t dataSize);
    // Sets the receive time-out (0: the transport's own); throws on failure.
    void setRecvTimeOut(int handle, int milliseconds);
    // The same, only when the handle has another value now (commands switch
    // it often, and the transport logs every setting); a failure is logged.
    void useRecvTimeOut(int handle, int milliseconds);
    // The handle was closed: a new one with its number starts afresh.
    void forgetHandle(int handle);
    // Addresses of the cameras that answer at address.
    std::vector<std::uint32_t> detectAt(std::uint32_t address);
    // 0 on success; 0 without a call when the binding is not usable.
    std::uint32_t adaptersInfoList(int* count, HVX_NETWORK_INFO* list);
    std::uint32_t discovery(std::uint32_t adapterAddress, int* count, HVX_NETWORK_INFO* list);

  private:
    void requireUsable() const;
    wire::CameraCommand exchangeAttempts(int handle, const wire::CameraCommand& request, void* data,
                                         std::uint32_t dataSize, Attempts attempts);

    arventa::log::LoggerHolder& log_;
    platform::Module module_;
    TorlanFunctions functions_;
    bool usable_ = false;

    // The receive time-out each handle was last given here (none: the
    // transport's own, 0). A handle's value changes only under its camera's
    // lock; the map is shared by all cameras.
    std::mutex recvTimeOutsMutex_;
    std::map<int, int> recvTimeOuts_;
};

// "a.b.c.d", most significant octet first.
std::string dottedAddress(std::uint32_t address);

}  // namespace hvx
