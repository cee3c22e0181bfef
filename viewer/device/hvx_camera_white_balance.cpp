/*
 * Keeps per-camera white-balance gains in a named QSettings store, keyed by serial number. Loading
 * first copies gains found only in the application's default store into the named one, then reads
 * each channel with 1.0 as its default; saving writes all three channels.
 */
#include "hvx_camera_white_balance.h"

#include <QSettings>
#include <QString>

namespace hvx_camera {

namespace {

const char* const kOrganization = "ARVENTA";
const char* const kApplication = "LorvexQuick";
const char* const kChannels[] = {"r", "g", "b"};

QString keyOf(std::uint64_t serialNumber, const char* channel) {
    return QStringLiteral("whiteBalance/%1/%2").arg(serialNumber).arg(QLatin1String(channel));
}

}  // namespace

std::optional<WhiteBalanceGains> loadWhiteBalance(std::uint64_t serialNumber) {
    if (serialNumber == 0) {
        return std::nullopt;
    }
    QSettings store(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    // The copy happens only when the red key is missing here, and it takes all three channels, so
    // the gains are never mixed from two stores.
    if (!store.contains(keyOf(serialNumber, "r"))) {
        const QSettings fallback;
        if (fallback.contains(keyOf(serialNumber, "r"))) {
            for (const char* channel : kChannels) {
                store.setValue(keyOf(serialNumber, channel),
                               fallback.value(keyOf(serialNumber, channel)));
            }
        }
    }
    WhiteBalanceGains gains;
    gains.r = store.value(keyOf(serialNumber, "r"), 1.0).toFloat();
    gains.g = store.value(keyOf(serialNumber, "g"), 1.0).toFloat();
    gains.b = store.value(keyOf(serialNumber, "b"), 1.0).toFloat();
    return gains;
}

void saveWhiteBalance(std::uint64_t serialNumber, const WhiteBalanceGains& gains) {
    if (serialNumber == 0) {
        return;
    }
    QSettings store(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    // The group plus "%1/r" forms the same key that keyOf builds for loading.
    store.beginGroup(QStringLiteral("whiteBalance"));
    store.setValue(QStringLiteral("%1/r").arg(serialNumber), double(gains.r));
    store.setValue(QStringLiteral("%1/g").arg(serialNumber), double(gains.g));
    store.setValue(QStringLiteral("%1/b").arg(serialNumber), double(gains.b));
    store.endGroup();
}

}  // namespace hvx_camera
