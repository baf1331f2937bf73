// The library's lock type and its guards: the lines written for OnLog while a
// thread holds a lock come out once, in order, on that thread, when it lets its
// last lock go; never while it still holds one.
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "tests/support/TestSupport.h"

namespace LockTests
{
namespace
{
// What OnLog and the rows saw, in order: "line" for a line (marked "!" when
// it came while its thread held a lock, or on another thread than the row
// expects) and the rows' own marks. Threads: any; its own lock.
class Events
{
public:
    void Add(const std::string& event)
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back(event);
    }
    std::vector<std::string> Get() const
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }
    bool Has(const std::string& event) const
    {
        for (const std::string& each : Get())
        {
            if (each == event)
            {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Events;
};

Events* s_Events = nullptr;
std::atomic<std::thread::id> s_ExpectedThread{};

void OnLog(int, const char* text, uint32_t length)
{
    std::string line(text, length);
    const std::string::size_type dash = line.find(" - ");
    if (dash != std::string::npos)
    {
        line = line.substr(dash + 3);
    }
    if (KalvoSDK::LocksHeld() != 0 || std::this_thread::get_id() != s_ExpectedThread.load())
    {
        line += "!";
    }
    s_Events->Add(line);
}

void Write(const char* text)
{
    KalvoSDK::Log::Info("LockTests", "{}", text);
}

struct Row
{
    const char* name;
    // Runs the case; marks what it sees with events.Add.
    std::function<void(Events& events)> run;
    std::vector<std::string> expected;
};

void NestedGuards(Events& events)
{
    KalvoSDK::Mutex outer;
    KalvoSDK::RecursiveMutex recursive;
    KalvoSDK::Mutex inner;
    {
        const KalvoSDK::LockGuard<KalvoSDK::Mutex> first(outer);
        Write("1");
        {
            const KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> second(recursive);
            const KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> again(recursive);
            Write("2");
            KalvoSDK::UniqueLock<KalvoSDK::Mutex> third(inner);
            Write("3");
            third.unlock();
            Write("4");
        }
        Write("5");
        events.Add("outermost ends");
    }
    events.Add("after");
}

// A command finished on another thread while that thread holds a lock: who
// waits for its result finds its lines written once it has waited for them.
void CommandLinesBeforeResult(Events& events)
{
    KalvoSDK::Mutex mutex;
    std::atomic<bool> resultSeen{false};
    std::shared_ptr<KalvoSDK::Log::KeptLinesHandedOn> handedOn;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        s_ExpectedThread.store(std::this_thread::get_id());
        const KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(mutex);
        Write("the command ran");
        handedOn = KalvoSDK::Log::WhenKeptLinesHandedOn();
        finished.store(true);
        // Still under the lock while the waiter has the result.
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return resultSeen.load(); }));
    });
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return finished.load(); }));
    ASSERT_NE(handedOn, nullptr);
    resultSeen.store(true);
    handedOn->Wait();
    events.Add(events.Has("the command ran") ? "result, its line written" : "result, its line missing");
    worker.join();
}

// The lines written before a wait go on before the thread blocks: another
// thread sees them while the waiter still waits.
void ConditionWait(Events& events)
{
    KalvoSDK::Mutex mutex;
    KalvoSDK::ConditionVariable condition;
    bool go = false;
    std::thread waiter([&] {
        s_ExpectedThread.store(std::this_thread::get_id());
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(mutex);
        Write("before the wait");
        condition.wait(lock, [&] { return go; });
        Write("after the wait");
        events.Add("wait over");
    });
    const bool seen = KalvoTest::WaitUntil([&] { return events.Has("before the wait"); });
    {
        const KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(mutex);
        go = true;
    }
    condition.notify_all();
    waiter.join();
    events.Add(seen ? "seen while it waited" : "not seen while it waited");
}

void ExceptionUnwinds(Events& events)
{
    KalvoSDK::Mutex mutex;
    try
    {
        const KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(mutex);
        Write("thrown under the lock");
        events.Add("throws");
        throw std::runtime_error("unwinds");
    }
    catch (const std::runtime_error&)
    {
        events.Add("caught");
    }
    events.Add(mutex.try_lock() ? "lock free" : "lock still held");
    mutex.unlock();
}

void ThreadEnds(Events& events)
{
    KalvoSDK::Mutex mutex;
    std::thread ending([&] {
        s_ExpectedThread.store(std::this_thread::get_id());
        const KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(mutex);
        Write("last words");
    });
    ending.join();
    events.Add("joined");
}

void HeldAcrossCallbacks(Events& events)
{
    KalvoSDK::MutexHeldAcrossCallbacks owner;
    {
        const KalvoSDK::LockGuard<KalvoSDK::MutexHeldAcrossCallbacks> lock(owner);
        Write("at once");
        events.Add("still held");
    }
}

class LockLines : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        s_Events = &m_Events;
        s_ExpectedThread.store(std::this_thread::get_id());
        KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&OnLog));
    }
    void TearDown() override
    {
        KalvoSDK::Log::RegisterCallback(nullptr);
        s_Events = nullptr;
    }
    Events m_Events;
};

TEST_P(LockLines, ComeOutOnceInOrderOnTheirThreadAfterTheLastLock)
{
    GetParam().run(m_Events);
    EXPECT_EQ(m_Events.Get(), GetParam().expected);
    EXPECT_EQ(KalvoSDK::LocksHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockLines,
    ::testing::Values(
        Row{"NestedGuards", &NestedGuards, {"outermost ends", "1", "2", "3", "4", "5", "after"}},
        Row{"CommandLinesBeforeResult", &CommandLinesBeforeResult, {"the command ran", "result, its line written"}},
        Row{"ConditionWait", &ConditionWait,
            {"before the wait", "wait over", "after the wait", "seen while it waited"}},
        Row{"ExceptionUnwinds", &ExceptionUnwinds, {"throws", "thrown under the lock", "caught", "lock free"}},
        Row{"ThreadEnds", &ThreadEnds, {"last words", "joined"}},
        Row{"HeldAcrossCallbacks", &HeldAcrossCallbacks, {"at once", "still held"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
} // namespace
} // namespace LockTests
