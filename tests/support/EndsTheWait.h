#pragma once

// A call that must end a wait of the code under test instead of sitting it
// out. The test makes that wait far longer than the usual deadline (an hour,
// or no end at all); the call runs on a thread of its own and the test waits
// for its return up to the deadline, so a return tells what ended the wait,
// whatever the machine's load. A call that has not returned by then is held
// by the code's own threads, which nothing can end: the process ends at once,
// naming the call, rather than at the test's time-out.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/TestSupport.h"

namespace KalvoTest
{
// The wait a test makes too long to be sat out.
constexpr std::chrono::hours s_WaitNotToSitOut{1};

inline void ReturnsOrEnd(const char* what, const std::function<void()>& call)
{
    const auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([call, returned] {
        call();
        returned->store(true);
    });
    if (!WaitUntil([&] { return returned->load(); }))
    {
        std::fprintf(stderr, "%s did not return: it sat out the wait it should have ended\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    thread.join();
}
} // namespace KalvoTest
