#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "linux/Clock.h"

namespace GloveTest
{
// Puts scripted steady and system clocks in place for the lifetime of the
// object; both move only when the test advances them.
class ScriptedClock
{
public:
    ScriptedClock()
    {
        s_Nanoseconds = 1'700'000'000'000'000'000LL;
        KalvoSDK::PlatformSpecific::Clock::SetClocks(&Steady, &System);
    }
    ~ScriptedClock() { KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks(); }

    ScriptedClock(const ScriptedClock&) = delete;
    ScriptedClock& operator=(const ScriptedClock&) = delete;

    static void Advance(std::chrono::nanoseconds step) { s_Nanoseconds += step.count(); }

private:
    static std::chrono::steady_clock::time_point Steady()
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(s_Nanoseconds.load()));
    }
    static std::chrono::system_clock::time_point System()
    {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(s_Nanoseconds.load())));
    }

    static inline std::atomic<int64_t> s_Nanoseconds{0};
};

// A bridge that records the requests of the glove and answers them from
// scripted results (refusing once the script runs out, unless told to accept).
//
// Threads: test thread only; no lock.
class RecordingBridge final : public HubraLite::Devices::LibraryBridge::ILibraryBridge
{
public:
    struct LRACall
    {
        uint32_t gloveId;
        std::array<float, 5> levels;
    };

    std::string GetName() const override { return "RecordingBridge"; }
    bool Init() override { return true; }

    bool SetLRAs(uint32_t gloveId, float m0, float m1, float m2, float m3, float m4) override
    {
        lraCalls.push_back({gloveId, {m0, m1, m2, m3, m4}});
        return Answer();
    }
    bool CarriesGloveCalibration() const override { return true; }
    bool CalibrationBegin(uint32_t gloveId) override { return Record("Begin", gloveId); }
    bool CalibrationEnd(uint32_t gloveId) override { return Record("End", gloveId); }
    bool CalibrationStore(uint32_t gloveId) override { return Record("Store", gloveId); }
    bool CalibrationCaptureLow(uint32_t gloveId, std::array<bool, 10> sensors) override
    {
        lastSensors = sensors;
        return Record("Low", gloveId);
    }
    bool CalibrationCaptureHigh(uint32_t gloveId, std::array<bool, 10> sensors) override
    {
        lastSensors = sensors;
        return Record("High", gloveId);
    }

    std::vector<LRACall> lraCalls;
    std::vector<std::string> calibrationCalls;
    std::array<bool, 10> lastSensors{};
    // Answers in order; once empty, `acceptByDefault`.
    std::deque<bool> answers;
    bool acceptByDefault = true;

private:
    bool Record(const char* name, uint32_t gloveId)
    {
        calibrationCalls.push_back(std::string(name) + ":" + std::to_string(gloveId));
        return Answer();
    }
    bool Answer()
    {
        if (answers.empty())
        {
            return acceptByDefault;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
} // namespace GloveTest
