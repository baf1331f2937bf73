#pragma once

// What the tests of a client's recordings through the exported functions
// share: the settings file they write their limits into, a start from now, the
// newest glove the stream callback saw, and a fetch of a whole recording.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"

namespace InterHubraRecordingTest
{
// The newest glove id the stream callback saw.
inline std::atomic<uint32_t> g_LastLiveGlove{0};

inline void OnStreamNoteLastGlove(uint32_t, const InterHubraStreamInfo* frame)
{
    std::vector<Glove> gloves(frame->gloveCount);
    if (!gloves.empty() && InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame->gloveCount) == 0)
    {
        g_LastLiveGlove.store(gloves.back().id);
    }
}

// Where the component reads its host-to-host settings (and so its limits).
inline std::string SettingsPath()
{
    return HubraLite::Definitions::Settings::SettingsLocation::Default().GetFilePath(HubraLite::InterHubra::InterHubraSettings::s_FileName);
}

// Starts recording on every connected net device from now.
inline int StartRecordingNow(bool& success)
{
    KalvoTimestamp now{};
    HubraLite::SDKConversion::TimestampToWrapper(HubraLite::Definitions::Timestamp::DateTimeUTCNow(), now);
    success = false;
    return InterHubra_StartRecording(now, &success);
}

// What a fetch of a whole recording gave.
struct Fetched
{
    std::vector<uint32_t> gloves;
    std::vector<uint32_t> glovesPerFrame;
    std::vector<uint32_t> ids;
    size_t frames = 0;
    size_t cutFrames = 0;
    // Frames whose device landscape holds a glove with a version label of
    // 'x's (the long texts some tests send).
    size_t framesWithLongTexts = 0;
    bool ended = false;

    bool Has(uint32_t glove) const { return std::find(gloves.begin(), gloves.end(), glove) != gloves.end(); }
};

// Fetches the recording of that net device to its last frame.
inline Fetched FetchRecording(uint32_t netID)
{
    Fetched fetched;
    bool last = false;
    static InterHubraStreamInfo s_Frame; // 13 KB: not on the stack
    while (!last && fetched.frames < 1000000)
    {
        if (InterHubra_GetNextRecordedFrame(netID, &s_Frame, &last) != SdkResult_Success)
        {
            return fetched;
        }
        ++fetched.frames;
        fetched.ids.push_back(s_Frame.frameId);
        fetched.glovesPerFrame.push_back(s_Frame.gloveCount);
        fetched.cutFrames += s_Frame.recordingWasCut ? 1 : 0;
        const DeviceLandscape& landscape = s_Frame.deviceLandscape;
        if (s_Frame.hasDeviceLandscape && landscape.gloveCount > 0 && landscape.gloves[0].hardwareVersion.label[0] == 'x')
        {
            ++fetched.framesWithLongTexts;
        }
        std::vector<Glove> gloves(s_Frame.gloveCount);
        if (s_Frame.gloveCount > 0 &&
            InterHubra_GetNextRecordedFrameGloveData(gloves.data(), s_Frame.gloveCount) != SdkResult_Success)
        {
            return fetched;
        }
        for (const Glove& glove : gloves)
        {
            fetched.gloves.push_back(glove.id);
        }
    }
    fetched.ended = last;
    return fetched;
}
} // namespace InterHubraRecordingTest
