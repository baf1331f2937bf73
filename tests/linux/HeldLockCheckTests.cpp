// The suite's check of locks held across callbacks (tests/support/HeldLockCheck.cpp)
// sees every way code of the program takes a lock: a callback of the
// application called, marked, while the thread holds one fails the test that
// runs, and once the lock is let go it passes. Each row takes its lock the
// way one of the standard library's mutexes does (the tries and the timed and
// clocked takes among them) or through the pthread call itself.
#include <pthread.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "linux/ApplicationCallback.h"

namespace HeldLockCheckTests
{
namespace
{
void TheApplication() {}

// One call of the application's code, through the library's one road.
void CallTheApplication()
{
    KalvoSDK::PlatformSpecific::CallApplication(&TheApplication);
}

// A deadline a second from now on the clock the timed pthread calls read.
timespec InASecond()
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    return deadline;
}

TEST(HeldLockCheck, SeesACallbackUnderEveryKindOfLockTaking)
{
    std::mutex mutex;
    std::recursive_mutex recursive;
    std::timed_mutex timed;
    std::shared_mutex shared;
    std::shared_timed_mutex sharedTimed;
    pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
    const struct
    {
        const char* name;
        std::function<bool()> take;
        std::function<void()> letGo;
    } takings[] = {
        {"std::mutex::lock", [&] { mutex.lock(); return true; }, [&] { mutex.unlock(); }},
        {"std::mutex::try_lock", [&] { return mutex.try_lock(); }, [&] { mutex.unlock(); }},
        {"std::recursive_mutex::lock", [&] { recursive.lock(); return true; }, [&] { recursive.unlock(); }},
        {"std::timed_mutex::try_lock_for", [&] { return timed.try_lock_for(std::chrono::seconds(1)); },
         [&] { timed.unlock(); }},
        {"std::timed_mutex::try_lock_until (system clock)",
         [&] { return timed.try_lock_until(std::chrono::system_clock::now() + std::chrono::seconds(1)); },
         [&] { timed.unlock(); }},
        {"std::shared_mutex::lock", [&] { shared.lock(); return true; }, [&] { shared.unlock(); }},
        {"std::shared_mutex::lock_shared", [&] { shared.lock_shared(); return true; }, [&] { shared.unlock_shared(); }},
        {"std::shared_mutex::try_lock_shared", [&] { return shared.try_lock_shared(); },
         [&] { shared.unlock_shared(); }},
        {"std::shared_timed_mutex::try_lock_for", [&] { return sharedTimed.try_lock_for(std::chrono::seconds(1)); },
         [&] { sharedTimed.unlock(); }},
        {"std::shared_timed_mutex::try_lock_shared_for",
         [&] { return sharedTimed.try_lock_shared_for(std::chrono::seconds(1)); },
         [&] { sharedTimed.unlock_shared(); }},
        {"pthread_rwlock_timedrdlock",
         [&] {
             const timespec deadline = InASecond();
             return pthread_rwlock_timedrdlock(&rwlock, &deadline) == 0;
         },
         [&] { pthread_rwlock_unlock(&rwlock); }},
        {"pthread_rwlock_timedwrlock",
         [&] {
             const timespec deadline = InASecond();
             return pthread_rwlock_timedwrlock(&rwlock, &deadline) == 0;
         },
         [&] { pthread_rwlock_unlock(&rwlock); }},
        {"pthread_rwlock_clockrdlock",
         [&] {
             const timespec deadline = InASecond();
             return pthread_rwlock_clockrdlock(&rwlock, CLOCK_REALTIME, &deadline) == 0;
         },
         [&] { pthread_rwlock_unlock(&rwlock); }},
        {"pthread_rwlock_clockwrlock",
         [&] {
             const timespec deadline = InASecond();
             return pthread_rwlock_clockwrlock(&rwlock, CLOCK_REALTIME, &deadline) == 0;
         },
         [&] { pthread_rwlock_unlock(&rwlock); }},
    };
    for (const auto& taking : takings)
    {
        SCOPED_TRACE(taking.name);
        ASSERT_TRUE(taking.take());
        EXPECT_NONFATAL_FAILURE(CallTheApplication(), "while the library held 1 lock(s) of its own (0 on purpose)");
        taking.letGo();
        // Let go, the lock no longer counts.
        CallTheApplication();
    }
    // A try that fails takes nothing.
    std::unique_lock<std::timed_mutex> holder(timed);
    std::thread([&] {
        EXPECT_FALSE(timed.try_lock_for(std::chrono::milliseconds(1)));
        EXPECT_FALSE(timed.try_lock());
        CallTheApplication();
    }).join();
    pthread_rwlock_destroy(&rwlock);
}

// A lock marked as held on purpose does not count.
TEST(HeldLockCheck, ExcusesALockHeldOnPurpose)
{
    std::timed_mutex timed;
    ASSERT_TRUE(timed.try_lock_for(std::chrono::seconds(1)));
    {
        const KalvoSDK::PlatformSpecific::NoWaitMark onPurpose;
        CallTheApplication();
    }
    EXPECT_NONFATAL_FAILURE(CallTheApplication(), "while the library held 1 lock(s) of its own (0 on purpose)");
    timed.unlock();
}
} // namespace
} // namespace HeldLockCheckTests
