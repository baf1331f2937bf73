#pragma once

#include <chrono>

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
// What every glove profile carries: its kind, when it was made and for which
// hand. Each glove line with magnetic fingertip sensors derives its own
// profile from it (Veldra::Profile, VeldraPro::Profile).
//
// Ownership: a holder owns its profile and deletes it through the virtual
// destructor; profiles change hands only as copies made by Clone.
//
// Plain value without locks: used by one thread at a time; threads exchange
// clones, never the same object.
class GloveProfile
{
public:
    virtual ~GloveProfile() = default;

    GloveProfile& operator=(const GloveProfile&) = delete;

    // A new, independent deep copy of the concrete profile (same kind,
    // creation time and side); the caller owns it.
    virtual GloveProfile* Clone() const = 0;

    GloveProfileType GetProfileType() const noexcept { return m_ProfileType; }
    std::chrono::system_clock::time_point GetInitTimestamp() const noexcept { return m_InitTimestamp; }
    Side GetSide() const noexcept { return m_Side; }

    // The validity test every consumer runs before accepting a profile. Hands
    // the profile to the check of its line by kind. A null profile, an
    // unknown kind, or a kind that does not match the object's class is
    // invalid and logs one error line.
    static bool IsValid(const GloveProfile* profile);

protected:
    // Kind Invalid, side Invalid, created now.
    GloveProfile();
    GloveProfile(GloveProfileType profileType, std::chrono::system_clock::time_point initTimestamp, Side side) noexcept;
    GloveProfile(const GloveProfile&) = default;

private:
    GloveProfileType m_ProfileType;
    std::chrono::system_clock::time_point m_InitTimestamp;
    Side m_Side;
};
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
