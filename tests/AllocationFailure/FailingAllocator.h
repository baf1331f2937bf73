#pragma once

// The executable's own operator new and delete (FailingAllocator.cpp): plain
// malloc and free, except that a thread may ask for one of its coming
// allocations to fail as an allocation does when the system has no memory
// left, by throwing std::bad_alloc from operator new itself. Everything that
// allocates through operator new in this process (the standard library
// included) takes that path, so a test meets the failure exactly where the
// code under test allocates.
//
// Threads: the count is the calling thread's own (thread-local); the other
// threads of the process allocate as usual meanwhile.
namespace KalvoTest
{
namespace FailingAllocator
{
// The `n`-th allocation through operator new of the calling thread from now on
// fails (1: the next one); 0 fails none.
void FailNthAllocationOnThisThread(int n);
// Whether the failure asked for has happened since the last call above.
bool HasFailed();
} // namespace FailingAllocator
} // namespace KalvoTest
