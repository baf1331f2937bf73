#pragma once

// The library's process-wide objects, for its own sources (not exported).

class CCallbacks;
class IDeviceManager;

// The callback registry, created first (with the manager, not started) by
// running KalvoInit once under the library's lock when none exists. Used by
// every KalvoRegisterOn* function.
CCallbacks* kalvoEnsureCallbacks();

// The dongle manager, created the same way when none exists. Used by every
// command function.
IDeviceManager* kalvoEnsureManager();
