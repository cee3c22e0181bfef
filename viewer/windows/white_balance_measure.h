#pragma once
// The automatic white balance of a device view: the gains that make the mean
// colour of the picture's centre grey.

#include <QImage>
#include <QRect>

#include <optional>

#include "idevice.h"

struct WhiteBalanceMeasurement {
    QRect region;  // the centre half of the picture in each direction
    WhiteBalanceGains gains;
};

// The smallest channel mean over the region divided by each channel's mean;
// none for an empty picture or when a channel's mean is 0.
std::optional<WhiteBalanceMeasurement> measureWhiteBalance(const QImage& picture);
