#pragma once

#include <utility>

#include "HubraLite/Definitions/Version.h"

namespace HubraLite
{
namespace Definitions
{
// The host's settings as shown in the landscape: the engine version, the
// playback, recording and session time-out flags and two firmware versions.
// Not a piece: it has no id and no kind.
//
// Threads: plain value, no lock.
class SettingsLandscape
{
public:
    SettingsLandscape() = default;
    SettingsLandscape(Version kalvoHubraVersion,
                      bool playbackMode,
                      bool recordingMode,
                      bool ignoreSessionTimeOuts,
                      FirmwareVersion firmwareVersionOne,
                      FirmwareVersion firmwareVersionTwo);

    Version GetKalvoHubraVersion() const { return m_KalvoHubraVersion; }
    void SetKalvoHubraVersion(Version version) { m_KalvoHubraVersion = std::move(version); }
    bool GetPlaybackMode() const { return m_PlaybackMode; }
    void SetPlaybackMode(bool playbackMode) { m_PlaybackMode = playbackMode; }
    bool GetRecordingMode() const { return m_RecordingMode; }
    void SetRecordingMode(bool recordingMode) { m_RecordingMode = recordingMode; }
    bool GetIgnoreSessionTimeOuts() const { return m_IgnoreSessionTimeOuts; }
    void SetIgnoreSessionTimeOuts(bool ignore) { m_IgnoreSessionTimeOuts = ignore; }
    FirmwareVersion GetFirmwareVersionOne() const { return m_FirmwareVersionOne; }
    void SetFirmwareVersionOne(FirmwareVersion version) { m_FirmwareVersionOne = version; }
    FirmwareVersion GetFirmwareVersionTwo() const { return m_FirmwareVersionTwo; }
    void SetFirmwareVersionTwo(FirmwareVersion version) { m_FirmwareVersionTwo = version; }

private:
    Version m_KalvoHubraVersion;
    bool m_PlaybackMode = false;
    bool m_RecordingMode = false;
    bool m_IgnoreSessionTimeOuts = false;
    FirmwareVersion m_FirmwareVersionOne;
    FirmwareVersion m_FirmwareVersionTwo;
};
} // namespace Definitions
} // namespace HubraLite
