#pragma once

// What an engine that runs the library inside its own process and keeps a log
// of its own uses besides the C API. Not exported: a program that drives the
// library through the Kalvo functions sees the library as the C API describes
// it (OnLibraryDebugPrint, "log.txt", standard error).
//
// The engine's route (kalvoSetLibraryLogRoute, declared with the levels and
// the callback type in Embedded/base/LibraryLog.h) takes every line of the
// library, of every level, with its level and its format text, from the moment
// it is set: the lines that would reach OnLibraryDebugPrint or the plain
// writer (so no "log.txt" is made), the dongle manager's DEBUG lines (which no
// other route gets), and the USB failures a direct caller sees on standard
// error, as ERROR lines with the system's reason. Set it before KalvoInit to
// route KalvoInit's own lines, and clear it (null) after KalvoExit. It is
// process-wide and survives KalvoExit; any thread.

#include "Embedded/base/LibraryLog.h"

// Whether the dongle manager's USB side is running: false when no manager
// exists, before KalvoStart, and when KalvoStart could not start libusb
// (KalvoStart still answers KALVO_OK then, as the C API says). Any thread.
bool kalvoUsbStarted();

// The switch the engine sets while it owns the library, from its KalvoInit to
// its KalvoExit: while kalvoSetEngineOwnsLibrary(true) holds, KalvoInit, KalvoStart and KalvoExit called
// on one of the library's or the engine's threads, inside a callback of
// either, or inside another call of the library are refused, as the engine's
// own lifecycle calls are there (the library's one rule for such calls,
// linux/CallPlace.h): they answer KALVO_OK, change nothing and log one ERROR
// line naming the call and where it came from, through the rule's limiter of
// refusal lines (at most one a second per function and five a second for
// all, the next one saying how many were held back). The engine's own lifecycle calls are made inside a
// KalvoEngineLifecycleCall and pass. Any thread.
void kalvoSetEngineOwnsLibrary(bool owned);

class KalvoEngineLifecycleCall
{
public:
    KalvoEngineLifecycleCall();
    ~KalvoEngineLifecycleCall();
    KalvoEngineLifecycleCall(const KalvoEngineLifecycleCall&) = delete;
    KalvoEngineLifecycleCall& operator=(const KalvoEngineLifecycleCall&) = delete;
};
