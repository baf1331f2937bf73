/*
 * Runs whole gloves from records to frames: a test gives orientation, flex or battery records to a
 * glove built by the factory, ticks it on a scripted clock and inspects the frame that comes out.
 * Orientation records go in before the flex record whose frame is to show them, because it is the
 * flex record that yields a sample. Expected frames are worked out separately, from axis
 * converters, a second creep compensation or a plain reference model. The scripted time is shared
 * by the whole process, so a test that ticks creates its ScriptedClock first and keeps it alive
 * while the glove runs.
 */
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/HubraLite/Devices/Gloves/GloveTestSupport.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Time.h"
#include "HubraLite/Devices/DataFiltering/CreepCompensation.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/Gloves/Tarvi2/Tarvi2Glove.h"
#include "HubraLite/Devices/Gloves/Tarvi3/Tarvi3Glove.h"
#include "HubraLite/Devices/Gloves/Tarvi/TarviSampleAssembly.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "Math/CoordinateSystem.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace HubraLite::Devices;
using namespace HubraLite::Devices::Gloves;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::TarviGloveRaw;
using GloveTest::ScriptedClock;

// The records below carry this ID as well, so they match the glove they are given to.
constexpr uint32_t s_GloveID = LibraryBridge::FakeBridge::s_SimulatedDeviceID;
// Half a millisecond per service tick, so 2000 ticks make one second.
constexpr float s_Tick = 0.0005f;
const auto s_TickDuration = std::chrono::microseconds(500);

// Both pointer arguments of Create stay null. A dongle ID equal to s_GloveID makes the glove
// wired; the default of 0 leaves it wireless.
std::unique_ptr<BaseGlove> MakeGlove(DeviceFamilyType family, Side side, uint32_t dongleId = 0)
{
    return std::unique_ptr<BaseGlove>(BaseGlove::Create(nullptr, nullptr, {s_GloveID, 0, dongleId, family, side, false}));
}

// The record shapes of the simulated bridge: ten equal flex values and six
// equal orientations.
LibraryData::FlexData FlexRecord(float value, size_t count = 10)
{
    // The count can be changed to build records that the glove must refuse.
    return LibraryData::FlexData(s_GloveID, std::vector<float>(count, value));
}

LibraryData::IMUData IMURecord(const glm::quat& orientation, size_t count = 6)
{
    return LibraryData::IMUData(s_GloveID, std::vector<glm::quat>(count, orientation));
}

// One service tick of the glove on the scripted clock. Returns the frame when
// the tick produced one (and confirms it as sent).
std::unique_ptr<HubraLite::Definitions::Glove> Tick(BaseGlove& glove, float seconds = s_Tick)
{
    // The clock moves before Update and by the same step, so the elapsed time the glove is told
    // agrees with the time it reads.
    ScriptedClock::Advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    glove.Update(seconds);
    if (!glove.HasGloveDataToSend())
    {
        return nullptr;
    }
    // The frame is fetched before it is confirmed; the caller owns it from here on.
    auto frame = glove.GetGloveData();
    glove.SentNewGloveData();
    return frame;
}

// Ticks until a frame appears (at most 100 ms).
std::unique_ptr<HubraLite::Definitions::Glove> TickUntilFrame(BaseGlove& glove)
{
    // 200 ticks of 0.5 ms span about nine periods at 90 Hz, so a paced glove with a sample waiting
    // reaches an output moment well within the loop. Null therefore means that there was nothing
    // to show.
    for (int i = 0; i < 200; ++i)
    {
        if (auto frame = Tick(glove))
        {
            return frame;
        }
    }
    return nullptr;
}

// Brings both raw layouts into the order of the flex record, so that a frame can be compared with
// the values sent.
std::vector<float> FrameFlex(const HubraLite::Definitions::Glove& frame)
{
    std::vector<float> values;
    // The type tag decides the cast: Tarvi3 raw data holds a flat list of flex values, the other
    // kind holds two per finger.
    if (frame.GetRaw()->GetType() == HubraLite::Definitions::GloveRawType::Tarvi3GloveRaw)
    {
        const auto& raw = static_cast<const Tarvi3GloveRaw&>(*frame.GetRaw());
        values.assign(raw.GetFlex().begin(), raw.GetFlex().end());
    }
    else
    {
        const auto& raw = static_cast<const TarviGloveRaw&>(*frame.GetRaw());
        for (const auto& finger : raw.GetFlex())
        {
            // MCP before PIP for each finger restores the record's order: values 0 and 1 belong to
            // the first finger, 2 and 3 to the second.
            values.push_back(finger.GetMCPFlex());
            values.push_back(finger.GetPIPFlex());
        }
    }
    return values;
}

// Signs count here too: q and -q are the same rotation but do not pass as equal.
void ExpectQuatNear(const glm::quat& expected, const glm::quat& actual)
{
    EXPECT_NEAR(expected.w, actual.w, 1e-6f);
    EXPECT_NEAR(expected.x, actual.x, 1e-6f);
    EXPECT_NEAR(expected.y, actual.y, 1e-6f);
    EXPECT_NEAR(expected.z, actual.z, 1e-6f);
}

// Far more records arrive than frames go out: one pair every 3 ms makes 334 in the second, against
// 90 frames. The test checks how many frames come, how evenly they are spaced and that flex and
// orientation in a frame belong together.
TEST(TarviGloveTest, FamilyFourGloveIsPacedAtNinetyHertzWithConvertedIMUs)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::Tarvi3, Side::Left);
    const Math::CoordinateSystem::Converter converter(Tarvi3Glove::s_GloveAxes, Tarvi3Glove::s_OtherHandAxes);

    std::vector<std::chrono::system_clock::time_point> frameTimes;
    uint32_t counter = 0;
    // One second of 2 kHz ticks with the simulated bridge's stream: a flex
    // and an orientation record every 3 ms, each numbered by its flex value.
    for (int tick = 0; tick < 2000; ++tick)
    {
        if (tick % 6 == 0)
        {
            ++counter;
            // The orientation is computed from the counter, so the number read back from a frame's
            // flex value is enough to work out which orientation must be in it.
            const glm::quat orientation = glm::normalize(glm::quat(static_cast<float>(counter % 255) / 255.0f, 0, 0, 1));
            // The orientation goes in first, so the sample made by the flex record carries the
            // orientation with the same number.
            const auto imu = IMURecord(orientation);
            ASSERT_TRUE(glove->ApplyIMUData(&imu));
            const auto flex = FlexRecord(static_cast<float>(counter) * 0.001f);
            ASSERT_TRUE(glove->ApplyFlexData(&flex));
        }
        auto frame = Tick(*glove);
        if (frame == nullptr)
        {
            continue;
        }
        frameTimes.push_back(frame->GetGeneratedTime());
        const auto& raw = static_cast<const Tarvi3GloveRaw&>(*frame->GetRaw());
        // Undoes the scaling by 0.001; adding 0.5 rounds to the nearest number before the cast
        // cuts off the fraction, so 0.007 reads back as 7 even if the float lies slightly below.
        const uint32_t shown = static_cast<uint32_t>(raw.GetFlex()[0] * 1000.0f + 0.5f);
        const glm::quat sent = glm::normalize(glm::quat(static_cast<float>(shown % 255) / 255.0f, 0, 0, 1));
        for (const glm::quat& imu : raw.GetIMUs())
        {
            // All six IMUs received the same reading, so each must show the same converted
            // orientation.
            ExpectQuatNear(converter.ConvertRotation(sent), imu);
        }
        // The shown sample is never older than one and a half periods.
        EXPECT_LE(counter - shown, 6u);
    }
    EXPECT_NEAR(90, static_cast<int>(frameTimes.size()), 1);
    // Leaves out the gap between the first two frames; from then on each gap must be 11.111 ms
    // within 0.05 ms.
    for (size_t i = 2; i < frameTimes.size(); ++i)
    {
        const float spacing = GloveOutputPacing::MillisecondsBetween(frameTimes[i - 1], frameTimes[i]);
        EXPECT_NEAR(1000.0f / 90.0f, spacing, 0.05f) << "frame " << i;
    }
}

// The same input goes through a left and a right glove, so a difference between the results can
// come only from the axes of the side.
TEST(TarviGloveTest, EachSideConvertsOrientationsIntoItsOwnAxes)
{
    ScriptedClock clock;
    const glm::quat input = glm::normalize(glm::quat(0.8f, 0.2f, -0.4f, 0.3f));
    struct Case
    {
        Side side;
        Math::CoordinateSystem::Settings axes;
    };
    const Case cases[] = {{Side::Left, Tarvi3Glove::s_OtherHandAxes}, {Side::Right, Tarvi3Glove::s_RightHandAxes}};
    std::vector<glm::quat> results;
    for (const Case& c : cases)
    {
        auto glove = MakeGlove(DeviceFamilyType::Tarvi3, c.side);
        const auto imu = IMURecord(input);
        const auto flex = FlexRecord(0.5f);
        ASSERT_TRUE(glove->ApplyIMUData(&imu));
        ASSERT_TRUE(glove->ApplyFlexData(&flex));
        auto frame = TickUntilFrame(*glove);
        ASSERT_NE(nullptr, frame);
        // One IMU is enough to look at, because the record holds six equal orientations.
        const glm::quat shown = static_cast<const Tarvi3GloveRaw&>(*frame->GetRaw()).GetIMUs()[2];
        ExpectQuatNear(Math::CoordinateSystem::Converter(Tarvi3Glove::s_GloveAxes, c.axes).ConvertRotation(input),
                       shown);
        results.push_back(shown);
    }
    EXPECT_EQ(Math::CoordinateSystem::Axis::NegativeY, Tarvi3Glove::s_OtherHandAxes.GetUp());
    EXPECT_EQ(Math::CoordinateSystem::Axis::PositiveY, Tarvi3Glove::s_RightHandAxes.GetUp());
    // Distance over all four components; it makes sure that the chosen input really tells the two
    // sets of axes apart.
    EXPECT_GT(glm::length(glm::vec4(results[0].x - results[1].x, results[0].y - results[1].y,
                                    results[0].z - results[1].z, results[0].w - results[1].w)),
              0.1f);
}

TEST(TarviGloveTest, SecondGenerationFrameCarriesTheLatestIMUsAndTheFlexValues)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::Tarvi2, Side::Right);
    const glm::quat hand = glm::normalize(glm::quat(0.7f, 0.1f, 0.2f, 0.3f));
    const auto imu = IMURecord(hand);
    ASSERT_TRUE(glove->ApplyIMUData(&imu));
    // Twelve values: only the first ten count.
    std::vector<float> values{0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 0.99f};
    const LibraryData::FlexData flex(s_GloveID, values);
    ASSERT_TRUE(glove->ApplyFlexData(&flex));
    // Only the flex record counts as received; the orientation record before it does not.
    EXPECT_EQ(1u, glove->GetDatarate().GetReceivedCount());

    // This line has no output grid, so the first tick after the sample shows it.
    auto frame = Tick(*glove);
    ASSERT_NE(nullptr, frame);
    // Compared exactly: a first flex record passes through unchanged, and the eleventh and twelfth
    // values must not appear.
    EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 10), FrameFlex(*frame));
    const auto& raw = static_cast<const TarviGloveRaw&>(*frame->GetRaw());
    ExpectQuatNear(hand, raw.GetIMUs()[0]);
    // IMU 0 keeps the orientation as sent. The others turn about Y by their table angle, written
    // with half the angle in radians as a quaternion needs it.
    for (size_t index = 1; index < 6; ++index)
    {
        const float half = s_TarviTwoIMUOffsetRight[index] * 0.017453292f * 0.5f;
        ExpectQuatNear(hand * glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f), raw.GetIMUs()[index]);
    }
    EXPECT_EQ(s_GloveID, frame->GetInfo().GetDeviceID());
    EXPECT_EQ(Side::Right, frame->GetInfo().GetSide());
}

// The IMU count must be exactly 6, so 5 and 7 both fail, while the flex count has only a lower
// bound of 10. Empty records are refused in the same way.
TEST(TarviGloveTest, RecordsWithTheWrongNumberOfValuesAreRefusedWithAWarning)
{
    ScriptedClock clock;
    for (const DeviceFamilyType family : {DeviceFamilyType::Tarvi2, DeviceFamilyType::Tarvi3})
    {
        SCOPED_TRACE(static_cast<int>(family));
        auto glove = MakeGlove(family, Side::Left);
        // Created anew for each family, so the counts below belong to this glove alone.
        KalvoTest::LogCapture log;
        for (const size_t count : {5u, 7u, 0u})
        {
            const auto imu = IMURecord(glm::quat(1, 0, 0, 0), count);
            EXPECT_FALSE(glove->ApplyIMUData(&imu));
            EXPECT_EQ(1u, log.Count("ApplyIMUData - IMU count should be 6, it is " + std::to_string(count), 2));
        }
        for (const size_t count : {9u, 0u})
        {
            const auto flex = FlexRecord(0.5f, count);
            EXPECT_FALSE(glove->ApplyFlexData(&flex));
            EXPECT_EQ(1u, log.Count("ApplyFlexData - Flex count should be at least 10, it is " + std::to_string(count), 2));
        }
        // A refused record leaves no trace: no sample queued, nothing counted as received and no
        // frame within 100 ms of ticks.
        EXPECT_EQ(0u, glove->GetQueuedSampleCount());
        EXPECT_EQ(0u, glove->GetDatarate().GetReceivedCount());
        EXPECT_EQ(nullptr, TickUntilFrame(*glove));
    }
}

TEST(TarviGloveTest, UnpacedGloveShowsTheNewestSampleStampedNow)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::Tarvi2, Side::Left);
    // Ten seconds of ticks without data: the frame time must not lag behind.
    for (int i = 0; i < 20000; ++i)
    {
        ASSERT_EQ(nullptr, Tick(*glove));
    }
    for (const float value : {0.1f, 0.2f, 0.3f})
    {
        // Three samples arrive 1 ms apart without a tick in between, so all of them wait in the
        // queue when the next tick comes.
        const auto flex = FlexRecord(value);
        ASSERT_TRUE(glove->ApplyFlexData(&flex));
        ScriptedClock::Advance(std::chrono::milliseconds(1));
    }
    auto frame = Tick(*glove);
    ASSERT_NE(nullptr, frame);
    // The scripted clock has not moved since the tick, so the frame's time can be compared exactly
    // with the current time.
    EXPECT_EQ(HubraLite::Definitions::Time::GetPreciseSystemTime(), frame->GetGeneratedTime());
    // The first records pass the creep compensation unchanged while it holds
    // too little history, so the newest value shows as it came.
    EXPECT_NEAR(0.3f, FrameFlex(*frame)[0], 0.05f);
    // Taking the newest sample also discards the two older ones.
    EXPECT_EQ(0u, glove->GetQueuedSampleCount());
    // A tick without a new sample does not send the last frame again.
    EXPECT_EQ(nullptr, Tick(*glove));
}

// Feeds the same flex curve to each family and compares every frame with a compensation run
// alongside the glove, or with the plain values where none is expected.
TEST(TarviGloveTest, OnlyTheSecondGenerationLinesUseTheCreepCompensation)
{
    struct Case
    {
        DeviceFamilyType family;
        bool compensated;
    };
    const Case cases[] = {{DeviceFamilyType::Tarvi2, true}, {DeviceFamilyType::TarviX, true},
                          {DeviceFamilyType::Tarvi3, false}};
    // Rises from 0.2 to 0.77 in 20 steps, holds 0.8 for 40 records, then falls from 0.8 to 0.42 in
    // 20. The long hold and the change of direction give a filter that depends on history
    // something to act on.
    std::vector<float> sequence;
    for (int i = 0; i < 20; ++i)
    {
        sequence.push_back(0.2f + 0.03f * static_cast<float>(i));
    }
    sequence.insert(sequence.end(), 40, 0.8f);
    for (int i = 0; i < 20; ++i)
    {
        sequence.push_back(0.8f - 0.02f * static_cast<float>(i));
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.family));
        ScriptedClock clock;
        auto glove = MakeGlove(c.family, Side::Left);
        // The compensation depends on the values before, so the reference lives as long as the
        // glove and sees every record once, in the same order.
        DataFiltering::Tarvi::CreepCompensation reference(s_GloveID);
        bool differs = false;
        for (const float value : sequence)
        {
            const auto flex = FlexRecord(value);
            HubraLite::Definitions::TarviGloveSensorData expected;
            for (uint32_t i = 0; i < 10; ++i)
            {
                expected.SetFlexValue(i, value);
            }
            if (c.compensated)
            {
                reference.Compensate(&expected);
            }
            // Remembers whether the reference ever changed a value. Without this check the test
            // would also pass if the compensation did nothing on this curve.
            differs = differs || expected.GetFlexValues()[0] != value;
            ASSERT_TRUE(glove->ApplyFlexData(&flex));
            // Each record is shown before the next one is applied; otherwise the unpaced gloves
            // would drop the older samples and the comparison would skip them.
            auto frame = TickUntilFrame(*glove);
            ASSERT_NE(nullptr, frame);
            ASSERT_EQ(expected.GetFlexValues(), FrameFlex(*frame));
        }
        // The sequence is one that the compensation changes.
        EXPECT_EQ(c.compensated, differs);
    }
}

// Sends one unchanging orientation 101 times: the first frame is a change and counts 0, and the
// 100 repeats after it bring the count to 100.
TEST(TarviGloveTest, IdenticalOrientationsCountAsUnchangedFrames)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::Tarvi3, Side::Right);
    // An orientation whose measure differs from the identity's, so that the
    // first frame counts as a change.
    glm::quat still(1.0f, 0.0f, 0.0f, 0.0f);
    // Tries a few angles about a fixed axis until the converted orientation measures differently
    // from the identity, which is what IMU 0 is compared with in its first frame.
    for (const float angle : {0.3f, 0.7f, 1.1f, 1.9f, 2.3f, 2.9f})
    {
        const glm::quat candidate = glm::angleAxis(angle, glm::normalize(glm::vec3(0.3f, 0.5f, -0.8f)));
        const Math::CoordinateSystem::Converter converter(Tarvi3Glove::s_GloveAxes, Tarvi3Glove::s_RightHandAxes);
        if (Tarvi3Glove::OrientationMeasure(converter.ConvertRotation(candidate)) !=
            Tarvi3Glove::OrientationMeasure(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)))
        {
            still = candidate;
            break;
        }
    }
    // The variable still holds the identity, with w = 1, if no angle qualified.
    ASSERT_NE(1.0f, still.w) << "no orientation with a measure of its own found";

    std::vector<uint32_t> counts;
    for (int frameIndex = 0; frameIndex < 101; ++frameIndex)
    {
        const auto imu = IMURecord(still);
        const auto flex = FlexRecord(0.5f);
        ASSERT_TRUE(glove->ApplyIMUData(&imu));
        ASSERT_TRUE(glove->ApplyFlexData(&flex));
        auto frame = TickUntilFrame(*glove);
        ASSERT_NE(nullptr, frame);
        // All six IMUs get the same reading; the count of IMU 0 is the one followed.
        counts.push_back(static_cast<const Tarvi3GloveRaw&>(*frame->GetRaw()).GetSameIMUData()[0]);
    }
    EXPECT_EQ(0u, counts.front());
    EXPECT_EQ(100u, counts.back());

    // The count stops at 2147483637: one below it still goes up, the limit itself stays, so a
    // glove lying still for very long never wraps back to 0.
    EXPECT_EQ(2147483637u, Tarvi3Glove::CountUnchanged(2147483636u));
    EXPECT_EQ(2147483637u, Tarvi3Glove::CountUnchanged(2147483637u));
    EXPECT_EQ(1u, Tarvi3Glove::CountUnchanged(0u));
}

// Tarvi2 and TarviX run the raw reading through the voltage curve, so 3800 becomes 69. Tarvi3
// takes the reading as the percentage itself, without a cap at 100: 250 stays 250.
TEST(TarviGloveTest, BatteryRecordsByLine)
{
    struct Case
    {
        DeviceFamilyType family;
        uint16_t raw;
        uint32_t percentage;
    };
    const Case cases[] = {{DeviceFamilyType::Tarvi2, 3800, 69}, {DeviceFamilyType::TarviX, 4200, 94},
                          {DeviceFamilyType::Tarvi3, 250, 250}, {DeviceFamilyType::Tarvi3, 42, 42}};
    for (const Case& c : cases)
    {
        auto glove = MakeGlove(c.family, Side::Left);
        const LibraryData::BatteryData battery(s_GloveID, c.raw);
        EXPECT_TRUE(glove->ApplyBatteryData(&battery));
        EXPECT_EQ(c.percentage, glove->GetBatteryPercentage()) << c.raw;
        // The landscape entry must report the same value as the glove.
        EXPECT_EQ(c.percentage, glove->GetGloveLandscapeData()->GetBatteryPercentage());
    }
}

// A newly built glove, before any record: the entry already carries the identity it was made with,
// while the battery reads 0 and the strength 404, the value it has until one is computed.
TEST(TarviGloveTest, LandscapeEntryDescribesThePairedGlove)
{
    auto glove = MakeGlove(DeviceFamilyType::Tarvi3, Side::Right, 0x77);
    const auto entry = glove->GetGloveLandscapeData();
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(s_GloveID, entry->GetID());
    EXPECT_EQ(HubraLite::Definitions::DeviceClassType::Glove, entry->GetClassType());
    EXPECT_EQ(DeviceFamilyType::Tarvi3, entry->GetFamilyType());
    EXPECT_EQ(Side::Right, entry->GetSide());
    EXPECT_EQ(HubraLite::Definitions::PairedState::Paired, entry->GetPairedState());
    EXPECT_EQ(0x77u, entry->GetDongleID());
    EXPECT_TRUE(entry->GetImuCalibrationInfo().empty());
    EXPECT_EQ(0u, entry->GetBatteryPercentage());
    EXPECT_EQ(404, entry->GetTransmissionStrength());
}

// After the first window the strength is still 404; only the second window sets it. Tarvi2 has a
// target rate of 0, so there is nothing to take a share of and it stays at 404.
TEST(TarviGloveTest, SignalStrengthFollowsTheSecondDatarateWindow)
{
    struct Case
    {
        DeviceFamilyType family;
        bool wired;
        int32_t strength;
    };
    // Half the target rate goes out.
    const Case cases[] = {{DeviceFamilyType::Tarvi3, false, 50}, {DeviceFamilyType::Tarvi3, true, 100},
                          {DeviceFamilyType::Tarvi2, false, 404}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.family));
        ScriptedClock clock;
        // The glove's own ID as dongle ID makes it wired; 0x55 is just a different ID.
        auto glove = MakeGlove(c.family, Side::Left, c.wired ? s_GloveID : 0x55);
        for (int window = 0; window < 2; ++window)
        {
            KalvoTest::LogCapture log;
            int sent = 0;
            for (int i = 0; i < 20; ++i)
            {
                const auto flex = FlexRecord(0.5f);
                ASSERT_TRUE(glove->ApplyFlexData(&flex));
                // Each record is shown before the next one arrives, so none is discarded and all
                // 20 go out.
                sent += TickUntilFrame(*glove) != nullptr ? 1 : 0;
            }
            ASSERT_EQ(20, sent);
            // The window length is chosen to give the wanted rate: 20 frames in 20 / 45 s are 45
            // Hz, half of the 90 Hz target, hence 50. An unpaced glove gets 20 / 10 = 2 s.
            glove->ProcessDatarate(static_cast<float>(sent) / (glove->GetTargetFramerateHz() > 0 ? 45.0f : 10.0f));
            // The lines about the average frame duration are subtracted, which leaves exactly one
            // line with the rates per window.
            EXPECT_EQ(1u, log.Count("Devices Datarate - Dongle ", 1) - log.Count("Average frame duration", 1));
            EXPECT_EQ(window == 0 ? 404 : c.strength, glove->GetTransmissionStrength());
        }
    }
}

TEST(TarviGloveTest, DatarateWindowWithoutFramesSentReportsAllDiscarded)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::Tarvi3, Side::Left, 0x55);
    // No tick runs, so the samples are received but none is sent: 10 in 10 s are 1 Hz in, 0 Hz out
    // and 100 percent discarded.
    for (int i = 0; i < 10; ++i)
    {
        const auto flex = FlexRecord(0.5f);
        ASSERT_TRUE(glove->ApplyFlexData(&flex));
    }
    KalvoTest::LogCapture log;
    glove->ProcessDatarate(10.0f);
    EXPECT_EQ(1u, log.Count("Dongle 0x55 - Glove 0x12345678: Datarate in 1.000 hz, Datarate out 0.000 hz, "
                            "100.000% of data is discarded"));
    // The frame duration is reported even though no frame went out.
    EXPECT_EQ(1u, log.Count("Average frame duration: "));
    // An empty window changes nothing and logs nothing.
    log.Clear();
    // The call before has cleared the counts, so this window is empty.
    glove->ProcessDatarate(10.0f);
    EXPECT_EQ(0u, log.Lines().size());
}
} // namespace

// The frame's orientations and unchanged counts, worked out the long way: every
// IMU record converted as it arrives, every frame measured afresh.
class Tarvi3ReferenceFrames
{
public:
    // m_Rotations is built from m_Converter, so m_Converter has to stay declared first: members
    // are initialised in the order of their declaration.
    explicit Tarvi3ReferenceFrames(Side side)
        : m_Converter(Tarvi3Glove::s_GloveAxes, Tarvi3Glove::GetSideAxes(side)), m_Rotations(m_Converter)
    {
        // The starting values differ: IMU 0 begins as if the identity had been shown, the others
        // as if an all-zero quaternion had. A first frame whose IMU 0 measures like the identity
        // therefore counts as unchanged and gives 1 instead of 0.
        m_Previous[0] = Tarvi3Glove::OrientationMeasure(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        for (size_t index = 1; index < m_Previous.size(); ++index)
        {
            m_Previous[index] = Tarvi3Glove::OrientationMeasure(glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
        }
    }

    // Overwrites the working orientations, so of several records before a frame only the last one
    // shows. Holds at most six readings, the size of the arrays.
    void ApplyIMUs(const std::vector<glm::quat>& readings)
    {
        for (size_t index = 0; index < readings.size(); ++index)
        {
            m_Working[index] = m_Rotations.Convert(readings[index]);
        }
    }

    // The next frame, from the IMUs of the last records.
    Tarvi3GloveRaw Frame()
    {
        Tarvi3GloveRaw raw;
        for (size_t index = 0; index < m_Working.size(); ++index)
        {
            const float measure = Tarvi3Glove::OrientationMeasure(m_Working[index]);
            // An exact comparison of floats. A measure that is NaN does not equal even itself, so
            // such an IMU counts as changed in every frame and its count stays 0.
            if (measure == m_Previous[index])
            {
                m_Counts[index] = Tarvi3Glove::CountUnchanged(m_Counts[index]);
            }
            else
            {
                m_Counts[index] = 0;
                // Stored only on a change; in the other branch the two measures are equal already.
                m_Previous[index] = measure;
            }
            raw.SetIMUData(index, m_Working[index]);
            raw.SetSameIMUData(index, m_Counts[index]);
        }
        return raw;
    }

private:
    Math::CoordinateSystem::Converter m_Converter;
    Math::CoordinateSystem::RotationConverter m_Rotations;
    std::array<glm::quat, 6> m_Working{};
    // The measure each IMU had when it last counted as changed.
    std::array<float, 6> m_Previous{};
    std::array<uint32_t, 6> m_Counts{};
};

// Compares bytes instead of values: with == the two zeros would pass as equal and a NaN would
// differ even from its own copy, and this test needs the opposite in both cases. It relies on a
// quaternion being four floats without padding.
bool SameBits(const glm::quat& a, const glm::quat& b)
{
    return std::memcmp(&a, &b, sizeof(glm::quat)) == 0;
}

// The glove converts and measures an IMU only when a frame shows a reading it
// did not show last time; its frames are those of converting every record and
// measuring every frame, bit for bit: changing, repeated, signed-zero and
// non-finite readings, several IMU records before one flex record, both sides.
TEST(TarviGloveTest, Tarvi3FramesEqualConvertingEveryRecord)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::quat turned = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.3f, 0.5f, -0.8f)));
    const glm::quat other = glm::angleAxis(-1.9f, glm::normalize(glm::vec3(-0.6f, 0.1f, 0.2f)));
    // This one and the next are equal under == but differ in the sign bit of w. A glove that
    // compared readings by value would keep the old conversion when one follows the other, and the
    // bit comparison can reveal that.
    const glm::quat negativeZero(-0.0f, 0.0f, 0.0f, 1.0f);
    const glm::quat positiveZero(0.0f, 0.0f, 0.0f, 1.0f);
    // Each sample: the IMU records before its flex record.
    const std::vector<std::vector<std::vector<glm::quat>>> samples = {
        {{identity, turned, other, turned, identity, other}},
        {{identity, turned, other, turned, identity, other}},
        {{turned, turned, other, other, identity, identity}},
        {{other, turned, other, turned, identity, other}, {turned, turned, turned, turned, turned, turned}},
        {{turned, turned, turned, turned, turned, turned}},
        {{negativeZero, positiveZero, negativeZero, positiveZero, identity, identity}},
        {{positiveZero, positiveZero, negativeZero, negativeZero, identity, identity}},
        {{glm::quat(nan, 0.0f, 0.0f, 0.0f), glm::quat(inf, 0.0f, 1.0f, 0.0f), turned, turned, other, other}},
        {{glm::quat(nan, 0.0f, 0.0f, 0.0f), glm::quat(inf, 0.0f, 1.0f, 0.0f), turned, turned, other, other}},
        {{glm::quat(0.0f, 0.0f, 0.0f, 0.0f), identity, turned, other, other, turned}},
        {{glm::quat(0.0f, 0.0f, 0.0f, 0.0f), identity, turned, other, other, turned}},
    };
    for (const Side side : {Side::Left, Side::Right})
    {
        ScriptedClock clock;
        // Glove and reference both carry counts and last measures from frame to frame, so each
        // side starts with a new pair.
        auto glove = MakeGlove(DeviceFamilyType::Tarvi3, side);
        Tarvi3ReferenceFrames reference(side);
        // The samples build on each other. Sample 1 repeats sample 0, so its counts go up by one;
        // sample 4 repeats the last record of sample 3, whose first record must leave no mark on
        // the frame.
        for (size_t sampleIndex = 0; sampleIndex < samples.size(); ++sampleIndex)
        {
            for (const auto& readings : samples[sampleIndex])
            {
                const LibraryData::IMUData imu(s_GloveID, readings);
                ASSERT_TRUE(glove->ApplyIMUData(&imu));
                // The reference gets each record right after the glove, so both hold the same last
                // readings when the frame is made.
                reference.ApplyIMUs(readings);
            }
            // The flex value never changes; the record is needed only to turn the latest
            // orientations into a sample.
            const auto flex = FlexRecord(0.25f);
            ASSERT_TRUE(glove->ApplyFlexData(&flex));
            const auto frame = TickUntilFrame(*glove);
            ASSERT_NE(nullptr, frame);
            const auto& raw = static_cast<const Tarvi3GloveRaw&>(*frame->GetRaw());
            // Frame() moves the counts on, so it must be called exactly once for each frame of the
            // glove; one call too many would put the reference a count ahead.
            const Tarvi3GloveRaw expected = reference.Frame();
            for (size_t index = 0; index < 6; ++index)
            {
                EXPECT_TRUE(SameBits(expected.GetIMUs()[index], raw.GetIMUs()[index]))
                    << "side " << static_cast<int>(side) << ", sample " << sampleIndex << ", IMU " << index;
                EXPECT_EQ(expected.GetSameIMUData()[index], raw.GetSameIMUData()[index])
                    << "side " << static_cast<int>(side) << ", sample " << sampleIndex << ", IMU " << index;
            }
        }
    }
}
