#pragma once

#include <cstdint>

// The executable's own operator new and delete, and its own malloc
// (FailingAllocator.cpp): the system's allocator, except that allocations may
// be made to fail as they do when the system has no memory left: operator new
// throws std::bad_alloc itself, malloc answers null. Everything that allocates
// in this process (the standard library, the C library's callers and shared
// libraries such as jsoncpp included) takes that path, so a test meets the
// failure exactly where the code under test allocates.
//
// Two ways to choose what fails:
// - the calling thread's n-th coming allocation through operator new;
// - every allocation of the threads that bear a name (a service thread
//   "Telemetry", say), from the moment asked until it is undone: the test
//   chooses the phase by the moment (before a connect: the thread's start;
//   once it runs: its ticks; around a disconnect: its stop).
//
// Threads: the n-th count is the calling thread's own (thread-local). The
// threads named are read from atomics by every allocation on any thread; set
// and undone from the test's thread. The other threads allocate as usual.
namespace KalvoTest
{
namespace FailingAllocator
{
// The `n`-th allocation through operator new of the calling thread from now on
// fails (1: the next one); 0 fails none.
void FailNthAllocationOnThisThread(int n);
// Whether the failure asked for has happened since the last call above.
bool HasFailed();

// What fails on the threads named.
enum class Failing
{
    // Every allocation: operator new and malloc.
    Everything,
    // Only what is allocated with malloc itself (the C library's callers,
    // jsoncpp's text values); operator new works.
    MallocOnly,
};
// From now on every allocation (as `what` says) of each thread whose name is
// `name` fails (the system keeps 15 characters of a thread's name), until
// StopFailingNamedThreads; `name` must outlive that (a literal). A thread
// takes its name as it starts, before it allocates.
void FailAllocationsOfThreadsNamed(const char* name, Failing what = Failing::Everything);
void StopFailingNamedThreads();
// How many allocations of the threads named have failed since the last
// FailAllocationsOfThreadsNamed.
uint64_t NamedThreadFailures();
} // namespace FailingAllocator
} // namespace KalvoTest
