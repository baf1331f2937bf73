#pragma once

#include <chrono>
#include <string>

namespace HubraLite
{
namespace Definitions
{
// The system time that stamps glove frames and library data.
//
// The first call anchors the system clock to the steady clock; every call then
// gives the anchored system time plus the steady time elapsed since the anchor,
// in whole microseconds, so the value never jumps when the wall clock is
// adjusted and never goes backwards. When the engine's clocks are replaced
// (KalvoSDK::PlatformSpecific::Clock::SetClocks) the next call anchors again.
//
// Thread safety: any thread may call it. The anchor is an immutable record
// published through an atomic pointer; taking a new anchor is serialised by the
// anchor lock in Time.cpp, so concurrent first calls anchor exactly once.
class Time
{
public:
    Time() = delete;

    static std::chrono::system_clock::time_point GetPreciseSystemTime();
};

// One timecode source offered in the time landscape: its name, the interface
// ("api") that provides it and its index there (-1 when unset).
//
// Plain value: no shared state, no lock.
class TimecodeInterface
{
public:
    TimecodeInterface() = default;
    TimecodeInterface(std::string name, std::string api, int index);

    std::string GetName() const { return m_Name; }
    std::string GetApi() const { return m_Api; }
    int GetIndex() const { return m_Index; }

private:
    std::string m_Name;
    std::string m_Api;
    int m_Index = -1;
};
} // namespace Definitions
} // namespace HubraLite
