/*
 * Checks the records built from a glove's raw sample and the streams that hold those records. A
 * sample is handed to a Glove, a record is constructed from a pointer to that Glove, and the tests
 * then read back the ID, rotation and transforms, together with the warnings captured on the way.
 * Records made directly from values are covered as well, above all the ergonomics values, which
 * must behave like a sorted map. The stream tests add, copy and remove records, checking order,
 * independence of copies and refusal of bad input. A LogCapture has to exist before the code whose
 * messages it is meant to count.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Streams.h"
#include "tests/support/LogCapture.h"

namespace StreamRecordTests
{
namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::ErgonomicsData;
using HubraLite::Definitions::ErgonomicsDataType;
using HubraLite::Definitions::ErgonomicsStream;
using HubraLite::Definitions::ExtraData;
using HubraLite::Definitions::ExtraDataStream;
using HubraLite::Definitions::GestureProbabilities;
using HubraLite::Definitions::GestureStream;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::GloveRawType;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::RawDeviceData;
using HubraLite::Definitions::RawDeviceDataStream;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Transform;
using KalvoTest::LogCapture;

// Severity numbers as the captured log lines carry them; the expectations compare against these
// values directly.
constexpr int s_Warning = 2;
constexpr int s_Error = 3;
// glm::quat takes w first, so this is no rotation, while the next two are half turns about y and
// x. Three distinct values let a test tell which source a rotation came from, and that a record
// was left at its default.
const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);
const glm::quat s_Turned(0.0f, 0.0f, 1.0f, 0.0f);
const glm::quat s_Tilted(0.0f, 1.0f, 0.0f, 0.0f);

// A sample whose type number has no record specification. The number matters to the tests: the
// expected warnings end in "7", the numeric form used where a type has no name.
class UnknownRaw final : public GloveRaw
{
public:
    GloveRawType GetType() const noexcept override { return static_cast<GloveRawType>(7); }
    UnknownRaw* Clone() const override { return new UnknownRaw(*this); }
};

// A magnetic sample whose sensors sit at x = 1..5 and whose IMU is turned.
LumarGloveRaw* MakeLumar()
{
    // The tests pass this pointer to a Glove and never delete it themselves, so call this once for
    // each Glove instead of sharing a result.
    auto* raw = new LumarGloveRaw();
    for (uint32_t i = 0; i < 5; ++i)
    {
        // The position encodes the index (sensor 0 at x = 1, sensor 4 at x = 5), so a sensor that
        // is lost, swapped or left at the origin shows up. The sensors get a different rotation
        // from the IMU, so the two cannot be confused either.
        raw->UpdateSensorData(i, glm::vec3(static_cast<float>(i + 1), 0.0f, 0.0f), s_Tilted);
    }
    raw->SetImu(s_Turned);
    return raw;
}

// Counterpart of MakeLumar: the values here must change together with the ones set there. The unit
// scale is not set by MakeLumar, so it has to come from the conversion. Exact comparison is fine
// because the small whole numbers have exact float forms.
void ExpectLumarTransforms(const std::vector<Transform>& transforms)
{
    // A fatal assertion leaves only this helper, not the test that called it. It is still needed,
    // as the loop takes its bound from the vector and would pass on an empty one.
    ASSERT_EQ(transforms.size(), 5u);
    for (size_t i = 0; i < transforms.size(); ++i)
    {
        EXPECT_EQ(transforms[i].GetPosition(), glm::vec3(static_cast<float>(i + 1), 0.0f, 0.0f));
        EXPECT_EQ(transforms[i].GetRotation(), s_Tilted);
        EXPECT_EQ(transforms[i].GetScale(), glm::vec3(1.0f));
    }
}

TEST(ErgonomicsData, AddOverwritesAndRemoveOfAnAbsentTypeChangesNothing)
{
    ErgonomicsData data(12u, true);
    EXPECT_EQ(data.GetID(), 12u);
    EXPECT_TRUE(data.IsUserID());
    EXPECT_TRUE(data.GetData().empty());

    // Three adds but two entries: the second value for the same type replaces 10 with 20 and does
    // not append.
    data.AddData(ErgonomicsDataType::LeftIndexMCPStretch, 10.0f);
    data.AddData(ErgonomicsDataType::LeftIndexMCPStretch, 20.0f);
    data.AddData(ErgonomicsDataType::RightPinkyDIPStretch, 30.0f);
    ASSERT_EQ(data.GetData().Size(), 2u);
    EXPECT_EQ(data.GetData().at(ErgonomicsDataType::LeftIndexMCPStretch), 20.0f);

    // This type was never added, so the size must stay at 2; the next removal hits an entry that
    // exists and brings it to 1.
    data.RemoveData(ErgonomicsDataType::LeftThumbMCPSpread);
    ASSERT_EQ(data.GetData().Size(), 2u);
    data.RemoveData(ErgonomicsDataType::LeftIndexMCPStretch);
    ASSERT_EQ(data.GetData().Size(), 1u);
    EXPECT_EQ(data.GetData().at(ErgonomicsDataType::RightPinkyDIPStretch), 30.0f);

    // The copy is taken before the source changes. It must still read 30 after the source's value
    // becomes 1, which fails if the two share storage.
    const ErgonomicsData copy(data);
    data.AddData(ErgonomicsDataType::RightPinkyDIPStretch, 1.0f);
    EXPECT_EQ(copy.GetData().at(ErgonomicsDataType::RightPinkyDIPStretch), 30.0f);
    EXPECT_EQ(copy.GetID(), 12u);
    EXPECT_TRUE(copy.IsUserID());
}

// Types added in any order read back in ascending order, each once with its
// last value, like the map the records were read as before; every type of the
// enumeration fits, and a value outside it is refused.
TEST(ErgonomicsData, ValuesInAnyOrderReadBackSortedLikeAMap)
{
    // Types 3 and 20 occur twice, so nine adds leave seven entries, with 5 as the value of type 3
    // and 9 as that of type 20.
    const std::vector<std::pair<int32_t, float>> adds = {
        {20, 1.0f}, {3, 2.0f}, {40, 3.0f}, {0, 4.0f}, {3, 5.0f}, {21, 6.0f}, {1, 7.0f}, {39, 8.0f}, {20, 9.0f}};
    ErgonomicsData data(1u, false);
    std::map<ErgonomicsDataType, float> expected;
    for (const auto& [type, value] : adds)
    {
        EXPECT_TRUE(data.AddData(static_cast<ErgonomicsDataType>(type), value));
        expected[static_cast<ErgonomicsDataType>(type)] = value;
    }
    // Removing from both sides keeps the comparison valid whether or not the type was among those
    // added.
    data.RemoveData(ErgonomicsDataType::LeftThumbMCPSpread);
    expected.erase(ErgonomicsDataType::LeftThumbMCPSpread);
    // Building a map sorts the entries and drops duplicates, so equality alone would hide both
    // mistakes. The is_sorted check below covers the order, and the later size check covers a type
    // stored twice.
    const std::map<ErgonomicsDataType, float> held(data.GetData().begin(), data.GetData().end());
    EXPECT_EQ(held, expected);
    EXPECT_TRUE(std::is_sorted(data.GetData().begin(), data.GetData().end()));
    EXPECT_EQ(data.GetData().find(ErgonomicsDataType::LeftThumbMCPSpread), data.GetData().end());

    // The named count is itself a valid type, as the loop further down starts from it. The
    // accepted range is therefore 0 up to and including the count, and these two values lie just
    // outside either end.
    for (const int32_t outside : {-1, HubraLite::Definitions::s_ErgonomicsDataTypeCount + 1})
    {
        EXPECT_FALSE(data.AddData(static_cast<ErgonomicsDataType>(outside), 1.0f)) << outside;
    }
    // A refused add must leave no trace, so the size still equals that of the reference map.
    EXPECT_EQ(data.GetData().Size(), expected.size());

    // Every type, from the top down (each insert moves all the others).
    ErgonomicsData full(2u, false);
    for (int32_t type = HubraLite::Definitions::s_ErgonomicsDataTypeCount; type >= 0; --type)
    {
        ASSERT_TRUE(full.AddData(static_cast<ErgonomicsDataType>(type), static_cast<float>(type)));
    }
    // One more than the count, because both 0 and the count itself are stored. Each value equals
    // its type number, so a value that was separated from its type during the shifting is noticed
    // below.
    ASSERT_EQ(full.GetData().Size(), static_cast<size_t>(HubraLite::Definitions::s_ErgonomicsDataTypeCount) + 1);
    int32_t next = 0;
    for (const auto& [type, value] : full.GetData())
    {
        EXPECT_EQ(static_cast<int32_t>(type), next);
        EXPECT_EQ(value, static_cast<float>(next));
        ++next;
    }
}

TEST(ErgonomicsData, KeepsTheLastValuePerTypeWhateverTheOrderOfAdding)
{
    using Type = ErgonomicsDataType;
    // Ascending appends, then values before, between and at the end of
    // those already held, and overwrites of the first, a middle and the last.
    const std::vector<std::pair<Type, float>> adds{
        {Type::LeftIndexSpread, 1.0f},      {Type::LeftIndexMCPStretch, 2.0f}, {Type::RightThumbMCPSpread, 3.0f},
        {Type::LeftThumbMCPSpread, 4.0f},   {Type::LeftRingSpread, 5.0f},      {Type::RightThumbMCPSpread, 6.0f},
        {Type::LeftThumbMCPSpread, 7.0f},   {Type::LeftRingSpread, 8.0f},      {Type::RightPinkyDIPStretch, 9.0f},
        {Type::LeftMiddleSpread, 10.0f}};
    ErgonomicsData data(1u, false);
    std::map<Type, float> expected;
    for (const auto& [type, value] : adds)
    {
        data.AddData(type, value);
        expected[type] = value;
        // Compared as sequences after each add, so that order and duplicates count too, and the
        // first add that breaks the order is the one reported.
        const std::vector<std::pair<Type, float>> held(data.GetData().begin(), data.GetData().end());
        const std::vector<std::pair<Type, float>> wanted(expected.begin(), expected.end());
        ASSERT_EQ(held, wanted) << "after adding type " << static_cast<int>(type);
    }
}

TEST(GestureProbabilities, AddOverwrites)
{
    GestureProbabilities data(4u, false);
    EXPECT_EQ(data.GetID(), 4u);
    EXPECT_FALSE(data.IsUserID());
    data.AddData(7u, 0.25f);
    data.AddData(7u, 0.75f);
    // Added last but expected first: gestures are read back by ascending ID, not in the order of
    // adding.
    data.AddData(1u, 0.5f);
    ASSERT_EQ(data.GetData().size(), 2u);
    EXPECT_EQ(data.GetData().at(7u), 0.75f);
    EXPECT_EQ(data.GetData().begin()->first, 1u);
}

TEST(ExtraDataAndRawDeviceData, ListConstructorsCopyTheirValues)
{
    // The transform's rotation differs from the one given to the raw record below, so mixing up a
    // sensor's rotation with the rotation of the whole device would fail.
    const std::vector<Transform> transforms{Transform(glm::vec3(1, 2, 3), s_Turned, glm::vec3(1.0f))};
    const ExtraData extra(9u, transforms, s_Turned);
    EXPECT_EQ(extra.GetID(), 9u);
    ASSERT_EQ(extra.GetEndpoints().size(), 1u);
    EXPECT_EQ(extra.GetEndpoints()[0].GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(extra.GetWristRotation(), s_Turned);

    const RawDeviceData raw(10u, transforms, s_Tilted);
    EXPECT_EQ(raw.GetID(), 10u);
    ASSERT_EQ(raw.GetSensorData().size(), 1u);
    EXPECT_EQ(raw.GetSensorData()[0].GetRotation(), s_Turned);
    EXPECT_EQ(raw.GetRotation(), s_Tilted);
}

TEST(ExtraData, FromGlovesOfEachSampleType)
{
    // The wrist rotation has to come from IMU 0. IMU 1 gets the other rotation, and the two sample
    // types have them the opposite way round, so neither reading the wrong index nor a fixed
    // result can pass both rows.
    auto* tarvi = new TarviGloveRaw();
    tarvi->SetIMUData(0, s_Turned);
    tarvi->SetIMUData(1, s_Tilted);
    auto* tarvi3 = new Tarvi3GloveRaw();
    tarvi3->SetIMUData(0, s_Tilted);
    tarvi3->SetIMUData(1, s_Turned);

    struct Case
    {
        DeviceFamilyType family;
        GloveRaw* raw;
        glm::quat wrist;
        bool endpoints;
    };
    // Only the magnetic samples yield endpoints, and their wrist rotation is the one set through
    // SetImu. The IMU-based samples give a wrist rotation alone.
    const Case cases[] = {
        {DeviceFamilyType::Tarvi2, tarvi, s_Turned, false},
        {DeviceFamilyType::Tarvi3, tarvi3, s_Tilted, false},
        {DeviceFamilyType::Veldra, MakeLumar(), s_Turned, true},
        {DeviceFamilyType::VeldraPro, MakeLumar(), s_Turned, true},
    };
    LogCapture log;
    uint32_t id = 100;
    for (const Case& c : cases)
    {
        // The ID is raised before use, so the rows run as 101 to 104 and the number in a failure
        // message identifies the row. Each sample pointer goes to one Glove only.
        const Glove glove(GloveInfo(++id, Side::Left, c.family), c.raw);
        const ExtraData extra(&glove);
        EXPECT_EQ(extra.GetID(), id);
        EXPECT_EQ(extra.GetWristRotation(), c.wrist) << id;
        if (c.endpoints)
        {
            ExpectLumarTransforms(extra.GetEndpoints());
        }
        else
        {
            EXPECT_TRUE(extra.GetEndpoints().empty()) << id;
        }
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ExtraData, UnknownSampleTypeLogsAndKeepsTheIdentity)
{
    LogCapture log;
    // The family is an ordinary one and only the sample is unknown, which shows that the sample's
    // type decides what is extracted. The ID comes from the glove's info, so it survives even
    // though nothing else can be filled in.
    const Glove glove(GloveInfo(77u, Side::Right, DeviceFamilyType::Veldra), new UnknownRaw());
    const ExtraData extra(&glove);
    EXPECT_EQ(extra.GetID(), 77u);
    EXPECT_TRUE(extra.GetEndpoints().empty());
    EXPECT_EQ(extra.GetWristRotation(), s_Identity);
    EXPECT_EQ(log.Count("ExtraData - No extra data specification for glove of type: 7", s_Warning), 1u);
    // Together with the count above this means that one warning and nothing besides it.
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(RawDeviceData, ProfessionalMagneticFamiliesCarryTheSensors)
{
    const DeviceFamilyType families[] = {
        DeviceFamilyType::VeldraPro,
        DeviceFamilyType::VeldraProPrecision,
        DeviceFamilyType::VeldraProHaptics,
        DeviceFamilyType::VeldraProPrecisionHaptics,
    };
    // Declared outside the loop so that the final check covers all four families at once.
    LogCapture log;
    for (DeviceFamilyType family : families)
    {
        const Glove glove(GloveInfo(21u, Side::Right, family), MakeLumar());
        const RawDeviceData data(&glove);
        EXPECT_EQ(data.GetID(), 21u);
        EXPECT_EQ(data.GetRotation(), s_Turned);
        ExpectLumarTransforms(data.GetSensorData());
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST(RawDeviceData, OtherGlovesLogTheSampleTypeAndStayEmpty)
{
    struct Case
    {
        DeviceFamilyType family;
        GloveRaw* raw;
        const char* text;
    };
    // Sensors are carried only if the family is a professional one and the sample is magnetic, and
    // these rows break one condition or both. The warning names the type of the sample, not the
    // family: a magnetic sample reads "Veldra" even under family Unknown, and a Tarvi3 sample in a
    // VeldraPro glove reads "Tarvi3".
    const Case cases[] = {
        {DeviceFamilyType::Veldra, MakeLumar(), "Veldra"},
        {DeviceFamilyType::Unknown, MakeLumar(), "Veldra"},
        {DeviceFamilyType::Tarvi1, new TarviGloveRaw(), "Tarvi"},
        {DeviceFamilyType::Tarvi3, new Tarvi3GloveRaw(), "Tarvi3"},
        // Family of the professional lines, sample of another type (as a peer may send).
        {DeviceFamilyType::VeldraPro, new Tarvi3GloveRaw(), "Tarvi3"},
        {DeviceFamilyType::VeldraProHaptics, new UnknownRaw(), "7"},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each row, so that exactly one line can be demanded of each.
        LogCapture log;
        const Glove glove(GloveInfo(5u, Side::Left, c.family), c.raw);
        const RawDeviceData data(&glove);
        EXPECT_EQ(data.GetID(), 5u);
        EXPECT_TRUE(data.GetSensorData().empty()) << c.text;
        EXPECT_EQ(data.GetRotation(), s_Identity) << c.text;
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0].severity, s_Warning);
        EXPECT_EQ(lines[0].text, std::string("RawDeviceData - No raw data specification for glove of type: ") + c.text);
    }
}

TEST(ExtraDataAndRawDeviceData, GlovesWithoutASampleOrMissingLogAndStayEmpty)
{
    LogCapture log;
    // The family would qualify for sensor data, so the missing sample is the only reason why the
    // records stay empty. The glove itself exists, and its ID is still taken over.
    Glove glove(GloveInfo(8u, Side::Left, DeviceFamilyType::VeldraPro), nullptr);
    const ExtraData extra(&glove);
    const RawDeviceData raw(&glove);
    EXPECT_EQ(extra.GetID(), 8u);
    EXPECT_EQ(raw.GetID(), 8u);
    EXPECT_TRUE(extra.GetEndpoints().empty());
    EXPECT_TRUE(raw.GetSensorData().empty());
    EXPECT_EQ(extra.GetWristRotation(), s_Identity);
    EXPECT_EQ(raw.GetRotation(), s_Identity);

    // With no glove there is no ID to take, so it stays 0. Each record type has now warned twice,
    // once for the missing sample and once for the missing glove.
    const ExtraData noExtra(nullptr);
    const RawDeviceData noRaw(nullptr);
    EXPECT_EQ(noExtra.GetID(), 0u);
    EXPECT_EQ(noRaw.GetID(), 0u);
    EXPECT_EQ(log.Count("ExtraData - ", s_Warning), 2u);
    EXPECT_EQ(log.Count("RawDeviceData - ", s_Warning), 2u);
}

TEST(Streams, StartEmptyAndKeepRecordsInOrder)
{
    // Read before the streams are built, since a publish time is set on construction and may not
    // be earlier than this. Comparing the packed words is enough, because larger units sit in
    // higher bits.
    const Timestamp before = Timestamp::DateTimeUTCNow();
    GestureStream gestures;
    ExtraDataStream extra;
    RawDeviceDataStream raw;
    ErgonomicsStream ergonomics;
    EXPECT_GE(gestures.GetPublishTime().GetTime(), before.GetTime());
    EXPECT_GE(ergonomics.GetPublishTime().GetTime(), before.GetTime());
    EXPECT_TRUE(gestures.GetData().empty());
    EXPECT_TRUE(extra.GetData().empty());
    EXPECT_TRUE(raw.GetData().empty());
    EXPECT_TRUE(ergonomics.GetData().empty());

    for (uint32_t id = 1; id <= 3; ++id)
    {
        // Records can be handed over as a raw pointer or, as for the raw device stream, as a
        // unique_ptr. In both cases the caller must not delete them afterwards.
        EXPECT_TRUE(gestures.AddData(new GestureProbabilities(id, false)));
        EXPECT_TRUE(extra.AddData(new ExtraData(id, {}, s_Identity)));
        EXPECT_TRUE(raw.AddData(std::make_unique<RawDeviceData>(id, std::vector<Transform>{}, s_Identity)));
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(gestures.GetData()[i]->GetID(), i + 1);
        EXPECT_EQ(extra.GetData()[i]->GetID(), i + 1);
        EXPECT_EQ(raw.GetData()[i]->GetID(), i + 1);
    }
}

TEST(Streams, RefuseAMissingRecord)
{
    LogCapture log;
    GestureStream gestures;
    // The cast gives the null a pointer type, so it selects the raw-pointer form of AddData. The
    // refusal is reported by the return value and one logged error, and no empty slot is added
    // that a reader would later dereference.
    EXPECT_FALSE(gestures.AddData(static_cast<GestureProbabilities*>(nullptr)));
    EXPECT_TRUE(gestures.GetData().empty());
    EXPECT_EQ(log.Count("", s_Error), 1u);
}

TEST(ErgonomicsStream, CopyHasTheSamePublishTimeAndIndependentRecords)
{
    auto original = std::make_unique<ErgonomicsStream>();
    for (uint32_t id = 1; id <= 3; ++id)
    {
        // Only record 2 carries a user ID, so a copy that sets the flag to a constant fails on one
        // of the three.
        auto* record = new ErgonomicsData(id, id == 2);
        record->AddData(ErgonomicsDataType::LeftIndexSpread, static_cast<float>(id));
        original->AddData(record);
    }
    const ErgonomicsStream copy(*original);
    EXPECT_EQ(copy.GetPublishTime(), original->GetPublishTime());
    ASSERT_EQ(copy.GetData().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        // Different addresses show that the records were duplicated. This has to run while the
        // original still exists.
        EXPECT_NE(copy.GetData()[i].get(), original->GetData()[i].get());
    }
    // First change the source, then destroy it. The copy must still read 1 for the first record,
    // not 99, and must not depend on memory the source has released.
    original->GetData()[0]->AddData(ErgonomicsDataType::LeftIndexSpread, 99.0f);
    original.reset();
    for (uint32_t i = 0; i < 3; ++i)
    {
        const ErgonomicsData& record = *copy.GetData()[i];
        EXPECT_EQ(record.GetID(), i + 1);
        EXPECT_EQ(record.IsUserID(), i == 1);
        EXPECT_EQ(record.GetData().at(ErgonomicsDataType::LeftIndexSpread), static_cast<float>(i + 1));
    }
}

// A stream of `count` records, ids from `firstId`, each holding the types
// given with values id * 100 + type.
std::unique_ptr<ErgonomicsStream> StreamOf(uint32_t firstId, uint32_t count, const std::vector<ErgonomicsDataType>& types)
{
    auto stream = std::make_unique<ErgonomicsStream>();
    // The range is half open and may be empty: first ID 10 with count 3 gives 10, 11 and 12, and
    // count 0 gives a stream without records. Even IDs are marked as user IDs.
    for (uint32_t id = firstId; id < firstId + count; ++id)
    {
        auto* record = new ErgonomicsData(id, id % 2 == 0);
        for (const ErgonomicsDataType type : types)
        {
            // ID and type both enter the value, so a value that ends up in the wrong record or
            // under the wrong type is visible. For example, type 3 in record 10 holds 1003.
            record->AddData(type, static_cast<float>(id * 100 + static_cast<uint32_t>(type)));
        }
        stream->AddData(record);
    }
    return stream;
}

TEST(ErgonomicsStream, CopyFromInTheStorageOfAnotherStreamEqualsAFreshCopy)
{
    // Into fewer, as many and more records than the source has, whose value
    // maps hold other types: afterwards only the source's content is left.
    const std::vector<ErgonomicsDataType> sourceTypes{ErgonomicsDataType::LeftIndexSpread,
                                                      ErgonomicsDataType::LeftThumbMCPStretch,
                                                      ErgonomicsDataType::RightPinkyDIPStretch};
    // One type is shared with the source and must be overwritten; the other three must disappear,
    // which a copy that merely merges values would miss.
    const std::vector<ErgonomicsDataType> otherTypes{ErgonomicsDataType::LeftIndexSpread,
                                                     ErgonomicsDataType::LeftMiddleSpread,
                                                     ErgonomicsDataType::LeftRingSpread,
                                                     ErgonomicsDataType::LeftPinkySpread};
    const auto source = StreamOf(10, 3, sourceTypes);
    // The source has three records: 0 and 1 force the target to grow, 3 lets it reuse what it
    // holds, and 5 makes it drop two.
    for (const uint32_t held : {0u, 1u, 3u, 5u})
    {
        SCOPED_TRACE(held);
        const auto target = StreamOf(50, held, otherTypes);
        target->CopyFrom(*source);
        EXPECT_EQ(target->GetPublishTime(), source->GetPublishTime());
        ASSERT_EQ(target->GetData().size(), source->GetData().size());
        for (size_t i = 0; i < source->GetData().size(); ++i)
        {
            const ErgonomicsData& copied = *target->GetData()[i];
            const ErgonomicsData& original = *source->GetData()[i];
            // Even when storage is reused, the target must keep records of its own and not point
            // at those of the source.
            EXPECT_NE(&copied, &original);
            EXPECT_EQ(copied.GetID(), original.GetID());
            EXPECT_EQ(copied.IsUserID(), original.IsUserID());
            EXPECT_EQ(copied.GetData(), original.GetData());
        }
    }
}

TEST(ErgonomicsStream, RemoveDataKeepsTheOrderOfTheOthers)
{
    struct Case
    {
        uint32_t index;
        std::vector<uint32_t> remaining;
    };
    // The argument is a position, not an ID: removing position 0 drops the record with ID 1.
    // Filling the gap with the last record would give 3, 2 in the first row and fail.
    const Case cases[] = {
        {0, {2, 3}},
        {1, {1, 3}},
        {2, {1, 2}},
    };
    for (const Case& c : cases)
    {
        ErgonomicsStream stream;
        for (uint32_t id = 1; id <= 3; ++id)
        {
            stream.AddData(new ErgonomicsData(id, false));
        }
        EXPECT_TRUE(stream.RemoveData(c.index));
        ASSERT_EQ(stream.GetData().size(), c.remaining.size());
        for (size_t i = 0; i < c.remaining.size(); ++i)
        {
            EXPECT_EQ(stream.GetData()[i]->GetID(), c.remaining[i]) << c.index;
        }
    }
}

TEST(ErgonomicsStream, RemoveDataPastTheEndIsRefused)
{
    LogCapture log;
    ErgonomicsStream stream;
    // An index equal to the size is already past the end, which here is 0 for the empty stream and
    // 1 after one add. UINT32_MAX catches a bounds check that adds one to the index, as that wraps
    // round to 0.
    EXPECT_FALSE(stream.RemoveData(0));
    stream.AddData(new ErgonomicsData(1u, false));
    EXPECT_FALSE(stream.RemoveData(1));
    EXPECT_FALSE(stream.RemoveData(UINT32_MAX));
    EXPECT_EQ(stream.GetData().size(), 1u);
    EXPECT_EQ(log.Count("", s_Error), 3u);
}
} // namespace
} // namespace StreamRecordTests
