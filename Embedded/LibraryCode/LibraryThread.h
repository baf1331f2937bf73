#pragma once

#include <functional>
#include <string>
#include <thread>

// The threads the library starts ("libusb_hotplug", "libusb_events" and each
// dongle's receive thread) and what they may not do.
// Threads: any; the mark is the calling thread's own.
namespace LibraryThread
{
// Starts a thread of the library named `name` that runs `body` into `thread`
// (which must not hold a running thread), through the platform's one thread
// start. For its whole life the thread counts as one of
// the library's own: here (isCurrent) and for the platform layer, so that an
// application that embeds the library refuses its own lifecycle calls there
// too. False when the thread could not be started (the system refused it, or
// there was no memory for it; nothing thrown escapes): `thread` is left as it
// was and `reason` holds the failure's text (empty when even that found no
// memory).
bool start(std::thread& thread, const char* name, std::function<void()> body, std::string& reason);

// True on a thread the library started, for as long as it runs.
bool isCurrent();
} // namespace LibraryThread
