#pragma once
// What the camera device offers and shows, computed from what HVXLIB answers:
// the selectable resolutions and frame rates, the quantization tables of the
// three types, the overlay text of a table, and the parts of a connect name.
// Pure functions, so they can be checked without a camera.

#include <QList>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace hvx_camera {

using QuantizationTable = std::array<std::uint16_t, 64>;

// The six fields of HVX_GetResolutionLimit the lists use.
struct ResolutionLimit {
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
    std::uint32_t minWidth = 0;
    std::uint32_t minHeight = 0;
    std::uint32_t widthStep = 0;
    std::uint32_t heightStep = 0;
};

// Largest first: the full width at every fifth height step from the minimum
// height up to `largest`'s height, and `largest` itself.
QList<QSize> resolutionList(const ResolutionLimit& limit, QSize largest);

// Ascending: the rates between minimum and maximum that the panel offers.
QList<int> frameRateList(std::uint32_t minimum, std::uint32_t maximum, bool network);

// Type 0 Normal, 1 LowPass, 2 HighPass; any other type is Normal.
QuantizationTable quantizationTableOf(int type);
// 1 or 2 when the table is that type's, otherwise 0 (also when it has not 64 entries).
int quantizationTypeOf(const QList<std::uint16_t>& table);
// The overlay's value: each row of eight on a line of its own.
QString quantizationText(const QList<std::uint16_t>& table);

// The text between the first "(" and the next ")"; none without both.
std::optional<QString> nameArgument(const QString& name);
// "a.b.c.d" in a network name as a<<24 | b<<16 | c<<8 | d; 0 when absent or malformed.
std::uint32_t addressFromName(const QString& name);
// The device number in a USB name; none when absent, not a number or negative.
std::optional<std::uint32_t> usbDeviceNumberFromName(const QString& name);
// The IPv4 address as "a.b.c.d", first octet from the top byte.
QString formatAddress(std::uint32_t address);

}  // namespace hvx_camera
