/*
 * Maps a camera's raw device type to the limits the protocol uses for it. Each function tests the
 * type against its own list of inclusive ranges through inRanges and returns one value on a match
 * and a fallback otherwise. The functions share no state and can be called in any order.
 */
#include "device_constants.h"

#include <initializer_list>
#include <utility>

namespace TORLAN {

namespace {

using Ranges = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;

// Both ends are inclusive and the scan stops at the first matching pair; an empty list gives
// false. For example, 98 matches {98, 98}.
bool inRanges(std::uint32_t value, Ranges ranges) {
    for (const auto& [first, last] : ranges) {
        if (value >= first && value <= last) {
            return true;
        }
    }
    return false;
}

// maxRetryCount uses nearly the same list but without 83 to 85, 92 to 94 and 98, so only
// minimumReplyWait reads this one.
constexpr Ranges kLongReplyWaitTypes = {{43, 46}, {49, 57}, {60, 61}, {64, 66}, {70, 73},
                                        {79, 81}, {83, 88}, {92, 94}, {98, 98}};

}  // namespace

// For example, type 130 gets 512 and type 137 gets 256.
std::uint32_t packetCountCap(std::uint32_t rawType) {
    return inRanges(rawType, {{122, 136}, {140, 142}, {146, 151}, {153, 160}, {167, 175}}) ? 512
                                                                                           : 256;
}

// For example, type 93 gets 2200 and type 95 gets 300.
int minimumReadTimeout(std::uint32_t rawType) {
    return inRanges(rawType, {{83, 85}, {92, 94}, {98, 98}}) ? 2200 : 300;
}

int minimumReplyWait(std::uint32_t rawType) {
    return inRanges(rawType, kLongReplyWaitTypes) ? 2000 : 100;
}

// Types outside the list get 0 retries.
std::uint16_t maxRetryCount(std::uint32_t rawType) {
    return inRanges(rawType, {{43, 46}, {49, 57}, {60, 61}, {64, 66}, {70, 73}, {79, 81}, {86, 88}})
               ? 3
               : 0;
}

// Lists are tested in order and the first match decides. A type found in none, such as 52 or 55,
// falls through to the last return.
std::size_t defaultBufferSize(std::uint32_t rawType) {
    if (inRanges(rawType, {{43, 44}, {49, 50}})) {
        return 2097152;
    }
    if (inRanges(rawType, {{45, 46},
                           {53, 54},
                           {56, 57},
                           {60, 61},
                           {64, 66},
                           {83, 85},
                           {92, 94},
                           {99, 101},
                           {109, 114},
                           {122, 133},
                           {146, 148}})) {
        return 8388608;
    }
    if (inRanges(rawType, {{70, 72}})) {
        return 22118400;
    }
    if (inRanges(rawType, {{79, 81}, {86, 88}, {98, 98}, {153, 154}, {169, 169}})) {
        return 10485760;
    }
    if (inRanges(rawType, {{89, 91}, {95, 97}})) {
        return 2621440;
    }
    if (inRanges(rawType, {{121, 121}, {152, 152}})) {
        return 5376000;
    }
    if (inRanges(rawType, {{140, 142}, {149, 151}, {155, 160}})) {
        return 75497472;
    }
    if (inRanges(rawType, {{167, 168}})) {
        return 960000;
    }
    if (inRanges(rawType, {{170, 175}})) {
        return 18874368;
    }
    return 33554432;
}

// This list is minimumReadTimeout's long-timeout list without type 98.
bool isTwoPortType(std::uint32_t rawType) {
    return inRanges(rawType, {{83, 85}, {92, 94}});
}

}  // namespace TORLAN
