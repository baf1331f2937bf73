/*
 * Tests VeldraGlove from its creation through the factory to its deletion: start values, battery,
 * IMU, rho and haptics records, the InitGlove start-up requests, frame pacing, error counting and
 * numeric robustness. Records are handed straight to the glove through its Apply calls, and its
 * requests go out to a scripted bridge that stands in for the device library. Time comes from a
 * scripted clock, so a test has to move the clock and call Update together for pauses and frame
 * periods to pass. InitGlove requests run on a worker thread, which is why the bridges lock their
 * state and why a bridge is declared before the glove that uses it: the glove is then destroyed
 * first. Log lines are captured and counted, so the tests depend on the exact message texts.
 */
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Devices/Command/InitGloveTiming.h"
#include "HubraLite/Devices/DataFiltering/EMFCalculation.h"
#include "HubraLite/Devices/DataFiltering/SensorFilter.h"
#include "HubraLite/Devices/Gloves/Veldra/VeldraGlove.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/HapticCapabilitiesData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "HubraLite/Devices/LibraryData/RhoData.h"
#include "Math/CoordinateSystem.h"
#include "tests/HubraLite/Devices/Gloves/GloveTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace HubraLite::Devices;
using namespace HubraLite::Devices::Gloves;
using HubraLite::CommandResult;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::HapticCapabilities;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Side;
using HubraLite::Devices::DataFiltering::Lumar::EMFCalculation;
using HubraLite::Devices::DataFiltering::Lumar::SensorFilter;
using GloveTest::ScriptedClock;
using KalvoTest::LogCapture;

// The expected texts show this ID in both bases: 42 in the bridge calls and retry lines, 0x2A in
// the haptics and error rate lines. The dongle ID likewise appears as 43 and as 0x2B. Changing
// either value means changing those strings too.
constexpr uint32_t s_GloveID = 0x2A;
constexpr uint32_t s_DongleID = 0x2B;
constexpr int s_Info = 1;
constexpr int s_Warning = 2;
constexpr int s_Error = 3;
// Seconds per tick, which gives 2000 ticks per second. The pacing test relies on this to make 2000
// ticks last one second.
constexpr float s_Tick = 0.0005f;

// A bridge that records the InitGlove requests in order and answers them as
// scripted: each kind refuses its first N requests.
//
// Threads: the test thread scripts; the test thread and the step's workers
// call. m_Mutex guards everything.
class InitBridge final : public LibraryBridge::ILibraryBridge
{
public:
    std::string GetName() const override { return "InitBridge"; }
    bool Init() override { return true; }

    bool LumarSetSensorEnabled(uint32_t gloveId, bool s0, bool s1, bool s2, bool s3, bool s4) override
    {
        // The five flags are folded into one, so enabling with even one sensor switched off is
        // recorded as "Enable:42:bad" and no longer matches the expected list.
        return Record("Enable", gloveId, s0 && s1 && s2 && s3 && s4, m_EnableRefusals);
    }
    bool LumarSetRunning(uint32_t gloveId, bool running) override
    {
        return Record("Run", gloveId, running, m_RunRefusals);
    }
    bool LumarRequestRho(uint32_t gloveId) override { return Record("Rho", gloveId, true, m_RhoRefusals); }
    bool RequestGloveHapticCapabilities(uint32_t gloveId) override
    {
        return Record("Haptics", gloveId, true, m_HapticsRefusals);
    }

    // Sets all four counters at once and overwrites what an earlier script left over. Each refused
    // request uses up one, so Refuse(2, 1, 3, 0) lets the third rho request through.
    void Refuse(int rho, int haptics, int enable, int run)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_RhoRefusals = rho;
        m_HapticsRefusals = haptics;
        m_EnableRefusals = enable;
        m_RunRefusals = run;
    }
    // Returns a copy made under the lock, so the caller can compare it while a worker goes on
    // recording.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }

private:
    // The call is stored before the refusal is decided, so refused requests are in the list as
    // well and its length equals the number of attempts. The counter comes in by reference and is
    // read and lowered only under the lock taken here.
    bool Record(const char* name, uint32_t gloveId, bool flags, int& refusals)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(std::string(name) + ":" + std::to_string(gloveId) + (flags ? "" : ":bad"));
        if (refusals > 0)
        {
            --refusals;
            return false;
        }
        return true;
    }

    // Mutable because Calls() is const and still has to lock.
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    int m_RhoRefusals = 0;
    int m_HapticsRefusals = 0;
    int m_EnableRefusals = 0;
    int m_RunRefusals = 0;
};

// The caller owns the glove. The result is null when the factory returns something that is not a
// VeldraGlove, which the factory test checks for each family it lists.
std::unique_ptr<VeldraGlove> MakeGlove(DeviceFamilyType family,
                                       Side side,
                                       LibraryBridge::ILibraryBridge* bridge = nullptr,
                                       bool hasHaptics = false)
{
    BaseGlove* glove = BaseGlove::Create(nullptr, bridge, {s_GloveID, 7, s_DongleID, family, side, hasHaptics});
    return std::unique_ptr<VeldraGlove>(dynamic_cast<VeldraGlove*>(glove));
}

void Advance(float seconds)
{
    // The cast to nanoseconds cuts off the fraction: 0.0005f becomes 500000 ns, while 0.01f, which
    // lies slightly below 0.01, becomes 9999999 ns.
    ScriptedClock::Advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

// One tick; the frame when it produced one (confirmed as sent).
std::unique_ptr<HubraLite::Definitions::Glove> Tick(BaseGlove& glove)
{
    // The clock moves before Update and by the same amount, so the glove sees a current time that
    // agrees with the step it is given.
    Advance(s_Tick);
    glove.Update(s_Tick);
    if (!glove.HasGloveDataToSend())
    {
        return nullptr;
    }
    // The frame is fetched before it is confirmed, and it stays with the caller after the glove
    // has moved on.
    auto frame = glove.GetGloveData();
    glove.SentNewGloveData();
    return frame;
}

// Ticks until the glove's commands have all ended, the scripted clock moving
// 10 ms per tick so that the retry pauses pass in a few ticks.
bool TickUntilCommandsEnd(BaseGlove& glove)
{
    return KalvoTest::TickUntil(
        [&] {
            Advance(0.01f);
            glove.Update(0.01f);
        },
        [&] { return !glove.GetCommandQueue().HasCommands(); });
}

// The dipole field of a sensor at a position in its own axes.
glm::mat3 DipoleField(const glm::vec3& position)
{
    // The second argument is the distance belonging to the position. It is computed here so that
    // the two can't disagree.
    return glm::mat3(EMFCalculation::CalculateMagneticFieldMatrix(position, glm::length(position)));
}

// The five positions differ, so data that ended up at the wrong sensor would show in a comparison.
// None may be zero, because the last test normalizes them to get a rotation axis.
const glm::vec3 s_SensorPositions[5] = {{0.02f, -0.03f, 0.05f},
                                        {0.03f, 0.01f, 0.06f},
                                        {-0.01f, 0.02f, 0.07f},
                                        {0.01f, -0.02f, 0.08f},
                                        {0.04f, 0.03f, 0.05f}};

// Sends one complete sensor frame with lastIndex at the end, because that sensor's matrix closes
// the frame. With lastIndex 1 the order is 0, 2, 3, 4, 1. Sent in plain index order, the frame
// would close before sensors 2 to 4 had delivered. A failed ASSERT leaves only this helper, not
// the calling test.
void ApplyAllSensors(VeldraGlove& glove, uint32_t lastIndex)
{
    for (uint32_t index = 0; index < 5; ++index)
    {
        if (index == lastIndex)
        {
            continue;
        }
        const LibraryData::LumarData record(s_GloveID, index, DipoleField(s_SensorPositions[index]));
        ASSERT_TRUE(glove.ApplyLumarData(&record));
    }
    const LibraryData::LumarData last(s_GloveID, lastIndex, DipoleField(s_SensorPositions[lastIndex]));
    ASSERT_TRUE(glove.ApplyLumarData(&last));
}

// One NaN or infinite component is enough to fail.
bool IsFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const glm::quat& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Short InitGlove pauses for the duration of a test.
class ShortInitGloveTiming
{
public:
    // The pause drops from the default 0.1 s to 0.001 s, less than one 10 ms tick of
    // TickUntilCommandsEnd, while the default of 10 attempts is kept. The timing is set through a
    // free function and not on one glove, so it has to be put back afterwards.
    explicit ShortInitGloveTiming(int32_t attempts = 10) { Command::SetInitGloveTiming({0.001, attempts}); }
    // Puts back the default timing, not the one that was in force before, so nested objects of
    // this type would not restore each other.
    ~ShortInitGloveTiming() { Command::SetInitGloveTiming(Command::InitGloveTiming()); }
};

// Checks the start values per family and side, then which sensor closes a frame. No bridge is
// passed and the glove is never updated, so its InitGlove stays queued.
TEST(VeldraGloveTest, TheFactoryBuildsTheMagneticLinesWithTheirStartValues)
{
    ScriptedClock clock;
    const Command::InitGloveTiming defaults;
    EXPECT_EQ(0.1, defaults.retryDelaySeconds);
    EXPECT_EQ(10, defaults.maxAttempts);
    struct Case
    {
        DeviceFamilyType family;
        Side side;
        uint32_t lastSensor;
        float rho;
    };
    // Veldra closes its frame with sensor 0 on both sides. The Pro families close with sensor 1 on
    // the right and sensor 4 on the left, and start from a different rho.
    const Case cases[] = {{DeviceFamilyType::Veldra, Side::Left, 0, 59.9f},
                          {DeviceFamilyType::Veldra, Side::Right, 0, 59.9f},
                          {DeviceFamilyType::VeldraPro, Side::Right, 1, 62.05f},
                          {DeviceFamilyType::VeldraPro, Side::Left, 4, 62.05f},
                          {DeviceFamilyType::VeldraProPrecision, Side::Right, 1, 62.05f},
                          {DeviceFamilyType::VeldraProHaptics, Side::Left, 4, 62.05f},
                          {DeviceFamilyType::VeldraProPrecisionHaptics, Side::Right, 1, 62.05f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.family) << " side " << static_cast<int>(c.side));
        // Announced with haptics: the glove still starts without them until
        // it reports its capabilities.
        auto glove = MakeGlove(c.family, c.side, nullptr, true);
        ASSERT_NE(nullptr, glove);
        EXPECT_EQ(c.family, glove->GetFamily());
        EXPECT_FALSE(glove->HasHaptics());
        // This rate corresponds to a period of 8.3 ms.
        EXPECT_FLOAT_EQ(120.48193f, glove->GetTargetFramerateHz());
        EXPECT_EQ(BaseGlove::s_NoBatteryReading, glove->GetBatteryPercentage());
        EXPECT_EQ(c.lastSensor, glove->GetLastFingerSensorIndex());
        EXPECT_FLOAT_EQ(c.rho, glove->GetSensorRho(3));
        // Its InitGlove waits on its own queue.
        EXPECT_TRUE(glove->GetCommandQueue().HasCommands());

        // Only the last sensor's matrix completes a frame.
        for (uint32_t index = 0; index < 5; ++index)
        {
            const LibraryData::LumarData record(s_GloveID, index, DipoleField(s_SensorPositions[index]));
            ASSERT_TRUE(glove->ApplyLumarData(&record));
            // What closes a frame is the sensor's index, not the number of matrices received: for
            // Veldra the count is 1 after sensor 0 alone, for a left Pro glove it stays 0 until
            // sensor 4. The loop stops there so that later matrices don't begin another frame.
            EXPECT_EQ(index == c.lastSensor ? 1u : 0u, glove->GetQueuedSampleCount()) << index;
            if (index == c.lastSensor)
            {
                break;
            }
        }
    }
}

// One glove goes through the whole table, so the rows depend on their order: the critical phase
// entered in one row changes the result of the rows after it.
TEST(VeldraGloveTest, BatteryPhasesTable)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::VeldraPro, Side::Left);
    LogCapture log;
    struct Case
    {
        uint16_t millivolts;
        uint32_t percentage;
        bool critical;
    };
    // Outside the critical phase 3229 gives 418, but after the 65535 readings the same voltage
    // gives 0. 3400 gives 6 and leaves the phase on, 3501 ends it, and the last row shows 3229
    // back at 418.
    const Case cases[] = {
        {4100, 100, false}, {4000, 93, false}, {3800, 80, false}, {3700, 56, false}, {3500, 10, false},
        {3350, 5, false},   {3230, 1, false},  {3229, 418, false}, {3200, 418, false},
        // The critical phase: 0, and 0 for an empty reading until a reading
        // above 3500 mV clears it.
        {65535, 0, true},   {65535, 0, true},  {3229, 0, true},    {3400, 6, true},   {3501, 10, false},
        {3229, 418, false},
    };
    for (const Case& c : cases)
    {
        const LibraryData::BatteryData record(s_GloveID, c.millivolts);
        ASSERT_TRUE(glove->ApplyBatteryData(&record));
        EXPECT_EQ(c.percentage, glove->GetBatteryPercentage()) << c.millivolts;
        EXPECT_EQ(c.critical, glove->IsInCriticalBatteryPhase()) << c.millivolts;
    }
    // One critical line for the two 65535 readings; one DEAD line for 3200.
    EXPECT_EQ(1u, log.Count("ApplyBatteryData - Lumar Critical Battery phase 42", s_Info));
    EXPECT_EQ(1u, log.Count("ApplyBatteryData - Lumar Battery phase DEAD 0  3200 42", s_Info));
    // Counted without the voltage, this shows that the 3229 readings wrote no DEAD line of their
    // own.
    EXPECT_EQ(1u, log.Count("Lumar Battery phase DEAD"));
}

// Follows one IMU rotation into the raw data of the produced frame and compares it with the
// converted rotation times an offset that depends on family and side.
TEST(VeldraGloveTest, TheIMUIsConvertedAndTurnedByTheLinesOffset)
{
    ScriptedClock clock;
    const Math::CoordinateSystem::Converter converter(VeldraGlove::s_ImuAxes, Math::CoordinateSystem::s_Hubra);
    const glm::quat input = glm::normalize(glm::quat(0.8f, 0.2f, -0.4f, 0.3f));
    const glm::vec3 z(0, 0, 1);
    struct Case
    {
        DeviceFamilyType family;
        Side side;
        glm::quat offset;
    };
    // Two half turns, about x and about z, combine to a half turn about y. The right Pro offset
    // then takes a quarter turn back about y, which leaves a quarter turn about y.
    const glm::quat proLeft = glm::angleAxis(3.1415927f, glm::vec3(1, 0, 0)) * glm::angleAxis(3.1415927f, z);
    // The factor 0.017453292 turns degrees into radians. The two Veldra offsets mirror each other,
    // as 145 is 180 - 35.
    const Case cases[] = {
        {DeviceFamilyType::Veldra, Side::Left, glm::angleAxis(145.0f * 0.017453292f, z)},
        {DeviceFamilyType::Veldra, Side::Right, glm::angleAxis(35.0f * 0.017453292f, z)},
        {DeviceFamilyType::VeldraPro, Side::Left, proLeft},
        {DeviceFamilyType::VeldraProHaptics, Side::Right, proLeft * glm::angleAxis(-1.5707964f, glm::vec3(0, 1, 0))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.family) << " side " << static_cast<int>(c.side));
        auto glove = MakeGlove(c.family, c.side);
        const LibraryData::IMUData record(s_GloveID, {input});
        // The IMU record goes in before the sensor matrices, so that it is already there when the
        // last sensor closes the frame.
        ASSERT_TRUE(glove->ApplyIMUData(&record));
        ApplyAllSensors(*glove, glove->GetLastFingerSensorIndex());
        std::unique_ptr<HubraLite::Definitions::Glove> frame;
        // Frames are paced, so a complete set of matrices need not give a frame on the first tick.
        ASSERT_TRUE(KalvoTest::TickUntil([&] { frame = Tick(*glove); }, [&] { return frame != nullptr; }));
        // The offset stands on the right, so it turns about the axes of the sensor itself.
        // Swapping the factors would turn about the target system's axes and give another result.
        const glm::quat expected = converter.ConvertRotation(input) * c.offset;
        const glm::quat shown = static_cast<const LumarGloveRaw&>(*frame->GetRaw()).GetImu();
        // A quaternion and its negative are the same rotation, hence the absolute value. The
        // tolerance of 1e-6 allows an angle error of about 0.16 degrees.
        EXPECT_NEAR(1.0f, std::fabs(glm::dot(expected, shown)), 1e-6f);
    }

    auto glove = MakeGlove(DeviceFamilyType::Veldra, Side::Left);
    LogCapture log;
    // Six rotations instead of one: the record is refused as a whole and logged as a warning.
    const LibraryData::IMUData six(s_GloveID, std::vector<glm::quat>(6, input));
    EXPECT_FALSE(glove->ApplyIMUData(&six));
    EXPECT_EQ(1u, log.Count("ApplyIMUData - IMU count should be 1, it is 6", s_Warning));
}

TEST(VeldraGloveTest, RhoValuesRebuildTheFiltersUnlessOneIsZeroOrTooFewArrive)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::VeldraPro, Side::Right);
    LogCapture log;
    const LibraryData::RhoData valid(s_GloveID, {61.0f, 62.0f, 63.0f, 64.0f, 65.0f});
    ASSERT_TRUE(glove->ApplyRhoData(&valid));
    EXPECT_FLOAT_EQ(63.0f, glove->GetSensorRho(2));
    EXPECT_FLOAT_EQ(65.0f, glove->GetSensorRho(4));

    // A single zero among five values rejects the entire record. The other values are 70, so a
    // partly applied record would show up in the final loop.
    const LibraryData::RhoData zero(s_GloveID, {70.0f, 70.0f, 0.0f, 70.0f, 70.0f});
    EXPECT_FALSE(glove->ApplyRhoData(&zero));
    EXPECT_EQ(1u, log.Count("ApplyRhoData - Received invalid Rho value of 0.", s_Error));
    const LibraryData::RhoData tooFew(s_GloveID, {70.0f, 70.0f, 70.0f, 70.0f});
    EXPECT_FALSE(glove->ApplyRhoData(&tooFew));
    EXPECT_EQ(1u, log.Count("ApplyRhoData - Received 4 Rho values, expected 5.", s_Error));
    const LibraryData::RhoData none(s_GloveID, {});
    EXPECT_FALSE(glove->ApplyRhoData(&none));
    // Together the zero, the four values and the empty list make three errors, so the empty list
    // wrote exactly one line and the valid record none.
    EXPECT_EQ(3u, log.Count("ApplyRhoData", s_Error));
    // The filters are those of the valid record.
    for (size_t index = 0; index < 5; ++index)
    {
        EXPECT_FLOAT_EQ(61.0f + static_cast<float>(index), glove->GetSensorRho(index));
    }
}

// In these cases haptics come on only when the glove is of a haptics family and bit 0x02 is
// reported. The record is accepted even on a mismatch, which leads to a warning and not to a
// failure.
TEST(VeldraGloveTest, HapticCapabilitiesTable)
{
    ScriptedClock clock;
    struct Case
    {
        DeviceFamilyType family;
        uint8_t bits;
        bool haptics;
        const char* warning;
    };
    const Case cases[] = {
        {DeviceFamilyType::VeldraProHaptics, 0x01, false,
         "Haptic sensor mismatch - Glove 0x2A: Haptic sensor module using sensor only glove, haptics will be "
         "unavailable"},
        {DeviceFamilyType::VeldraPro, 0x02, false,
         "Haptic sensor mismatch - Glove 0x2A: Sensor module using haptic sensor glove, haptics will be unavailable"},
        {DeviceFamilyType::VeldraProPrecisionHaptics, 0x02, true, nullptr},
        {DeviceFamilyType::VeldraProPrecisionHaptics, 0x03, true, nullptr},
        {DeviceFamilyType::Veldra, 0x01, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.family) << " bits " << int{c.bits});
        auto glove = MakeGlove(c.family, Side::Left);
        LogCapture log;
        const LibraryData::HapticCapabilitiesData record(s_GloveID, static_cast<HapticCapabilities>(c.bits));
        EXPECT_TRUE(glove->ApplyHapticCapabilitiesData(&record));
        EXPECT_EQ(c.haptics, glove->HasHaptics());
        // The landscape data and the identity have to follow the same decision as HasHaptics.
        EXPECT_EQ(c.haptics, glove->GetGloveLandscapeData() != nullptr && glove->GetIdentity().hasHaptics);
        if (c.warning != nullptr)
        {
            EXPECT_EQ(1u, log.Count(c.warning, s_Warning));
        }
        // Counts the common prefix, so a second mismatch line with a different text would fail
        // too, as would a warning in a row that expects none.
        EXPECT_EQ(c.warning != nullptr ? 1u : 0u, log.Count("Haptic sensor mismatch"));
    }
}

TEST(VeldraGloveTest, InitGloveRunsItsRequestsInOrderPerLine)
{
    ScriptedClock clock;
    struct Case
    {
        DeviceFamilyType family;
        std::vector<std::string> calls;
    };
    // The lists are compared whole, so they fix the order and also rule out repeated or additional
    // requests. Veldra goes straight to enabling, without asking for rho or haptic capabilities.
    const Case cases[] = {
        {DeviceFamilyType::Veldra, {"Enable:42", "Run:42"}},
        {DeviceFamilyType::VeldraPro, {"Rho:42", "Haptics:42", "Enable:42", "Run:42"}},
        {DeviceFamilyType::VeldraProPrecisionHaptics, {"Rho:42", "Haptics:42", "Enable:42", "Run:42"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.family));
        InitBridge bridge;
        auto glove = MakeGlove(c.family, Side::Right, &bridge);
        ASSERT_TRUE(TickUntilCommandsEnd(*glove));
        EXPECT_EQ(c.calls, bridge.Calls());

        // A dongle change starts the sensors again and forgets the battery;
        // the same dongle does neither.
        const LibraryData::BatteryData battery(s_GloveID, 4000);
        ASSERT_TRUE(glove->ApplyBatteryData(&battery));
        // Drops the calls of the first start-up, so that the final comparison sees only those
        // caused by the dongle change.
        bridge.Clear();
        glove->SetDongleID(s_DongleID);
        // Checked without a tick in between, as a tick could already work on a wrongly queued
        // command.
        EXPECT_FALSE(glove->GetCommandQueue().HasCommands());
        EXPECT_EQ(93u, glove->GetBatteryPercentage());
        glove->SetDongleID(0x77);
        EXPECT_EQ(0x77u, glove->GetDongleID());
        EXPECT_EQ(BaseGlove::s_NoBatteryReading, glove->GetBatteryPercentage());
        ASSERT_TRUE(TickUntilCommandsEnd(*glove));
        EXPECT_EQ(c.calls, bridge.Calls());
    }
}

TEST(VeldraGloveTest, RefusedRequestsAreRetriedAndGiveUpAfterTheirAttempts)
{
    ScriptedClock clock;
    // Default pauses: the scripted clock moves them along.
    InitBridge bridge;
    // Rho twice refused, capabilities once, enabling three times: all get
    // through in the end.
    bridge.Refuse(2, 1, 3, 0);
    auto glove = MakeGlove(DeviceFamilyType::VeldraPro, Side::Left, &bridge);
    ASSERT_TRUE(TickUntilCommandsEnd(*glove));
    const std::vector<std::string> expected = {"Rho:42",    "Rho:42",    "Rho:42",    "Haptics:42", "Haptics:42",
                                               "Enable:42", "Enable:42", "Enable:42", "Enable:42",  "Run:42"};
    EXPECT_EQ(expected, bridge.Calls());

    struct Case
    {
        int rho;
        int enable;
        int run;
        size_t calls;
        const char* line;
    };
    // A count of 1000 is far above the ten attempts, so that request never gets through and
    // nothing after it is sent. Rho fails after 10 calls. Enabling fails after 1 rho + 1 haptics +
    // 10 = 12, running after 1 + 1 + 1 + 10 = 13. The rho case gives up without a "max retries
    // reached" line.
    const Case cases[] = {
        {1000, 0, 0, 10, nullptr},
        {0, 1000, 0, 12, "SetSensorEnabledStart - Sensor enabled max retries reached for: 42 - 43"},
        {0, 0, 1000, 13, "SetRunningStart - Sensor running max retries reached for: 42 - 43"},
    };
    ShortInitGloveTiming timing;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.calls);
        bridge.Clear();
        // Also clears what the previous row left over: after ten refusals, 990 of the 1000 would
        // still be pending.
        bridge.Refuse(c.rho, 0, c.enable, c.run);
        LogCapture log;
        // The test keeps its own shared pointer, so the result can still be read once the queue is
        // done with the command.
        auto command = std::make_shared<Command::InitGlove>(s_GloveID);
        glove->EnqueueCommand(command);
        ASSERT_TRUE(TickUntilCommandsEnd(*glove));
        EXPECT_EQ(CommandResult::Failed, command->GetResult());
        EXPECT_EQ(c.calls, bridge.Calls().size());
        EXPECT_EQ(c.line != nullptr ? 1u : 0u, log.Count("max retries reached", s_Error));
        if (c.line != nullptr)
        {
            EXPECT_EQ(1u, log.Count(c.line, s_Error));
        }
    }
    // Without this reset the running request would go on being refused. The new command shows that
    // earlier failures don't stop a later start-up from succeeding.
    bridge.Refuse(0, 0, 0, 0);
    auto command = std::make_shared<Command::InitGlove>(s_GloveID);
    glove->EnqueueCommand(command);
    ASSERT_TRUE(TickUntilCommandsEnd(*glove));
    EXPECT_EQ(CommandResult::Succeeded, command->GetResult());
}

// A bridge whose sensor enabling blocks until released.
class BlockingBridge final : public LibraryBridge::ILibraryBridge
{
public:
    std::string GetName() const override { return "BlockingBridge"; }
    bool Init() override { return true; }
    bool LumarSetSensorEnabled(uint32_t, bool, bool, bool, bool, bool) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_Condition.notify_all();
        // The predicate makes the wait return at once if Release came first, and go back to sleep
        // on a spurious wake-up. Waiting gives up the mutex, so Entered and Release can run
        // meanwhile.
        m_Condition.wait(lock, [this] { return m_Released; });
        return true;
    }
    bool Entered()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entered;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Released = true;
        }
        m_Condition.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Entered = false;
    // Is never set back, so after the first release later calls pass straight through.
    bool m_Released = false;
};

TEST(VeldraGloveTest, AStartUpThreadThatCannotBeCreatedFailsTheCommand)
{
    ScriptedClock clock;
    InitBridge bridge;
    auto glove = MakeGlove(DeviceFamilyType::Veldra, Side::Left, &bridge);
    // The glove's own start-up has to finish first. Otherwise its InitGlove could meet the refused
    // thread as well and the counts below would be wrong.
    ASSERT_TRUE(TickUntilCommandsEnd(*glove));
    bridge.Clear();

    const KalvoTest::RefusedThreadsNamed refused(VeldraGlove::InitGlove::s_WorkerThreadName);
    LogCapture log;
    auto command = std::make_shared<Command::InitGlove>(s_GloveID);
    glove->EnqueueCommand(command);
    ASSERT_TRUE(TickUntilCommandsEnd(*glove));
    EXPECT_EQ(CommandResult::Failed, command->GetResult());
    // One refusal only: a thread that can't be created fails the command at once and is not tried
    // again like a refused request.
    EXPECT_EQ(1, refused.Refused());
    EXPECT_TRUE(bridge.Calls().empty());
    EXPECT_EQ(1u, log.Count("could not be started", s_Error));
    EXPECT_EQ(1u, log.Count("SetSensorEnabledStart - The sensor start-up thread could not be started: "
                            "thread start refused",
                            s_Error));
}

TEST(VeldraGloveTest, DeletingAGloveWaitsForItsInitGloveWorker)
{
    ScriptedClock clock;
    BlockingBridge bridge;
    auto glove = MakeGlove(DeviceFamilyType::Veldra, Side::Left, &bridge);
    // Ticks until the worker is inside the bridge call, so the deletion really meets a running
    // request and not a queued one.
    ASSERT_TRUE(KalvoTest::TickUntil([&] { Tick(*glove); }, [&] { return bridge.Entered(); }));
    EXPECT_TRUE(KalvoTest::HasThreadNamed(VeldraGlove::InitGlove::s_WorkerThreadName));
    // The release has to come from another thread, because deleting the glove blocks this one
    // until the worker ends. The 20 ms of real time let the deletion begin while the request is
    // still held.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bridge.Release();
    });
    glove.reset();
    // The worker was joined with the glove.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(VeldraGlove::InitGlove::s_WorkerThreadName); }));
    // The releaser refers to the bridge, so it has to end before the bridge goes out of scope.
    releaser.join();
}

TEST(VeldraGloveTest, FramesArePacedAt120HzAndCarryTheFilteredFieldTransforms)
{
    for (const DeviceFamilyType family : {DeviceFamilyType::Veldra, DeviceFamilyType::VeldraPro})
    {
        SCOPED_TRACE(static_cast<int>(family));
        ScriptedClock clock;
        InitBridge bridge;
        auto glove = MakeGlove(family, Side::Left, &bridge);
        ASSERT_TRUE(TickUntilCommandsEnd(*glove));
        // Filters as the glove builds them, fed the same matrices per frame.
        std::vector<std::unique_ptr<SensorFilter>> reference;
        for (int index = 0; index < 5; ++index)
        {
            // The default rho of the family is right here because the bridge only records the rho
            // request and no rho record is ever applied to the glove.
            reference.push_back(std::make_unique<SensorFilter>(
                index, Side::Left, family, VeldraGlove::s_SensorAxes, VeldraGlove::s_CalibratedDistance,
                family == DeviceFamilyType::Veldra ? VeldraGlove::s_DefaultVeldraCalibratedRho
                                                   : VeldraGlove::s_DefaultVeldraProCalibratedRho));
        }
        // One second of 2 kHz ticks with a complete sensor frame every 4 ms.
        int frames = 0;
        for (int tick = 0; tick < 2000; ++tick)
        {
            // Eight ticks of 0.5 ms make 4 ms, so 250 sensor frames arrive in the second while
            // only about 120 go out. Input is therefore always ahead of the pacing.
            if (tick % 8 == 0)
            {
                ApplyAllSensors(*glove, glove->GetLastFingerSensorIndex());
            }
            auto frame = Tick(*glove);
            if (frame == nullptr)
            {
                continue;
            }
            ++frames;
            const auto& sensors = static_cast<const LumarGloveRaw&>(*frame->GetRaw()).GetSensorData();
            for (size_t index = 0; index < 5; ++index)
            {
                glm::vec3 position;
                glm::quat rotation;
                // The reference filters run once per frame that came out, not once per frame
                // applied, to keep in step with the glove's own filters.
                ASSERT_TRUE(reference[index]->Evaluate(DipoleField(s_SensorPositions[index]), position, rotation));
                // Exact equality is intended: the same filter given the same input in the same
                // order must give the same bits.
                EXPECT_EQ(position, sensors[index].GetPosition()) << index;
                EXPECT_EQ(rotation, sensors[index].GetRotation()) << index;
            }
        }
        // One second divided by the 8.3 ms period gives 120.48 frames; the margin of one covers
        // where the first frame falls.
        EXPECT_NEAR(120, frames, 1);
        // The five sensors are evaluated together, so the count can't stop in the middle of a
        // frame.
        EXPECT_EQ(0u, glove->GetSensorEvaluations() % 5);
    }
}

TEST(VeldraGloveTest, SensorErrorsAreLoggedPerWindowFromTenPercent)
{
    ScriptedClock clock;
    auto glove = MakeGlove(DeviceFamilyType::VeldraPro, Side::Right);
    struct Case
    {
        int frames;
        int failingFrames;
        bool logged;
    };
    // Sensor 2 fails in some frames: 20 % of all evaluations when it always
    // fails, 4 % when it fails in one frame of five.
    const Case cases[] = {{100, 100, true}, {100, 20, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failingFrames);
        LogCapture log;
        for (int frame = 0; frame < c.frames; ++frame)
        {
            HubraLite::Definitions::VeldraGloveSensorData sample;
            for (uint32_t index = 0; index < 5; ++index)
            {
                sample.SetSensorMatrix(index, DipoleField(s_SensorPositions[index]));
            }
            if (frame < c.failingFrames)
            {
                // Overwrites the good matrix of sensor 2 with zeros, which its filter can't
                // evaluate. The update as a whole still succeeds and only that sensor's error
                // count rises.
                sample.SetSensorMatrix(2, glm::mat3(0.0f));
            }
            ASSERT_TRUE(glove->UpdateGloveData(&sample));
        }
        EXPECT_EQ(static_cast<uint32_t>(c.frames * 5), glove->GetSensorEvaluations());
        EXPECT_EQ(c.failingFrames, glove->GetSensorErrors()[2]);
        // Ends the window: the rate is judged and both counters return to zero. The second row
        // uses the same glove and would start with 500 evaluations if they didn't.
        glove->OnProcessDatarate(10.0f);
        EXPECT_EQ(0u, glove->GetSensorEvaluations());
        EXPECT_EQ(0, glove->GetSensorErrors()[2]);
        EXPECT_EQ(c.logged ? 1u : 0u,
                  log.Count("Lumar error rate - Dongle 0x2B - Glove 0x2A: Error percentage 20%, Errors per sensor "
                            "[0, 0, 100, 0, 0]",
                            s_Warning));
        EXPECT_EQ(c.logged ? 1u : 0u, log.Count("Lumar error rate"));
    }
}

// Feeds samples directly to UpdateGloveData, so no clock or pacing is involved and each of the
// 3000 samples is read back at once. Later frames are checked as well, so a NaN that stayed behind
// in a filter would be noticed.
TEST(VeldraGloveTest, ThousandsOfFramesOfIdentityHalfTurnAndBrokenFieldsStayFinite)
{
    ScriptedClock clock;
    for (const DeviceFamilyType family : {DeviceFamilyType::Veldra, DeviceFamilyType::VeldraProHaptics})
    {
        SCOPED_TRACE(static_cast<int>(family));
        auto glove = MakeGlove(family, Side::Left);
        const float nan = std::nanf("");
        const LibraryData::IMUData imu(s_GloveID, {glm::quat(1, 0, 0, 0)});
        ASSERT_TRUE(glove->ApplyIMUData(&imu));
        for (int frame = 0; frame < 3000; ++frame)
        {
            HubraLite::Definitions::VeldraGloveSensorData sample;
            for (uint32_t index = 0; index < 5; ++index)
            {
                const glm::vec3 p = s_SensorPositions[index];
                // Frame 1 gets the half turn, frame 2 gets 2 * 0.9 = 1.8 rad, and frame 0 or 7
                // gets no turn at all.
                const float angle = (frame % 4 == 1) ? 3.1415927f : static_cast<float>(frame % 7) * 0.9f;
                // The axis passes through the sensor's position, so the turn leaves that position
                // where it is and changes only the orientation. The transpose of a rotation matrix
                // is its inverse.
                glm::mat3 field =
                    DipoleField(p) * glm::transpose(glm::mat3_cast(glm::angleAxis(angle, glm::normalize(p))));
                // Hits frames 3, 14, 25 and so on, 273 of the 3000, and replaces the fields of all
                // five sensors. The update must still return true and the frame must hold finite
                // transforms.
                if (frame % 11 == 3)
                {
                    field = glm::mat3(nan);
                }
                sample.SetSensorMatrix(index, field);
            }
            ASSERT_TRUE(glove->UpdateGloveData(&sample));
            auto data = glove->GetGloveData();
            for (const auto& transform : static_cast<const LumarGloveRaw&>(*data->GetRaw()).GetSensorData())
            {
                ASSERT_TRUE(IsFinite(transform.GetPosition())) << "frame " << frame;
                ASSERT_TRUE(IsFinite(transform.GetRotation())) << "frame " << frame;
            }
        }
    }
}
} // namespace
