#pragma once

#include <memory>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Definitions/Landscape/SettingsLandscape.h"
#include "HubraLite/Definitions/Landscape/SkeletonLandscape.h"
#include "HubraLite/Definitions/Landscape/TimeLandscape.h"
#include "HubraLite/Definitions/Landscape/TrackerLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"

namespace HubraLite
{
namespace Definitions
{
// The engine's picture of everything it knows about at one moment: one piece
// of each kind (the net-devices piece excepted) and the host settings. Each
// part may be null.
//
// Threads: no lock. Built once by the coordinator, then published by shared
// pointer and never changed, so any thread may read it concurrently.
class Landscape
{
public:
    // Takes ownership of the seven parts.
    Landscape(DeviceLandscape* gloveDevices,
              UserLandscape* users,
              SkeletonLandscape* skeletons,
              TrackerLandscape* trackers,
              GestureLandscape* gestures,
              TimeLandscape* time,
              SettingsLandscape* settings);
    // Deletes the non-null parts in the order of the constructor.
    ~Landscape();

    Landscape(const Landscape&) = delete;
    Landscape& operator=(const Landscape&) = delete;
    Landscape(Landscape&&) = delete;
    Landscape& operator=(Landscape&&) = delete;

    const DeviceLandscape* GetGloveDevices() const { return m_GloveDevices.get(); }
    const UserLandscape* GetUsers() const { return m_Users.get(); }
    const SkeletonLandscape* GetSkeletons() const { return m_Skeletons.get(); }
    const TrackerLandscape* GetTrackers() const { return m_Trackers.get(); }
    const GestureLandscape* GetGestures() const { return m_Gestures.get(); }
    const TimeLandscape* GetTime() const { return m_Time.get(); }
    const SettingsLandscape* GetSettings() const { return m_Settings.get(); }

private:
    std::unique_ptr<DeviceLandscape> m_GloveDevices;
    std::unique_ptr<UserLandscape> m_Users;
    std::unique_ptr<SkeletonLandscape> m_Skeletons;
    std::unique_ptr<TrackerLandscape> m_Trackers;
    std::unique_ptr<GestureLandscape> m_Gestures;
    std::unique_ptr<TimeLandscape> m_Time;
    std::unique_ptr<SettingsLandscape> m_Settings;
};
} // namespace Definitions
} // namespace HubraLite
