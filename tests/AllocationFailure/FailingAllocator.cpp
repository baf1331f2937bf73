#include "tests/AllocationFailure/FailingAllocator.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

// The allocator beneath this one: AddressSanitizer's when the executable runs
// under it (a weak reference, null otherwise), else the C library's.
extern "C" void* __interceptor_malloc(std::size_t size) __attribute__((weak));
extern "C" void* __libc_malloc(std::size_t size);

namespace
{
// The calling thread's allocations left before the one that fails (0: none
// fails), and whether it has failed.
thread_local int t_AllocationsToFailure = 0;
thread_local bool t_Failed = false;

// The name of the threads whose allocations fail (null: none), whether only
// malloc fails, and how many have failed. Read and written with the
// compiler's atomic operations: malloc reads them before the sanitizers are
// set up, where the standard atomics' (instrumented) functions cannot run.
const char* g_FailingName = nullptr;
bool g_MallocOnly = false;
uint64_t g_NamedFailures = 0;

// malloc runs before the sanitizers are set up (the dynamic linker calls
// it): what it runs is not instrumented.
#define KALVO_BEFORE_SANITIZERS __attribute__((no_sanitize_address, no_sanitize_thread, no_sanitize_undefined))

KALVO_BEFORE_SANITIZERS void* SystemMalloc(std::size_t size) noexcept
{
    return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}

// Whether this allocation of the calling thread fails because of its name;
// counts it when it does. No allocation of its own.
KALVO_BEFORE_SANITIZERS bool FailsByName(bool throughOperatorNew) noexcept
{
    const char* name = __atomic_load_n(&g_FailingName, __ATOMIC_ACQUIRE);
    if (name == nullptr || (throughOperatorNew && __atomic_load_n(&g_MallocOnly, __ATOMIC_RELAXED)))
    {
        return false;
    }
    char own[16] = {};
    if (prctl(PR_GET_NAME, own, 0, 0, 0) != 0 || std::strncmp(own, name, sizeof(own) - 1) != 0)
    {
        return false;
    }
    __atomic_fetch_add(&g_NamedFailures, 1, __ATOMIC_RELAXED);
    return true;
}

void* Allocate(std::size_t size)
{
    if (t_AllocationsToFailure > 0 && --t_AllocationsToFailure == 0)
    {
        t_Failed = true;
        throw std::bad_alloc();
    }
    if (FailsByName(true))
    {
        throw std::bad_alloc();
    }
    if (void* memory = SystemMalloc(size == 0 ? 1 : size))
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

void FailAllocationsOfThreadsNamed(const char* name, Failing what)
{
    __atomic_store_n(&g_FailingName, nullptr, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_NamedFailures, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_MallocOnly, what == Failing::MallocOnly, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_FailingName, name, __ATOMIC_RELEASE);
}

void StopFailingNamedThreads()
{
    __atomic_store_n(&g_FailingName, nullptr, __ATOMIC_SEQ_CST);
}

uint64_t NamedThreadFailures()
{
    return __atomic_load_n(&g_NamedFailures, __ATOMIC_SEQ_CST);
}
} // namespace FailingAllocator
} // namespace KalvoTest

// The C library's malloc, for every caller in the process (this executable's
// definition comes first): fails for the threads named, as above.
extern "C" KALVO_BEFORE_SANITIZERS void* malloc(std::size_t size) noexcept
{
    if (FailsByName(false))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return SystemMalloc(size);
}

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
