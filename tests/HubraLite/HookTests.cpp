#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Hook.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::Hook;
using KalvoTest::WaitUntil;

struct Port
{
    std::atomic<int> calls{0};
};

TEST(Hook, AHoldGivesThePortSetWhenItWasTaken)
{
    Hook<Port> hook;
    EXPECT_FALSE(hook.Take());
    EXPECT_EQ(hook.Take().Get(), nullptr);

    Port first;
    hook.Set(&first);
    const Hook<Port>::Hold held = hook.Take();
    ASSERT_TRUE(held);
    EXPECT_EQ(held.Get(), &first);
    EXPECT_EQ(hook.Peek(), &first);
    Hook<Port>::Hold moved = hook.Take();
    const Hook<Port>::Hold taken(std::move(moved));
    EXPECT_FALSE(moved);
    EXPECT_EQ(taken.Get(), &first);
}

TEST(Hook, SettingReturnsOnlyOnceTheReplacedPortIsNoLongerHeld)
{
    Hook<Port> hook;
    Port first;
    Port second;
    hook.Set(&first);
    std::atomic<bool> replaced{false};
    std::atomic<bool> released{false};
    std::thread setter;
    {
        const Hook<Port>::Hold held = hook.Take();
        setter = std::thread([&] {
            hook.Set(&second);
            // Whatever the timing, the hold ended before the setter returned.
            EXPECT_TRUE(released.load());
            replaced = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return hook.Peek() == &second; }));
        // New holds get the new port at once, while the old hold still
        // stands, and are not waited for.
        const Hook<Port>::Hold newer = hook.Take();
        EXPECT_EQ(newer.Get(), &second);
        EXPECT_EQ(held.Get(), &first);
        EXPECT_FALSE(replaced.load());
        released = true;
    }
    setter.join();
    EXPECT_TRUE(replaced.load());
}

TEST(Hook, ASetterWaitsOnlyForTheHoldsOfThePortItReplaces)
{
    Hook<Port> hook;
    Port first;
    Port second;
    hook.Set(&first);
    hook.Set(&second);
    std::atomic<bool> cleared{false};
    std::thread setter;
    {
        const Hook<Port>::Hold held = hook.Take();
        ASSERT_EQ(held.Get(), &second);
        setter = std::thread([&] {
            hook.Set(nullptr);
            cleared = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return hook.Peek() == nullptr; }));
        EXPECT_FALSE(hook.Take());
        EXPECT_FALSE(cleared.load());
    }
    setter.join();
    EXPECT_TRUE(cleared.load());
}

// Ports are replaced and deleted at once while other threads keep calling
// the current one: a port used after its replacement returned is a use after
// free, which the sanitizer reports.
TEST(Hook, APortReplacedIsNeverUsedAfterTheSetterReturned)
{
    Hook<Port> hook;
    auto current = std::make_unique<Port>();
    hook.Set(current.get());
    std::atomic<bool> running{true};
    std::atomic<int> uses{0};
    std::vector<std::thread> users;
    for (int index = 0; index < 3; ++index)
    {
        users.emplace_back([&] {
            while (running.load())
            {
                if (const auto port = hook.Take())
                {
                    port->calls++;
                    uses++;
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round)
    {
        auto next = std::make_unique<Port>();
        hook.Set(next.get());
        current = std::move(next); // the replaced port is deleted here
        const int before = uses.load();
        ASSERT_TRUE(WaitUntil([&] { return uses.load() > before; }));
    }
    running = false;
    for (std::thread& user : users)
    {
        user.join();
    }
    hook.Set(nullptr);
    EXPECT_GT(uses.load(), 200);
}
} // namespace
