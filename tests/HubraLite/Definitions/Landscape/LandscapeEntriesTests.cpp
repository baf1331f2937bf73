/*
 * Pins down what the landscape's entry types and pieces hold when they are first built, and what
 * they hand back after being filled. Entries are built with their defaults or with a full argument
 * list, read back through their getters, and in several cases changed and copied to show that the
 * copy carries the later state. For the pieces, the tests fix the kind numbers, the id and the
 * last-seen time that the common base keeps. A small probe class reaches the base constructor that
 * copies from a pointer, including the case where that pointer is null.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Definitions/Landscape/NetDevicesLandscape.h"
#include "HubraLite/Definitions/Landscape/SettingsLandscape.h"
#include "HubraLite/Definitions/Landscape/SkeletonLandscape.h"
#include "HubraLite/Definitions/Landscape/TimeLandscape.h"
#include "HubraLite/Definitions/Landscape/TrackerLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace HubraLite::Definitions;

// The checks are EXPECTs, so a mismatch is reported and the calling test still runs its remaining
// checks. The label is compared as well, so a version with zero numbers but some text in it fails.
void ExpectDefaultVersion(const Version& version)
{
    EXPECT_FALSE(version.GetIsValid());
    EXPECT_EQ(version.GetMajor(), 0u);
    EXPECT_EQ(version.GetMinor(), 0u);
    EXPECT_EQ(version.GetPatch(), 0u);
    EXPECT_EQ(version.GetLabel(), "");
}

// A default-built glove starts excluded. That is the one visible difference from CreateEmpty,
// tested next, which gives the same empty values with the excluded flag off.
TEST(GloveLandscapeData, DefaultIsExcludedAndEmpty)
{
    const GloveLandscapeData glove;
    EXPECT_TRUE(glove.GetExcluded());
    EXPECT_EQ(glove.GetID(), 0u);
    EXPECT_EQ(glove.GetClassType(), DeviceClassType::Unknown);
    EXPECT_EQ(glove.GetFamilyType(), DeviceFamilyType::Unknown);
    EXPECT_EQ(glove.GetSide(), Side::Invalid);
    EXPECT_FALSE(glove.GetIsHaptics());
    EXPECT_EQ(glove.GetPairedState(), PairedState::Unknown);
    EXPECT_EQ(glove.GetDongleID(), 0u);
    ExpectDefaultVersion(glove.GetHardwareVersion());
    ExpectDefaultVersion(glove.GetFirmwareVersion());
    EXPECT_EQ(glove.GetFirmwareTimestamp(), Timestamp());
    EXPECT_EQ(glove.GetUpdateStatus(), DeviceUpdateStatus::None);
    EXPECT_EQ(glove.GetBatteryPercentage(), 0u);
    EXPECT_EQ(glove.GetTransmissionStrength(), 0);
    EXPECT_TRUE(glove.GetImuCalibrationInfo().empty());
    EXPECT_EQ(glove.GetLastSeen(), Timestamp());
    EXPECT_EQ(glove.GetNetDeviceID(), 0u);
}

// Code that needs a blank glove that still counts has to use CreateEmpty, because the default
// constructor sets the excluded flag.
TEST(GloveLandscapeData, CreateEmptyIsNotExcluded)
{
    const GloveLandscapeData glove = GloveLandscapeData::CreateEmpty();
    EXPECT_FALSE(glove.GetExcluded());
    EXPECT_EQ(glove.GetID(), 0u);
    EXPECT_EQ(glove.GetSide(), Side::Invalid);
    EXPECT_EQ(glove.GetDongleID(), 0u);
    ExpectDefaultVersion(glove.GetHardwareVersion());
    ExpectDefaultVersion(glove.GetFirmwareVersion());
    EXPECT_EQ(glove.GetFirmwareTimestamp(), Timestamp());
    EXPECT_EQ(glove.GetLastSeen(), Timestamp());
    EXPECT_TRUE(glove.GetImuCalibrationInfo().empty());
    EXPECT_EQ(glove.GetBatteryPercentage(), 0u);
    EXPECT_EQ(glove.GetTransmissionStrength(), 0);
    EXPECT_EQ(glove.GetNetDeviceID(), 0u);
}

TEST(GloveLandscapeData, FullConstructorKeepsEveryFieldAndStartsOnThisHost)
{
    // The eight levels all differ, so the check on the second entry's system level, 8, fails if
    // entries or levels change places.
    const std::vector<IMUCalibrationInfo> imu{IMUCalibrationInfo(1, 2, 3, 4), IMUCalibrationInfo(5, 6, 7, 8)};
    // The arguments go by position, and several neighbours share a type or convert to one another.
    // The two versions and the two timestamps therefore get different values, so that a swap shows
    // up. The last argument is the excluded flag.
    GloveLandscapeData glove(42,
                             DeviceClassType::Glove,
                             DeviceFamilyType::VeldraPro,
                             Side::Right,
                             true,
                             PairedState::Paired,
                             7,
                             Version(1, 2, 3),
                             Version(4, 5, 6, "beta", "abc", "t1"),
                             Timestamp(uint64_t{1234}),
                             DeviceUpdateStatus::UpToDate,
                             87,
                             -60,
                             imu,
                             Timestamp(uint64_t{5678}),
                             false);
    EXPECT_EQ(glove.GetID(), 42u);
    EXPECT_EQ(glove.GetClassType(), DeviceClassType::Glove);
    EXPECT_EQ(glove.GetFamilyType(), DeviceFamilyType::VeldraPro);
    EXPECT_EQ(glove.GetSide(), Side::Right);
    EXPECT_TRUE(glove.GetIsHaptics());
    EXPECT_EQ(glove.GetPairedState(), PairedState::Paired);
    EXPECT_EQ(glove.GetDongleID(), 7u);
    EXPECT_EQ(glove.GetHardwareVersion(), Version(1, 2, 3));
    EXPECT_EQ(glove.GetFirmwareVersion().GetLabel(), "beta");
    EXPECT_EQ(glove.GetFirmwareVersion().GetTag(), "t1");
    EXPECT_EQ(glove.GetFirmwareTimestamp(), Timestamp(uint64_t{1234}));
    EXPECT_EQ(glove.GetUpdateStatus(), DeviceUpdateStatus::UpToDate);
    EXPECT_EQ(glove.GetBatteryPercentage(), 87u);
    // Strength is a signed value, unlike the battery percentage. An unsigned field would turn -60
    // into a huge number.
    EXPECT_EQ(glove.GetTransmissionStrength(), -60);
    ASSERT_EQ(glove.GetImuCalibrationInfo().size(), 2u);
    EXPECT_EQ(glove.GetImuCalibrationInfo()[1].GetSystem(), 8u);
    EXPECT_EQ(glove.GetLastSeen(), Timestamp(uint64_t{5678}));
    EXPECT_FALSE(glove.GetExcluded());
    // The net device id is not a constructor argument. It starts at 0 and changes only through its
    // setter.
    EXPECT_EQ(glove.GetNetDeviceID(), 0u);

    // Both values are moved away from what the constructor left, 0 and false, so the copy below
    // must take over the current state and not rebuild a fresh one.
    glove.SetNetDeviceID(9);
    glove.SetExcluded(true);
    EXPECT_EQ(glove.GetNetDeviceID(), 9u);
    EXPECT_TRUE(glove.GetExcluded());

    const GloveLandscapeData copy(glove);
    EXPECT_EQ(copy.GetNetDeviceID(), 9u);
    EXPECT_TRUE(copy.GetExcluded());
    EXPECT_EQ(copy.GetImuCalibrationInfo().size(), 2u);
}

TEST(DongleLandscapeData, FullConstructorKeepsEveryFieldAndStartsOnThisHost)
{
    // The timestamps 99 and 100 and the glove ids 11 and 12 differ by one each, enough to reveal
    // swapped arguments. Channel 0 sits between the firmware timestamp and the update status.
    DongleLandscapeData dongle(3,
                               DeviceClassType::Dongle,
                               DeviceFamilyType::Veldra,
                               true,
                               Version(2, 0, 1),
                               Version(3, 1, 0),
                               Timestamp(uint64_t{99}),
                               0,
                               DeviceUpdateStatus::FirmwareUpdateAvailable,
                               Timestamp(uint64_t{100}),
                               11,
                               12);
    EXPECT_EQ(dongle.GetID(), 3u);
    EXPECT_EQ(dongle.GetClassType(), DeviceClassType::Dongle);
    EXPECT_EQ(dongle.GetFamilyType(), DeviceFamilyType::Veldra);
    EXPECT_TRUE(dongle.GetIsHaptics());
    EXPECT_EQ(dongle.GetHardwareVersion(), Version(2, 0, 1));
    EXPECT_EQ(dongle.GetFirmwareVersion(), Version(3, 1, 0));
    EXPECT_EQ(dongle.GetFirmwareTimestamp(), Timestamp(uint64_t{99}));
    EXPECT_EQ(dongle.GetChannel(), 0);
    EXPECT_EQ(dongle.GetUpdateStatus(), DeviceUpdateStatus::FirmwareUpdateAvailable);
    EXPECT_EQ(dongle.GetLastSeen(), Timestamp(uint64_t{100}));
    EXPECT_EQ(dongle.GetLeftGloveID(), 11u);
    EXPECT_EQ(dongle.GetRightGloveID(), 12u);
    EXPECT_EQ(dongle.GetNetDeviceID(), 0u);

    // A glove id can be set back to 0, the value a default user entry also has for its gloves. The
    // copy must show these zeros and not the 11 and 12 from construction.
    dongle.SetLeftGloveID(0);
    dongle.SetRightGloveID(0);
    dongle.SetNetDeviceID(77);
    const DongleLandscapeData copy(dongle);
    EXPECT_EQ(copy.GetLeftGloveID(), 0u);
    EXPECT_EQ(copy.GetRightGloveID(), 0u);
    EXPECT_EQ(copy.GetNetDeviceID(), 77u);
}

TEST(IMUCalibrationInfo, KeepsItsFourLevelsInOrder)
{
    // Four arguments of the same kind follow each other, so the compiler cannot catch a mix-up.
    // The values 1 to 4 tie each position to its getter.
    const IMUCalibrationInfo info(1, 2, 3, 4);
    EXPECT_EQ(info.GetMagnetometer(), 1u);
    EXPECT_EQ(info.GetAccelerometer(), 2u);
    EXPECT_EQ(info.GetGyroscope(), 3u);
    EXPECT_EQ(info.GetSystem(), 4u);
}

TEST(UserLandscapeData, DefaultAndFull)
{
    const UserLandscapeData empty;
    EXPECT_EQ(empty.GetID(), 0u);
    EXPECT_EQ(empty.GetName(), "");
    EXPECT_EQ(empty.GetDongleID(), 0u);
    EXPECT_EQ(empty.GetLeftGloveID(), 0u);
    EXPECT_EQ(empty.GetRightGloveID(), 0u);

    // The values are checked on a copy, so this covers the constructor and the copy constructor at
    // once. The ids 5 to 8 are all different, which keeps the dongle, left and right positions
    // apart.
    const UserLandscapeData user(5, "Ada", 6, 7, 8);
    const UserLandscapeData copy(user);
    EXPECT_EQ(copy.GetID(), 5u);
    EXPECT_EQ(copy.GetName(), "Ada");
    EXPECT_EQ(copy.GetDongleID(), 6u);
    EXPECT_EQ(copy.GetLeftGloveID(), 7u);
    EXPECT_EQ(copy.GetRightGloveID(), 8u);
}

TEST(LandscapeEntries, SkeletonTrackerGestureAndNetDeviceKeepTheirFields)
{
    // Skeleton id, session and user id are three numbers in a row, so 10, 20 and 30 show which one
    // landed where.
    const SkeletonLandscapeData skeleton(10, 20, 30, SkeletonType::Both, "Hips", true);
    EXPECT_EQ(skeleton.GetID(), 10u);
    EXPECT_EQ(skeleton.GetSession(), 20u);
    EXPECT_EQ(skeleton.GetUserID(), 30u);
    EXPECT_EQ(skeleton.GetSkeletonType(), SkeletonType::Both);
    EXPECT_EQ(skeleton.GetRootBoneName(), "Hips");
    EXPECT_TRUE(skeleton.GetScaled());

    // Trackers are identified by text, while the skeleton, gesture and net device entries here
    // have numeric ids.
    const TrackerLandscapeData tracker("tracker-A", TrackerType::RightHand);
    EXPECT_EQ(tracker.GetID(), "tracker-A");
    EXPECT_EQ(tracker.GetType(), TrackerType::RightHand);

    const GestureLandscapeData gesture(4, "Fist");
    EXPECT_EQ(gesture.GetID(), 4u);
    EXPECT_EQ(gesture.GetName(), "Fist");

    const NetDeviceLandscapeData netDevice(9, "studio-pc", "192.168.1.20");
    EXPECT_EQ(netDevice.GetID(), 9u);
    EXPECT_EQ(netDevice.GetName(), "studio-pc");
    EXPECT_EQ(netDevice.GetIP(), "192.168.1.20");
}

TEST(SettingsLandscape, DefaultAndFull)
{
    const SettingsLandscape defaults;
    ExpectDefaultVersion(defaults.GetKalvoHubraVersion());
    EXPECT_FALSE(defaults.GetPlaybackMode());
    EXPECT_FALSE(defaults.GetRecordingMode());
    EXPECT_FALSE(defaults.GetIgnoreSessionTimeOuts());
    // Each of the two firmware entries pairs a version number with a timestamp. Between them, this
    // line and the next cover both halves of the default.
    EXPECT_EQ(defaults.GetFirmwareVersionOne().GetVersion(), 0);
    EXPECT_EQ(defaults.GetFirmwareVersionTwo().GetTimestamp(), Timestamp());

    // Only the recording flag is true, so it cannot trade places with one of the flags beside it
    // unnoticed. The firmware entries differ in both number and timestamp for the same reason.
    SettingsLandscape settings(Version(3, 1, 1), false, true, false, FirmwareVersion(37, Timestamp()),
                               FirmwareVersion(38, Timestamp(uint64_t{5})));
    EXPECT_EQ(settings.GetKalvoHubraVersion(), Version(3, 1, 1));
    EXPECT_FALSE(settings.GetPlaybackMode());
    EXPECT_TRUE(settings.GetRecordingMode());
    EXPECT_FALSE(settings.GetIgnoreSessionTimeOuts());
    EXPECT_EQ(settings.GetFirmwareVersionOne().GetVersion(), 37);
    EXPECT_EQ(settings.GetFirmwareVersionTwo().GetVersion(), 38);
    EXPECT_EQ(settings.GetFirmwareVersionTwo().GetTimestamp(), Timestamp(uint64_t{5}));

    // Each setter gets a value other than the one built in above: playback goes from false to
    // true, recording from true to false and the session flag from false to true. A setter that
    // did nothing, or wrote to a neighbour, would fail a check below.
    settings.SetKalvoHubraVersion(Version(4, 0, 0));
    settings.SetPlaybackMode(true);
    settings.SetRecordingMode(false);
    settings.SetIgnoreSessionTimeOuts(true);
    settings.SetFirmwareVersionOne(FirmwareVersion(1, Timestamp()));
    settings.SetFirmwareVersionTwo(FirmwareVersion(2, Timestamp()));
    EXPECT_EQ(settings.GetKalvoHubraVersion(), Version(4, 0, 0));
    EXPECT_TRUE(settings.GetPlaybackMode());
    EXPECT_FALSE(settings.GetRecordingMode());
    EXPECT_TRUE(settings.GetIgnoreSessionTimeOuts());
    EXPECT_EQ(settings.GetFirmwareVersionOne().GetVersion(), 1);
    EXPECT_EQ(settings.GetFirmwareVersionTwo().GetVersion(), 2);
}

TEST(TimeLandscape, DefaultsAndSetters)
{
    TimeLandscape time("time");
    EXPECT_TRUE(time.GetInterfaces().empty());
    // With nothing chosen the current interface has index -1, which keeps it apart from a real
    // interface with index 0, such as the first one set below.
    EXPECT_EQ(time.GetCurrentInterface().GetIndex(), -1);
    EXPECT_EQ(time.GetCurrentInterface().GetName(), "");
    // The cast makes the rate comparable with a plain number, so the test depends on the numeric
    // value and not on an enumerator's name.
    EXPECT_EQ(static_cast<int>(time.GetFps()), 0);
    EXPECT_FALSE(time.GetFakeTimecode());
    EXPECT_FALSE(time.GetUseSyncPulse());
    EXPECT_FALSE(time.GetDeviceKeepAlive());
    EXPECT_FALSE(time.GetSyncStatus());
    EXPECT_FALSE(time.GetTimecodeStatus());

    // The current interface is set separately from the list. This test picks one that is also in
    // the list, with index 1, and reads the two back independently.
    time.SetInterfaces({TimecodeInterface("a", "ltc", 0), TimecodeInterface("b", "ltc", 1)});
    time.SetCurrentInterface(TimecodeInterface("b", "ltc", 1));
    time.SetFps(static_cast<TimecodeFPSRates>(3));
    time.SetFakeTimecode(true);
    time.SetUseSyncPulse(true);
    time.SetDeviceKeepAlive(true);
    time.SetSyncStatus(true);
    time.SetTimecodeStatus(true);
    ASSERT_EQ(time.GetInterfaces().size(), 2u);
    EXPECT_EQ(time.GetInterfaces()[1].GetName(), "b");
    EXPECT_EQ(time.GetCurrentInterface().GetIndex(), 1);
    EXPECT_EQ(static_cast<int>(time.GetFps()), 3);
    EXPECT_TRUE(time.GetFakeTimecode());
    EXPECT_TRUE(time.GetUseSyncPulse());
    EXPECT_TRUE(time.GetDeviceKeepAlive());
    EXPECT_TRUE(time.GetSyncStatus());
    EXPECT_TRUE(time.GetTimecodeStatus());
}

// The number behind each piece type is fixed here, so reordering the enumerators or inserting one
// among them fails this test. Settings have no row, since they are not one of the seven pieces.
TEST(GenericLandscape, KindNumbersOfTheSevenPieces)
{
    // A row owns its piece and gives the number that the piece must report.
    struct Row
    {
        std::unique_ptr<GenericLandscape> piece;
        int kind;
    };
    // A plain array can be filled from temporaries. A std::vector would have to copy the rows out
    // of its initializer list, and a row with a unique_ptr cannot be copied.
    Row rows[] = {
        {std::make_unique<DeviceLandscape>("d"), 1},
        {std::make_unique<UserLandscape>("u", false), 2},
        {std::make_unique<SkeletonLandscape>("s"), 3},
        {std::make_unique<GestureLandscape>("g"), 4},
        {std::make_unique<TrackerLandscape>("t"), 5},
        {std::make_unique<TimeLandscape>("time"), 6},
        {std::make_unique<NetDevicesLandscape>("n"), 7},
    };
    for (const Row& row : rows)
    {
        // The piece id is added to the failure text, so the message tells which row went wrong.
        EXPECT_EQ(static_cast<int>(row.piece->GetType()), row.kind) << row.piece->GetID();
    }
}

TEST(GenericLandscape, NewPieceIsSeenNowAndKeepsItsId)
{
    // The two clock readings enclose the construction, so the piece's own time must fall between
    // them, equal values included. This also requires the piece to use the system clock.
    const auto before = std::chrono::system_clock::now();
    SkeletonLandscape piece("skeletons");
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(piece.GetID(), "skeletons");
    EXPECT_LE(before, piece.GetLastSeen());
    EXPECT_GE(after, piece.GetLastSeen());

    // A coarser integer time point could not be built from nanoseconds without a cast, so this
    // line also demands nanosecond resolution. The odd tail of the number would expose rounding on
    // the way through the setter.
    const LandscapeTimePoint stamp{std::chrono::nanoseconds(123456789)};
    piece.SetLastSeen(stamp);
    piece.SetID("renamed");
    EXPECT_EQ(piece.GetLastSeen(), stamp);
    EXPECT_EQ(piece.GetID(), "renamed");
}

// A minimal piece to reach the base's pointer constructor.
class ProbeLandscape : public GenericLandscape
{
public:
    // The pointer goes to the base unchecked, so null arrives there too, and the tests below rely
    // on that.
    explicit ProbeLandscape(const GenericLandscape* other) : GenericLandscape(other) {}
    // The value only fills in the required override. No test reads the type of a probe.
    GenericLandscapeType GetType() const override { return GenericLandscapeType::Time; }
    // The result is a new object that the caller owns. The return type narrows the base's pointer,
    // as the real pieces do too, so a caller who knows the concrete class needs no cast.
    ProbeLandscape* Clone() const override { return new ProbeLandscape(this); }
};

TEST(GenericLandscape, PointerConstructorCopiesIdAndLastSeen)
{
    // Source and copy are of different classes on purpose: the base constructor needs only the
    // parts that any piece has, the id and the last-seen time.
    GestureLandscape source("gestures");
    // A fixed moment makes the copied time distinct from the current time, which a newly built
    // piece would otherwise have.
    const LandscapeTimePoint stamp{std::chrono::seconds(1700000000)};
    source.SetLastSeen(stamp);
    const ProbeLandscape copy(&source);
    EXPECT_EQ(copy.GetID(), "gestures");
    EXPECT_EQ(copy.GetLastSeen(), stamp);
}

TEST(GenericLandscape, PointerConstructorWithNullLogsAndUsesAnEmptyId)
{
    // The capture has to exist before the probe is built, because the line to be caught is written
    // during construction.
    KalvoTest::LogCapture capture;
    const auto before = std::chrono::system_clock::now();
    const ProbeLandscape copy(nullptr);
    EXPECT_EQ(copy.GetID(), "");
    // With no source to copy the time from, the piece takes the current time, as a newly built one
    // does.
    EXPECT_LE(before, copy.GetLastSeen());
    // The total is checked next to the matching text, so a second message with other wording would
    // fail as well.
    EXPECT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Count("No landscape piece to copy from", 3), 1u);
}
} // namespace
