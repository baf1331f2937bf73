#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Time.h"

namespace HubraLite
{
namespace Definitions
{
// The frame rate of a timecode source. The engine has no timecode source, so
// only the unset rate is named; other numbers are carried unchanged.
enum class TimecodeFPSRates : int32_t
{
    Undefined = 0,
};

// The time piece (kind 6): the timecode interfaces offered and the timecode
// state. The engine has no timecode source, so it always carries the defaults.
//
// Threads: no lock. Built and changed by one thread; handed on only as a clone
// or inside a published landscape, which nobody changes.
class TimeLandscape : public GenericLandscape
{
public:
    explicit TimeLandscape(std::string id);
    TimeLandscape(const TimeLandscape&) = default;
    TimeLandscape(TimeLandscape&&) noexcept = default;
    TimeLandscape& operator=(const TimeLandscape&) = default;
    TimeLandscape& operator=(TimeLandscape&&) noexcept = default;
    ~TimeLandscape() override = default;

    GenericLandscapeType GetType() const override { return GenericLandscapeType::Time; }
    TimeLandscape* Clone() const override;

    std::vector<TimecodeInterface> GetInterfaces() const { return m_Interfaces; }
    void SetInterfaces(std::vector<TimecodeInterface> interfaces) { m_Interfaces = std::move(interfaces); }
    TimecodeInterface GetCurrentInterface() const { return m_CurrentInterface; }
    void SetCurrentInterface(TimecodeInterface currentInterface) { m_CurrentInterface = std::move(currentInterface); }
    TimecodeFPSRates GetFps() const { return m_Fps; }
    void SetFps(TimecodeFPSRates fps) { m_Fps = fps; }
    bool GetFakeTimecode() const { return m_FakeTimecode; }
    void SetFakeTimecode(bool fakeTimecode) { m_FakeTimecode = fakeTimecode; }
    bool GetUseSyncPulse() const { return m_UseSyncPulse; }
    void SetUseSyncPulse(bool useSyncPulse) { m_UseSyncPulse = useSyncPulse; }
    bool GetDeviceKeepAlive() const { return m_DeviceKeepAlive; }
    void SetDeviceKeepAlive(bool deviceKeepAlive) { m_DeviceKeepAlive = deviceKeepAlive; }
    bool GetSyncStatus() const { return m_SyncStatus; }
    void SetSyncStatus(bool syncStatus) { m_SyncStatus = syncStatus; }
    bool GetTimecodeStatus() const { return m_TimecodeStatus; }
    void SetTimecodeStatus(bool timecodeStatus) { m_TimecodeStatus = timecodeStatus; }

private:
    std::vector<TimecodeInterface> m_Interfaces;
    TimecodeInterface m_CurrentInterface;
    TimecodeFPSRates m_Fps = TimecodeFPSRates::Undefined;
    bool m_FakeTimecode = false;
    bool m_UseSyncPulse = false;
    bool m_DeviceKeepAlive = false;
    bool m_SyncStatus = false;
    bool m_TimecodeStatus = false;
};
} // namespace Definitions
} // namespace HubraLite
