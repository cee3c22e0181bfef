/*
 * Formats a packed IPv4 address as dotted text, most significant octet first, and builds network
 * camera names from it.
 */
#include "detected_device.h"

QString dottedAddress(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24 & 0xFF)
        .arg(address >> 16 & 0xFF)
        .arg(address >> 8 & 0xFF)
        .arg(address & 0xFF);
}

QString networkCameraName(std::uint32_t address) {
    return QStringLiteral("WN-2(%1)").arg(dottedAddress(address));
}
