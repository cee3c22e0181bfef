#pragma once
// The registry of open devices: it opens cameras, the test device and
// recorded files by name, owns them until they are removed, and keeps the
// device of the active view as the current device. Windows borrow device
// pointers and never keep them across a removal.
//
// Threads: any; mutex_ guards the registry and the current device. It is
// not held while a device is made or deleted, and signals are emitted after
// it is released (queued to the GUI thread when a worker opened the device).

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "idevice.h"

class DeviceController : public QObject {
    Q_OBJECT

  public:
    // The registry, created on first use.
    static DeviceController* instance();
    // Deletes the registry and with it every device.
    static void destroyInstance();

    ~DeviceController() override;

    // Opens a camera. address: IPv4 address with the first octet on top, or
    // 0 to let the camera take it from its name.
    bool connectCamera(const QString& name, std::uint32_t address);
    // Opens a device of the given type by name. A name already registered
    // under the type opens nothing and answers whether that device is open;
    // one being opened by another thread answers false. The reason a device
    // could not be made goes to *error (a file's "Couldn't open dat file").
    bool openDevice(DeviceType type, const QString& name, QString* error = nullptr);
    void removeDevice(DeviceType type, const QString& name);

    // The first device of any type with that name, or null.
    IDevice* device(const QString& name);
    // Names of the devices of a type, most recently registered first.
    QStringList deviceNames(DeviceType type);

    // The device of the active view; may be null.
    IDevice* currentDevice();
    // Makes the named device current; null and no change when it is absent.
    IDevice* setCurrentDevice(const QString& name);
    bool isCurrentDevice(const QString& name);

    // Makes a device of the type for the name; null when it cannot be made.
    // The device may still have failed to open.
    static std::unique_ptr<IDevice> createDevice(DeviceType type, const QString& name,
                                                 std::uint32_t address, QString* error = nullptr);

  signals:
    void currentDeviceChanged();
    void deviceAdded(DeviceType type, const QString& name);

  private:
    DeviceController() = default;

    struct Entry {
        QString name;  // the device's name, fixed for its lifetime
        std::unique_ptr<IDevice> device;
    };

    bool open(DeviceType type, const QString& name, std::uint32_t address, QString* error);

    std::mutex mutex_;
    // Newest first within a type; types in ascending order.
    std::map<DeviceType, std::list<Entry>> devices_;
    // Names being opened, outside the mutex.
    std::set<std::pair<DeviceType, QString>> opening_;
    IDevice* current_ = nullptr;
};
