/*
 * Holds the process-wide registry of devices, kept per type and newest first, behind mutex_.
 * open() reserves the name in opening_, builds the device with the mutex released, then registers
 * it only if it opened and emits deviceAdded. removeDevice() and the destructor move devices out
 * under the mutex, so they are deleted after it is released.
 */
#include "device_controller.h"

#include <QDebug>

#include <exception>
#include <utility>

#include "dummy_camera.h"
#include "hvx_camera.h"
#include "movie_file.h"

namespace {
// GUI thread: created and destroyed there.
DeviceController* registry = nullptr;
}  // namespace

DeviceController* DeviceController::instance() {
    if (registry == nullptr) {
        registry = new DeviceController();
    }
    return registry;
}

// std::exchange clears registry before the delete, so a later instance() builds a fresh registry
// instead of returning a dangling one.
void DeviceController::destroyInstance() {
    delete std::exchange(registry, nullptr);
}

DeviceController::~DeviceController() {
    // The devices close after the mutex is released.
    std::map<DeviceType, std::list<Entry>> devices;
    {
        std::lock_guard lock(mutex_);
        devices.swap(devices_);
        current_ = nullptr;
    }
}

// A type not matched by the switch falls through to the null return. An exception from a device
// constructor is logged, copied into *error when error is given, and also ends in null.
std::unique_ptr<IDevice> DeviceController::createDevice(DeviceType type, const QString& name,
                                                        std::uint32_t address, QString* error) {
    try {
        switch (type) {
            case DeviceType::Camera:
                // The match is case-sensitive: "camDummy1" opens the test device, but "dummy1"
                // goes to HvxCamera.
                if (name.contains(QStringLiteral("Dummy"), Qt::CaseSensitive)) {
                    return std::make_unique<DummyCamera>(name);
                }
                return std::make_unique<HvxCamera>(name, address);
            case DeviceType::File:
                return std::make_unique<MovieFile>(name);
        }
    } catch (const std::exception& thrown) {
        qDebug().noquote() << (type == DeviceType::File ? "Open File Failed" : "Open Device Failed")
                           << thrown.what();
        if (error != nullptr) {
            *error = QString::fromUtf8(thrown.what());
        }
    }
    return nullptr;
}

bool DeviceController::connectCamera(const QString& name, std::uint32_t address) {
    return open(DeviceType::Camera, name, address, nullptr);
}

bool DeviceController::openDevice(DeviceType type, const QString& name, QString* error) {
    return open(type, name, 0, error);
}

bool DeviceController::open(DeviceType type, const QString& name, std::uint32_t address,
                            QString* error) {
    {
        std::lock_guard lock(mutex_);
        // devices_[type] adds an empty list for a type not seen yet. An already registered name
        // returns its open state without opening anything.
        for (const Entry& entry : devices_[type]) {
            if (entry.name == name) {
                return entry.device->isOpen();
            }
        }
        // Reserved, so that two requests for one name cannot both open it.
        if (!opening_.insert({type, name}).second) {
            return false;
        }
    }
    // Opening a camera takes seconds (detection, opening, the settings): the
    // registry stays usable meanwhile, for the GUI thread above all.
    std::unique_ptr<IDevice> device = createDevice(type, name, address, error);
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        // The reservation is dropped whether or not the device opened, so a failed name can be
        // tried again.
        opening_.erase({type, name});
        if (device && device->isOpen()) {
            devices_[type].push_front({name, std::move(device)});
            added = true;
        }
    }
    if (!added) {
        return false;  // a device that failed to open is deleted without the mutex
    }
    // The signal is emitted after the mutex is released, so a directly connected slot can call
    // back into the registry without deadlocking on the non-recursive std::mutex.
    emit deviceAdded(type, name);
    return true;
}

void DeviceController::removeDevice(DeviceType type, const QString& name) {
    std::unique_ptr<IDevice> removed;  // deleted after the mutex is released
    {
        std::lock_guard lock(mutex_);
        auto found = devices_.find(type);
        if (found == devices_.end()) {
            return;
        }
        std::list<Entry>& entries = found->second;
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (entry->name == name) {
                // Clearing current_ before the device is deleted keeps currentDevice() from
                // handing out a dangling pointer.
                if (entry->device.get() == current_) {
                    current_ = nullptr;
                }
                removed = std::move(entry->device);
                entries.erase(entry);
                break;
            }
        }
    }
}

IDevice* DeviceController::device(const QString& name) {
    std::lock_guard lock(mutex_);
    // Types are searched in ascending order, so when one name exists under two types, the device
    // of the lower type is returned.
    for (const auto& [type, entries] : devices_) {
        for (const Entry& entry : entries) {
            if (entry.name == name) {
                return entry.device.get();
            }
        }
    }
    return nullptr;
}

QStringList DeviceController::deviceNames(DeviceType type) {
    std::lock_guard lock(mutex_);
    QStringList names;
    if (auto found = devices_.find(type); found != devices_.end()) {
        for (const Entry& entry : found->second) {
            names << entry.name;
        }
    }
    return names;
}

IDevice* DeviceController::currentDevice() {
    std::lock_guard lock(mutex_);
    return current_;
}

IDevice* DeviceController::setCurrentDevice(const QString& name) {
    // device() takes and releases mutex_ itself, and locking first here would deadlock on the
    // std::mutex. The lookup and the assignment are therefore two separate critical sections.
    IDevice* found = device(name);
    if (found != nullptr) {
        std::lock_guard lock(mutex_);
        current_ = found;
    }
    return found;
}

bool DeviceController::isCurrentDevice(const QString& name) {
    std::lock_guard lock(mutex_);
    if (current_ == nullptr) {
        return false;
    }
    // Finds the entry that owns current_ and compares its name. A current_ found in no list gives
    // false.
    for (const auto& [type, entries] : devices_) {
        for (const Entry& entry : entries) {
            if (entry.device.get() == current_) {
                return entry.name == name;
            }
        }
    }
    return false;
}
