/*
 * Constructs the common part of a glove profile and routes the validity check to the concrete
 * class. The check reads the kind first, confirms it with a cast and then leaves the verdict to
 * that class.
 */
#include "HubraLite/Definitions/Calibration/GloveProfile.h"

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
GloveProfile::GloveProfile()
    : m_ProfileType(GloveProfileType::Invalid),
      m_InitTimestamp(KalvoSDK::PlatformSpecific::Clock::SystemNow()),
      m_Side(Side::Invalid)
{
}

GloveProfile::GloveProfile(GloveProfileType profileType,
                           std::chrono::system_clock::time_point initTimestamp,
                           Side side) noexcept
    : m_ProfileType(profileType), m_InitTimestamp(initTimestamp), m_Side(side)
{
}

bool GloveProfile::IsValid(const GloveProfile* profile)
{
    if (profile == nullptr)
    {
        KalvoSDK::Log::Error("IsValid", "No glove profile to check");
        return false;
    }

    // The kind is fixed by the concrete class's constructor; the cast guards
    // against a class that claims a kind it does not have.
    switch (profile->GetProfileType())
    {
    case GloveProfileType::Veldra:
        if (const auto* veldra = dynamic_cast<const Veldra::Profile*>(profile))
        {
            // The line's own verdict is returned as it is, so a profile rejected there does not
            // also get the general error below.
            return Veldra::Profile::IsValid(veldra);
        }
        break;
    case GloveProfileType::VeldraPro:
        if (const auto* veldraPro = dynamic_cast<const VeldraPro::Profile*>(profile))
        {
            return VeldraPro::Profile::IsValid(veldraPro);
        }
        break;
    default:
        break;
    }

    // Reached in two ways: a kind without a case of its own, or a kind whose cast failed, such as
    // a VeldraPro object that claims to be Veldra.
    KalvoSDK::Log::Error("IsValid", "Invalid glove profile");
    return false;
}
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
