#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HubraLite/Calibration/BaseCalibrator.h"
#include "HubraLite/Calibration/ICalibrationProfileStore.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Devices
{
class DeviceService;
}

namespace Calibration
{
namespace Gloves
{
class GloveCommandHandler;

// The calibrator of one glove: copies of the glove's entry of the device
// landscape and of its wearer's entry of the user landscape, the glove's latest
// frame, and the saving of a profile for the glove and for its user in the
// profile store. Create picks the calibrator of a glove by its family.
//
// Threads: as BaseCalibrator: the calibration service's thread only; the entry
// copies and the frame are handed in by the service on its thread. No lock.
class BaseGloveCalibrator : public BaseCalibrator
{
public:
    BaseGloveCalibrator(ICalibrationProfileStore* profileStore, const Definitions::GloveLandscapeData& gloveEntry);
    ~BaseGloveCalibrator() override;

    // The calibrator for the glove's family, owned by the caller: Tarvi2 and
    // TarviX gloves get a Tarvi2GloveCalibrator, Tarvi3 gloves a
    // Tarvi3GloveCalibrator (both only with a device service), Veldra gloves a
    // VeldraGloveCalibrator and the four VeldraPro lines a
    // VeldraProGloveCalibrator; null for every other family.
    static std::unique_ptr<BaseGloveCalibrator> Create(ICalibrationProfileStore* profileStore,
                                                       Devices::DeviceService* deviceService,
                                                       const Definitions::GloveLandscapeData& gloveEntry);

    Definitions::Side GetSide() const { return m_GloveLandscapeData->GetSide(); }
    Definitions::DeviceFamilyType GetFamily() const { return m_GloveLandscapeData->GetFamilyType(); }
    // The kind of this glove's profiles: Veldra for the Veldra family,
    // VeldraPro for the four VeldraPro lines, Invalid for the others.
    Definitions::Calibration::GloveProfileType GetProfileType() const;
    // The wearer's user id; 0 while no user entry is held.
    uint32_t GetUserID() const;

    // Takes the frame over; the frame held before is deleted.
    void UpdateGloveData(std::unique_ptr<Definitions::Glove> gloveData);
    // Keeps a copy of the glove's latest landscape entry.
    void CloneAndUpdateGloveLandscapeData(const Definitions::GloveLandscapeData& gloveEntry);
    // Keeps a copy of the wearer's entry, or none for null. An override calls
    // this one first.
    virtual void CloneAndUpdateUserLandscapeData(const Definitions::UserLandscapeData* userEntry);

    const Definitions::Glove* GetGloveData() const { return m_GloveData.get(); }
    const Definitions::GloveLandscapeData& GetGloveLandscapeData() const { return *m_GloveLandscapeData; }
    const Definitions::UserLandscapeData* GetUserLandscapeData() const { return m_UserLandscapeData.get(); }

    // Whether the store holds a profile for this glove.
    bool HasProfile() const;
    // Whether the store holds a profile of this glove's side and kind for the
    // user.
    bool HasUserProfile(uint32_t userID) const;
    using HandOn = ICalibrationProfileStore::HandOn;
    // Stores the profile for this glove when it is of this glove's kind. True:
    // the store owns it; false: the caller still does.
    bool SaveProfile(Definitions::Calibration::GloveProfile* profile, HandOn handOn = HandOn::AtOnce);
    // Stores the profile for the user when the user id is not 0 and the
    // profile is of this glove's kind; ownership as for SaveProfile.
    bool SaveUserProfile(uint32_t userID,
                         Definitions::Calibration::GloveProfile* profile,
                         HandOn handOn = HandOn::AtOnce);
    // Brings the stored profiles to the store's file (see
    // ICalibrationProfileStore::WriteProfiles).
    bool WriteProfiles(std::string& failure);

protected:
    // The handlers' shared part keeps the two flags.
    friend class GloveCommandHandler;

    std::unique_ptr<Definitions::Glove> m_GloveData;
    std::unique_ptr<Definitions::GloveLandscapeData> m_GloveLandscapeData;
    std::unique_ptr<Definitions::UserLandscapeData> m_UserLandscapeData;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
