#include "platform/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>

namespace platform {

bool makeCurrentThreadBackground() {
    // SCHED_IDLE runs the thread only when nothing else wants the core; on
    // Linux the policy belongs to the calling thread alone.
    const sched_param param{};
    return sched_setscheduler(0, SCHED_IDLE, &param) == 0;
}

bool lowerCurrentThreadPriority() {
    // On Linux the nice value belongs to the calling thread alone.
    constexpr int kNice = 10;
    return setpriority(PRIO_PROCESS, 0, kNice) == 0;
}

}  // namespace platform
