/*
 * Checks the conversion of streamed data, glove samples and peer records to the public records,
 * and for gloves and peers the way back as well. Engine objects are built with values derived from
 * their index, converted, and compared field by field; the round-trip tests then rebuild the
 * engine object and compare again. Targets are either zeroed, to show that unrelated groups stay
 * empty, or filled with a marker, to show which fields were written before a refusal. The tests
 * also fix the limits of the public arrays and the numbers that choose a glove's sample type.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "tests/HubraLite/SDKConversion/ConversionTestValues.h"
#include "tests/support/LogCapture.h"

namespace StreamConversionTests
{
namespace
{
namespace Conversion = HubraLite::SDKConversion;
namespace Definitions = HubraLite::Definitions;
using namespace ConversionTestValues;
using KalvoTest::LogCapture;

// Uses the shared quaternion helper for the rotation, so ExpectQuat can compare against the same
// seed later.
Definitions::Transform MakeTransform(float seed)
{
    return Definitions::Transform(glm::vec3(seed, seed + 1, seed + 2), Quat(seed), glm::vec3(seed * 2, seed * 3, seed * 4));
}

void ExpectTransform(const KalvoTransform& wrapper, const Definitions::Transform& engine)
{
    ExpectVec3(wrapper.position, engine.GetPosition());
    ExpectQuat(wrapper.rotation, engine.GetRotation());
    ExpectVec3(wrapper.scale, engine.GetScale());
}

// Seeds start at 1, so no transform in the list is all zero and a shift by one position changes
// the values.
std::vector<Definitions::Transform> Transforms(size_t count)
{
    std::vector<Definitions::Transform> transforms;
    for (size_t index = 0; index < count; ++index)
    {
        transforms.push_back(MakeTransform(static_cast<float>(index + 1)));
    }
    return transforms;
}

// Streams ---------------------------------------------------------------------

TEST(ErgonomicsDataToWrapper, FillsTheSlotsOfTypes1To40AndSkipsOthers)
{
    Definitions::ErgonomicsData engine(17, true);
    // Runs past both ends of the accepted range on purpose. Type t belongs in slot t - 1: type 1
    // gives 1.5 in slot 0 and type 40 gives 60 in slot 39. Types 0, 41 and 42 have no slot and
    // must be dropped.
    for (int type = 0; type <= 42; ++type)
    {
        engine.AddData(static_cast<Definitions::ErgonomicsDataType>(type), static_cast<float>(type) * 1.5f);
    }
    // A negative type would give a negative index if only the upper bound were tested.
    engine.AddData(static_cast<Definitions::ErgonomicsDataType>(-3), 99.0f);
    ::ErgonomicsData wrapper{};
    ASSERT_TRUE(Conversion::ErgonomicsDataToWrapper(&engine, wrapper));
    // Id and flag are compared as well as the slots, and the call returns true even though some
    // values had no slot.
    EXPECT_EQ(wrapper.id, 17u);
    EXPECT_TRUE(wrapper.isUserID);
    for (int slot = 0; slot < HUBRASDK_MAX_ERGONOMICS_DATA; ++slot)
    {
        EXPECT_FLOAT_EQ(wrapper.data[slot], static_cast<float>(slot + 1) * 1.5f) << slot;
    }
}

// The conversion writes only the slots it has values for and does not clear the others. A caller
// reusing a record must therefore reset it first if old values matter.
TEST(ErgonomicsDataToWrapper, SlotsWithoutAValueKeepTheirContent)
{
    Definitions::ErgonomicsData engine(3, false);
    engine.AddData(static_cast<Definitions::ErgonomicsDataType>(2), 7.0f);
    ::ErgonomicsData wrapper{};
    for (float& value : wrapper.data)
    {
        // The filler is not zero, so a conversion that cleared the array would be noticed.
        value = -1.0f;
    }
    ASSERT_TRUE(Conversion::ErgonomicsDataToWrapper(&engine, wrapper));
    EXPECT_FALSE(wrapper.isUserID);
    // Type 2 goes to slot 1. The first and the last slot are checked next as samples of the
    // untouched ones.
    EXPECT_FLOAT_EQ(wrapper.data[1], 7.0f);
    EXPECT_FLOAT_EQ(wrapper.data[0], -1.0f);
    EXPECT_FLOAT_EQ(wrapper.data[39], -1.0f);
}

TEST(ErgonomicsDataToWrapper, NullSourceIsRefused)
{
    ::ErgonomicsData wrapper{};
    EXPECT_FALSE(Conversion::ErgonomicsDataToWrapper(nullptr, wrapper));
}

TEST(ErgonomicsStreamToWrapper, EntryCountIsCutTo32)
{
    struct Case
    {
        size_t entries;
        uint32_t expected;
    };
    // 32 and 33 lie on either side of the limit. Entries beyond the limit are dropped and the call
    // still succeeds.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{32, 32}, Case{33, 32}, Case{40, 32}})
    {
        Definitions::ErgonomicsStream engine;
        for (size_t index = 0; index < c.entries; ++index)
        {
            // The stream takes the entry by unique_ptr, so it is moved in and cannot be used here
            // afterwards.
            auto data = std::make_unique<Definitions::ErgonomicsData>(static_cast<uint32_t>(100 + index), false);
            data->AddData(static_cast<Definitions::ErgonomicsDataType>(1), static_cast<float>(index));
            engine.AddData(std::move(data));
        }
        auto wrapper = std::make_unique<::ErgonomicsStream>();
        // With this filling, a count or time of 0 can only be there because the conversion wrote
        // it, which matters most in the case with no entries.
        std::memset(wrapper.get(), 0xAB, sizeof(*wrapper));
        ASSERT_TRUE(Conversion::ErgonomicsStreamToWrapper(&engine, *wrapper)) << c.entries;
        EXPECT_EQ(wrapper->dataCount, c.expected);
        EXPECT_EQ(wrapper->publishTime.time, 0u);
        for (uint32_t index = 0; index < c.expected; ++index)
        {
            // Ids run upwards from 100, so this shows that the first 32 entries are kept in their
            // order and the later ones are cut.
            EXPECT_EQ(wrapper->data[index].id, 100 + index);
            EXPECT_FLOAT_EQ(wrapper->data[index].data[0], static_cast<float>(index));
        }
    }
}

TEST(ErgonomicsStreamToWrapper, NullStreamIsRefused)
{
    auto wrapper = std::make_unique<::ErgonomicsStream>();
    EXPECT_FALSE(Conversion::ErgonomicsStreamToWrapper(nullptr, *wrapper));
}

// Only the summary is converted: three probabilities give a total of 3, while the count of those
// in the record is set to 0. A reader going by gestureCount then sees none until something else
// fills them in.
TEST(CopyGestureProbabilitiesToWrapper, WritesIdFlagAndTotalAndLeavesTheWindowEmpty)
{
    Definitions::GestureProbabilities engine(9, true);
    // The gesture ids have gaps, so a total taken from the highest id would give 8 and not 3.
    engine.AddData(1, 0.5f);
    engine.AddData(4, 0.25f);
    engine.AddData(8, 0.125f);
    ::GestureProbabilities wrapper;
    // Makes the zero count meaningful, since the field does not start at 0.
    std::memset(&wrapper, 0xAB, sizeof(wrapper));
    ASSERT_TRUE(Conversion::CopyGestureProbabilitiesToWrapper(engine, wrapper));
    EXPECT_EQ(wrapper.id, 9u);
    EXPECT_TRUE(wrapper.isUserID);
    EXPECT_EQ(wrapper.totalGestureCount, 3u);
    EXPECT_EQ(wrapper.gestureCount, 0u);
}

// Extra data and raw device data share the same shape: id, rotation and a
// list of transforms cut to five.
TEST(TransformListConversions, CountsAreCutToFive)
{
    struct Case
    {
        size_t count;
        uint32_t expected;
    };
    for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{5, 5}, Case{7, 5}})
    {
        // One list feeds both conversions, so the two records can be checked in the same loop
        // below.
        const std::vector<Definitions::Transform> transforms = Transforms(c.count);

        Definitions::ExtraData extra(21, transforms, Quat(0.5f));
        ::ExtraDeviceData extraWrapper;
        // A record from an earlier, longer list is imitated here: a count left unwritten would be
        // a huge number, not the expected one.
        std::memset(&extraWrapper, 0xAB, sizeof(extraWrapper));
        ASSERT_TRUE(Conversion::CopyExtraDataToWrapper(extra, extraWrapper));
        EXPECT_EQ(extraWrapper.id, 21u);
        EXPECT_EQ(extraWrapper.endpointCount, c.expected);
        ExpectQuat(extraWrapper.wristRotation, Quat(0.5f));

        Definitions::RawDeviceData raw(22, transforms, Quat(0.7f));
        ::RawDeviceData rawWrapper;
        std::memset(&rawWrapper, 0xAB, sizeof(rawWrapper));
        ASSERT_TRUE(Conversion::CopyRawDeviceDataToWrapper(raw, rawWrapper));
        EXPECT_EQ(rawWrapper.id, 22u);
        EXPECT_EQ(rawWrapper.sensorCount, c.expected);
        ExpectQuat(rawWrapper.rotation, Quat(0.7f));

        // Runs to the cut count, so for seven transforms the first five are compared, in order.
        for (uint32_t index = 0; index < c.expected; ++index)
        {
            ExpectTransform(extraWrapper.endpoints[index], transforms[index]);
            ExpectTransform(rawWrapper.sensors[index], transforms[index]);
        }
    }
}

// Glove samples ---------------------------------------------------------------

Definitions::TarviGloveRaw* MakeTarvi()
{
    // The object is made with new because Glove takes a plain pointer to its sample. No test
    // deletes it, so a sample should be handed to a Glove and not kept.
    auto* raw = new Definitions::TarviGloveRaw();
    for (uint64_t index = 0; index < 10; ++index)
    {
        // Values run from 0.1 to 1.0 and none is zero, so a flex slot left out by a conversion
        // differs from a zeroed record.
        raw->SetFlexData(index, 0.1f * static_cast<float>(index + 1));
    }
    for (uint64_t index = 0; index < 6; ++index)
    {
        raw->SetIMUData(index, Quat(static_cast<float>(index)));
    }
    return raw;
}

Definitions::Tarvi3GloveRaw* MakeTarvi3()
{
    // This sample gets its arrays in the constructor, unlike the Tarvi sample, which is filled
    // through setters.
    Definitions::Tarvi3GloveRaw::FlexArray flex{};
    Definitions::Tarvi3GloveRaw::IMUArray imus{};
    Definitions::Tarvi3GloveRaw::SameIMUArray same{};
    for (size_t index = 0; index < flex.size(); ++index)
    {
        flex[index] = 0.2f * static_cast<float>(index + 1);
    }
    for (size_t index = 0; index < imus.size(); ++index)
    {
        // The offset of 10 keeps these rotations apart from the 0 to 5 used in MakeTarvi, so a
        // mix-up of the two groups would show.
        imus[index] = Quat(static_cast<float>(index) + 10.0f);
        // Gives 0, 3, 6 up to 15. The loop runs over the size of imus, so the array of counters
        // must not be shorter than that.
        same[index] = static_cast<uint32_t>(index * 3);
    }
    return new Definitions::Tarvi3GloveRaw(flex, imus, same);
}

Definitions::LumarGloveRaw* MakeLumar()
{
    // The five seeds start at 20, away from those of the other samples, and the separate rotation
    // uses 30.
    const std::array<Definitions::Transform, Definitions::LumarGloveRaw::s_DefaultSensorCount> sensors = {
        MakeTransform(20.0f), MakeTransform(21.0f), MakeTransform(22.0f), MakeTransform(23.0f), MakeTransform(24.0f)};
    return new Definitions::LumarGloveRaw(sensors, Quat(30.0f));
}

// Nothing here checks that the family suits the sample; the caller has to pass a matching pair. Id
// 55 and the right side, number 2, are the values the tests expect back.
Definitions::Glove MakeGlove(Definitions::DeviceFamilyType family, Definitions::GloveRaw* raw)
{
    Definitions::Glove glove(Definitions::GloveInfo(55, Definitions::Side::Right, family), raw);
    glove.SetGeneratedTime(s_Moment);
    return glove;
}

TEST(GloveToWrapper, TarviSampleFillsTheTarviGroup)
{
    // The family number and the raw type number are separate: this glove has family 2 and raw type
    // 0.
    const Definitions::Glove engine = MakeGlove(Definitions::DeviceFamilyType::Tarvi2, MakeTarvi());
    ::Glove wrapper{};
    ASSERT_TRUE(Conversion::GloveToWrapper(engine, wrapper));
    EXPECT_EQ(wrapper.id, 55u);
    EXPECT_EQ(static_cast<int>(wrapper.side), 2);
    EXPECT_EQ(static_cast<int>(wrapper.familyType), 2);
    EXPECT_EQ(static_cast<int>(wrapper.rawType), 0);
    for (int index = 0; index < 10; ++index)
    {
        EXPECT_FLOAT_EQ(wrapper.tarviFlex[index], 0.1f * static_cast<float>(index + 1));
    }
    for (int index = 0; index < 6; ++index)
    {
        ExpectQuat(wrapper.tarviImus[index], Quat(static_cast<float>(index)));
    }
    // The number of rotations is reported in a field of its own, 6 for this sample.
    EXPECT_EQ(wrapper.tarviImuCount, 6u);
    // The engine's moment is stored in packed form, so it is compared with the packed value of the
    // same moment.
    EXPECT_EQ(wrapper.generatedTime.time, Packed(s_Moment));
    // The other groups are not written.
    EXPECT_FLOAT_EQ(wrapper.tarvi3Flex[0], 0.0f);
    EXPECT_FLOAT_EQ(wrapper.lumarImu.w, 0.0f);
}

TEST(GloveToWrapper, Tarvi3SampleFillsTheTarvi3Group)
{
    const Definitions::Glove engine = MakeGlove(Definitions::DeviceFamilyType::Tarvi3, MakeTarvi3());
    ::Glove wrapper{};
    ASSERT_TRUE(Conversion::GloveToWrapper(engine, wrapper));
    EXPECT_EQ(static_cast<int>(wrapper.familyType), 5);
    EXPECT_EQ(static_cast<int>(wrapper.rawType), 1);
    for (int index = 0; index < 10; ++index)
    {
        EXPECT_FLOAT_EQ(wrapper.tarvi3Flex[index], 0.2f * static_cast<float>(index + 1));
    }
    for (int index = 0; index < 6; ++index)
    {
        ExpectQuat(wrapper.tarvi3Imus[index], Quat(static_cast<float>(index) + 10.0f));
        EXPECT_EQ(wrapper.tarvi3SameImuData[index], static_cast<uint32_t>(index * 3));
    }
    // This count belongs to the Tarvi group, so it stays at the 0 the record started with although
    // six rotations were written to the Tarvi3 group.
    EXPECT_EQ(wrapper.tarviImuCount, 0u);
}

TEST(GloveToWrapper, LumarSampleFillsTheLumarGroup)
{
    const Definitions::Glove engine = MakeGlove(Definitions::DeviceFamilyType::Veldra, MakeLumar());
    ::Glove wrapper{};
    ASSERT_TRUE(Conversion::GloveToWrapper(engine, wrapper));
    EXPECT_EQ(static_cast<int>(wrapper.familyType), 4);
    EXPECT_EQ(static_cast<int>(wrapper.rawType), 2);
    for (int index = 0; index < 5; ++index)
    {
        // Comparing whole transforms shows that scales are carried in this direction.
        // GloveFromWrapper does not carry them back.
        ExpectTransform(wrapper.lumarSensors[index], MakeTransform(static_cast<float>(index) + 20.0f));
    }
    ExpectQuat(wrapper.lumarImu, Quat(30.0f));
}

// Fixes the order of writing: id, side, family, raw type, and the time last. The first value that
// cannot be converted is written as 0 and the conversion stops there, so later fields keep what
// the caller had in them.
TEST(GloveToWrapper, FieldsOutsideTheirTablesStopWithZero)
{
    struct Case
    {
        const char* name;
        int32_t side;
        int32_t family;
        bool withSample;
        int expectedSide;
        int expectedFamily; // -1: not written
        int expectedRawType; // -1: not written
    };
    const Case cases[] = {
        {"side", 9, 1, true, 0, -1, -1},
        {"family", 1, 10, true, 1, 0, -1},
        {"no sample", 1, 1, false, 1, 1, 0},
    };
    for (const Case& c : cases)
    {
        Definitions::Glove engine(Definitions::GloveInfo(4, static_cast<Definitions::Side>(c.side),
                                                         static_cast<Definitions::DeviceFamilyType>(c.family)),
                                  c.withSample ? MakeTarvi() : nullptr);
        ::Glove wrapper{};
        // The markers are set on the fields that a stop may leave unwritten; they must differ from
        // the 0 written for a bad value.
        wrapper.familyType = AnyNumber<::DeviceFamilyType>(77);
        wrapper.rawType = AnyNumber<::GloveRawType>(77);
        wrapper.generatedTime.time = 77;
        EXPECT_FALSE(Conversion::GloveToWrapper(engine, wrapper)) << c.name;
        EXPECT_EQ(wrapper.id, 4u) << c.name;
        EXPECT_EQ(static_cast<int>(wrapper.side), c.expectedSide) << c.name;
        EXPECT_EQ(static_cast<int>(wrapper.familyType), c.expectedFamily == -1 ? 77 : c.expectedFamily) << c.name;
        // Without a sample the raw type becomes 0, the same number a Tarvi sample has. Only the
        // false result tells the two apart.
        EXPECT_EQ(static_cast<int>(wrapper.rawType), c.expectedRawType == -1 ? 77 : c.expectedRawType) << c.name;
        // Checked in all three cases: no refused glove receives a time.
        EXPECT_EQ(wrapper.generatedTime.time, 77u) << c.name;
    }
}

// Raw glove samples through the public record and back, one row per family.
TEST(GloveRoundTrip, EachFamilyKeepsItsSample)
{
    struct Case
    {
        Definitions::DeviceFamilyType family;
        // A function and not a ready object, so that each row creates its sample only when it
        // runs. The casts in the rows are needed because a lambda converts to this pointer type
        // only if it returns exactly the base pointer.
        Definitions::GloveRaw* (*make)();
        int rawType;
    };
    const Case cases[] = {
        {Definitions::DeviceFamilyType::Tarvi1, [] { return static_cast<Definitions::GloveRaw*>(MakeTarvi()); }, 0},
        {Definitions::DeviceFamilyType::TarviX, [] { return static_cast<Definitions::GloveRaw*>(MakeTarvi()); }, 0},
        {Definitions::DeviceFamilyType::Tarvi3, [] { return static_cast<Definitions::GloveRaw*>(MakeTarvi3()); }, 1},
        {Definitions::DeviceFamilyType::Veldra, [] { return static_cast<Definitions::GloveRaw*>(MakeLumar()); }, 2},
        {Definitions::DeviceFamilyType::VeldraPro, [] { return static_cast<Definitions::GloveRaw*>(MakeLumar()); },
         2},
        {Definitions::DeviceFamilyType::VeldraProPrecisionHaptics,
         [] { return static_cast<Definitions::GloveRaw*>(MakeLumar()); }, 2},
    };
    // The path is engine to record, record to engine, and engine to record again. Comparing the
    // two records covers the sample without reading each engine type's own accessors.
    for (const Case& c : cases)
    {
        const Definitions::Glove original = MakeGlove(c.family, c.make());
        ::Glove first{};
        ASSERT_TRUE(Conversion::GloveToWrapper(original, first));

        Definitions::Glove rebuilt = Definitions::Glove::CreateEmpty();
        ASSERT_TRUE(Conversion::GloveFromWrapper(first, rebuilt));
        EXPECT_EQ(rebuilt.GetInfo().GetDeviceID(), 55u);
        EXPECT_EQ(rebuilt.GetInfo().GetSide(), Definitions::Side::Right);
        EXPECT_EQ(rebuilt.GetInfo().GetFamilyType(), c.family);
        // Fatal, because the next line uses the pointer.
        ASSERT_NE(rebuilt.GetRaw(), nullptr);
        EXPECT_EQ(static_cast<int>(rebuilt.GetRaw()->GetType()), c.rawType);
        EXPECT_EQ(rebuilt.GetGeneratedTime(), s_Moment);

        ::Glove second{};
        ASSERT_TRUE(Conversion::GloveToWrapper(rebuilt, second));
        // Raw type 2 is the Lumar sample, the one that holds transforms with a scale.
        if (c.rawType == 2)
        {
            // Scales do not travel back; compare positions and rotations.
            for (int index = 0; index < HUBRASDK_GLOVE_SENSOR_COUNT; ++index)
            {
                // Compares bytes, so even a rounding difference would fail, where the float
                // comparisons elsewhere allow a small one.
                EXPECT_EQ(std::memcmp(&first.lumarSensors[index].position, &second.lumarSensors[index].position,
                                      sizeof(KalvoVec3)),
                          0);
                EXPECT_EQ(std::memcmp(&first.lumarSensors[index].rotation, &second.lumarSensors[index].rotation,
                                      sizeof(KalvoQuaternion)),
                          0);
                // Puts the first record's scales into the second, so that the comparison of the
                // whole record below is not spoiled by the one known difference.
                std::memcpy(&second.lumarSensors[index].scale, &first.lumarSensors[index].scale, sizeof(KalvoVec3));
            }
        }
        // Both records start zeroed, so groups that the family does not use compare equal as well.
        EXPECT_EQ(std::memcmp(&first, &second, sizeof(::Glove)), 0) << static_cast<int>(c.family);
    }
}

// The raw type in the public record is ignored on the way back. Even a contradicting number or the
// unknown 9 leads to the sample that belongs to the family, and the call succeeds.
TEST(GloveFromWrapper, SampleIsChosenByFamilyNotByRawType)
{
    struct Case
    {
        int32_t family;
        Definitions::GloveRawType expected;
    };
    // Numbers 1 to 3 give a Tarvi sample, 5 gives Tarvi3, and 4 and 7 to 10 give Lumar; 6 is left
    // out because it is refused. The two directions do not accept the same numbers: 10 is accepted
    // here, while GloveToWrapper refuses an engine family of 10.
    const Case cases[] = {
        {1, Definitions::GloveRawType::TarviGloveRaw},  {2, Definitions::GloveRawType::TarviGloveRaw},
        {3, Definitions::GloveRawType::TarviGloveRaw},  {4, Definitions::GloveRawType::LumarGloveRaw},
        {5, Definitions::GloveRawType::Tarvi3GloveRaw}, {7, Definitions::GloveRawType::LumarGloveRaw},
        {8, Definitions::GloveRawType::LumarGloveRaw},  {9, Definitions::GloveRawType::LumarGloveRaw},
        {10, Definitions::GloveRawType::LumarGloveRaw},
    };
    for (const Case& c : cases)
    {
        for (int32_t rawType : {0, 1, 2, 9})
        {
            ::Glove wrapper{};
            wrapper.id = 3;
            wrapper.side = AnyNumber<::Side>(1);
            wrapper.familyType = AnyNumber<::DeviceFamilyType>(c.family);
            wrapper.rawType = AnyNumber<::GloveRawType>(rawType);
            Definitions::Glove engine = Definitions::Glove::CreateEmpty();
            ASSERT_TRUE(Conversion::GloveFromWrapper(wrapper, engine)) << c.family;
            ASSERT_NE(engine.GetRaw(), nullptr);
            EXPECT_EQ(engine.GetRaw()->GetType(), c.expected) << c.family << " " << rawType;
        }
    }
}

// A refused glove is not left untouched. Device id and side are taken over, the family becomes
// Unknown, there is no sample and the time stays as it was.
TEST(GloveFromWrapper, FamiliesWithoutASampleAreRefusedAfterTheInfo)
{
    struct Case
    {
        int32_t family;
        int32_t side;
        Definitions::Side expectedSide;
    };
    // The families cover zero, the gap at 6, the first number above the range, a negative one and
    // the largest 32-bit value. The sides show that 3 is still valid, while 4 and -2 turn into
    // Invalid.
    const Case cases[] = {
        {0, 1, Definitions::Side::Left},
        {6, 2, Definitions::Side::Right},
        {11, 3, Definitions::Side::Centre},
        {-1, 0, Definitions::Side::Invalid},
        {0x7FFFFFFF, 4, Definitions::Side::Invalid},
        {6, -2, Definitions::Side::Invalid},
    };
    for (const Case& c : cases)
    {
        ::Glove wrapper{};
        wrapper.id = 42;
        wrapper.side = AnyNumber<::Side>(c.side);
        wrapper.familyType = AnyNumber<::DeviceFamilyType>(c.family);
        Definitions::Glove engine = Definitions::Glove::CreateEmpty();
        // Taken from the object itself, so the test does not depend on which time an empty glove
        // starts with.
        const auto before = engine.GetGeneratedTime();
        EXPECT_FALSE(Conversion::GloveFromWrapper(wrapper, engine)) << c.family;
        EXPECT_EQ(engine.GetInfo().GetDeviceID(), 42u);
        EXPECT_EQ(engine.GetInfo().GetSide(), c.expectedSide);
        // The number from the record is not kept, not even for 6 or 11.
        EXPECT_EQ(engine.GetInfo().GetFamilyType(), Definitions::DeviceFamilyType::Unknown);
        EXPECT_EQ(engine.GetRaw(), nullptr);
        EXPECT_EQ(engine.GetGeneratedTime(), before);
    }
}

TEST(GloveFromWrapper, LumarScalesAreNotCarried)
{
    ::Glove wrapper{};
    wrapper.side = AnyNumber<::Side>(2);
    wrapper.familyType = AnyNumber<::DeviceFamilyType>(4);
    for (int index = 0; index < HUBRASDK_GLOVE_SENSOR_COUNT; ++index)
    {
        wrapper.lumarSensors[index].position = KalvoVec3{1.0f, 2.0f, static_cast<float>(index)};
        wrapper.lumarSensors[index].rotation = KalvoQuaternion{1.0f, 0.0f, 0.0f, 0.0f};
        // 9 is used so that a carried scale would stand out against the one a fresh sample has.
        wrapper.lumarSensors[index].scale = KalvoVec3{9.0f, 9.0f, 9.0f};
    }
    Definitions::Glove engine = Definitions::Glove::CreateEmpty();
    ASSERT_TRUE(Conversion::GloveFromWrapper(wrapper, engine));
    // GetRaw gives the base type, and the cast yields null if a different sample was built, which
    // the next line catches.
    const auto* lumar = dynamic_cast<const Definitions::LumarGloveRaw*>(engine.GetRaw());
    ASSERT_NE(lumar, nullptr);
    // A default sample supplies the expected scales, so the test holds whatever that default is.
    const Definitions::LumarGloveRaw fresh;
    // Fatal, since the loop uses the same index for both lists.
    ASSERT_EQ(lumar->GetSensorData().size(), fresh.GetSensorData().size());
    for (size_t index = 0; index < lumar->GetSensorData().size(); ++index)
    {
        EXPECT_EQ(lumar->GetSensorData()[index].GetScale(), fresh.GetSensorData()[index].GetScale());
        // Each position has its index as z, which shows that the sensors kept their order while
        // the scales were dropped.
        EXPECT_FLOAT_EQ(lumar->GetSensorData()[index].GetPosition().z, static_cast<float>(index));
    }
}

// Peers -----------------------------------------------------------------------

TEST(PeerInfoToWrapper, CopiesEveryFieldAndCutsLongTexts)
{
    // The name has 300 bytes for a field of 256 and the address 50 for a field of 40, so both are
    // cut to one byte less than the field. The version's short texts show that ordinary values
    // pass unchanged.
    const Definitions::PeerInfo engine(std::string(300, 'n'), std::string(50, '1'), 9001,
                                       Definitions::Version(3, 1, 4, "beta", "abc123", "v3"),
                                       Definitions::Timestamp(uint64_t{123456789}));
    ::InterHubraPeerInfo wrapper;
    // No byte is zero beforehand, so the strings read below end where they do only if the
    // conversion wrote the terminators.
    std::memset(&wrapper, 0x7F, sizeof(wrapper));
    ASSERT_TRUE(Conversion::PeerInfoToWrapper(engine, wrapper));
    EXPECT_EQ(std::string(wrapper.name), std::string(255, 'n'));
    EXPECT_EQ(std::string(wrapper.address), std::string(39, '1'));
    EXPECT_EQ(wrapper.port, 9001);
    EXPECT_EQ(wrapper.version.major, 3u);
    EXPECT_EQ(wrapper.version.minor, 1u);
    EXPECT_EQ(wrapper.version.patch, 4u);
    EXPECT_STREQ(wrapper.version.label, "beta");
    EXPECT_STREQ(wrapper.version.sha, "abc123");
    EXPECT_STREQ(wrapper.version.tag, "v3");
    EXPECT_EQ(wrapper.lastSeen.time, 123456789u);
}

// The first half checks that values survive the way there and back; the second feeds in fields
// that contain no zero at all.
TEST(PeerInfoFromWrapper, RoundTripsAndReadsUnterminatedTextsWithinTheirArrays)
{
    const Definitions::PeerInfo original("host-a", "10.0.0.7", 4242, Definitions::Version(2, 0, 1, "rc", "ff", "t"),
                                         Definitions::Timestamp(uint64_t{987654321}));
    ::InterHubraPeerInfo wrapper{};
    ASSERT_TRUE(Conversion::PeerInfoToWrapper(original, wrapper));
    Definitions::PeerInfo rebuilt;
    ASSERT_TRUE(Conversion::PeerInfoFromWrapper(wrapper, rebuilt));
    EXPECT_EQ(rebuilt.GetName(), "host-a");
    EXPECT_EQ(rebuilt.GetAddress(), "10.0.0.7");
    EXPECT_EQ(rebuilt.GetPort(), 4242);
    EXPECT_EQ(rebuilt.GetVersion().GetMajor(), 2u);
    EXPECT_EQ(rebuilt.GetVersion().GetLabel(), "rc");
    EXPECT_EQ(rebuilt.GetLastSeen().GetTime(), 987654321u);

    // Fills the field to its last byte. Reading it as an ordinary C string would run on into the
    // following members, so the conversion has to stop at the array's size.
    std::memset(wrapper.name, 'x', sizeof(wrapper.name));
    std::memset(wrapper.address, 'y', sizeof(wrapper.address));
    // Uses the same target object again, which also shows that the earlier name and address are
    // replaced.
    ASSERT_TRUE(Conversion::PeerInfoFromWrapper(wrapper, rebuilt));
    // All 256 characters are kept. The last byte is not given up for a terminator in this
    // direction, whereas writing to the record holds at most 255.
    EXPECT_EQ(rebuilt.GetName(), std::string(sizeof(wrapper.name), 'x'));
    EXPECT_EQ(rebuilt.GetAddress(), std::string(sizeof(wrapper.address), 'y'));
}
} // namespace
} // namespace StreamConversionTests
