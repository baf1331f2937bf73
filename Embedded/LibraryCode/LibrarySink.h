#pragma once

#include <atomic>
#include <string>

class ICallbacks;

// The sink that every event of the library goes to, with the library's own
// log entry and thread naming, for the manager and the dongles alike.
// Threads: any; the sink is an atomic pointer, written by the manager's
// setCallbacks and by KalvoExit, and read by whoever raises an event.
class LibrarySink
{
public:
    // The sink of every event; null while none is registered.
    static std::atomic<ICallbacks*> callbacks;

    // The library's log entry: with the engine's route (KalvoLogLines.h) every
    // line goes to it; otherwise DEBUG lines are dropped and the others go to
    // the sink's log event.
    static int debug_printf(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Names the calling thread (at most 15 characters are kept).
    static void setThreadName(const std::string& name);
};
