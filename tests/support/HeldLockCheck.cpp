// The check, over every test, that the library calls no callback of the
// application (OnLog included) while it holds a lock of its own.
//
// Every lock of the library counts itself on the thread that holds it
// (linux/Lock.h), and every call of the application's code is marked
// (linux/ApplicationCallback.h): the mark asks the count, and with a lock held
// calls the check installed here with where each held lock was taken. A
// finding fails the test that runs, names those places and prints the stack.
// Locks held across callbacks on purpose are declared so and never counted.
//
// Threads: the mark calls the check on the thread of the callback; the count
// of findings is an atomic.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "linux/CallPlace.h"

extern "C" {
// Present under the sanitizers; null otherwise.
void __sanitizer_print_stack_trace() __attribute__((weak));
}

namespace
{
std::atomic<uint32_t> s_Findings{0};
// Stacks printed at most for the first few findings of the process
// (KALVO_HELD_LOCK_STACKS gives another number, for a search of them all).
uint32_t StacksPrinted() noexcept
{
    static const uint32_t s_Printed = [] {
        const char* const value = std::getenv("KALVO_HELD_LOCK_STACKS");
        return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : 20u;
    }();
    return s_Printed;
}

void CalledUnderLock(uint32_t held, const char* const* files, const unsigned* lines, uint32_t places) noexcept
{
    const uint32_t finding = s_Findings.fetch_add(1) + 1;
    try
    {
        std::ostringstream where;
        for (uint32_t index = 0; index < places; ++index)
        {
            where << (index == 0 ? "" : ", ") << files[index] << ":" << lines[index];
        }
        std::fprintf(stderr, "HeldLockCheck: a callback of the application is called while the library holds %u lock(s), taken at %s\n",
                     held, where.str().c_str());
        if (finding <= StacksPrinted() && __sanitizer_print_stack_trace != nullptr)
        {
            __sanitizer_print_stack_trace();
        }
        // Records a failure on the test that runs (gtest takes failures from
        // any thread); between tests it fails the program's run.
        ADD_FAILURE() << "A callback of the application was called while the library held " << held
                      << " lock(s) of its own, taken at " << where.str() << "; the stack is on stderr.";
    }
    catch (...)
    {
        std::fprintf(stderr, "HeldLockCheck: a callback of the application is called while the library holds %u lock(s)\n",
                     held);
        std::abort();
    }
}

const KalvoSDK::PlatformSpecific::HeldLockCheck s_Check{&CalledUnderLock};

// Installed before main, for the whole program.
struct InstallCheck
{
    InstallCheck() { KalvoSDK::PlatformSpecific::SetHeldLockCheck(&s_Check); }
};
const InstallCheck s_Install;
} // namespace

// Named by the link of every program that links the test support
// (tests/CMakeLists.txt), so that this file is linked in and its check
// installed, though nothing calls into it.
extern "C" const int kalvo_test_held_lock_check = 1;
