#pragma once

#include <map>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/UserProfileCollection.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
class GloveProfile;
}

namespace Settings
{
// The calibration settings (kind 1): one glove profile per glove id and one
// profile collection per user id. Owns every profile and collection and
// deletes them with it. Every changing operation marks the record modified.
//
// No lock: owned by the calibration service and used on its thread only
// (created on the thread that creates the service).
class CalibrationSettings : public BaseSettings
{
public:
    using GloveProfileMap = std::map<unsigned int, Calibration::GloveProfile*>;
    using UserProfileCollectionMap = std::map<unsigned int, UserProfileCollection*>;

    CalibrationSettings();
    ~CalibrationSettings() override;

    const GloveProfileMap& GetGloveProfilePtrs() const { return m_GloveProfiles; }
    const UserProfileCollectionMap& GetUserProfileCollectionsPtr() const { return m_UserProfileCollections; }

    // The user's collection (the record keeps it); null when there is none.
    UserProfileCollection* GetUserProfileCollectionPtr(unsigned int userId) const;

    // Takes the profile as the glove's profile, deleting one held before. A
    // null profile, or the one already held, changes nothing.
    void AddGloveProfile(unsigned int gloveId, Calibration::GloveProfile* profile);

    // When the user has a collection, hands the profile to it
    // (UserProfileCollection::AddGloveProfile) and returns true. Otherwise
    // returns false: the profile stays with the caller and the record is
    // unchanged.
    bool AddGloveProfileToUser(unsigned int userId, Calibration::GloveProfile* profile);

    // Takes the collection as the user's, deleting one held before with its
    // profiles. A null collection, or the one already held, changes nothing.
    void SetUserProfileCollection(unsigned int userId, UserProfileCollection* collection);

    // The user's collection, made (empty) and stored when there is none; only
    // making one marks the record modified.
    UserProfileCollection* CreateUserProfileCollection(unsigned int userId);

    // Deletes the user's collection with its profiles; nothing when the user
    // has none.
    void RemoveUserProfileCollection(unsigned int userId);

private:
    GloveProfileMap m_GloveProfiles;
    UserProfileCollectionMap m_UserProfileCollections;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
