#pragma once

#include <cstdint>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// Where a call into the library comes from, as the calling thread knows it.
//
// The one rule for the calls that start or stop a part of the library (the
// engine, a component, the dongle library the engine owns) and for every
// request that waits for one of the library's threads: such a call runs only
// on a thread of the application that is inside no callback and inside no
// other call of the library. On a library thread it would wait for the
// thread it runs on; inside a callback or inside another call it would pull
// the ground from under the call that is still running. Refused, it answers
// at once with its family's refusal and changes nothing.
//
// Threads: every mark is the calling thread's own (thread-local counts).
enum class CallPlace
{
    // An application thread, inside no callback and no other call: the call
    // may run.
    Free,
    // A thread the library started (a service, a bridge, a device, a network
    // peer, the dongle library's threads, a computation or worker thread).
    LibraryThread,
    // Inside one of the application's callbacks (OnLog, OnConnect,
    // OnDisconnect, a component's callbacks, ...).
    Callback,
    // Inside another exported function of the library, on the application's
    // thread (a log line of that call reached OnLog).
    InsideCall,
};

// Put at the top of every exported function: for as long as it lives the
// calling thread is inside a call of the library.
class LibraryCallMark
{
public:
    LibraryCallMark() noexcept;
    ~LibraryCallMark();
    LibraryCallMark(const LibraryCallMark&) = delete;
    LibraryCallMark& operator=(const LibraryCallMark&) = delete;
};

// Put around every call of one of the application's callbacks: for as long
// as it lives the calling thread is inside a callback.
class CallbackMark
{
public:
    CallbackMark() noexcept;
    ~CallbackMark();
    CallbackMark(const CallbackMark&) = delete;
    CallbackMark& operator=(const CallbackMark&) = delete;
};

// Where the calling thread is, for a call that starts or stops a part of the
// library or waits for its threads. The asking function's own mark (when it
// is an exported function) counts as no other call. insideItself: the part
// asked about knows the thread to be inside it already (a start or stop of
// it, or a hold on it, runs further up the stack), which counts as inside
// another call. Free: the call may run.
CallPlace WhereIsThisCall(bool insideItself = false) noexcept;

// "on one of the library's threads", "inside a callback", ... for a line.
const char* DescribeCallPlace(CallPlace place) noexcept;

// How many exported functions the calling thread is inside now.
uint32_t LibraryCallDepth() noexcept;
} // namespace PlatformSpecific
} // namespace KalvoSDK
