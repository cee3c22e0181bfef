/*
 * Derives the panel's choices from camera limits and names: resolution and frame-rate lists built
 * and ordered from a ResolutionLimit or a rate range, the three quantization tables and the
 * matching of a read-back table to its type, and the parsing of a connect name's parenthesised
 * argument into an IPv4 address or a USB device number. No function keeps state.
 */
#include "hvx_camera_values.h"

#include <QStringList>
#include <algorithm>

namespace hvx_camera {

namespace {

// ITU-T T.81 Annex K, Table K.1 (luminance), row-major.
constexpr QuantizationTable kNormalTable = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Values rise by 8 with each row and column away from the top left: entry (0,0) is 8 and entry
// (7,7) is 120.
QuantizationTable lowPassTable() {
    QuantizationTable table{};
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            table[std::size_t(r * 8 + c)] = std::uint16_t(8 * (r + c + 1));
        }
    }
    return table;
}

// The mirror of lowPassTable: entry (0,0) is 120, falling by 8 per row or column to 8 at entry
// (7,7).
QuantizationTable highPassTable() {
    QuantizationTable table{};
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            table[std::size_t(r * 8 + c)] = std::uint16_t(120 - 8 * (r + c));
        }
    }
    return table;
}

// The size test runs first so that std::equal never reads past the end of a shorter list.
bool equals(const QList<std::uint16_t>& list, const QuantizationTable& table) {
    return list.size() == qsizetype(table.size()) &&
           std::equal(table.begin(), table.end(), list.begin());
}

}  // namespace

QList<QSize> resolutionList(const ResolutionLimit& limit, QSize largest) {
    QList<QSize> list;
    // Example: minHeight 16, heightStep 8 and largest 1280x100 give a step of 40 and heights 16,
    // 56 and 96; 1280x100 is then added, and the reversed list is 1280x100, 1280x96, 1280x56,
    // 1280x16.
    const std::uint32_t step = 5 * limit.heightStep;
    const std::uint32_t top = std::uint32_t(std::max(0, largest.height()));
    for (std::uint32_t h = limit.minHeight; h <= top; h += step) {
        list.append(QSize(int(limit.maxWidth), int(h)));
        // A zero step would never carry h past top, so the loop stops after the minimum height.
        if (step == 0) {
            break;
        }
    }
    if (!list.contains(largest)) {
        list.append(largest);
    }
    std::reverse(list.begin(), list.end());
    return list;
}

QList<int> frameRateList(std::uint32_t minimum, std::uint32_t maximum, bool network) {
    QList<std::int64_t> candidates;
    // Candidates run downward from maximum in steps of 1000, with a non-multiple maximum first
    // rounded down: 2500 gives 2500, 2000, 1000.
    for (std::int64_t f = maximum; f > 999; f -= 1000) {
        candidates.append(f);
        const std::int64_t roundedDown = f / 1000 * 1000;
        if (f == maximum && roundedDown != f) {
            f = roundedDown;
            candidates.append(f);
        }
    }
    if (!candidates.isEmpty() && candidates.last() > 1000) {
        candidates.append(1000);
    }
    if (network) {
        candidates.append(800);
    }
    candidates.append({500, 250, 100, 50, 30, 10, 1});

    QList<int> list;
    // Reading the descending candidates backwards yields ascending rates inside minimum..maximum;
    // a USB camera with the range 1..2500 gets 1, 10, 30, 50, 100, 250, 500, 1000, 2000, 2500.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        if (*it >= minimum && *it <= maximum) {
            list.append(int(*it));
        }
    }
    return list;
}

QuantizationTable quantizationTableOf(int type) {
    switch (type) {
        case 1:
            return lowPassTable();
        case 2:
            return highPassTable();
        default:
            return kNormalTable;
    }
}

int quantizationTypeOf(const QList<std::uint16_t>& table) {
    if (equals(table, lowPassTable())) {
        return 1;
    }
    if (equals(table, highPassTable())) {
        return 2;
    }
    return 0;
}

QString quantizationText(const QList<std::uint16_t>& table) {
    QStringList items;
    for (qsizetype i = 0; i < table.size(); ++i) {
        // A "\n" item opens each row of eight and the join puts spaces between items, so the text
        // starts with a line break and every row of eight numbers follows a line break of its own.
        if (i % 8 == 0) {
            items.append(QStringLiteral("\n"));
        }
        items.append(QString::number(table[i]));
    }
    return items.join(QLatin1Char(' '));
}

std::optional<QString> nameArgument(const QString& name) {
    const qsizetype open = name.indexOf(QLatin1Char('('));
    if (open < 0) {
        return std::nullopt;
    }
    const qsizetype close = name.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) {
        return std::nullopt;
    }
    return name.mid(open + 1, close - open - 1);
}

std::uint32_t addressFromName(const QString& name) {
    const auto argument = nameArgument(name);
    if (!argument) {
        return 0;
    }
    const QStringList parts = argument->split(QLatin1Char('.'));
    // Exactly four dot-separated parts are needed, each a decimal from 0 to 255; an empty or
    // non-numeric part fails toUInt and gives 0.
    if (parts.size() != 4) {
        return 0;
    }
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok, 10);
        if (!ok || octet > 255) {
            return 0;
        }
        address = address << 8 | octet;
    }
    return address;
}

std::optional<std::uint32_t> usbDeviceNumberFromName(const QString& name) {
    const auto argument = nameArgument(name);
    if (!argument) {
        return std::nullopt;
    }
    bool ok = false;
    const int number = argument->toInt(&ok, 10);
    if (!ok || number < 0) {
        return std::nullopt;
    }
    return std::uint32_t(number);
}

QString formatAddress(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg(address >> 16 & 0xFF)
        .arg(address >> 8 & 0xFF)
        .arg(address & 0xFF);
}

}  // namespace hvx_camera
