/*
 * Sends one ICMP echo with a fixed text payload to a device, logs the reply count and status, and
 * raises an exception unless a good reply came.
 */
#include "icmp_info.h"

#include <span>

#include "address_text.h"
#include "errors.h"
#include "platform/icmp.h"
#include "torlan_log.h"

namespace TORLAN {

void IcmpInfo::echo(std::uint32_t deviceAddress, int limitMs) {
    // The payload is the string_view's own bytes seen as uint8_t, so no terminating zero is sent.
    const auto payload =
        std::span(reinterpret_cast<const std::uint8_t*>(kPayload.data()), kPayload.size());
    const platform::EchoOutcome outcome = platform::icmpEcho(deviceAddress, payload, limitMs);
    // Both a reply and status 0 are needed, so replies that arrive with a non-zero status still
    // fail.
    if (outcome.replies > 0 && outcome.status == 0) {
        return;
    }
    TORLAN::log(spdlog::level::warn, "ping error to {} (ret={}, status/err={})",
                dottedAddress(deviceAddress), outcome.replies, outcome.status);
    throw UtilException("TORLAN::IcmpInfo::echo", kIcmpEcho);
}

}  // namespace TORLAN
