/*
 * Reads IPv4 addresses: parseDottedQuad packs four decimal octets into one number.
 * addressInCameraName prefers the name's argument, and otherwise takes the whole name if it parses
 * as a dotted quad.
 */
#include "camera_address.h"

#include <QStringList>

#include "hvx_camera_values.h"

std::optional<std::uint32_t> parseDottedQuad(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok, 10);
        if (!ok || octet > 255) {
            return std::nullopt;
        }
        address = address << 8 | octet;
    }
    return address;
}

std::optional<QString> addressInCameraName(const QString& name) {
    if (auto argument = hvx_camera::nameArgument(name)) {
        return argument;
    }
    if (parseDottedQuad(name)) {
        return name;
    }
    return std::nullopt;
}
