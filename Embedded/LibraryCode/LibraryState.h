#pragma once

// The library's process-wide objects, for its own sources (not exported).

#include <cstdint>
#include <memory>

class CCallbacks;
class IDevice;
class IDeviceManager;

// The callback registry, created first (with the manager, not started) by
// running KalvoInit once under the library's lock when none exists; null
// while KalvoExit runs. Used by every KalvoRegisterOn* function.
CCallbacks* kalvoEnsureCallbacks();

// The dongle manager, created the same way when none exists; null while
// KalvoExit runs.
IDeviceManager* kalvoEnsureManager();

// The dongle with this serial, looked up in that manager under the library's
// lock (empty when there is none, or while KalvoExit runs). Used by every
// command function; the handle keeps the dongle alive for the call.
std::shared_ptr<IDevice> kalvoFindDevice(uint32_t serial);
