// The settings records in memory: profile collections, the modified flag and
// the kinds.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/UserProfileCollection.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Calibration::GloveProfile;
using HubraLite::Definitions::Calibration::GloveProfileType;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::CalibrationSettings;
using HubraLite::Definitions::Settings::DeviceSettings;
using HubraLite::Definitions::Settings::SettingsType;
using HubraLite::Definitions::Settings::UserProfileCollection;
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;
namespace VeldraPro = HubraLite::Definitions::Calibration::VeldraPro;

// A second profile of the same kind and side replaces the first (which is
// deleted: the sanitizer reports a leak or a double delete otherwise); other
// sides and kinds stay, in the order they were added.
TEST(UserProfileCollection, KeepsOneProfilePerSideAndKind)
{
    UserProfileCollection collection;
    // The raw pointers are kept only so the expectations can compare identities. The collection
    // takes the profiles over, so nothing here deletes them, and leftVeldra must not be
    // dereferenced once its replacement has been added.
    GloveProfile* leftVeldra = Veldra::Profile::Default(Side::Left);
    GloveProfile* rightVeldra = Veldra::Profile::Default(Side::Right);
    GloveProfile* leftPro = VeldraPro::Profile::Default(Side::Left);
    GloveProfile* newLeftVeldra = Veldra::Profile::Default(Side::Left);

    collection.AddGloveProfile(leftVeldra);
    collection.AddGloveProfile(rightVeldra);
    collection.AddGloveProfile(leftPro);
    collection.AddGloveProfile(newLeftVeldra);
    collection.AddGloveProfile(newLeftVeldra); // already held: ignored
    collection.AddGloveProfile(nullptr);

    // The replacement goes to the end instead of taking the old slot: left, right, pro becomes
    // right, pro once the left one is dropped, then right, pro, new left. Adding the same pointer
    // again or null leaves this list as it is.
    EXPECT_EQ(collection.GetGloveProfilePtrs(), (std::vector<GloveProfile*>{rightVeldra, leftPro, newLeftVeldra}));
    EXPECT_EQ(collection.GetGloveProfilePtr(Side::Left, GloveProfileType::Veldra), newLeftVeldra);
    EXPECT_EQ(collection.GetGloveProfilePtr(Side::Left, GloveProfileType::VeldraPro), leftPro);
    EXPECT_FALSE(collection.HasGloveProfile(Side::Right, GloveProfileType::VeldraPro));
    EXPECT_EQ(collection.GetGloveProfilePtr(Side::Right, GloveProfileType::VeldraPro), nullptr);
    EXPECT_TRUE(collection.MatchesProfile(rightVeldra, Side::Right, GloveProfileType::Veldra));
    // Same pointer, wrong side: the match depends on the requested side as well as on the profile.
    EXPECT_FALSE(collection.MatchesProfile(rightVeldra, Side::Left, GloveProfileType::Veldra));
}

// Which operations mark a record as modified since its last save.
TEST(CalibrationSettings, MarksItselfModifiedOnlyWhenItChanges)
{
    // One scenario: `prepare` builds the starting state, which is saved before `act` runs, so
    // `modified` tells about `act` alone.
    struct Row
    {
        const char* operation;
        std::function<void(CalibrationSettings&)> prepare;
        std::function<void(CalibrationSettings&)> act;
        bool modified;
    };
    const auto nothing = [](CalibrationSettings&) {};
    // User 7 is the id that the rows' actions use too, so a row prepared with this finds a
    // collection and a row prepared with `nothing` does not.
    const auto withUser = [](CalibrationSettings& settings) { settings.CreateUserProfileCollection(7); };
    // The rows come in pairs that differ in whether the collection exists. AddGloveProfile marks
    // the record even with no collection prepared, while AddGloveProfileToUser without one returns
    // false and leaves the flag clear.
    const Row rows[] = {
        {"add glove profile", nothing,
         [](CalibrationSettings& s) { s.AddGloveProfile(1, Veldra::Profile::Default(Side::Left)); }, true},
        {"add profile to user with collection", withUser,
         [](CalibrationSettings& s) { EXPECT_TRUE(s.AddGloveProfileToUser(7, Veldra::Profile::Default(Side::Left))); },
         true},
        {"add profile to user without collection", nothing,
         [](CalibrationSettings& s) {
             // A refused profile is not taken over, so the unique_ptr must stay its owner; passing
             // it with release() would leak it here.
             std::unique_ptr<GloveProfile> profile(Veldra::Profile::Default(Side::Left));
             EXPECT_FALSE(s.AddGloveProfileToUser(7, profile.get())); // the caller keeps it
         },
         false},
        {"create collection", nothing, [](CalibrationSettings& s) { s.CreateUserProfileCollection(7); }, true},
        {"create existing collection", withUser,
         [](CalibrationSettings& s) {
             // Creating a collection that exists must hand back the held one, not a new one, which
             // is why the pointer is fetched before the call.
             UserProfileCollection* held = s.GetUserProfileCollectionPtr(7);
             EXPECT_EQ(s.CreateUserProfileCollection(7), held);
         },
         false},
        {"set collection", withUser,
         [](CalibrationSettings& s) { s.SetUserProfileCollection(7, new UserProfileCollection()); }, true},
        {"remove collection", withUser, [](CalibrationSettings& s) { s.RemoveUserProfileCollection(7); }, true},
        {"remove missing collection", nothing, [](CalibrationSettings& s) { s.RemoveUserProfileCollection(7); },
         false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.operation);
        // The directory is emptied for each row, so LoadOrCreate never picks up the file that the
        // previous row saved.
        const std::string directory = SettingsTest::FreshDirectory("modified-flag");
        auto settings = SettingsTest::Own<CalibrationSettings>(
            BaseSettings::LoadOrCreate(SettingsType::Calibrations, SettingsTest::LocationAt(directory)));
        ASSERT_NE(settings, nullptr);
        row.prepare(*settings);
        // Saving clears whatever `prepare` marked. Without this step the rows that expect false
        // would fail after withUser, and the rows that expect true could pass without `act` doing
        // anything.
        ASSERT_TRUE(settings->Save());
        ASSERT_FALSE(settings->IsModifiedSinceLastSave());
        row.act(*settings);
        EXPECT_EQ(settings->IsModifiedSinceLastSave(), row.modified);
    }
}

// The setter does not compare values: auto pair is false from the start, and setting false again
// still raises the flag. A caller that wants to avoid a needless save has to compare first.
TEST(DeviceSettings, SettingTheSameValueStillMarksModified)
{
    DeviceSettings settings;
    EXPECT_FALSE(settings.GetAutoPair());
    EXPECT_FALSE(settings.IsModifiedSinceLastSave());
    settings.SetAutoPair(false);
    EXPECT_TRUE(settings.IsModifiedSinceLastSave());
}

TEST(BaseSettings, CreatesTheRecordOfEachKind)
{
    struct Row
    {
        // A plain int, so that the table can also hold values that name no record kind, such as 0,
        // 3 and -1.
        int type;
        bool calibration;
        bool devices;
    };
    const Row rows[] = {{1, true, false}, {2, false, true}, {0, false, false}, {3, false, false}, {-1, false, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        // The capture has to exist before Create runs, and a new one per row keeps the count below
        // from including lines of earlier rows.
        KalvoTest::LogCapture log;
        std::unique_ptr<BaseSettings> settings(BaseSettings::Create(static_cast<SettingsType>(row.type)));
        // dynamic_cast of a null pointer gives null, so these two checks also work for a row where
        // Create returns nothing.
        EXPECT_EQ(dynamic_cast<CalibrationSettings*>(settings.get()) != nullptr, row.calibration);
        EXPECT_EQ(dynamic_cast<DeviceSettings*>(settings.get()) != nullptr, row.devices);
        const bool invalid = !row.calibration && !row.devices;
        // An invalid type must log exactly one line at severity 3, and a valid type none: type 3
        // expects 1, type 2 expects 0.
        EXPECT_EQ(log.Count("Create - Not a valid settings type", 3), invalid ? 1u : 0u);
        if (settings)
        {
            EXPECT_EQ(static_cast<int>(settings->GetSettingsType()), row.type);
            EXPECT_FALSE(settings->IsModifiedSinceLastSave());
            // Create does not bind the record to a file, so the name is still empty.
            EXPECT_TRUE(settings->GetFileName().empty());
        }
    }
}
} // namespace
