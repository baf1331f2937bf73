#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"

namespace KalvoTest
{
// A bridge that records the pairing requests it gets and answers them as
// scripted: each kind refuses its first N requests, then accepts (N large:
// refuses all). The sensor stop can be held until Release, to catch a worker
// in the middle of its call.
//
// Threads: the test thread scripts, the device service thread or a step's
// worker calls; m_Mutex guards everything.
class ScriptedBridge : public HubraLite::Devices::LibraryBridge::ILibraryBridge
{
public:
    struct Call
    {
        std::string name;
        uint32_t gloveId;
        uint32_t dongleId;
    };

    static constexpr uint32_t s_RefuseAll = 1000;

    std::string GetName() const override { return "ScriptedBridge"; }
    bool Init() override { return true; }

    void RefuseFirst(uint32_t pairRefusals, uint32_t unpairRefusals, uint32_t stopRefusals)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_PairRefusals = pairRefusals;
        m_UnpairRefusals = unpairRefusals;
        m_StopRefusals = stopRefusals;
    }

    void HoldSensorStop()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hold = true;
    }

    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Hold = false;
        }
        m_Condition.notify_all();
    }

    bool Pair(uint32_t gloveId, uint32_t dongleId) override { return Answer("Pair", gloveId, dongleId, m_PairRefusals); }
    bool Unpair(uint32_t gloveId, uint32_t dongleId) override
    {
        return Answer("Unpair", gloveId, dongleId, m_UnpairRefusals);
    }
    bool LumarSetRunning(uint32_t gloveId, bool running) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Calls.push_back({running ? "Start" : "Stop", gloveId, 0});
        m_Condition.notify_all();
        m_Condition.wait(lock, [this] { return !m_Hold; });
        return Decide(m_StopRefusals);
    }

    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }

    size_t Count(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t count = 0;
        for (const Call& call : m_Calls)
        {
            count += call.name == name ? 1 : 0;
        }
        return count;
    }

private:
    bool Answer(const char* name, uint32_t gloveId, uint32_t dongleId, uint32_t& refusals)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back({name, gloveId, dongleId});
        return Decide(refusals);
    }

    static bool Decide(uint32_t& refusals)
    {
        if (refusals == 0)
        {
            return true;
        }
        if (refusals != s_RefuseAll)
        {
            --refusals;
        }
        return false;
    }

    mutable std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::vector<Call> m_Calls;
    uint32_t m_PairRefusals = 0;
    uint32_t m_UnpairRefusals = 0;
    uint32_t m_StopRefusals = 0;
    bool m_Hold = false;
};
} // namespace KalvoTest
