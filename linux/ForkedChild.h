#pragma once

#include <string_view>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// fork() and the library.
//
// A child of fork() has one thread: the one that called fork(). The library's
// own threads stay behind in the parent, and so do the locks any other
// thread held at that moment (they stay taken in the child for good). A
// child of a fork made while the library was in use therefore uses nothing
// of it: every export but the record initialisers (and the dongle library's
// texts and its KalvoStop, which touch nothing) answers at once with its
// family's refusal and one line (WriteForkedChildRefusal), and the library's
// stop at the end of the process (the exit handler, the process-end hook of
// the main thread) does nothing there, so that exit() or a return from main
// in the child joins and frees nothing of the parent's. Such a child may
// exec another program or end; that is all. Its own children are such
// children too.
//
// In use means: a thread the library started was running (ThreadStart
// counts them), or a part of the library had been started and not yet
// stopped (the engine connected, a component initialised: LibraryPartInUse).
// A child of a fork made while nothing of that was so is a process like any
// other to the library.
//
// Threads: the counts are atomics; the child learns what it is in a
// pthread_atfork handler registered as the library is loaded, before any
// part of it can start. IsForkedChild is a relaxed atomic load, asked by
// every export.
bool IsForkedChild() noexcept;

// Counts a part of the library (the engine, a component) as started, from
// the start of its start to the end of its stop. Any thread; no lock.
void CountLibraryPartStarted() noexcept;
void CountLibraryPartStopped() noexcept;

// Counts a thread the library started as running: from just before it is
// made (on the starting thread) until its body has returned (on the thread
// itself). Called by the one start of threads (linux/PlatformThread.h).
void CountLibraryThreadStarting() noexcept;
void CountLibraryThreadEnded() noexcept;

// The refusal line of an export called in such a child, naming the export:
// "Refused: called in a child of fork() ...". Through the limiter of refusal
// lines (linux/CallPlace.h: at most one a second per function, five in all),
// which fork() leaves whole. It is handed to the writer installed (the
// library's log installs one that gives it to OnLog when the application has
// registered one); when there is none or it does not take the line, the
// line goes straight to standard error (one write(2), no lock of the
// library's or of the logging library's: a lock another thread held at the
// fork would never be let go). Any thread; never throws.
void WriteForkedChildRefusal(std::string_view function) noexcept;

// The writer of those lines: true when it took the line. It must take no lock
// another thread of the parent may have held. Any thread.
using ForkedChildLineWriter = bool (*)(std::string_view function, std::string_view text);
void SetForkedChildLineWriter(ForkedChildLineWriter writer) noexcept;
} // namespace PlatformSpecific
} // namespace KalvoSDK
