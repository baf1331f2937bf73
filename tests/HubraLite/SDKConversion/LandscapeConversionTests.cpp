/*
 * Checks the landscape record conversions field by field, from engine to public records and back.
 * Helpers build valid inputs whose numbers mostly differ from field to field, and the tests then
 * spoil one field at a time to see where a conversion stops and what it leaves behind. Records are
 * often filled beforehand with a sentinel or a byte pattern, so that an untouched field can be
 * told from a written one. Engine to public conversions stop at the first bad entry and keep what
 * they wrote, while a refused public glove leaves its engine destination unchanged. List tests
 * also capture the log, because some conversions warn when they cut a list and one does not.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "tests/support/LogCapture.h"

namespace
{
namespace Conversion = HubraLite::SDKConversion;
namespace Definitions = HubraLite::Definitions;
using KalvoTest::LogCapture;

// Severity number expected on each warning about a list that was cut to its limit.
constexpr int s_Warn = 2;
// Planted in fields a conversion must not write. No test input uses this number, so finding it
// afterwards shows that the field was left alone.
constexpr uint32_t s_Sentinel = 0xA5A5A5A5u;

// Stores any number in a public enumeration, as a C caller may.
template <typename Enum>
void SetNumber(Enum& value, int32_t number)
{
    // Copies the bytes because a cast of a number outside an enumeration's range can be undefined.
    // Four bytes are written, so the enumeration must be at least that wide.
    std::memcpy(&value, &number, sizeof(number));
}

// The counterpart of SetNumber: reads the stored bytes, so a number without an enumerator name can
// be compared as well.
template <typename Enum>
int32_t NumberOf(const Enum& value)
{
    int32_t number = 0;
    std::memcpy(&number, &value, sizeof(number));
    return number;
}

// Only the major number varies. That is enough to notice swapped versions, since a dongle carries
// 4 for hardware and 5 for firmware, and a glove 6 and 7.
Definitions::Version MakeVersion(uint32_t major)
{
    return Definitions::Version(major, 2, 3, "label", "sha", "tag");
}

// The enumerations of a dongle as raw engine numbers. The defaults all lie inside the conversion
// tables, so a test spoils one field by replacing its number: {9, 4, 2} has a bad class and
// nothing else wrong.
struct DongleFields
{
    int32_t classType = 1;
    int32_t familyType = 4; // Tarvi3
    int32_t updateStatus = 2;
};

// The glove ids are derived from the dongle id, so id 3 gives 1003 on the left and 2003 on the
// right, and a swap of the two shows. Callers that add the result to a landscape must release the
// pointer first.
std::unique_ptr<Definitions::DongleLandscapeData> MakeDongle(uint32_t id, DongleFields fields = {})
{
    auto dongle = std::make_unique<Definitions::DongleLandscapeData>(
        id, static_cast<Definitions::DeviceClassType>(fields.classType),
        static_cast<Definitions::DeviceFamilyType>(fields.familyType), true, MakeVersion(4), MakeVersion(5),
        Definitions::Timestamp(uint64_t{111}), -7, static_cast<Definitions::DeviceUpdateStatus>(fields.updateStatus),
        Definitions::Timestamp(uint64_t{222}), id + 1000, id + 2000);
    // The net device id is not among the constructor arguments used here, so it is set afterwards.
    dongle->SetNetDeviceID(9);
    return dongle;
}

// The glove's counterpart of DongleFields, again in engine numbers. The default update status 8 is
// the highest one its table accepts.
struct GloveFields
{
    int32_t classType = 2;
    int32_t familyType = 5; // Veldra
    int32_t side = 2;
    int32_t pairedState = 1;
    int32_t updateStatus = 8;
};

// Carries a single IMU calibration entry, whereas MakePublicGlove fills five. The refusal test
// relies on this difference to see that the destination's list was not replaced.
std::unique_ptr<Definitions::GloveLandscapeData> MakeGlove(uint32_t id, GloveFields fields = {})
{
    auto glove = std::make_unique<Definitions::GloveLandscapeData>(
        id, static_cast<Definitions::DeviceClassType>(fields.classType),
        static_cast<Definitions::DeviceFamilyType>(fields.familyType), static_cast<Definitions::Side>(fields.side),
        true, static_cast<Definitions::PairedState>(fields.pairedState), 77, MakeVersion(6), MakeVersion(7),
        Definitions::Timestamp(uint64_t{333}), static_cast<Definitions::DeviceUpdateStatus>(fields.updateStatus), 88,
        -55, std::vector<Definitions::IMUCalibrationInfo>{{1, 2, 3, 4}}, Definitions::Timestamp(uint64_t{444}), false);
    glove->SetNetDeviceID(12);
    return glove;
}

// Engine to public: dongles and gloves ----------------------------------------

TEST(LandscapeConversion, DongleCopiesEveryFieldAndZeroesTheSpareValues)
{
    ::DongleLandscapeData wrapper;
    // Makes value1 and value2 non-zero beforehand, so the zeros expected below must have been
    // written by the conversion.
    std::memset(&wrapper, 0x5A, sizeof(wrapper));
    // The temporary pointer lives until the end of the full expression, so the dongle it owns
    // outlasts the call that reads it.
    ASSERT_TRUE(Conversion::DongleLandscapeDataToWrapper(*MakeDongle(3), wrapper));
    EXPECT_EQ(wrapper.id, 3u);
    EXPECT_EQ(NumberOf(wrapper.classType), 1);
    EXPECT_EQ(NumberOf(wrapper.familyType), 5); // engine Tarvi3 is public 5
    EXPECT_TRUE(wrapper.isHaptics);
    EXPECT_EQ(wrapper.hardwareVersion.major, 4u);
    EXPECT_STREQ(wrapper.hardwareVersion.label, "label");
    EXPECT_EQ(wrapper.firmwareVersion.major, 5u);
    EXPECT_EQ(wrapper.firmwareTimestamp.time, 111u);
    EXPECT_EQ(wrapper.value1, 0u);
    EXPECT_EQ(wrapper.channel, -7);
    EXPECT_EQ(NumberOf(wrapper.updateStatus), 2);
    EXPECT_EQ(wrapper.lastSeen.time, 222u);
    EXPECT_EQ(wrapper.leftGloveID, 1003u);
    EXPECT_EQ(wrapper.rightGloveID, 2003u);
    EXPECT_EQ(wrapper.value2, 0u);
    EXPECT_EQ(wrapper.netDeviceID, 9u);
}

// Pins down the order of writes, since a failed conversion does not undo them. The id comes before
// the checked enumerations, class and family come before the haptics flag, and the update status
// sits between channel and lastSeen. With class 9 the record ends with id 3 and channel 1234; with
// update status 9 it has haptics set and channel -7.
TEST(LandscapeConversion, DongleStopsAtTheFirstEnumerationOutsideItsTable)
{
    struct Case
    {
        const char* name;
        DongleFields fields;
        // Whether the field after the failing one was still written.
        bool hapticsWritten;
        bool channelWritten;
    };
    // Each row has one bad number. Family 10 and update status 9 are the first ones past their
    // engine tables, which end at 9 and 8.
    const Case cases[] = {
        {"class", {9, 4, 2}, false, false},
        {"family", {1, 10, 2}, false, false},
        {"update status", {1, 4, 9}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::DongleLandscapeData wrapper;
        DongleLandscapeData_Init(&wrapper);
        // Values that the conversion would replace with -7 and 222, so an unwritten field stays
        // recognisable.
        wrapper.channel = 1234;
        wrapper.lastSeen.time = s_Sentinel;
        EXPECT_FALSE(Conversion::DongleLandscapeDataToWrapper(*MakeDongle(3, c.fields), wrapper));
        EXPECT_EQ(wrapper.id, 3u);
        EXPECT_EQ(wrapper.isHaptics, c.hapticsWritten);
        EXPECT_EQ(wrapper.channel, c.channelWritten ? -7 : 1234);
        EXPECT_EQ(wrapper.lastSeen.time, s_Sentinel);
    }
}

TEST(LandscapeConversion, GloveCopiesEveryFieldButTheImuCalibration)
{
    ::GloveLandscapeData wrapper;
    GloveLandscapeData_Init(&wrapper);
    // The engine glove has a calibration entry of its own, so a conversion that copied it would
    // overwrite this sentinel.
    wrapper.imuCalibrationInfo[0].magnetometer = s_Sentinel;
    ASSERT_TRUE(Conversion::GloveLandscapeDataToWrapper(*MakeGlove(21), wrapper));
    EXPECT_EQ(wrapper.id, 21u);
    EXPECT_EQ(NumberOf(wrapper.classType), 2);
    EXPECT_EQ(NumberOf(wrapper.familyType), 4); // engine Veldra is public 4
    EXPECT_EQ(NumberOf(wrapper.side), 2);
    EXPECT_TRUE(wrapper.isHaptics);
    EXPECT_EQ(NumberOf(wrapper.pairedState), 1);
    EXPECT_EQ(wrapper.dongleID, 77u);
    EXPECT_EQ(wrapper.hardwareVersion.major, 6u);
    EXPECT_EQ(wrapper.firmwareVersion.major, 7u);
    EXPECT_STREQ(wrapper.firmwareVersion.tag, "tag");
    EXPECT_EQ(wrapper.firmwareTimestamp.time, 333u);
    EXPECT_EQ(NumberOf(wrapper.updateStatus), 8);
    EXPECT_EQ(wrapper.batteryPercentage, 88u);
    EXPECT_EQ(wrapper.transmissionStrength, -55);
    EXPECT_EQ(wrapper.netDeviceID, 12u);
    EXPECT_FALSE(wrapper.excluded);
    EXPECT_EQ(wrapper.lastSeen.time, 444u);
    EXPECT_EQ(wrapper.imuCalibrationInfo[0].magnetometer, s_Sentinel);
}

// The same idea as for the dongle, with two more enumerations. Side is checked before the haptics
// flag, the paired state after it but before the dongle id, and the update status after the dongle
// id but before the battery.
TEST(LandscapeConversion, GloveStopsAtTheFirstEnumerationOutsideItsTable)
{
    struct Case
    {
        const char* name;
        GloveFields fields;
        bool hapticsWritten;
        bool dongleWritten;
    };
    // One number per row is outside its table. The row with paired state -1 shows the middle stop:
    // haptics is already set while the dongle id is still 0.
    const Case cases[] = {
        {"class", {4, 5, 2, 1, 8}, false, false},       {"family", {2, 10, 2, 1, 8}, false, false},
        {"side", {2, 5, 4, 1, 8}, false, false},        {"paired state", {2, 5, 2, -1, 8}, true, false},
        {"update status", {2, 5, 2, 1, 9}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::GloveLandscapeData wrapper;
        GloveLandscapeData_Init(&wrapper);
        wrapper.batteryPercentage = s_Sentinel;
        EXPECT_FALSE(Conversion::GloveLandscapeDataToWrapper(*MakeGlove(21, c.fields), wrapper));
        EXPECT_EQ(wrapper.id, 21u);
        EXPECT_EQ(wrapper.isHaptics, c.hapticsWritten);
        // The 0 is what DeviceLandscape entries start with after initialisation; 77 is the dongle
        // id that MakeGlove sets.
        EXPECT_EQ(wrapper.dongleID, c.dongleWritten ? 77u : 0u);
        EXPECT_EQ(wrapper.batteryPercentage, s_Sentinel);
    }
}

// An overfull list is not a failure: the result stays true and the surplus is dropped. Of the
// dongles 1 to 20 the ids 17 to 20 are lost, and of the gloves 100 to 139 the ids 132 to 139.
TEST(LandscapeConversion, DeviceLandscapeKeepsTheLowestIdsAndWarnsOnceWhenOverfull)
{
    Definitions::DeviceLandscape engine("devices");
    // Adding from high to low means that the ascending order checked below cannot come from the
    // order of insertion. The unsigned id stops the loop at 0, before it could wrap around.
    for (uint32_t id = 20; id >= 1; --id)
    {
        // The landscape takes a raw pointer, so the test gives up its ownership here and does not
        // delete the entry itself.
        engine.AddDongle(MakeDongle(id).release());
    }
    for (uint32_t id = 100; id < 140; ++id)
    {
        engine.AddGlove(MakeGlove(id).release());
    }
    // The record embeds its full arrays of dongles and gloves, so it is allocated on the heap
    // instead of taking up stack space.
    auto wrapper = std::make_unique<::DeviceLandscape>();
    DeviceLandscape_Init(wrapper.get());
    // Created after the engine landscape has been filled, so the lines counted below come from the
    // conversion alone.
    LogCapture log;
    ASSERT_TRUE(Conversion::DeviceLandscapeToWrapper(engine, *wrapper));
    ASSERT_EQ(wrapper->dongleCount, 16u);
    for (uint32_t index = 0; index < 16; ++index)
    {
        EXPECT_EQ(wrapper->dongles[index].id, index + 1);
    }
    ASSERT_EQ(wrapper->gloveCount, 32u);
    for (uint32_t index = 0; index < 32; ++index)
    {
        EXPECT_EQ(wrapper->gloves[index].id, 100 + index);
    }
    const auto lines = log.Lines();
    // One line for each list, dongles first, however many entries were dropped. Each text names
    // the full count, 20 or 40, not the number that was kept.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, s_Warn);
    EXPECT_EQ(lines[0].text, "DeviceLandscapeToWrapper - Dongle count of 20 is "
                             "greater than the max allowed of 16");
    EXPECT_EQ(lines[1].severity, s_Warn);
    EXPECT_EQ(lines[1].text, "DeviceLandscapeToWrapper - Glove count of 40 is "
                             "greater than the max allowed of 32");
}

// Sixteen dongles fill the array exactly. The warning must appear only above the limit, not at it.
TEST(LandscapeConversion, DeviceLandscapeWithinTheLimitsLogsNothing)
{
    Definitions::DeviceLandscape engine("devices");
    for (uint32_t id = 1; id <= 16; ++id)
    {
        engine.AddDongle(MakeDongle(id).release());
    }
    engine.AddGlove(MakeGlove(5).release());
    auto wrapper = std::make_unique<::DeviceLandscape>();
    DeviceLandscape_Init(wrapper.get());
    LogCapture log;
    ASSERT_TRUE(Conversion::DeviceLandscapeToWrapper(engine, *wrapper));
    EXPECT_EQ(wrapper->dongleCount, 16u);
    EXPECT_EQ(wrapper->gloveCount, 1u);
    EXPECT_TRUE(log.Lines().empty());
}

// Class 7 makes the second dongle fail. The first one is already in the record by then, the third
// slot still has id 0, and the gloves, which come after the dongles, have not been started.
TEST(LandscapeConversion, DeviceLandscapeStopsAtTheFirstFailingEntry)
{
    Definitions::DeviceLandscape engine("devices");
    engine.AddDongle(MakeDongle(1).release());
    engine.AddDongle(MakeDongle(2, {7, 4, 2}).release());
    engine.AddDongle(MakeDongle(3).release());
    engine.AddGlove(MakeGlove(5).release());
    auto wrapper = std::make_unique<::DeviceLandscape>();
    DeviceLandscape_Init(wrapper.get());
    EXPECT_FALSE(Conversion::DeviceLandscapeToWrapper(engine, *wrapper));
    EXPECT_EQ(wrapper->dongles[0].id, 1u);
    EXPECT_EQ(wrapper->dongles[2].id, 0u);
    EXPECT_EQ(wrapper->gloveCount, 0u);

    // A bad glove makes the landscape fail too, here with side 9. The record still holds data from
    // the call above, so only the result is checked.
    Definitions::DeviceLandscape badGlove("devices");
    badGlove.AddGlove(MakeGlove(5, {2, 5, 9, 1, 8}).release());
    EXPECT_FALSE(Conversion::DeviceLandscapeToWrapper(badGlove, *wrapper));
}

TEST(LandscapeConversion, InterHubraDeviceLandscapeStartsFromAnInitialisedRecord)
{
    Definitions::DeviceLandscape engine("devices");
    engine.AddGlove(MakeGlove(5).release());
    auto wrapper = std::make_unique<::DeviceLandscape>();
    // No call to DeviceLandscape_Init here, on purpose for this conversion: the zero ids in unused
    // slots can come only from its own initialisation, unlike DeviceLandscapeToWrapper, for which
    // the tests prepare the record.
    std::memset(wrapper.get(), 0x5A, sizeof(::DeviceLandscape));
    ASSERT_TRUE(Conversion::InterHubraDeviceLandscapeToWrapper(engine, *wrapper));
    EXPECT_EQ(wrapper->dongleCount, 0u);
    EXPECT_EQ(wrapper->dongles[0].id, 0u);
    EXPECT_EQ(wrapper->gloveCount, 1u);
    EXPECT_EQ(wrapper->gloves[0].id, 5u);
    EXPECT_EQ(wrapper->gloves[1].id, 0u);
}

// Engine to public: users, skeletons, trackers, settings, net devices ---------

TEST(LandscapeConversion, UserNameIsCutTo63CharactersAndProfileIsLeftAlone)
{
    // Three consecutive ids, 5 for the dongle, 6 for the left glove and 7 for the right, reveal a
    // mix-up between the fields.
    const Definitions::UserLandscapeData engine(4, std::string(100, 'u'), 5, 6, 7);
    ::UserLandscapeData wrapper;
    UserLandscapeData_Init(&wrapper);
    // The conversion neither sets value1 nor initialises the record, so what the caller had stored
    // there must survive.
    wrapper.value1 = s_Sentinel;
    ASSERT_TRUE(Conversion::UserLandscapeDataToWrapper(engine, wrapper));
    EXPECT_EQ(wrapper.id, 4u);
    // Building a string from the array reads up to the first NUL, so equality proves both the cut
    // and the terminator after character 63.
    EXPECT_EQ(std::string(wrapper.name), std::string(63, 'u'));
    EXPECT_EQ(wrapper.dongleID, 5u);
    EXPECT_EQ(wrapper.leftGloveID, 6u);
    EXPECT_EQ(wrapper.rightGloveID, 7u);
    EXPECT_EQ(wrapper.value1, s_Sentinel);
}

// Users are not sorted, unlike dongles and gloves. The ids run from 50 down to 31 in order of
// insertion, and the first sixteen, 50 to 35, are the ones kept.
TEST(LandscapeConversion, UserLandscapeKeepsTheEngineOrderAndClampsWithAWarning)
{
    Definitions::UserLandscape engine("users", false);
    for (uint32_t index = 0; index < 20; ++index)
    {
        engine.AddUserLandscapeData(new Definitions::UserLandscapeData(50 - index, "user", 0, 0, 0));
    }
    auto wrapper = std::make_unique<::UserLandscape>();
    UserLandscape_Init(wrapper.get());
    LogCapture log;
    ASSERT_TRUE(Conversion::UserLandscapeToWrapper(engine, *wrapper));
    ASSERT_EQ(wrapper->userCount, 16u);
    for (uint32_t index = 0; index < 16; ++index)
    {
        EXPECT_EQ(wrapper->users[index].id, 50 - index);
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, s_Warn);
    EXPECT_EQ(lines[0].text, "UserLandscapeToWrapper - User count of 20 is "
                             "greater than the max allowed of 16");
}

// The engine stores the session as a number and the public record as text. The largest value must
// be printed as unsigned, since signed formatting would turn 4294967295 into -1. The long root
// name also shows the cut to 255 characters.
TEST(LandscapeConversion, SkeletonSessionBecomesDecimalText)
{
    struct Case
    {
        uint32_t session;
        const char* text;
    };
    const Case cases[] = {{42, "42"}, {0, "0"}, {0xFFFFFFFFu, "4294967295"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Definitions::SkeletonLandscapeData engine(8, c.session, 3, Definitions::SkeletonType::Body,
                                                        std::string(300, 'r'), true);
        ::SkeletonLandscapeData wrapper;
        SkeletonLandscapeData_Init(&wrapper);
        ASSERT_TRUE(Conversion::SkeletonLandscapeDataToWrapper(engine, wrapper));
        EXPECT_EQ(wrapper.id, 8u);
        EXPECT_STREQ(wrapper.session, c.text);
        EXPECT_EQ(wrapper.userId, 3u);
        EXPECT_EQ(NumberOf(wrapper.type), 2);
        EXPECT_EQ(std::string(wrapper.rootBoneName), std::string(255, 'r'));
        EXPECT_TRUE(wrapper.scaled);
    }
}

// The type is converted before the root name and the scaled flag are written, so both still have
// their initial values after the refusal.
TEST(LandscapeConversion, SkeletonOfUnknownTypeStopsBeforeTheRootName)
{
    const Definitions::SkeletonLandscapeData engine(8, 1, 3, static_cast<Definitions::SkeletonType>(4), "root", true);
    ::SkeletonLandscapeData wrapper;
    SkeletonLandscapeData_Init(&wrapper);
    EXPECT_FALSE(Conversion::SkeletonLandscapeDataToWrapper(engine, wrapper));
    EXPECT_STREQ(wrapper.rootBoneName, "");
    EXPECT_FALSE(wrapper.scaled);

    // A refused entry makes the conversion of the whole list fail as well.
    Definitions::SkeletonLandscape landscape("skeletons");
    landscape.AddSkeletonLandscapeData(engine);
    auto list = std::make_unique<::SkeletonLandscape>();
    SkeletonLandscape_Init(list.get());
    EXPECT_FALSE(Conversion::SkeletonLandscapeToWrapper(landscape, *list));
}

// Ids are added from 40 down to 1, yet the record must hold 1 to 32 in ascending order. The eight
// highest ids are dropped and the call still succeeds.
TEST(LandscapeConversion, SkeletonLandscapeIsAscendingAndClampedWithAWarning)
{
    Definitions::SkeletonLandscape engine("skeletons");
    for (uint32_t id = 40; id >= 1; --id)
    {
        engine.AddSkeletonLandscapeData(
            Definitions::SkeletonLandscapeData(id, 1, 0, Definitions::SkeletonType::Hand, "root", false));
    }
    auto wrapper = std::make_unique<::SkeletonLandscape>();
    SkeletonLandscape_Init(wrapper.get());
    LogCapture log;
    ASSERT_TRUE(Conversion::SkeletonLandscapeToWrapper(engine, *wrapper));
    ASSERT_EQ(wrapper->skeletonCount, 32u);
    for (uint32_t index = 0; index < 32; ++index)
    {
        EXPECT_EQ(wrapper->skeletons[index].id, index + 1);
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, s_Warn);
    EXPECT_EQ(lines[0].text, "SkeletonLandscapeToWrapper - Landscape's "
                             "skeletonCount 40 is more than the max of 32");
}

TEST(LandscapeConversion, TrackerIdIsCutTo31CharactersAndTypeIsMapped)
{
    const Definitions::TrackerLandscapeData engine(std::string(40, 't'), Definitions::TrackerType::LeftHand);
    ::TrackerLandscapeData wrapper;
    TrackerLandscapeData_Init(&wrapper);
    ASSERT_TRUE(Conversion::TrackerLandscapeDataToWrapper(engine, wrapper));
    EXPECT_EQ(std::string(wrapper.id), std::string(31, 't'));
    EXPECT_EQ(NumberOf(wrapper.type), 3);

    // Engine type 3 is refused even though 3 is the public number for the left hand, so the engine
    // number must go through the table and not be passed on.
    const Definitions::TrackerLandscapeData bad("x", static_cast<Definitions::TrackerType>(3));
    EXPECT_FALSE(Conversion::TrackerLandscapeDataToWrapper(bad, wrapper));
}

// Covers the tracker count at zero, at the limit, above it and with a failing entry. The last case
// shows that the count is stored before the entries: it reads 5 although the conversion stops at
// index 2.
TEST(LandscapeConversion, TrackerLandscapeCounts)
{
    struct Case
    {
        const char* name;
        uint32_t trackers;
        bool badTypeAt2;
        bool result;
        uint32_t count;
        size_t warnings;
    };
    // The full row sits exactly at the limit of 128 and expects no warning; with 130 trackers the
    // count is cut to 128 and one warning follows.
    const Case cases[] = {
        {"empty", 0, false, true, 0, 0},
        {"full", 128, false, true, 128, 0},
        {"overfull", 130, false, true, 128, 1},
        {"bad type", 5, true, false, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Definitions::TrackerLandscape engine("trackers");
        for (uint32_t index = 0; index < c.trackers; ++index)
        {
            const auto type = (c.badTypeAt2 && index == 2) ? static_cast<Definitions::TrackerType>(7)
                                                           : Definitions::TrackerType::RightHand;
            engine.AddTrackerLandscapeData(Definitions::TrackerLandscapeData("t" + std::to_string(index), type));
        }
        auto wrapper = std::make_unique<::TrackerLandscape>();
        // Initialised for each case, so the empty id expected at index 3 after a failure is not a
        // leftover.
        TrackerLandscape_Init(wrapper.get());
        // Without this, the expected 0 of the empty case would pass even if the count were not
        // written.
        wrapper->trackerCount = s_Sentinel;
        LogCapture log;
        EXPECT_EQ(Conversion::TrackerLandscapeToWrapper(engine, *wrapper), c.result);
        EXPECT_EQ(wrapper->trackerCount, c.count);
        EXPECT_EQ(log.Count("TrackerLandscapeToWrapper - Landscape's trackerCount "
                            "130 is more than the max of 128",
                            s_Warn),
                  c.warnings);
        // Together with the count above, this shows that nothing but the expected warning was
        // logged.
        EXPECT_EQ(log.Lines().size(), c.warnings);
        // An empty landscape has no first tracker to compare.
        if (c.count > 0)
        {
            EXPECT_STREQ(wrapper->trackers[0].id, "t0");
            EXPECT_EQ(NumberOf(wrapper->trackers[0].type), 4);
        }
        if (c.badTypeAt2)
        {
            // The bad entry is at index 2, so the one after it must not have been filled.
            EXPECT_STREQ(wrapper->trackers[3].id, "");
        }
    }
}

TEST(LandscapeConversion, SettingsCopyVersionFlagsAndFirmware)
{
    // The two firmware entries differ in number and in time, so a swap between firmwareOne and
    // firmwareTwo would be noticed.
    const Definitions::SettingsLandscape engine(
        MakeVersion(9), true, true, false, Definitions::FirmwareVersion(0x0102, Definitions::Timestamp(uint64_t{5})),
        Definitions::FirmwareVersion(0x0304, Definitions::Timestamp(uint64_t{6})));
    ::SettingsLandscape wrapper;
    SettingsLandscape_Init(&wrapper);
    // All three flags start as true for different reasons. The conversion has to leave flag1 and
    // flag2 alone, while ignoreSessionTimeOuts must be overwritten with the engine's false.
    wrapper.flag1 = true;
    wrapper.flag2 = true;
    wrapper.ignoreSessionTimeOuts = true;
    ASSERT_TRUE(Conversion::SettingsLandscapeToWrapper(engine, wrapper));
    EXPECT_EQ(wrapper.hubraVersion.major, 9u);
    EXPECT_STREQ(wrapper.hubraVersion.sha, "sha");
    EXPECT_TRUE(wrapper.playbackMode);
    EXPECT_TRUE(wrapper.recordingMode);
    EXPECT_FALSE(wrapper.ignoreSessionTimeOuts);
    EXPECT_EQ(wrapper.firmwareOne.version, 0x0102);
    EXPECT_EQ(wrapper.firmwareOne.timestamp.time, 5u);
    EXPECT_EQ(wrapper.firmwareTwo.version, 0x0304);
    EXPECT_EQ(wrapper.firmwareTwo.timestamp.time, 6u);
    EXPECT_TRUE(wrapper.flag1);
    EXPECT_TRUE(wrapper.flag2);
}

// The clamp to 16 works as for the other lists, keeping the lowest ids, but it happens silently.
// The host name is cut to 255 characters and the address to 39.
TEST(LandscapeConversion, NetDevicesAreCutTextsAndCountWithoutWarning)
{
    Definitions::NetDevicesLandscape engine("net");
    for (uint32_t id = 20; id >= 1; --id)
    {
        engine.AddNetDeviceLandscapeData(
            Definitions::NetDeviceLandscapeData(id, std::string(300, 'h'), std::string(50, '1')));
    }
    auto wrapper = std::make_unique<::NetDevicesLandscape>();
    NetDevicesLandscape_Init(wrapper.get());
    LogCapture log;
    ASSERT_TRUE(Conversion::NetDeviceLandscapeToWrapper(engine, *wrapper));
    ASSERT_EQ(wrapper->netDeviceCount, 16u);
    for (uint32_t index = 0; index < 16; ++index)
    {
        EXPECT_EQ(wrapper->netDevices[index].id, index + 1);
    }
    EXPECT_EQ(std::string(wrapper->netDevices[0].hostName), std::string(255, 'h'));
    EXPECT_EQ(std::string(wrapper->netDevices[0].ipAddress), std::string(39, '1'));
    EXPECT_TRUE(log.Lines().empty());
}

// Uses one record for two calls. A long name followed by a short one shows whether characters of
// the first remain behind the end of the second.
TEST(LandscapeConversion, GestureIsInitialisedThenCopied)
{
    ::GestureLandscapeData wrapper;
    // Fills the record with non-zero bytes, so the name ends properly only if the conversion
    // writes a terminator.
    std::memset(&wrapper, 'x', sizeof(wrapper));
    ASSERT_TRUE(Conversion::CopyGestureLandcapeDataToWrapper(
        Definitions::GestureLandscapeData(6, std::string(100, 'g')), wrapper));
    EXPECT_EQ(wrapper.id, 6u);
    EXPECT_EQ(std::string(wrapper.name), std::string(63, 'g'));

    ASSERT_TRUE(Conversion::CopyGestureLandcapeDataToWrapper(Definitions::GestureLandscapeData(7, "fist"), wrapper));
    EXPECT_STREQ(wrapper.name, "fist");
    // The rest of the buffer was emptied by the initialisation.
    EXPECT_EQ(wrapper.name[10], '\0');
}

// The whole landscape ---------------------------------------------------------

struct LandscapeParts
{
    // A part switched off here reaches the landscape as a null pointer.
    bool devices = true;
    bool users = true;
    bool skeletons = true;
    bool trackers = true;
    bool gestures = true;
    bool settings = true;
    // Setting this to 33 goes one past the public limit of 32.
    uint32_t skeletonCount = 2;
    // Gives the tracker type 9, which has no public counterpart. It has an effect only while
    // trackers is true.
    bool badTracker = false;
};

// Builds an engine landscape with one dongle, one glove, one user, one tracker, three gestures and
// a chosen number of skeletons. The parts are handed to the constructor as raw pointers and are
// not deleted here. The time part is present whatever the switches say.
std::unique_ptr<Definitions::Landscape> MakeLandscape(const LandscapeParts& parts)
{
    Definitions::DeviceLandscape* devices = nullptr;
    if (parts.devices)
    {
        devices = new Definitions::DeviceLandscape("devices");
        devices->AddDongle(MakeDongle(1).release());
        devices->AddGlove(MakeGlove(2).release());
    }
    Definitions::UserLandscape* users = nullptr;
    if (parts.users)
    {
        users = new Definitions::UserLandscape("users", false);
        users->AddUserLandscapeData(new Definitions::UserLandscapeData(3, "anna", 1, 2, 0));
    }
    Definitions::SkeletonLandscape* skeletons = nullptr;
    if (parts.skeletons)
    {
        skeletons = new Definitions::SkeletonLandscape("skeletons");
        for (uint32_t id = 1; id <= parts.skeletonCount; ++id)
        {
            skeletons->AddSkeletonLandscapeData(
                Definitions::SkeletonLandscapeData(id, 42, 3, Definitions::SkeletonType::Hand, "root", false));
        }
    }
    Definitions::TrackerLandscape* trackers = nullptr;
    if (parts.trackers)
    {
        trackers = new Definitions::TrackerLandscape("trackers");
        trackers->AddTrackerLandscapeData(Definitions::TrackerLandscapeData(
            "head", parts.badTracker ? static_cast<Definitions::TrackerType>(9) : Definitions::TrackerType::None));
    }
    Definitions::GestureLandscape* gestures = nullptr;
    if (parts.gestures)
    {
        gestures = new Definitions::GestureLandscape("gestures");
        for (uint32_t id = 1; id <= 3; ++id)
        {
            // The entry goes straight into the container behind the getter, keyed by its id. It
            // stays in the landscape only because the getter returns a reference, which the
            // gesture count of 3 confirms.
            gestures->GetGestureLandscapeData().emplace(id, Definitions::GestureLandscapeData(id, "g"));
        }
    }
    Definitions::SettingsLandscape* settings = nullptr;
    if (parts.settings)
    {
        settings = new Definitions::SettingsLandscape();
        // Only the version and the playback mode are set, which are the two settings that the
        // landscape tests look at.
        settings->SetKalvoHubraVersion(MakeVersion(11));
        settings->SetPlaybackMode(true);
    }
    return std::make_unique<Definitions::Landscape>(devices, users, skeletons, trackers, gestures,
                                                    new Definitions::TimeLandscape("time"), settings);
}

TEST(LandscapeConversion, LandscapeFillsEveryPartAndTheGestureCount)
{
    auto wrapper = std::make_unique<::Landscape>();
    // The record is not initialised by the test, so the defaults checked at the end must be put
    // there by the conversion.
    std::memset(wrapper.get(), 0x5A, sizeof(::Landscape));
    ASSERT_TRUE(Conversion::LandscapeToWrapper(*MakeLandscape({}), *wrapper));
    EXPECT_EQ(wrapper->gloveDevices.dongleCount, 1u);
    EXPECT_EQ(wrapper->gloveDevices.dongles[0].id, 1u);
    EXPECT_EQ(wrapper->gloveDevices.gloveCount, 1u);
    EXPECT_EQ(wrapper->gloveDevices.gloves[0].id, 2u);
    EXPECT_EQ(wrapper->users.userCount, 1u);
    EXPECT_STREQ(wrapper->users.users[0].name, "anna");
    EXPECT_EQ(wrapper->skeletons.skeletonCount, 2u);
    EXPECT_STREQ(wrapper->skeletons.skeletons[1].session, "42");
    EXPECT_EQ(wrapper->trackers.trackerCount, 1u);
    EXPECT_STREQ(wrapper->trackers.trackers[0].id, "head");
    EXPECT_EQ(wrapper->settings.hubraVersion.major, 11u);
    EXPECT_TRUE(wrapper->settings.playbackMode);
    EXPECT_EQ(wrapper->gestureCount, 3u);
    // Net devices and time keep their defaults.
    EXPECT_EQ(wrapper->netDevices.netDeviceCount, 0u);
    EXPECT_EQ(wrapper->time.interfaceCount, 0u);
    // The default is -1, which clearing the record to zero bytes would not produce.
    EXPECT_EQ(wrapper->time.value3, -1);
}

// Missing parts are not an error. The result is true, and each part that was null keeps its
// initial values in place of the fill pattern.
TEST(LandscapeConversion, LandscapeWithoutPartsKeepsTheDefaults)
{
    LandscapeParts parts;
    parts.devices = parts.users = parts.skeletons = parts.trackers = parts.gestures = parts.settings = false;
    auto wrapper = std::make_unique<::Landscape>();
    std::memset(wrapper.get(), 0x5A, sizeof(::Landscape));
    ASSERT_TRUE(Conversion::LandscapeToWrapper(*MakeLandscape(parts), *wrapper));
    EXPECT_EQ(wrapper->gloveDevices.dongleCount, 0u);
    EXPECT_EQ(wrapper->gloveDevices.gloveCount, 0u);
    EXPECT_EQ(wrapper->users.userCount, 0u);
    EXPECT_EQ(wrapper->skeletons.skeletonCount, 0u);
    EXPECT_EQ(wrapper->trackers.trackerCount, 0u);
    EXPECT_FALSE(wrapper->settings.playbackMode);
    EXPECT_EQ(wrapper->gestureCount, 0u);
}

TEST(LandscapeConversion, LandscapeWarnsForTooManySkeletonsAndStopsAtAFailingPart)
{
    {
        LandscapeParts parts;
        parts.skeletonCount = 33;
        // This form of make_unique zeroes the plain record, so no separate initialisation is
        // needed before the call.
        auto wrapper = std::make_unique<::Landscape>();
        LogCapture log;
        // Cutting the skeleton list inside the nested conversion must not make the whole landscape
        // fail.
        ASSERT_TRUE(Conversion::LandscapeToWrapper(*MakeLandscape(parts), *wrapper));
        EXPECT_EQ(wrapper->skeletons.skeletonCount, 32u);
        EXPECT_EQ(log.Count("SkeletonLandscapeToWrapper - Landscape's "
                            "skeletonCount 33 is more than the max of 32",
                            s_Warn),
                  1u);
    }
    {
        LandscapeParts parts;
        parts.badTracker = true;
        auto wrapper = std::make_unique<::Landscape>();
        // Skeletons are converted before the trackers, so their count of 2 is already stored when
        // the bad tracker ends the call. The engine side has playback mode on and three gestures,
        // so the unset values below show that neither was reached.
        EXPECT_FALSE(Conversion::LandscapeToWrapper(*MakeLandscape(parts), *wrapper));
        EXPECT_EQ(wrapper->skeletons.skeletonCount, 2u);
        // The parts after the tracker landscape are not filled.
        EXPECT_FALSE(wrapper->settings.playbackMode);
        EXPECT_EQ(wrapper->gestureCount, 0u);
    }
}

// Public to engine ------------------------------------------------------------

::GloveLandscapeData MakePublicGlove(uint32_t id)
{
    ::GloveLandscapeData wrapper;
    // Starts from an initialised record and then gives the fields values that the engine tables
    // accept, so tests can spoil one at a time. The enumerations use public numbers.
    GloveLandscapeData_Init(&wrapper);
    wrapper.id = id;
    SetNumber(wrapper.classType, 2);
    SetNumber(wrapper.familyType, 4); // public Veldra
    SetNumber(wrapper.side, 1);
    wrapper.isHaptics = true;
    SetNumber(wrapper.pairedState, 3);
    wrapper.dongleID = 8;
    wrapper.hardwareVersion.major = 1;
    std::strcpy(wrapper.hardwareVersion.label, "hw");
    wrapper.firmwareVersion.major = 2;
    wrapper.firmwareTimestamp.time = 10;
    SetNumber(wrapper.updateStatus, 1);
    wrapper.batteryPercentage = 66;
    wrapper.transmissionStrength = -40;
    for (uint32_t index = 0; index < HUBRASDK_MAX_IMUS_PER_GLOVE; ++index)
    {
        // The numbers depend on both the IMU and the field, so IMU 2 gets 2, 12, 22 and 32. A
        // mixed-up index or field would give a different number.
        wrapper.imuCalibrationInfo[index] = IMUCalibrationInfo{index, index + 10, index + 20, index + 30};
    }
    wrapper.lastSeen.time = 20;
    wrapper.excluded = false;
    // Not zero, so the 0 found later in the engine entry shows that this field was ignored.
    wrapper.netDeviceID = 99;
    return wrapper;
}

// Compares against named engine values, which ties the public numbers to their meaning: side 1 is
// Left, paired state 3 is PairRequestAccepted and update status 1 is UpToDate.
TEST(LandscapeConversion, PublicGloveBuildsTheEngineEntry)
{
    Definitions::GloveLandscapeData engine;
    ASSERT_TRUE(Conversion::GloveLandscapeDataFromWrapper(MakePublicGlove(31), engine));
    EXPECT_EQ(engine.GetID(), 31u);
    EXPECT_EQ(engine.GetClassType(), Definitions::DeviceClassType::Glove);
    EXPECT_EQ(engine.GetFamilyType(), Definitions::DeviceFamilyType::Veldra);
    EXPECT_EQ(engine.GetSide(), Definitions::Side::Left);
    EXPECT_TRUE(engine.GetIsHaptics());
    EXPECT_EQ(engine.GetPairedState(), Definitions::PairedState::PairRequestAccepted);
    EXPECT_EQ(engine.GetDongleID(), 8u);
    EXPECT_EQ(engine.GetHardwareVersion().GetMajor(), 1u);
    EXPECT_EQ(engine.GetHardwareVersion().GetLabel(), "hw");
    EXPECT_EQ(engine.GetFirmwareVersion().GetMajor(), 2u);
    EXPECT_EQ(engine.GetFirmwareTimestamp().GetTime(), 10u);
    EXPECT_EQ(engine.GetUpdateStatus(), Definitions::DeviceUpdateStatus::UpToDate);
    EXPECT_EQ(engine.GetBatteryPercentage(), 66u);
    EXPECT_EQ(engine.GetTransmissionStrength(), -40);
    const auto imus = engine.GetImuCalibrationInfo();
    // The loop below indexes the list, so the test must stop here if the size is wrong.
    ASSERT_EQ(imus.size(), 5u);
    for (uint32_t index = 0; index < 5; ++index)
    {
        EXPECT_EQ(imus[index].GetMagnetometer(), index);
        EXPECT_EQ(imus[index].GetAccelerometer(), index + 10);
        EXPECT_EQ(imus[index].GetGyroscope(), index + 20);
        EXPECT_EQ(imus[index].GetSystem(), index + 30);
    }
    EXPECT_EQ(engine.GetLastSeen().GetTime(), 20u);
    EXPECT_FALSE(engine.GetExcluded());
    // The net device id is not read.
    EXPECT_EQ(engine.GetNetDeviceID(), 0u);
}

// A refusal here is all or nothing, in contrast to the engine to public direction, where the
// fields before the bad one are written. The destination keeps its own id, side, battery level and
// IMU list.
TEST(LandscapeConversion, PublicGloveOutsideTheTablesIsRefusedAndLeavesTheDestination)
{
    struct Case
    {
        const char* name;
        // Changes a single field of an otherwise valid glove, so a refusal can be traced to that
        // field.
        std::function<void(::GloveLandscapeData&)> spoil;
    };
    // The rows go past both ends of the tables and include the two refused numbers inside the
    // public range: family 6 and side 0.
    const Case cases[] = {
        {"class 4", [](auto& g) { SetNumber(g.classType, 4); }},
        {"class -1", [](auto& g) { SetNumber(g.classType, -1); }},
        {"family 6", [](auto& g) { SetNumber(g.familyType, 6); }},
        {"family 11", [](auto& g) { SetNumber(g.familyType, 11); }},
        {"family min", [](auto& g) { SetNumber(g.familyType, INT32_MIN); }},
        {"side 0", [](auto& g) { SetNumber(g.side, 0); }},
        {"side 4", [](auto& g) { SetNumber(g.side, 4); }},
        {"paired 4", [](auto& g) { SetNumber(g.pairedState, 4); }},
        {"update 9", [](auto& g) { SetNumber(g.updateStatus, 9); }},
        {"update max", [](auto& g) { SetNumber(g.updateStatus, INT32_MAX); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::GloveLandscapeData wrapper = MakePublicGlove(31);
        c.spoil(wrapper);
        // The old contents differ from the source in each checked value: id 5 against 31, right
        // side against left, battery 88 against 66 and one IMU entry against five.
        Definitions::GloveLandscapeData engine = *MakeGlove(5);
        EXPECT_FALSE(Conversion::GloveLandscapeDataFromWrapper(wrapper, engine));
        EXPECT_EQ(engine.GetID(), 5u);
        EXPECT_EQ(engine.GetSide(), Definitions::Side::Right);
        EXPECT_EQ(engine.GetBatteryPercentage(), 88u);
        EXPECT_EQ(engine.GetImuCalibrationInfo().size(), 1u);
    }
}

// The complement of the refusal test: the lowest and highest accepted numbers, such as side 1 and
// 3 or update status 0 and 8, must get through. Families 5 and 7 lie on either side of the refused
// 6.
TEST(LandscapeConversion, PublicGloveAcceptsEveryTableEdge)
{
    struct Case
    {
        int32_t classType;
        int32_t familyType;
        int32_t side;
        int32_t pairedState;
        int32_t updateStatus;
        // The family needs its own expected value because its number can change, as public 5
        // becomes Tarvi3. The other enumerations keep theirs and are compared directly.
        Definitions::DeviceFamilyType family;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 0, Definitions::DeviceFamilyType::Unknown},
        {3, 5, 3, 3, 8, Definitions::DeviceFamilyType::Tarvi3},
        {1, 7, 2, 2, 4, Definitions::DeviceFamilyType::VeldraPro},
        {2, 10, 2, 1, 4, Definitions::DeviceFamilyType::VeldraProPrecisionHaptics},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.familyType);
        ::GloveLandscapeData wrapper = MakePublicGlove(1);
        SetNumber(wrapper.classType, c.classType);
        SetNumber(wrapper.familyType, c.familyType);
        SetNumber(wrapper.side, c.side);
        SetNumber(wrapper.pairedState, c.pairedState);
        SetNumber(wrapper.updateStatus, c.updateStatus);
        Definitions::GloveLandscapeData engine;
        ASSERT_TRUE(Conversion::GloveLandscapeDataFromWrapper(wrapper, engine));
        EXPECT_EQ(static_cast<int32_t>(engine.GetClassType()), c.classType);
        EXPECT_EQ(engine.GetFamilyType(), c.family);
        EXPECT_EQ(static_cast<int32_t>(engine.GetSide()), c.side);
        EXPECT_EQ(static_cast<int32_t>(engine.GetPairedState()), c.pairedState);
        EXPECT_EQ(static_cast<int32_t>(engine.GetUpdateStatus()), c.updateStatus);
    }
}

// The public gloves replace the whole content of the engine landscape except its id. A refused
// glove is skipped and the result stays true, whereas in the other direction one bad entry ends
// the conversion.
TEST(LandscapeConversion, PublicDeviceLandscapeReplacesTheGlovesAndSkipsRefusedOnes)
{
    auto wrapper = std::make_unique<::DeviceLandscape>();
    DeviceLandscape_Init(wrapper.get());
    wrapper->dongleCount = 1;
    // This dongle must not turn up in the engine: the conversion takes over gloves alone.
    wrapper->dongles[0].id = 500;
    wrapper->gloveCount = 3;
    wrapper->gloves[0] = MakePublicGlove(10);
    wrapper->gloves[1] = MakePublicGlove(11);
    // Side 0 is refused, so glove 11 is the one to be skipped between two valid neighbours.
    SetNumber(wrapper->gloves[1].side, 0);
    wrapper->gloves[2] = MakePublicGlove(12);

    Definitions::DeviceLandscape engine("kept id");
    // Old entries that have to be gone afterwards, both the glove and the dongle.
    engine.AddGlove(MakeGlove(99).release());
    engine.AddDongle(MakeDongle(98).release());
    ASSERT_TRUE(Conversion::DeviceLandscapeFromWrapper(*wrapper, engine));
    EXPECT_EQ(engine.GetID(), "kept id");
    EXPECT_TRUE(engine.GetDongles().empty());
    ASSERT_EQ(engine.GetGloves().size(), 2u);
    EXPECT_NE(engine.GetGloveLandscapeDataPtr(10), nullptr);
    EXPECT_EQ(engine.GetGloveLandscapeDataPtr(11), nullptr);
    EXPECT_NE(engine.GetGloveLandscapeDataPtr(12), nullptr);
    // An entry with id 0 would mean that the refused glove had been added as an empty one.
    EXPECT_EQ(engine.GetGloveLandscapeDataPtr(0), nullptr);
    EXPECT_EQ(engine.GetGloveLandscapeDataPtr(99), nullptr);
}

TEST(LandscapeConversion, PublicDeviceLandscapeClampsTheGloveCount)
{
    auto wrapper = std::make_unique<::DeviceLandscape>();
    DeviceLandscape_Init(wrapper.get());
    for (uint32_t index = 0; index < HUBRASDK_MAX_GLOVES; ++index)
    {
        // The slots are all valid and their ids distinct, so the size checked below counts each
        // glove.
        wrapper->gloves[index] = MakePublicGlove(index + 1);
    }
    // The caller's count may exceed the array. 33 is the first such value, and 0xFFFFFFFF would
    // read as -1 if it were handled as signed; both must end at 32 gloves.
    for (const uint32_t count : {33u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(count);
        wrapper->gloveCount = count;
        Definitions::DeviceLandscape engine("");
        ASSERT_TRUE(Conversion::DeviceLandscapeFromWrapper(*wrapper, engine));
        EXPECT_EQ(engine.GetGloves().size(), 32u);
    }
}

// The conversion creates the user and hands it back through a pointer, and the caller has to
// delete it. The name fills its buffer without a NUL, so reading must stop at the buffer's size.
TEST(LandscapeConversion, PublicUserBuildsANewEntryWithTheNameBoundedByItsBuffer)
{
    ::UserLandscapeData wrapper;
    UserLandscapeData_Init(&wrapper);
    wrapper.id = 4;
    std::memset(wrapper.name, 'n', sizeof(wrapper.name)); // no terminating NUL
    wrapper.dongleID = 5;
    wrapper.leftGloveID = 6;
    wrapper.rightGloveID = 7;
    Definitions::UserLandscapeData* created = nullptr;
    ASSERT_TRUE(Conversion::UserLandscapeDataFromWrapper(wrapper, &created));
    // Takes ownership at once, so the user is freed even if the following assertion ends the test.
    std::unique_ptr<Definitions::UserLandscapeData> user(created);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetID(), 4u);
    EXPECT_EQ(user->GetName(), std::string(HUBRASDK_MAX_USER_NAME_SIZE, 'n'));
    EXPECT_EQ(user->GetDongleID(), 5u);
    EXPECT_EQ(user->GetLeftGloveID(), 6u);
    EXPECT_EQ(user->GetRightGloveID(), 7u);

    // Only the first three bytes change and the old characters remain behind the NUL, so the name
    // must end at the NUL and not at the buffer's size.
    std::strcpy(wrapper.name, "bo");
    ASSERT_TRUE(Conversion::UserLandscapeDataFromWrapper(wrapper, &created));
    // The second call created a new object, and the reset frees the first one while taking over
    // the second.
    user.reset(created);
    EXPECT_EQ(user->GetName(), "bo");

    // A null output pointer gives false, as there is nowhere to store the new user.
    EXPECT_FALSE(Conversion::UserLandscapeDataFromWrapper(wrapper, nullptr));
}

TEST(LandscapeConversion, PublicUserLandscapeTakesTheUsersInOrderUpToTheArray)
{
    auto wrapper = std::make_unique<::UserLandscape>();
    UserLandscape_Init(wrapper.get());
    for (uint32_t index = 0; index < HUBRASDK_MAX_USERS; ++index)
    {
        // Ids fall from 100 to 85, so a conversion that sorted them would fail the order check.
        wrapper->users[index].id = 100 - index;
    }
    struct Case
    {
        uint32_t userCount;
        size_t expected;
    };
    // A count of 0 still creates a landscape, only an empty one. A count of 20 is cut to the
    // sixteen entries of the array.
    for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{20, 16}})
    {
        SCOPED_TRACE(c.userCount);
        wrapper->userCount = c.userCount;
        Definitions::UserLandscape* created = nullptr;
        ASSERT_TRUE(Conversion::UserLandscapeFromWrapper(*wrapper, &created));
        std::unique_ptr<Definitions::UserLandscape> users(created);
        ASSERT_NE(users, nullptr);
        // Refers into the landscape owned by users, so it is valid only as long as that pointer
        // holds the object.
        const auto& list = users->GetUserLandscapeData();
        ASSERT_EQ(list.size(), c.expected);
        for (size_t index = 0; index < list.size(); ++index)
        {
            EXPECT_EQ(list[index]->GetID(), 100 - index);
        }
    }
    EXPECT_FALSE(Conversion::UserLandscapeFromWrapper(*wrapper, nullptr));
}
} // namespace
