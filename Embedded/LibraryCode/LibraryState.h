#pragma once

// The library's process-wide objects, for its own sources (not exported).

#include <cstdint>
#include <functional>
#include <memory>

class CCallbacks;
class IDevice;
class IDeviceManager;

// Runs `use` on the callback registry while holding the library's lock, so
// that KalvoExit cannot destroy the registry meanwhile. The registry is
// created first (with the manager, not started) by running KalvoInit when
// none exists. While KalvoExit runs nothing is created and `use` is not
// called; the result says whether it ran. Used by every KalvoRegisterOn*
// function. `use` must not block: every export waits for the lock.
bool kalvoWithCallbacks(const std::function<void(CCallbacks&)>& use);

// The dongle manager, created the same way when none exists; null while
// KalvoExit runs. The pointer is only safe to use while the caller holds the
// library's lock (kalvoFindDevice does) or no KalvoExit can run.
IDeviceManager* kalvoEnsureManager();

// The dongle with this serial, looked up in that manager under the library's
// lock (empty when there is none, or while KalvoExit runs). Used by every
// command function; the handle keeps the dongle alive for the call.
std::shared_ptr<IDevice> kalvoFindDevice(uint32_t serial);

// In a child of fork() made while the library was in use
// (linux/ForkedChild.h): true, after one refusal line naming the caller, and
// the export answers KALVO_UNSPECIFIED_ERROR (a registration is ignored, the
// manager is null) at once. Its threads and the locks they held are the
// parent's. Any thread; no lock.
bool kalvoRefusedInForkedChild(const char* caller);
