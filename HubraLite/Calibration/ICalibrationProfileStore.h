#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Calibration
{
// The profile store that the glove calibrators save their results in and ask
// about: the calibration service's profiles per glove and per user.
//
// Threads: called only on the calibration service's thread (the calibrators
// and the store both live there); no lock.
class ICalibrationProfileStore
{
public:
    // When the store hands a stored profile on: at once, or, for a finished
    // calibration's result, once its file holds it (AddCalibrated*).
    enum class HandOn
    {
        AtOnce,
        OnceWritten,
    };

    virtual ~ICalibrationProfileStore() = default;

    // Whether a profile is stored for the glove.
    virtual bool HasGloveProfile(uint32_t gloveID) const = 0;
    // Whether the user's profile collection holds a profile of that side and
    // kind; false when the user has no collection.
    virtual bool HasUserGloveProfile(uint32_t userID,
                                     Definitions::Side side,
                                     Definitions::Calibration::GloveProfileType profileType) const = 0;

    // Stores the profile as the glove's profile (replacing an earlier one) and
    // forwards a copy as the store does. True: the store owns the profile.
    // False (an invalid or null profile): the caller still owns it.
    virtual bool AddGloveProfile(uint32_t gloveID, Definitions::Calibration::GloveProfile* profile) = 0;
    // Stores the profile in the user's collection (replacing one of the same
    // side and kind). False when the profile is invalid or the user has no
    // collection; ownership as for AddGloveProfile.
    virtual bool AddUserGloveProfile(uint32_t userID, Definitions::Calibration::GloveProfile* profile) = 0;

    // The same for a finished calibration's profile, with one difference: the
    // store hands it on (to the coordinator and the user-profile handler) only
    // once its file holds it - after the WriteProfiles that follows, or, when
    // that one fails, after the first later write that succeeds. So a profile
    // that the application is told about is one that the next start loads. A
    // store without a file hands it on at once, as these defaults do.
    virtual bool AddCalibratedGloveProfile(uint32_t gloveID, Definitions::Calibration::GloveProfile* profile)
    {
        return AddGloveProfile(gloveID, profile);
    }
    virtual bool AddCalibratedUserGloveProfile(uint32_t userID, Definitions::Calibration::GloveProfile* profile)
    {
        return AddUserGloveProfile(userID, profile);
    }

    // Writes every stored profile to the store's file now, unless the file
    // holds them already. True once it does; false with `failure` naming the
    // file and the reason, for the caller to report. The profiles stay stored
    // either way, so a later write may still bring them to the file.
    virtual bool WriteProfiles(std::string& failure) = 0;
};
} // namespace Calibration
} // namespace HubraLite
