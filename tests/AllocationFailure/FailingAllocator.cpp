#include "tests/AllocationFailure/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace
{
// The calling thread's allocations left before the one that fails (0: none
// fails), and whether it has failed.
thread_local int t_AllocationsToFailure = 0;
thread_local bool t_Failed = false;

void* Allocate(std::size_t size)
{
    if (t_AllocationsToFailure > 0 && --t_AllocationsToFailure == 0)
    {
        t_Failed = true;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size))
    {
        return memory;
    }
    throw std::bad_alloc();
}
} // namespace

namespace KalvoTest
{
namespace FailingAllocator
{
void FailNthAllocationOnThisThread(int n)
{
    t_AllocationsToFailure = n > 0 ? n : 0;
    t_Failed = false;
}

bool HasFailed()
{
    return t_Failed;
}
} // namespace FailingAllocator
} // namespace KalvoTest

// Every ordinary form of operator new and delete; the over-aligned forms stay
// the runtime's own (they allocate and free apart from these).
void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
