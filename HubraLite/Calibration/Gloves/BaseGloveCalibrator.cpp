/*
 * Picks the calibrator class for a glove family and gives every calibrator its held data and its
 * way to the profile store. Create builds the object. The CloneAndUpdate methods and
 * UpdateGloveData then replace the held copies whole, so pointers got earlier from the getters do
 * not survive an update. The profile kind derived from the family gates both saves and the user
 * lookup. Without a store, lookups and saves return false.
 */
#include "HubraLite/Calibration/Gloves/BaseGloveCalibrator.h"

#include <utility>

#include "HubraLite/Calibration/Gloves/DeviceServiceCommandSender.h"
#include "HubraLite/Calibration/Gloves/Tarvi2GloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/Tarvi3GloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/CaptureGloveFamilies.h"
#include "HubraLite/Calibration/ICalibrationProfileStore.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
using Definitions::DeviceFamilyType;
using Definitions::Calibration::GloveProfile;
using Definitions::Calibration::GloveProfileType;

// The entry is copied during construction because GetSide and GetFamily dereference it unchecked,
// and CaptureGloveCalibrator's constructor already asks for the side.
BaseGloveCalibrator::BaseGloveCalibrator(ICalibrationProfileStore* profileStore,
                                         const Definitions::GloveLandscapeData& gloveEntry)
    : BaseCalibrator(profileStore, gloveEntry.GetID())
    , m_GloveLandscapeData(std::make_unique<Definitions::GloveLandscapeData>(gloveEntry))
{
}

BaseGloveCalibrator::~BaseGloveCalibrator() = default;

std::unique_ptr<BaseGloveCalibrator> BaseGloveCalibrator::Create(ICalibrationProfileStore* profileStore,
                                                                 Devices::DeviceService* deviceService,
                                                                 const Definitions::GloveLandscapeData& gloveEntry)
{
    switch (gloveEntry.GetFamilyType())
    {
    case DeviceFamilyType::Tarvi2:
    case DeviceFamilyType::TarviX:
        // Checked before the command sender is built around the pointer. The caller gets the same
        // null as for an unsupported family.
        if (deviceService == nullptr)
        {
            return nullptr;
        }
        return std::make_unique<Tarvi2GloveCalibrator>(profileStore, gloveEntry,
                                                       std::make_unique<DeviceServiceCommandSender>(deviceService));
    case DeviceFamilyType::Tarvi3:
        if (deviceService == nullptr)
        {
            return nullptr;
        }
        return std::make_unique<Tarvi3GloveCalibrator>(profileStore, gloveEntry,
                                                       std::make_unique<DeviceServiceCommandSender>(deviceService));
    case DeviceFamilyType::Veldra:
        // The Veldra and VeldraPro calibrators take no command sender, so they are created even
        // when deviceService is null.
        return std::make_unique<VeldraGloveCalibrator>(profileStore, gloveEntry);
    case DeviceFamilyType::VeldraPro:
    case DeviceFamilyType::VeldraProPrecision:
    case DeviceFamilyType::VeldraProHaptics:
    case DeviceFamilyType::VeldraProPrecisionHaptics:
        return std::make_unique<VeldraProGloveCalibrator>(profileStore, gloveEntry);
    default:
        return nullptr;
    }
}

GloveProfileType BaseGloveCalibrator::GetProfileType() const
{
    const DeviceFamilyType family = GetFamily();
    if (family == DeviceFamilyType::Veldra)
    {
        return GloveProfileType::Veldra;
    }
    if (Definitions::IsProfessionalMagneticFamily(family))
    {
        return GloveProfileType::VeldraPro;
    }
    return GloveProfileType::Invalid;
}

uint32_t BaseGloveCalibrator::GetUserID() const
{
    // 0 doubles as "no wearer": SaveUserProfile refuses it, and the capture calibrator's Finish
    // skips the user save for it.
    return m_UserLandscapeData != nullptr ? m_UserLandscapeData->GetID() : 0;
}

void BaseGloveCalibrator::UpdateGloveData(std::unique_ptr<Definitions::Glove> gloveData)
{
    // Null is accepted and leaves no frame, which a running capture step answers by repeating.
    m_GloveData = std::move(gloveData);
}

void BaseGloveCalibrator::CloneAndUpdateGloveLandscapeData(const Definitions::GloveLandscapeData& gloveEntry)
{
    // The new copy is complete before the old one is released, so gloveEntry may even refer to the
    // entry held now.
    m_GloveLandscapeData = std::make_unique<Definitions::GloveLandscapeData>(gloveEntry);
}

void BaseGloveCalibrator::CloneAndUpdateUserLandscapeData(const Definitions::UserLandscapeData* userEntry)
{
    m_UserLandscapeData =
        userEntry != nullptr ? std::make_unique<Definitions::UserLandscapeData>(*userEntry) : nullptr;
}

bool BaseGloveCalibrator::HasProfile() const
{
    return m_CalibrationService != nullptr && m_CalibrationService->HasGloveProfile(m_ID);
}

bool BaseGloveCalibrator::HasUserProfile(uint32_t userID) const
{
    // The lookup goes by user, side and kind, not by m_ID, so one left-hand Veldra profile answers
    // for whichever left Veldra glove the user wears.
    return m_CalibrationService != nullptr &&
           m_CalibrationService->HasUserGloveProfile(userID, GetSide(), GetProfileType());
}

bool BaseGloveCalibrator::SaveProfile(GloveProfile* profile, HandOn handOn)
{
    // The null test must come before the kind test, which dereferences the profile. A VeldraPro
    // profile offered to a Veldra glove is refused here.
    if (profile == nullptr || m_CalibrationService == nullptr || profile->GetProfileType() != GetProfileType())
    {
        return false;
    }
    // Default profiles are saved with AtOnce; a finished capture calibration passes OnceWritten
    // and so takes the AddCalibrated path.
    return handOn == HandOn::AtOnce ? m_CalibrationService->AddGloveProfile(m_ID, profile)
                                    : m_CalibrationService->AddCalibratedGloveProfile(m_ID, profile);
}

bool BaseGloveCalibrator::SaveUserProfile(uint32_t userID, GloveProfile* profile, HandOn handOn)
{
    if (userID == 0 || profile == nullptr || m_CalibrationService == nullptr ||
        profile->GetProfileType() != GetProfileType())
    {
        return false;
    }
    return handOn == HandOn::AtOnce ? m_CalibrationService->AddUserGloveProfile(userID, profile)
                                    : m_CalibrationService->AddCalibratedUserGloveProfile(userID, profile);
}

bool BaseGloveCalibrator::WriteProfiles(std::string& failure)
{
    if (m_CalibrationService == nullptr)
    {
        // Sets the text here because the store, which otherwise receives the string, is absent.
        failure = "The calibrator has no profile store.";
        return false;
    }
    return m_CalibrationService->WriteProfiles(failure);
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
