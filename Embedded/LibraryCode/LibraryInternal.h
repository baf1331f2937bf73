#pragma once

#include <memory>

class DeviceManager;
class IUsbBackend;

// Internal entries of the library (not exported), for tests and tools linked
// with the static library.

// KalvoInit on the given USB backend instead of the system's libusb: creates
// the manager (not started) and the registry when none exist.
int kalvoInitWithBackend(std::shared_ptr<IUsbBackend> backend);
// Every later KalvoInit, explicit or implicit, makes its manager on this
// backend instead of the system's libusb (null: libusb again). Any thread.
void kalvoUseUsbBackend(std::shared_ptr<IUsbBackend> backend);
// The manager that KalvoInit made, null when none exists.
DeviceManager* kalvoDeviceManager();
// The registry, made as by a registration when none exists; null while
// KalvoExit runs. Only for a test that runs no KalvoExit meanwhile: the
// pointer is not guarded once returned.
class CCallbacks;
CCallbacks* kalvoEnsureCallbacks();
// Returns the process to its state at load: KalvoExit, the timing and the
// backend of the next KalvoInit back to their defaults, and no log route.
void kalvoResetLibrary();
