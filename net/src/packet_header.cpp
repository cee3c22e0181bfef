/*
 * Converts the 12-byte packet header between its wire bytes and PacketHeader as six 16-bit
 * big-endian fields at offsets 0 to 10, in the same order both ways.
 */
#include "packet_header.h"

#include "byte_order.h"

namespace TORLAN {

// p must hold at least 12 bytes; the byte order is fixed by the wire, not by the host.
PacketHeader PacketHeader::read(const std::uint8_t* p) {
    PacketHeader h;
    h.deviceHandle = readBigEndian16(p);
    h.sequenceNumber = readBigEndian16(p + 2);
    h.packetKind = readBigEndian16(p + 4);
    h.frameNumber = readBigEndian16(p + 6);
    h.dataSize = readBigEndian16(p + 8);
    h.imageNumber = readBigEndian16(p + 10);
    return h;
}

void PacketHeader::write(std::uint8_t* p) const {
    writeBigEndian16(p, deviceHandle);
    writeBigEndian16(p + 2, sequenceNumber);
    writeBigEndian16(p + 4, packetKind);
    writeBigEndian16(p + 6, frameNumber);
    writeBigEndian16(p + 8, dataSize);
    writeBigEndian16(p + 10, imageNumber);
}

}  // namespace TORLAN
