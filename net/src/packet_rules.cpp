/*
 * Rounds packet sizes and counts to entries of their tables, and maps a camera's raw device type
 * to a model code. nearestEntry rounds both tables by binary search, so each table must stay
 * sorted ascending. modelCodeOf scans its range list in order and returns the first range that
 * holds the type.
 */
#include "packet_rules.h"

#include <algorithm>

namespace TORLAN {

namespace {

template <std::size_t N>
std::uint32_t nearestEntry(const std::array<std::uint32_t, N>& table, std::uint32_t value) {
    // This finds the first entry not below value. For example, with counts and 100: 128 is above
    // and 64 below, and 36 is not less than 28, so the result is 128.
    const auto above = std::lower_bound(table.begin(), table.end(), value);
    if (above == table.end()) {
        return table.back();
    }
    if (*above == value || above == table.begin()) {
        return *above;
    }
    const std::uint32_t below = *(above - 1);
    // A tie goes to the larger entry.
    return value - below < *above - value ? below : *above;
}

struct ModelRange {
    std::uint32_t first;
    std::uint32_t last;
    int model;
};

constexpr ModelRange kModels[] = {
    {43, 44, 6},    {45, 46, 7},    {64, 64, 7},    {49, 49, 8},    {51, 52, 9},    {73, 73, 9},
    {53, 54, 10},   {50, 50, 11},   {56, 57, 12},   {66, 66, 12},   {60, 61, 14},   {65, 65, 14},
    {70, 72, 16},   {79, 81, 19},   {83, 85, 21},   {86, 88, 22},   {89, 91, 23},   {92, 94, 24},
    {95, 97, 25},   {98, 98, 26},   {103, 105, 28}, {106, 108, 29}, {99, 101, 30},  {112, 114, 31},
    {109, 111, 32}, {121, 121, 34}, {122, 124, 36}, {125, 127, 37}, {128, 130, 38}, {131, 133, 39},
    {134, 136, 40}, {140, 142, 42}, {146, 148, 43}, {149, 151, 44}, {152, 152, 45}, {155, 157, 46},
    {158, 160, 47}, {153, 154, 49}, {169, 169, 49}, {170, 172, 50}, {173, 175, 51}, {167, 168, 52},
};

}  // namespace

std::uint32_t nearestPacketSize(std::uint32_t value) {
    // Without this branch the 0 entry would draw small sizes: 600 lies 600 from 0 but 858 from
    // 1458. The value 0 itself still maps to entry 0.
    if (value >= 1 && value < kPacketSizes[1]) {
        return kPacketSizes[1];
    }
    return nearestEntry(kPacketSizes, value);
}

std::optional<std::uint32_t> packetCountEntry(std::uint32_t value) {
    // 1024 is clamped to 512, while 0 and other values above 512 are refused. As an example of
    // rounding, 3 lies equally far from 2 and 4, so it becomes 4.
    if (value == 1024) {
        return kPacketCounts.back();
    }
    if (value < 1 || value > kPacketCounts.back()) {
        return std::nullopt;
    }
    return nearestEntry(kPacketCounts, value);
}

std::uint32_t packetCountRule(std::uint32_t value) {
    return packetCountEntry(value).value_or(kDefaultPacketCount);
}

// The ranges are not sorted and some models own two ranges, so the scan must cover the whole list.
int modelCodeOf(std::uint32_t rawDeviceType) {
    for (const ModelRange& range : kModels) {
        if (rawDeviceType >= range.first && rawDeviceType <= range.last) {
            return range.model;
        }
    }
    return 0;
}

}  // namespace TORLAN
