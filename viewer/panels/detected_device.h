#pragma once
// A camera found by the connect dialog's search, and the helpers that show
// its addresses.

#include <QString>

#include <cstdint>
#include <functional>

#include "arventa/records.h"

struct DetectedDevice {
    // "WN-2(a.b.c.d)" for a network camera, "WQ1(n)" for a USB camera.
    QString name;
    std::uint32_t deviceNo = 0;  // USB device number; 0 for a network camera
    bool isNetwork = false;
    // The adapter the camera was found on; 0 = any adapter, and for USB.
    std::uint32_t adapterAddress = 0;
    // After a search only the address is filled; discovery fills the rest.
    HVX_NETWORK_INFO network{};
};

// Runs an operation while the open cameras are suspended; false, without
// running it, when a camera records.
using SuspendedRunner = std::function<bool(const std::function<void()>& operation)>;

// "a.b.c.d", most significant octet first.
QString dottedAddress(std::uint32_t address);
// "WN-2(a.b.c.d)".
QString networkCameraName(std::uint32_t address);
