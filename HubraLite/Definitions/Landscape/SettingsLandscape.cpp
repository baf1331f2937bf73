/*
 * Fills a settings value in one step from its six arguments, which the setters can later replace
 * one by one.
 */
#include "HubraLite/Definitions/Landscape/SettingsLandscape.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
// The flags are stored as given and not checked against each other, so playback and recording may
// both be true.
SettingsLandscape::SettingsLandscape(Version kalvoHubraVersion,
                                     bool playbackMode,
                                     bool recordingMode,
                                     bool ignoreSessionTimeOuts,
                                     FirmwareVersion firmwareVersionOne,
                                     FirmwareVersion firmwareVersionTwo)
    : m_KalvoHubraVersion(std::move(kalvoHubraVersion)),
      m_PlaybackMode(playbackMode),
      m_RecordingMode(recordingMode),
      m_IgnoreSessionTimeOuts(ignoreSessionTimeOuts),
      m_FirmwareVersionOne(firmwareVersionOne),
      m_FirmwareVersionTwo(firmwareVersionTwo)
{
}
} // namespace Definitions
} // namespace HubraLite
