#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HubraLite/Calibration/Command/BaseCalibrationCommand.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Calibration
{
namespace Command
{
// A profile command: run by the calibration service itself, about the glove or
// user whose id it carries, holding an owned profile (the one to store, or the
// one found).
//
// Threads: built on the caller's thread. A load command's profile is set in
// the constructor and only read afterwards. A get command's profile is
// written by the service's thread before the command finishes and read by the
// caller after it has seen the result (the result's release and acquire order
// the two); no lock.
template <typename Derived>
class GloveProfileCommand : public CalibrationCommandType<Derived>
{
public:
    using GloveProfile = Definitions::Calibration::GloveProfile;

    // A new copy of the held profile, owned by the caller; null while none is
    // held. Every call makes another copy: the command keeps its own.
    GloveProfile* GetGloveProfile() const { return m_GloveProfile ? m_GloveProfile->Clone() : nullptr; }
    bool HasGloveProfile() const { return m_GloveProfile != nullptr; }

protected:
    // A copy of the profile is kept (none for a null profile); the caller
    // keeps its own.
    GloveProfileCommand(uint32_t id, const GloveProfile* profile)
        : CalibrationCommandType<Derived>(id, CalibrationCommandTarget::Service),
          m_GloveProfile(profile != nullptr ? profile->Clone() : nullptr)
    {
    }

    void KeepCopyOf(const GloveProfile* profile)
    {
        m_GloveProfile.reset(profile != nullptr ? profile->Clone() : nullptr);
    }

private:
    std::unique_ptr<GloveProfile> m_GloveProfile;
};

// Puts a profile on the glove with the device id. Fails when no calibrator
// runs for the glove, the glove is being calibrated, or the profile does not
// fit the glove (side, family) or is invalid.
class GloveProfileLoad final : public GloveProfileCommand<GloveProfileLoad>
{
public:
    GloveProfileLoad(uint32_t deviceID, const GloveProfile* profile) : GloveProfileCommand(deviceID, profile) {}
    std::string GetTypeName() const override { return "GloveProfileLoad"; }
};

// The profile stored for the glove with the device id; the glove need not be
// connected.
class GloveProfileGet final : public GloveProfileCommand<GloveProfileGet>
{
public:
    explicit GloveProfileGet(uint32_t deviceID) : GloveProfileCommand(deviceID, nullptr) {}
    std::string GetTypeName() const override { return "GloveProfileGet"; }

    // The service's thread: keeps a copy of the found profile, replacing one
    // held before.
    void SetGloveProfile(const GloveProfile* profile) { KeepCopyOf(profile); }
};

// Stores a profile for the user with the id; a VeldraPro profile that asks for
// it is computed again from its captures first.
class GloveProfileLoadForUser final : public GloveProfileCommand<GloveProfileLoadForUser>
{
public:
    GloveProfileLoadForUser(uint32_t userID, const GloveProfile* profile) : GloveProfileCommand(userID, profile) {}
    std::string GetTypeName() const override { return "GloveProfileLoadForUser"; }
};

// The user's stored profile of a side and profile type.
class GloveProfileGetForUser final : public GloveProfileCommand<GloveProfileGetForUser>
{
public:
    GloveProfileGetForUser(uint32_t userID,
                           Definitions::Side side,
                           Definitions::Calibration::GloveProfileType profileType)
        : GloveProfileCommand(userID, nullptr), m_Side(side), m_ProfileType(profileType)
    {
    }
    std::string GetTypeName() const override { return "GloveProfileGetForUser"; }

    Definitions::Side GetSide() const { return m_Side; }
    Definitions::Calibration::GloveProfileType GetProfileType() const { return m_ProfileType; }

    // As GloveProfileGet::SetGloveProfile.
    void SetGloveProfile(const GloveProfile* profile) { KeepCopyOf(profile); }

private:
    const Definitions::Side m_Side;
    const Definitions::Calibration::GloveProfileType m_ProfileType;
};
} // namespace Command
} // namespace Calibration
} // namespace HubraLite
