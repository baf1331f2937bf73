#pragma once

#include <cstdint>
#include <vector>

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Users
{
class User;
}

namespace Definitions
{
class Glove;
class Tracker;
class TrackerOffset;
namespace Calibration
{
class GloveProfile;
}

// One user's inputs to hand estimation and retargeting for one coordinator
// tick: the user, its glove frames, the glove profiles that apply to it, and
// its hand trackers with their offsets. Nothing is owned; the coordinator owns
// what the pointers name for the duration of the tick.
//
// No lock: built, used and dropped within one tick on the coordinator's thread.
class UserDeviceData
{
public:
    explicit UserDeviceData(const Users::User* user) noexcept : m_User(user) {}

    const Users::User* GetInfo() const noexcept { return m_User; }
    // The user's glove ids (0 none); 0 without user.
    uint32_t GetLeftGloveID() const noexcept;
    uint32_t GetRightGloveID() const noexcept;

    void SetLeftGloveDataPtr(Glove* glove) noexcept { m_LeftGlove = glove; }
    void SetRightGloveDataPtr(Glove* glove) noexcept { m_RightGlove = glove; }
    Glove* GetLeftGloveDataPtr() const noexcept { return m_LeftGlove; }
    Glove* GetRightGloveDataPtr() const noexcept { return m_RightGlove; }

    void SetLeftHandTrackerPtr(Tracker* tracker) noexcept { m_LeftHandTracker = tracker; }
    void SetRightHandTrackerPtr(Tracker* tracker) noexcept { m_RightHandTracker = tracker; }
    Tracker* GetLeftHandTrackerPtr() const noexcept { return m_LeftHandTracker; }
    Tracker* GetRightHandTrackerPtr() const noexcept { return m_RightHandTracker; }

    void SetLeftHandTrackerOffsetPtr(const TrackerOffset* offset) noexcept { m_LeftHandTrackerOffset = offset; }
    void SetRightHandTrackerOffsetPtr(const TrackerOffset* offset) noexcept { m_RightHandTrackerOffset = offset; }
    const TrackerOffset* GetLeftHandTrackerOffsetPtr() const noexcept { return m_LeftHandTrackerOffset; }
    const TrackerOffset* GetRightHandTrackerOffsetPtr() const noexcept { return m_RightHandTrackerOffset; }

    // Appends a profile (null is ignored).
    void AddGloveProfilePtr(const Calibration::GloveProfile* profile);
    // The first profile with the side and kind, or null.
    const Calibration::GloveProfile* GetGloveProfilePtr(Side side, Calibration::GloveProfileType type) const noexcept;
    const std::vector<const Calibration::GloveProfile*>& GetGloveProfilePtrs() const noexcept { return m_Profiles; }

private:
    const Users::User* m_User;
    Glove* m_LeftGlove = nullptr;
    Glove* m_RightGlove = nullptr;
    std::vector<const Calibration::GloveProfile*> m_Profiles;
    Tracker* m_LeftHandTracker = nullptr;
    Tracker* m_RightHandTracker = nullptr;
    const TrackerOffset* m_LeftHandTrackerOffset = nullptr;
    const TrackerOffset* m_RightHandTrackerOffset = nullptr;
};
} // namespace Definitions
} // namespace HubraLite
