// The suite's check of locks held across callbacks (tests/support/HeldLockCheck.cpp):
// a callback of the application called, marked, while the thread holds one of
// the library's locks fails the test that runs and names where the lock was
// taken; once the lock is let go it passes. Each row takes its lock one of the
// ways the library's lock type offers.
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "linux/ApplicationCallback.h"
#include "linux/Lock.h"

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

TEST(HeldLockCheck, SeesACallbackUnderEveryKindOfLockTakingAndNamesWhereItWasTaken)
{
    KalvoSDK::Mutex mutex;
    KalvoSDK::RecursiveMutex recursive;
    KalvoSDK::SharedMutex shared;
    std::unique_ptr<KalvoSDK::UniqueLock<KalvoSDK::Mutex>> unique;
    std::unique_ptr<KalvoSDK::AwaitedStretch> stretch;
    const struct
    {
        const char* name;
        std::function<bool()> take;
        std::function<void()> letGo;
    } takings[] = {
        {"Mutex::lock", [&] { mutex.lock(); return true; }, [&] { mutex.unlock(); }},
        {"Mutex::try_lock", [&] { return mutex.try_lock(); }, [&] { mutex.unlock(); }},
        {"RecursiveMutex::lock twice",
         [&] {
             recursive.lock();
             recursive.lock();
             recursive.unlock();
             return true;
         },
         [&] { recursive.unlock(); }},
        {"SharedMutex::lock", [&] { shared.lock(); return true; }, [&] { shared.unlock(); }},
        {"SharedMutex::lock_shared", [&] { shared.lock_shared(); return true; }, [&] { shared.unlock_shared(); }},
        {"UniqueLock deferred, then taken",
         [&] {
             unique = std::make_unique<KalvoSDK::UniqueLock<KalvoSDK::Mutex>>(mutex, std::defer_lock);
             unique->lock();
             return true;
         },
         [&] { unique.reset(); }},
        {"UniqueLock tried", [&] {
             unique = std::make_unique<KalvoSDK::UniqueLock<KalvoSDK::Mutex>>(mutex, std::try_to_lock);
             return unique->owns_lock();
         },
         [&] { unique.reset(); }},
        {"AwaitedStretch", [&] { stretch = std::make_unique<KalvoSDK::AwaitedStretch>(); return true; },
         [&] { stretch.reset(); }},
    };
    for (const auto& taking : takings)
    {
        SCOPED_TRACE(taking.name);
        ASSERT_TRUE(taking.take());
        EXPECT_NONFATAL_FAILURE(CallTheApplication(), "held 1 lock(s) of its own, taken at ");
        EXPECT_NONFATAL_FAILURE(CallTheApplication(), "HeldLockCheckTests.cpp:");
        taking.letGo();
        EXPECT_EQ(KalvoSDK::LocksHeld(), 0u);
        // Let go, the lock no longer counts.
        CallTheApplication();
    }
    // A try that fails takes nothing.
    const KalvoSDK::LockGuard<KalvoSDK::Mutex> holder(mutex);
    std::thread([&] {
        EXPECT_FALSE(mutex.try_lock());
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> tried(mutex, std::try_to_lock);
        EXPECT_FALSE(tried.owns_lock());
        CallTheApplication();
    }).join();
}

TEST(HeldLockCheck, NamesEveryLockHeldOutermostFirst)
{
    KalvoSDK::Mutex outer;
    KalvoSDK::Mutex inner;
    const KalvoSDK::LockGuard<KalvoSDK::Mutex> first(outer);
    const unsigned firstLine = __LINE__ - 1;
    const KalvoSDK::LockGuard<KalvoSDK::Mutex> second(inner);
    const unsigned secondLine = __LINE__ - 1;
    const std::string expected = std::string("held 2 lock(s) of its own, taken at ") + __FILE__ + ":" +
                                 std::to_string(firstLine) + ", " + __FILE__ + ":" + std::to_string(secondLine);
    EXPECT_NONFATAL_FAILURE(CallTheApplication(), expected);
}

// A lock declared as held across callbacks on purpose does not count.
TEST(HeldLockCheck, LeavesOutALockDeclaredHeldAcrossCallbacks)
{
    KalvoSDK::MutexHeldAcrossCallbacks owner;
    KalvoSDK::RecursiveMutexHeldAcrossCallbacks stream;
    {
        const KalvoSDK::LockGuard<KalvoSDK::MutexHeldAcrossCallbacks> held(owner);
        const KalvoSDK::LockGuard<KalvoSDK::RecursiveMutexHeldAcrossCallbacks> alsoHeld(stream);
        EXPECT_EQ(KalvoSDK::LocksHeld(), 0u);
        CallTheApplication();
        // A counted lock taken inside it still counts.
        KalvoSDK::Mutex counted;
        const KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(counted);
        EXPECT_NONFATAL_FAILURE(CallTheApplication(), "held 1 lock(s) of its own");
    }
}
} // namespace
} // namespace HeldLockCheckTests
