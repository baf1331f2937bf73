#pragma once

#include <memory>

class DeviceManager;
class IUsbBackend;

// Internal entries of the library (not exported), for tests and tools linked
// with the static library.

// KalvoInit on the given USB backend instead of the system's libusb: creates
// the manager (not started) and the registry when none exist.
int kalvoInitWithBackend(std::shared_ptr<IUsbBackend> backend);
// The manager that KalvoInit made, null when none exists.
DeviceManager* kalvoDeviceManager();
// Returns the process to its state at load: KalvoExit, and the timing and the
// backend of the next KalvoInit back to their defaults.
void kalvoResetLibrary();
