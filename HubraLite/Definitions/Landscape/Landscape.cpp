/*
 * Gathers the seven parts under unique pointers, which own them from construction until the
 * landscape is destroyed.
 */
#include "HubraLite/Definitions/Landscape/Landscape.h"

namespace HubraLite
{
namespace Definitions
{
Landscape::Landscape(DeviceLandscape* gloveDevices,
                     UserLandscape* users,
                     SkeletonLandscape* skeletons,
                     TrackerLandscape* trackers,
                     GestureLandscape* gestures,
                     TimeLandscape* time,
                     SettingsLandscape* settings)
    : m_GloveDevices(gloveDevices),
      m_Users(users),
      m_Skeletons(skeletons),
      m_Trackers(trackers),
      m_Gestures(gestures),
      m_Time(time),
      m_Settings(settings)
{
}

Landscape::~Landscape()
{
    // Without these resets the members would be destroyed in reverse declaration order, settings
    // first. Resetting a null part does nothing.
    m_GloveDevices.reset();
    m_Users.reset();
    m_Skeletons.reset();
    m_Trackers.reset();
    m_Gestures.reset();
    m_Time.reset();
    m_Settings.reset();
}
} // namespace Definitions
} // namespace HubraLite
