/*
 * Keeps two maps of owned raw pointers, glove profiles by glove id and profile collections by user
 * id, and replaces, hands out and frees what they hold. A pointer taken in belongs to the record
 * from then on. A collection pointer handed out dangles once that user's entry is replaced or
 * removed.
 */
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
using Calibration::GloveProfile;

CalibrationSettings::CalibrationSettings() : BaseSettings(SettingsType::Calibrations) {}

CalibrationSettings::~CalibrationSettings()
{
    for (auto& entry : m_GloveProfiles)
    {
        // Needs the complete GloveProfile type, which the header only forward declares.
        delete entry.second;
    }
    for (auto& entry : m_UserProfileCollections)
    {
        delete entry.second;
    }
}

UserProfileCollection* CalibrationSettings::GetUserProfileCollectionPtr(unsigned int userId) const
{
    const auto found = m_UserProfileCollections.find(userId);
    return found != m_UserProfileCollections.end() ? found->second : nullptr;
}

void CalibrationSettings::AddGloveProfile(unsigned int gloveId, GloveProfile* profile)
{
    if (profile == nullptr)
    {
        return;
    }
    // For a new id the map inserts a null pointer, so the delete below does nothing.
    GloveProfile*& held = m_GloveProfiles[gloveId];
    // Without this check, passing the held pointer again would free it and then store it dangling.
    if (held != profile)
    {
        delete held;
        held = profile;
    }
    SetModified();
}

bool CalibrationSettings::AddGloveProfileToUser(unsigned int userId, GloveProfile* profile)
{
    UserProfileCollection* collection = GetUserProfileCollectionPtr(userId);
    // Both checks come before the handover, so on false the caller still owns the profile.
    if (collection == nullptr || profile == nullptr)
    {
        return false;
    }
    collection->AddGloveProfile(profile);
    SetModified();
    return true;
}

void CalibrationSettings::SetUserProfileCollection(unsigned int userId, UserProfileCollection* collection)
{
    if (collection == nullptr)
    {
        return;
    }
    UserProfileCollection*& held = m_UserProfileCollections[userId];
    if (held != collection)
    {
        delete held;
        held = collection;
    }
    SetModified();
}

UserProfileCollection* CalibrationSettings::CreateUserProfileCollection(unsigned int userId)
{
    UserProfileCollection*& held = m_UserProfileCollections[userId];
    if (held == nullptr)
    {
        held = new UserProfileCollection();
        SetModified();
    }
    return held;
}

void CalibrationSettings::RemoveUserProfileCollection(unsigned int userId)
{
    const auto found = m_UserProfileCollections.find(userId);
    if (found == m_UserProfileCollections.end())
    {
        return;
    }
    // Erasing drops only the pointer and invalidates the iterator, so the delete comes first.
    delete found->second;
    m_UserProfileCollections.erase(found);
    SetModified();
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
