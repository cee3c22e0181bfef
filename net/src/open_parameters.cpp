/*
 * Turns the caller's open-parameter records into an OpenParameters value, checking and normalising
 * each override record. Category 1 records only supply the minimum upload buffer, and other
 * unknown categories are skipped. Every category 0 record is range-checked even after an earlier
 * record of its key set the value, so a bad duplicate still fails the whole parse.
 */
#include "open_parameters.h"

#include "errors.h"
#include "packet_rules.h"

namespace TORLAN {

namespace {

enum Category : std::uint32_t { kOverride = 0, kBuffers = 1 };
enum OverrideKey : std::uint32_t {
    kConnectModeKey = 2,
    kPacketSizeKey = 3,
    kPacketCountKey = 4,
    kPacketIntervalKey = 5
};
constexpr std::uint32_t kMinimumUploadBufferKey = 1;

// Sizes from 1458 to 9000 are accepted and then rounded to the table, whose largest entry is 8986;
// for example, 9000 becomes 8986.
constexpr std::uint32_t kSmallestPacketSize = 1458;
constexpr std::uint32_t kLargestAcceptedPacketSize = 9000;
constexpr std::uint32_t kLargestPacketInterval = 19;

}  // namespace

OpenParameters parseOpenParameters(std::span<const INT_OPEN_PARAMETER> records,
                                   const char* location) {
    OpenParameters result;
    // A separate flag is needed because 0 is a storable buffer value, so the field alone cannot
    // show whether a record was seen.
    bool uploadBufferSeen = false;
    auto reject = [location] { return INTException(location, kBadArgument); };
    for (const INT_OPEN_PARAMETER& record : records) {
        if (record.category == kBuffers) {
            // Other keys in category 1 are skipped without error, unlike in category 0.
            if (record.key == kMinimumUploadBufferKey && !uploadBufferSeen) {
                result.minimumUploadBuffer = record.value;
                uploadBufferSeen = true;
            }
            continue;
        }
        if (record.category != kOverride) {
            continue;
        }
        const std::uint32_t value = record.value;
        switch (record.key) {
            case kConnectModeKey:
                if (value > 1) {
                    throw reject();
                }
                if (!result.connectMode) {
                    result.connectMode = int(value);
                }
                break;
            case kPacketSizeKey:
                // The value 0 passes unrounded. For example, 3000 passes and becomes 2994 (6 from
                // 2994 against 994 from 3994), while 1400 fails.
                if (value != 0 &&
                    (value < kSmallestPacketSize || value > kLargestAcceptedPacketSize)) {
                    throw reject();
                }
                if (!result.packetSize) {
                    result.packetSize = value == 0 ? 0 : nearestPacketSize(value);
                }
                break;
            case kPacketCountKey: {
                // This call both validates and rounds: 100 becomes 128 and 1024 becomes 512, while
                // 0 or 600 fail.
                const auto entry = packetCountEntry(value);
                if (!entry) {
                    throw reject();
                }
                if (!result.packetCount) {
                    result.packetCount = *entry;
                }
                break;
            }
            case kPacketIntervalKey:
                if (value > kLargestPacketInterval) {
                    throw reject();
                }
                if (!result.packetInterval10G) {
                    result.packetInterval10G = value;
                }
                break;
            // An unknown key in category 0 fails the parse, unlike in category 1.
            default:
                throw reject();
        }
    }
    return result;
}

}  // namespace TORLAN
