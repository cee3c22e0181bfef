#pragma once
// The 12-byte header that starts every packet of the camera protocol, and the
// packet kinds (two ASCII letters, the first in the high byte).

#include <cstdint>

#include "arventa/wire/camera_packet.h"

namespace TORLAN {

using arventa::wire::kCameraPort;
using arventa::wire::kHeaderSize;
using arventa::wire::PacketHeader;

enum PacketKind : std::uint16_t {
    kKindCQ = arventa::wire::kind('C', 'Q'),
    kKindCE = arventa::wire::kind('C', 'E'),
    kKindOE = arventa::wire::kind('O', 'E'),
    kKindIE = arventa::wire::kind('I', 'E'),
    kKindLE = arventa::wire::kind('L', 'E'),
    kKindKA = arventa::wire::kind('K', 'A'),
    kKindDS = arventa::wire::kind('D', 'S'),
    kKindDE = arventa::wire::kind('D', 'E'),
    kKindRR = arventa::wire::kind('R', 'R'),
    kKindIS = arventa::wire::kind('I', 'S'),
    kKindSC = arventa::wire::kind('S', 'C'),
    kKindSA = arventa::wire::kind('S', 'A'),
    kKindFC = arventa::wire::kind('F', 'C'),
    kKindFA = arventa::wire::kind('F', 'A'),
};

}  // namespace TORLAN
