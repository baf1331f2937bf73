#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "HubraLite/ICommand.h"
#include "tests/support/TestSupport.h"

namespace KalvoTest
{
// Hands the command to the owner's EnqueueAndWaitForCommand on a thread of its
// own and waits for the call to return, with a bound. A caller still blocked
// then is released by aborting its command, so a hang fails the test instead
// of stalling it.
template <typename Owner>
bool ReturnsInTime(Owner& owner, const std::shared_ptr<HubraLite::ICommand>& command)
{
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        owner.EnqueueAndWaitForCommand(command);
        returned = true;
    });
    const bool inTime = WaitUntil([&] { return returned.load(); });
    if (!inTime)
    {
        command->Abort();
    }
    caller.join();
    return inTime;
}
} // namespace KalvoTest
