/*
 * Exercises what is done with whole pieces: adding, removing, merging, assigning, cloning, and
 * collecting them in a landscape. Device entries with a held id are replaced and stay in ascending
 * id order, trackers keep the place where their id first appeared, and users are simply appended.
 * Merge lets the incoming entries win but leaves the target's own id and last-seen time alone,
 * whereas assignment takes over the id too. The clone tests change or destroy the source after
 * cloning and then read the clone, which shows that the two share no state. Small factory and
 * listing helpers at the top serve the device and tracker tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/NetDevicesLandscape.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace HubraLite::Definitions;

// The object is returned as a raw pointer for AddDongle, which takes it over. The channel is the
// only variable detail and serves to tell two dongles with the same id apart.
DongleLandscapeData* NewDongle(uint32_t id, int32_t channel = 0)
{
    return new DongleLandscapeData(id, DeviceClassType::Dongle, DeviceFamilyType::VeldraPro, false, Version(1, 0, 0),
                                   Version(2, 0, 0), Timestamp(), channel, DeviceUpdateStatus::UpToDate, Timestamp(),
                                   0, 0);
}

// Battery plays the part that channel plays for dongles: it marks which of two gloves with the
// same id survived. Each glove carries one calibration entry, so copies can be checked for their
// nested list as well.
GloveLandscapeData* NewGlove(uint32_t id, uint32_t battery = 50, uint32_t dongleID = 0)
{
    return new GloveLandscapeData(id, DeviceClassType::Glove, DeviceFamilyType::VeldraPro, Side::Left, false,
                                  PairedState::Paired, dongleID, Version(1, 0, 0), Version(2, 0, 0), Timestamp(),
                                  DeviceUpdateStatus::UpToDate, battery, -40, {IMUCalibrationInfo(3, 3, 3, 3)},
                                  Timestamp(), false);
}

// Ids come back in the container's own order, which lets callers check order and content in one
// comparison. Along the way each key must match the id stored in its glove.
std::vector<uint32_t> GloveIds(const DeviceLandscape& piece)
{
    std::vector<uint32_t> ids;
    for (const auto& [id, glove] : piece.GetGloves())
    {
        EXPECT_EQ(id, glove->GetID());
        ids.push_back(id);
    }
    return ids;
}

// Turns each tracker into text such as A:2, the id followed by the number of its type, in list
// order. In the tests below 0 is None, 1 is LeftHand and 2 is RightHand.
std::vector<std::string> TrackerEntries(const TrackerLandscape& piece)
{
    std::vector<std::string> entries;
    for (const TrackerLandscapeData& tracker : piece.GetTrackerLandscapeDataPtr())
    {
        entries.push_back(tracker.GetID() + ":" + std::to_string(static_cast<int>(tracker.GetType())));
    }
    return entries;
}

// ---- device piece ----

TEST(DeviceLandscape, AddingTheSameDongleIdTwiceKeepsTheSecond)
{
    DeviceLandscape piece("devices");
    piece.AddDongle(NewDongle(4, 1));
    // This pointer is kept to check identity later. The first dongle gets no such pointer, because
    // the second add replaces it in the piece.
    DongleLandscapeData* second = NewDongle(4, 2);
    piece.AddDongle(second);
    ASSERT_EQ(piece.GetDongles().size(), 1u);
    // Comparing addresses shows that the piece holds the very object it was given and not a copy
    // of it.
    EXPECT_EQ(piece.GetDongles().at(4).get(), second);
    EXPECT_EQ(piece.GetDongles().at(4)->GetChannel(), 2);
}

TEST(DeviceLandscape, AddingTheSameGloveIdTwiceKeepsTheSecond)
{
    DeviceLandscape piece("devices");
    piece.AddGlove(NewGlove(9, 10));
    // The piece owns this glove from the next line on. The raw pointer stays usable only as long
    // as the piece keeps the entry.
    GloveLandscapeData* second = NewGlove(9, 90);
    piece.AddGlove(second);
    ASSERT_EQ(piece.GetGloves().size(), 1u);
    EXPECT_EQ(piece.GetGloveLandscapeDataPtr(9), second);
    EXPECT_EQ(piece.GetGloveLandscapeDataPtr(9)->GetBatteryPercentage(), 90u);
}

TEST(DeviceLandscape, EntriesAreKeptInAscendingIdOrder)
{
    DeviceLandscape piece("devices");
    // The order of adding is neither ascending nor descending, so neither insertion order nor its
    // reverse could give 10, 20, 30.
    for (uint32_t id : {30u, 10u, 20u})
    {
        piece.AddGlove(NewGlove(id));
    }
    EXPECT_EQ(GloveIds(piece), (std::vector<uint32_t>{10, 20, 30}));
}

TEST(DeviceLandscape, RemovingAndFindingMissingIdsChangesNothing)
{
    DeviceLandscape piece("devices");
    piece.AddDongle(NewDongle(1));
    piece.AddGlove(NewGlove(2));

    // Id 99 is in neither container. Removing it must leave the held entries alone, and looking it
    // up gives null instead of creating an entry.
    piece.RemoveGlove(99);
    piece.RemoveDongle(99);
    EXPECT_EQ(piece.GetDongles().size(), 1u);
    EXPECT_EQ(piece.GetGloves().size(), 1u);
    EXPECT_EQ(piece.GetGloveLandscapeDataPtr(99), nullptr);

    // After real removals the lookup must give null again, so callers have to check the pointer
    // even for an id that was once present.
    piece.RemoveGlove(2);
    piece.RemoveDongle(1);
    EXPECT_TRUE(piece.GetDongles().empty());
    EXPECT_TRUE(piece.GetGloves().empty());
    EXPECT_EQ(piece.GetGloveLandscapeDataPtr(2), nullptr);
}

TEST(DeviceLandscape, NullEntriesAreIgnoredWithOneErrorLine)
{
    KalvoTest::LogCapture capture;
    DeviceLandscape piece("devices");
    piece.AddDongle(nullptr);
    piece.AddGlove(nullptr);
    EXPECT_TRUE(piece.GetDongles().empty());
    EXPECT_TRUE(piece.GetGloves().empty());
    EXPECT_EQ(capture.Count("AddDongle was given no dongle entry", 3), 1u);
    EXPECT_EQ(capture.Count("AddGlove was given no glove entry", 3), 1u);
    // One line per rejected entry and nothing else: two in total.
    EXPECT_EQ(capture.Lines().size(), 2u);
}

TEST(DeviceLandscape, MergeLetsTheMergedInEntriesWinAndKeepsIdAndLastSeen)
{
    DeviceLandscape target("a-devices");
    // A fixed time far from now, so Merge would be caught if it stamped the target anew or took
    // the source's time.
    const LandscapeTimePoint stamp{std::chrono::seconds(100)};
    target.SetLastSeen(stamp);
    target.AddGlove(NewGlove(5, 11));
    target.AddGlove(NewGlove(6, 12));
    target.AddDongle(NewDongle(1, 1));

    DeviceLandscape source("b-devices");
    source.AddGlove(NewGlove(5, 99));
    source.AddGlove(NewGlove(7, 13));
    source.AddDongle(NewDongle(1, 5));
    source.AddDongle(NewDongle(2, 6));

    // Glove 5 is on both sides and changes from 11 to 99, glove 6 exists only in the target and
    // keeps 12, and glove 7 is new. Dongle 1 goes from channel 1 to 5 and dongle 2 joins.
    target.Merge(source);
    EXPECT_EQ(target.GetID(), "a-devices");
    EXPECT_EQ(target.GetLastSeen(), stamp);
    EXPECT_EQ(GloveIds(target), (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(target.GetGloveLandscapeDataPtr(5)->GetBatteryPercentage(), 99u);
    EXPECT_EQ(target.GetGloveLandscapeDataPtr(6)->GetBatteryPercentage(), 12u);
    EXPECT_EQ(target.GetDongles().size(), 2u);
    EXPECT_EQ(target.GetDongles().at(1)->GetChannel(), 5);

    // The merged-in entries are copies, not the source's objects.
    EXPECT_NE(target.GetGloveLandscapeDataPtr(5), source.GetGloveLandscapeDataPtr(5));
    // The change goes through the source's entry. The target must still read 0, or the two pieces
    // would share the glove.
    source.GetGloves().at(5)->SetNetDeviceID(44);
    EXPECT_EQ(target.GetGloveLandscapeDataPtr(5)->GetNetDeviceID(), 0u);
}

TEST(DeviceLandscape, MergingAnEmptyPieceOrItselfChangesNothing)
{
    DeviceLandscape target("devices");
    target.AddGlove(NewGlove(1, 20));
    // The argument is a temporary that is gone after this statement, so the target cannot rely on
    // it later.
    target.Merge(DeviceLandscape("empty"));
    // Here the container being read is also the one being written. Replacing an entry with itself
    // must neither lose it nor break the walk.
    target.Merge(target);
    EXPECT_EQ(GloveIds(target), (std::vector<uint32_t>{1}));
    EXPECT_EQ(target.GetGloveLandscapeDataPtr(1)->GetBatteryPercentage(), 20u);
}

TEST(DeviceLandscape, CopyAssignmentIsDeep)
{
    DeviceLandscape source("source");
    source.AddGlove(NewGlove(3));
    DeviceLandscape target("target");
    // This dongle exists only in the target. It must be gone after the assignment, since assigning
    // replaces the content where Merge would have kept it.
    target.AddDongle(NewDongle(8));
    target = source;
    EXPECT_EQ(target.GetID(), "source");
    EXPECT_TRUE(target.GetDongles().empty());
    ASSERT_NE(target.GetGloveLandscapeDataPtr(3), nullptr);
    // Both pieces own their gloves, so a shared address here would mean that two owners hold one
    // object.
    EXPECT_NE(target.GetGloveLandscapeDataPtr(3), source.GetGloveLandscapeDataPtr(3));
}

// ---- user piece ----

TEST(UserLandscape, KeepsEveryEntryInInsertionOrderEvenWithTheSameId)
{
    // Unlike the device piece, this one does not treat the id as a key: both users have id 1 and
    // both stay. Code that looks a user up by id must expect more than one match.
    UserLandscape piece("users", true);
    piece.AddUserLandscapeData(new UserLandscapeData(1, "first", 0, 10, 11));
    piece.AddUserLandscapeData(new UserLandscapeData(1, "second", 0, 12, 13));
    EXPECT_TRUE(piece.GetAutoUserAssignment());
    ASSERT_EQ(piece.GetUserLandscapeData().size(), 2u);
    EXPECT_EQ(piece.GetUserLandscapeData()[0]->GetName(), "first");
    EXPECT_EQ(piece.GetUserLandscapeData()[1]->GetName(), "second");
}

TEST(UserLandscape, NullEntryIsIgnoredWithOneErrorLine)
{
    KalvoTest::LogCapture capture;
    UserLandscape piece("users", false);
    piece.AddUserLandscapeData(nullptr);
    EXPECT_TRUE(piece.GetUserLandscapeData().empty());
    // The null entry is reported and dropped, so the list never holds a null pointer from this
    // call.
    EXPECT_EQ(capture.Count("AddUserLandscapeData was given no user entry", 3), 1u);
}

// ---- skeleton piece ----

TEST(SkeletonLandscape, AddOverwritesInPlaceAndMergeLetsTheOtherWin)
{
    SkeletonLandscape piece("skeletons");
    // Id 2 goes in before id 1 and is then added again with every other field changed, so the
    // checks below can tell a full replacement from a partial one.
    piece.AddSkeletonLandscapeData(SkeletonLandscapeData(2, 1, 0, SkeletonType::Hand, "root", false));
    piece.AddSkeletonLandscapeData(SkeletonLandscapeData(1, 1, 0, SkeletonType::Body, "hips", false));
    piece.AddSkeletonLandscapeData(SkeletonLandscapeData(2, 9, 4, SkeletonType::Both, "wrist", true));
    ASSERT_EQ(piece.GetSkeletonLandscapeDataPtr().size(), 2u);
    const SkeletonLandscapeData& overwritten = piece.GetSkeletonLandscapeDataPtr().at(2);
    EXPECT_EQ(overwritten.GetSession(), 9u);
    EXPECT_EQ(overwritten.GetUserID(), 4u);
    EXPECT_EQ(overwritten.GetSkeletonType(), SkeletonType::Both);
    EXPECT_EQ(overwritten.GetRootBoneName(), "wrist");
    EXPECT_TRUE(overwritten.GetScaled());
    // Id 1 comes first although it was added second: entries are ordered by id.
    EXPECT_EQ(piece.GetSkeletonLandscapeDataPtr().begin()->first, 1u);

    SkeletonLandscape other("other");
    other.AddSkeletonLandscapeData(SkeletonLandscapeData(1, 5, 0, SkeletonType::Hand, "hand", false));
    other.AddSkeletonLandscapeData(SkeletonLandscapeData(3, 5, 0, SkeletonType::Hand, "hand", false));
    // The time was set when the piece was built, so it has to be read before the merge to have
    // something to compare with.
    const auto lastSeen = piece.GetLastSeen();
    // Id 1 is on both sides and takes the other piece's root bone, id 3 is new, and id 2 is
    // missing from the other piece and therefore stays as it was.
    piece.Merge(other);
    EXPECT_EQ(piece.GetID(), "skeletons");
    EXPECT_EQ(piece.GetLastSeen(), lastSeen);
    ASSERT_EQ(piece.GetSkeletonLandscapeDataPtr().size(), 3u);
    EXPECT_EQ(piece.GetSkeletonLandscapeDataPtr().at(1).GetRootBoneName(), "hand");
    EXPECT_EQ(piece.GetSkeletonLandscapeDataPtr().at(2).GetRootBoneName(), "wrist");
}

// ---- tracker piece ----

TEST(TrackerLandscape, AddAndMergeByIdText)
{
    struct Step
    {
        std::string id;
        TrackerType type;
    };
    // One list of steps gives one expected list, whether the steps are applied by adding or by
    // merging.
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    // The first row expects a single A:2, since the second A replaces the first. In the second row
    // A is updated after B was added and still stands before it. The third row shows that a prefix
    // is not a match and that empty text counts as an id like any other.
    const Case cases[] = {
        {"same id replaces at the first place",
         {{"A", TrackerType::LeftHand}, {"A", TrackerType::RightHand}},
         {"A:2"}},
        {"other ids append",
         {{"A", TrackerType::LeftHand}, {"B", TrackerType::None}, {"A", TrackerType::RightHand}},
         {"A:2", "B:0"}},
        {"ids compare by full text",
         {{"A", TrackerType::LeftHand}, {"AB", TrackerType::RightHand}, {"", TrackerType::None}},
         {"A:1", "AB:2", ":0"}},
        {"ids are case sensitive", {{"a", TrackerType::LeftHand}, {"A", TrackerType::RightHand}}, {"a:1", "A:2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackerLandscape added("trackers");
        TrackerLandscape merged("trackers");
        for (const Step& step : c.steps)
        {
            added.AddTrackerLandscapeData(TrackerLandscapeData(step.id, step.type));
            // Each step is wrapped in a piece of its own, so merging these one after another must
            // give the same list as adding the entries directly.
            TrackerLandscape single("single");
            single.AddTrackerLandscapeData(TrackerLandscapeData(step.id, step.type));
            merged.Merge(single);
        }
        EXPECT_EQ(TrackerEntries(added), c.expected);
        EXPECT_EQ(TrackerEntries(merged), c.expected);
    }
}

TEST(TrackerLandscape, MergeKeepsTheTargetsOrderAndAppendsNewIds)
{
    TrackerLandscape target("a");
    target.AddTrackerLandscapeData(TrackerLandscapeData("x", TrackerType::LeftHand));
    target.AddTrackerLandscapeData(TrackerLandscapeData("y", TrackerType::LeftHand));
    TrackerLandscape other("b");
    other.AddTrackerLandscapeData(TrackerLandscapeData("z", TrackerType::None));
    other.AddTrackerLandscapeData(TrackerLandscapeData("x", TrackerType::RightHand));
    // The tracker x keeps the first place but takes the new type, so x:1 becomes x:2. Then y stays
    // untouched and z goes to the end, although z comes first in the other piece.
    target.Merge(other);
    EXPECT_EQ(TrackerEntries(target), (std::vector<std::string>{"x:2", "y:1", "z:0"}));
    EXPECT_EQ(target.GetID(), "a");
}

// ---- gesture and net-device pieces ----

TEST(GestureLandscape, MergeOverwritesHeldIdsAndInsertsNewOnes)
{
    GestureLandscape target("gestures");
    // The getter hands out the piece's own container, so entries are put in directly. Since
    // emplace does not replace an existing key, an overwrite has to come from Merge itself.
    target.GetGestureLandscapeData().emplace(1, GestureLandscapeData(1, "Fist"));
    target.GetGestureLandscapeData().emplace(2, GestureLandscapeData(2, "Point"));
    GestureLandscape other("more");
    other.GetGestureLandscapeData().emplace(2, GestureLandscapeData(2, "Pinch"));
    other.GetGestureLandscapeData().emplace(0, GestureLandscapeData(0, "Open"));
    // Id 2 changes from Point to Pinch, id 0 is inserted ahead of the rest by its number, and id 1
    // stays.
    target.Merge(other);
    target.Merge(GestureLandscape("empty"));
    std::vector<std::string> names;
    for (const auto& [id, gesture] : target.GetGestureLandscapeData())
    {
        // Putting the id in front of the name checks key order and content together, as in 0Open.
        names.push_back(std::to_string(id) + gesture.GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0Open", "1Fist", "2Pinch"}));
    EXPECT_EQ(target.GetID(), "gestures");
}

TEST(NetDevicesLandscape, AddOverwritesHeldIds)
{
    NetDevicesLandscape piece("net");
    piece.AddNetDeviceLandscapeData(NetDeviceLandscapeData(7, "old", "10.0.0.1"));
    piece.AddNetDeviceLandscapeData(NetDeviceLandscapeData(3, "other", "10.0.0.3"));
    // Id 7 is held already, so both its name and its address are replaced and the count stays at
    // two. Id 3 comes first in the container although it was added later.
    piece.AddNetDeviceLandscapeData(NetDeviceLandscapeData(7, "new", "10.0.0.2"));
    ASSERT_EQ(piece.GetNetDeviceLandscapeData().size(), 2u);
    EXPECT_EQ(piece.GetNetDeviceLandscapeData().begin()->first, 3u);
    EXPECT_EQ(piece.GetNetDeviceLandscapeData().at(7).GetName(), "new");
    EXPECT_EQ(piece.GetNetDeviceLandscapeData().at(7).GetIP(), "10.0.0.2");
}

// ---- copies and clones ----

TEST(LandscapeClone, EveryKindClonesToTheSameKindWithItsIdAndLastSeen)
{
    // The stamp differs from the time at which a clone is made, so a clone that took the current
    // time would fail.
    const LandscapeTimePoint stamp{std::chrono::milliseconds(1234567)};
    std::vector<std::unique_ptr<GenericLandscape>> pieces;
    pieces.push_back(std::make_unique<DeviceLandscape>("device"));
    pieces.push_back(std::make_unique<UserLandscape>("user", true));
    pieces.push_back(std::make_unique<SkeletonLandscape>("skeleton"));
    pieces.push_back(std::make_unique<GestureLandscape>("gesture"));
    pieces.push_back(std::make_unique<TrackerLandscape>("tracker"));
    pieces.push_back(std::make_unique<TimeLandscape>("time"));
    pieces.push_back(std::make_unique<NetDevicesLandscape>("net"));
    for (const auto& piece : pieces)
    {
        piece->SetLastSeen(stamp);
        // Clone returns a plain pointer that the caller has to delete, so it goes into a
        // unique_ptr straight away.
        const std::unique_ptr<GenericLandscape> clone(piece->Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone.get(), piece.get());
        // The call goes through the base class, so equal types show that each piece overrides
        // Clone for its own kind.
        EXPECT_EQ(clone->GetType(), piece->GetType());
        EXPECT_EQ(clone->GetID(), piece->GetID());
        EXPECT_EQ(clone->GetLastSeen(), stamp);
    }
}

TEST(LandscapeClone, DeviceCloneSharesNoEntryAndOutlivesTheSource)
{
    auto source = std::make_unique<DeviceLandscape>("devices");
    source->AddDongle(NewDongle(1));
    source->AddGlove(NewGlove(2, 33, 1));
    source->AddGlove(NewGlove(4, 44, 1));
    // On the concrete class Clone returns the concrete type, so the device getters can be used
    // without a cast.
    const std::unique_ptr<DeviceLandscape> clone(source->Clone());

    ASSERT_EQ(clone->GetDongles().size(), 1u);
    EXPECT_EQ(GloveIds(*clone), (std::vector<uint32_t>{2, 4}));
    EXPECT_NE(clone->GetDongles().at(1).get(), source->GetDongles().at(1).get());
    EXPECT_NE(clone->GetGloveLandscapeDataPtr(2), source->GetGloveLandscapeDataPtr(2));
    EXPECT_EQ(clone->GetGloveLandscapeDataPtr(4)->GetBatteryPercentage(), 44u);
    EXPECT_EQ(clone->GetGloveLandscapeDataPtr(4)->GetImuCalibrationInfo().size(), 1u);

    // Three kinds of change are made to the source: a dongle field, a glove field and a removal.
    // None of them may show in the clone, which keeps left glove 0, the cleared flag and glove 4.
    source->GetDongles().at(1)->SetLeftGloveID(2);
    source->GetGloves().at(2)->SetExcluded(true);
    source->RemoveGlove(4);
    EXPECT_EQ(clone->GetDongles().at(1)->GetLeftGloveID(), 0u);
    EXPECT_FALSE(clone->GetGloveLandscapeDataPtr(2)->GetExcluded());
    EXPECT_NE(clone->GetGloveLandscapeDataPtr(4), nullptr);

    // The clone is read after its source is destroyed. An entry it merely pointed to would be gone
    // by now.
    source.reset();
    EXPECT_EQ(clone->GetGloveLandscapeDataPtr(2)->GetDongleID(), 1u);
}

TEST(LandscapeClone, UserCloneSharesNoEntryAndKeepsOrderAndFlag)
{
    UserLandscape source("users", true);
    // Id 2 goes in before id 1, so a clone that sorted its users by id would fail the order
    // checks.
    source.AddUserLandscapeData(new UserLandscapeData(2, "b", 0, 0, 0));
    source.AddUserLandscapeData(new UserLandscapeData(1, "a", 0, 0, 0));
    const std::unique_ptr<UserLandscape> clone(source.Clone());
    EXPECT_TRUE(clone->GetAutoUserAssignment());
    ASSERT_EQ(clone->GetUserLandscapeData().size(), 2u);
    EXPECT_EQ(clone->GetUserLandscapeData()[0]->GetName(), "b");
    EXPECT_EQ(clone->GetUserLandscapeData()[1]->GetName(), "a");
    // User entries are held by pointer, so copying the list alone is not enough: each user has to
    // be a new object.
    EXPECT_NE(clone->GetUserLandscapeData()[0].get(), source.GetUserLandscapeData()[0].get());
    source.AddUserLandscapeData(new UserLandscapeData(3, "c", 0, 0, 0));
    EXPECT_EQ(clone->GetUserLandscapeData().size(), 2u);
}

TEST(LandscapeClone, ByValuePiecesCopyTheirEntries)
{
    SkeletonLandscape skeletons("s");
    skeletons.AddSkeletonLandscapeData(SkeletonLandscapeData(1, 2, 3, SkeletonType::Hand, "root", true));
    const std::unique_ptr<SkeletonLandscape> skeletonClone(skeletons.Clone());
    // Adding id 1 again overwrites the source's entry, while the clone must still say root.
    skeletons.AddSkeletonLandscapeData(SkeletonLandscapeData(1, 2, 3, SkeletonType::Body, "changed", false));
    EXPECT_EQ(skeletonClone->GetSkeletonLandscapeDataPtr().at(1).GetRootBoneName(), "root");

    GestureLandscape gestures("g");
    gestures.GetGestureLandscapeData().emplace(5, GestureLandscapeData(5, "Fist"));
    const std::unique_ptr<GestureLandscape> gestureClone(gestures.Clone());
    // Emptying the source's container leaves the clone with its own entry.
    gestures.GetGestureLandscapeData().clear();
    EXPECT_EQ(gestureClone->GetGestureLandscapeData().at(5).GetName(), "Fist");

    NetDevicesLandscape net("n");
    net.AddNetDeviceLandscapeData(NetDeviceLandscapeData(1, "host", "::1"));
    const std::unique_ptr<NetDevicesLandscape> netClone(net.Clone());
    // The source's entry is replaced under the same id, so a clone that shared it would read other
    // instead of host.
    net.AddNetDeviceLandscapeData(NetDeviceLandscapeData(1, "other", "::2"));
    EXPECT_EQ(netClone->GetNetDeviceLandscapeData().at(1).GetName(), "host");

    TimeLandscape time("t");
    // The time piece keeps its interfaces as a list, and the current one is a separate value. The
    // clone has to carry both.
    time.SetInterfaces({TimecodeInterface("a", "api", 0), TimecodeInterface("b", "api", 1)});
    time.SetCurrentInterface(TimecodeInterface("b", "api", 1));
    time.SetFps(static_cast<TimecodeFPSRates>(2));
    time.SetSyncStatus(true);
    time.SetTimecodeStatus(true);
    const std::unique_ptr<TimeLandscape> timeClone(time.Clone());
    // The interface list and the sync flag are reset in the source only. The clone must still have
    // two interfaces and a true flag.
    time.SetInterfaces({});
    time.SetSyncStatus(false);
    ASSERT_EQ(timeClone->GetInterfaces().size(), 2u);
    EXPECT_EQ(timeClone->GetInterfaces()[0].GetName(), "a");
    EXPECT_EQ(timeClone->GetCurrentInterface().GetName(), "b");
    EXPECT_EQ(static_cast<int>(timeClone->GetFps()), 2);
    EXPECT_TRUE(timeClone->GetSyncStatus());
    EXPECT_TRUE(timeClone->GetTimecodeStatus());
    // This flag was never set, so the clone must show the default and not pick up one of the true
    // flags around it.
    EXPECT_FALSE(timeClone->GetFakeTimecode());
}

TEST(LandscapeClone, TrackerCloneKeepsListOrderAndIsIndependent)
{
    TrackerLandscape source("trackers");
    source.AddTrackerLandscapeData(TrackerLandscapeData("A", TrackerType::LeftHand));
    source.AddTrackerLandscapeData(TrackerLandscapeData("B", TrackerType::RightHand));
    const std::unique_ptr<TrackerLandscape> clone(source.Clone());
    EXPECT_EQ(TrackerEntries(*clone), (std::vector<std::string>{"A:1", "B:2"}));
    // A is already held, so the source now has A:0 in first place. The clone keeps A:1.
    source.AddTrackerLandscapeData(TrackerLandscapeData("A", TrackerType::None));
    EXPECT_EQ(TrackerEntries(*clone), (std::vector<std::string>{"A:1", "B:2"}));
}

// ---- the landscape ----

TEST(Landscape, HoldsItsPartsAndToleratesNullParts)
{
    {
        // Any part may be null, even all seven at once. The getters then return null, so callers
        // have to check a part before using it.
        const Landscape empty(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(empty.GetGloveDevices(), nullptr);
        EXPECT_EQ(empty.GetUsers(), nullptr);
        EXPECT_EQ(empty.GetSkeletons(), nullptr);
        EXPECT_EQ(empty.GetTrackers(), nullptr);
        EXPECT_EQ(empty.GetGestures(), nullptr);
        EXPECT_EQ(empty.GetTime(), nullptr);
        EXPECT_EQ(empty.GetSettings(), nullptr);
    }

    // The raw pointers are kept only to compare them with what the getters return. The parts are
    // handed over to the landscape below, and this test deletes none of them.
    auto* devices = new DeviceLandscape("devices");
    devices->AddGlove(NewGlove(1));
    auto* users = new UserLandscape("users", false);
    auto* skeletons = new SkeletonLandscape("skeletons");
    auto* trackers = new TrackerLandscape("trackers");
    auto* gestures = new GestureLandscape("gestures");
    auto* time = new TimeLandscape("time");
    auto* settings = new SettingsLandscape(Version(3, 1, 1), false, false, false, FirmwareVersion(37, Timestamp()),
                                           FirmwareVersion(37, Timestamp()));
    // The landscape is held as const, the way it can be shared between readers, so all the getters
    // used below must be callable on a const object.
    const auto landscape = std::make_shared<const Landscape>(devices, users, skeletons, trackers, gestures, time,
                                                             settings);
    EXPECT_EQ(landscape->GetGloveDevices(), devices);
    EXPECT_EQ(landscape->GetUsers(), users);
    EXPECT_EQ(landscape->GetSkeletons(), skeletons);
    EXPECT_EQ(landscape->GetTrackers(), trackers);
    EXPECT_EQ(landscape->GetGestures(), gestures);
    EXPECT_EQ(landscape->GetTime(), time);
    EXPECT_EQ(landscape->GetSettings(), settings);
    // Looking through the part to its glove shows that the content arrived along with the pointer.
    EXPECT_EQ(landscape->GetGloveDevices()->GetGloves().size(), 1u);
    EXPECT_EQ(landscape->GetSettings()->GetKalvoHubraVersion(), Version(3, 1, 1));

    // Some parts present, others null.
    const Landscape partial(nullptr, new UserLandscape("u", true), nullptr, nullptr, nullptr, new TimeLandscape("t"),
                            nullptr);
    // Parts are found by their position in the constructor: users come second and time sixth. A
    // null neighbour does not affect the parts that are there.
    EXPECT_TRUE(partial.GetUsers()->GetAutoUserAssignment());
    EXPECT_EQ(partial.GetGloveDevices(), nullptr);
}
} // namespace
