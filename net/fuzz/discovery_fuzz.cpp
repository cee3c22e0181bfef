// Fuzz target: a datagram of arbitrary bytes arriving on a discovery or
// network-setting socket. Answers ("SA", "FA") reach the computer that
// searches; requests ("SC", "FC") reach the responder. Each decoder must
// refuse what is too short and read every field from the offset its
// encoder writes it to.

#include <algorithm>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "packet_rules.h"
#include "search_packets.h"

namespace {

using TORLAN::SearchDatagram;

// The decoded fields written back must give the datagram's own bytes.
void checkRoundTrip(std::span<const std::uint8_t> datagram, const SearchDatagram& encoded,
                    std::size_t from, std::size_t to) {
    HVX_FUZZ_CHECK(datagram.size() >= to);
    HVX_FUZZ_CHECK(
        std::equal(encoded.begin() + from, encoded.begin() + to, datagram.begin() + from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const auto kind = TORLAN::packetKindOf(datagram);
    HVX_FUZZ_CHECK(kind.has_value() == (size >= 12));

    if (const auto answer = TORLAN::decodeDiscoveryAnswer(datagram)) {
        checkRoundTrip(datagram, TORLAN::encode(*answer), 12, 36);
        HVX_FUZZ_CHECK(TORLAN::modelCodeOf(answer->rawDeviceType) >= 0);
    }
    if (const auto answer = TORLAN::decodeSettingAnswer(datagram)) {
        checkRoundTrip(datagram, TORLAN::encode(*answer), 12, 32);
    }
    if (const auto request = TORLAN::decodeDiscoveryRequest(datagram)) {
        const SearchDatagram encoded = TORLAN::encode(*request);
        checkRoundTrip(datagram, encoded, 12, 20);
        checkRoundTrip(datagram, encoded, 24, 32);
    }
    if (const auto request = TORLAN::decodeSettingRequest(datagram)) {
        checkRoundTrip(datagram, TORLAN::encode(*request), 12, 38);
    }
    return 0;
}
