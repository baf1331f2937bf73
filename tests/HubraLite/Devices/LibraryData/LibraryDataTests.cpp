/*
 * Checks the records that bridges pass on: their type codes and log names, the values they carry,
 * their independence from the data they were built from, their time stamps, and the checked
 * creation of list records from arrays. Most tests build records directly, without a bridge or
 * service, and read them back through their getters. The stamp test replaces the process's clocks
 * with fixed ones, so that times can be compared exactly. The creation test also captures the log,
 * because a refusal shows both as a null result and as an error line.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Time.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceDisconnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/HapticCapabilitiesData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "HubraLite/Devices/LibraryData/RhoData.h"
#include "linux/Clock.h"
#include "tests/support/LogCapture.h"

using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::HapticCapabilities;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
using namespace HubraLite::Devices::LibraryData;
using KalvoTest::LogCapture;

namespace
{
namespace Clock = KalvoSDK::PlatformSpecific::Clock;

constexpr int s_Error = 3;
// Nanoseconds since the system clock's epoch. The stamp test expects exactly this value back.
constexpr int64_t s_ScriptedSystemNanoseconds = 1'715'953'530'000'000'000;

// The time never advances, so any number of readings under the scripted clocks are equal.
std::chrono::steady_clock::time_point ScriptedSteadyNow()
{
    return std::chrono::steady_clock::time_point(std::chrono::seconds(5));
}

std::chrono::system_clock::time_point ScriptedSystemNow()
{
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(s_ScriptedSystemNanoseconds));
}

// Scripted clocks for the lifetime of the object.
struct ScriptedClocks
{
    ScriptedClocks() { Clock::SetClocks(&ScriptedSteadyNow, &ScriptedSystemNow); }
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test early
    // and would otherwise leave the fixed clocks to the tests after it.
    ~ScriptedClocks() { Clock::RestoreRealClocks(); }
};
} // namespace

TEST(LibraryDataTest, EachRecordReportsItsTypeCodeAndDeviceID)
{
    const Version version(1, 2, 3);
    struct Case
    {
        std::unique_ptr<BaseLibraryData> record;
        uint32_t code;
    };
    // Each device id is 0xA0 plus the type code, so the loop can derive one from the other: code 7
    // goes with 0xA7 and code 12 with 0xAC. A new row has to keep to this. There is no row for
    // code 8. A plain array is used because its elements can be built from temporaries, while a
    // vector's initializer list would have to copy the unique_ptr.
    Case cases[] = {
        {std::make_unique<DeviceConnect>(0xA1, 1, 2, DeviceClassType::Glove, DeviceFamilyType::Tarvi3, Side::Left,
                                         true),
         1},
        {std::make_unique<DeviceDisconnect>(0xA2), 2},
        {std::make_unique<DeviceInfo>(0xA3, nullptr, 0, nullptr, nullptr, nullptr), 3},
        {std::make_unique<FlexData>(0xA4, std::vector<float>{}), 4},
        {std::make_unique<IMUData>(0xA5, std::vector<glm::quat>{}), 5},
        {std::make_unique<BatteryData>(0xA6, 3700), 6},
        {std::make_unique<LumarData>(0xA7, 2, glm::mat3(1.0f)), 7},
        {std::make_unique<ConnectedGloves>(0xA9, 1, 2), 9},
        {std::make_unique<Advertisement>(0xAA, 5, version, DeviceFamilyType::Veldra, Side::Right, false), 10},
        {std::make_unique<RhoData>(0xAB, std::vector<float>{}), 11},
        {std::make_unique<HapticCapabilitiesData>(0xAC, HapticCapabilities::None), 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // The codes are compared as plain numbers, so reordering or renumbering the enum fails
        // here.
        EXPECT_EQ(static_cast<uint32_t>(c.record->GetType()), c.code);
        EXPECT_EQ(c.record->GetDeviceID(), 0xA0 + c.code);
        // A record has no source until a bridge hands it over.
        EXPECT_EQ(c.record->GetSourceLibrary(), nullptr);
    }
}

TEST(LibraryDataTest, DeviceConnectCarriesTheGloveIdentityBothWays)
{
    // The serial number needs more than 32 bits; cut to 32 it would read 0x22334455 and fail the
    // comparison below. Glove and dongle ids differ, so swapping them would show as well.
    const HubraLite::Definitions::GloveIdentity identity{0xB1, 0x1122334455ull, 0xB2, DeviceFamilyType::TarviX,
                                                         Side::Right, true};
    const DeviceConnect fromFields(0xB1, 0x1122334455ull, 0xB2, DeviceClassType::Glove, DeviceFamilyType::TarviX,
                                   Side::Right, true);
    // The class type is not part of the identity and is passed separately.
    const DeviceConnect fromIdentity(identity, DeviceClassType::Glove);
    for (const DeviceConnect* record : {&fromFields, &fromIdentity})
    {
        EXPECT_TRUE(record->GetIdentity() == identity);
        EXPECT_EQ(record->GetDeviceID(), 0xB1u);
        EXPECT_EQ(record->GetSerialNumber(), 0x1122334455ull);
        EXPECT_EQ(record->GetDongleID(), 0xB2u);
        EXPECT_EQ(record->GetClassType(), DeviceClassType::Glove);
        EXPECT_EQ(record->GetFamilyType(), DeviceFamilyType::TarviX);
        EXPECT_EQ(record->GetSide(), Side::Right);
        EXPECT_TRUE(record->HasHaptics());
    }
    // Shows that the comparison can fail: an identity that differs in its family alone is not
    // equal.
    EXPECT_FALSE(fromIdentity.GetIdentity() == identity.WithFamily(DeviceFamilyType::Tarvi3));
}

TEST(LibraryDataTest, TypeNamesForLogLinesAndNumbersForTheRest)
{
    // Only some types have a name. Codes 3, 7 and 12 belong to real records but print as numbers,
    // just like the unknown 99. The largest value must print as 4294967295, not as -1, so the
    // number is formatted unsigned.
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "Invalid"},   {1, "Device Connect"}, {2, "Device Disconnect"}, {3, "3"},
        {4, "Flex Data"}, {5, "IMU Data"},       {6, "Battery Data"},      {7, "7"},
        {12, "12"},       {99, "99"},            {0xFFFFFFFF, "4294967295"},
    };
    for (const auto& [code, text] : cases)
    {
        EXPECT_EQ(fmt::format("{}", static_cast<LibraryDataType>(code)), text) << code;
    }
    // Padded like text, names and numbers alike.
    EXPECT_EQ(fmt::format("[{:>11}]", LibraryDataType::FlexData), "[  Flex Data]");
    // A type without a name is padded as text too: "3" takes one of the four columns and three
    // spaces follow.
    EXPECT_EQ(fmt::format("[{:<4}]", LibraryDataType::DeviceInfo), "[3   ]");
}

TEST(LibraryDataTest, DeviceInfoWithoutVersionsAnswersNullEverywhere)
{
    // The four pointers are optional and each null is answered with null, while the charging state
    // does not depend on them.
    const DeviceInfo info(7, nullptr, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(info.GetBoardRevision(), nullptr);
    EXPECT_EQ(info.GetBootloaderVersion(), nullptr);
    EXPECT_EQ(info.GetFirmwareVersion(), nullptr);
    EXPECT_EQ(info.GetFirmwareTimestamp(), nullptr);
    EXPECT_EQ(info.GetChargingState(), 2);
}

TEST(LibraryDataTest, RecordsKeepTheirOwnCopiesOfVersionsAndTimes)
{
    auto board = std::make_unique<Version>(4, 1, 0, "board", "b0a5d", "rev-b");
    auto bootloader = std::make_unique<Version>(1, 0, 7);
    auto firmware = std::make_unique<Version>(2, 5, 9, "release", "f1e2d3", "fw-tag");
    auto timestamp = std::make_unique<Timestamp>(uint64_t{0x1234567890});
    // The bootloader version is null between two versions that are given, so a record that mixed
    // up its pointers would answer wrongly below.
    const DeviceInfo info(7, board.get(), 1, nullptr, firmware.get(), timestamp.get());
    auto advertised = std::make_unique<Version>(3, 4, 5, "adv", "abc", "adv-tag");
    const Advertisement advertisement(0x11, 0x22, *advertised, DeviceFamilyType::VeldraPro, Side::Left, true);

    // The originals go away (ASan reports any read of them).
    board.reset();
    bootloader.reset();
    firmware.reset();
    timestamp.reset();
    advertised.reset();

    // The ASSERT stops the test before the next lines would dereference a null pointer.
    ASSERT_NE(info.GetBoardRevision(), nullptr);
    EXPECT_EQ(info.GetBoardRevision()->GetString(), "v4.1.0");
    EXPECT_EQ(info.GetBoardRevision()->GetLabel(), "board");
    EXPECT_EQ(info.GetBoardRevision()->GetSHA(), "b0a5d");
    EXPECT_EQ(info.GetBoardRevision()->GetTag(), "rev-b");
    EXPECT_EQ(info.GetBootloaderVersion(), nullptr);
    ASSERT_NE(info.GetFirmwareVersion(), nullptr);
    EXPECT_EQ(info.GetFirmwareVersion()->GetString(), "v2.5.9");
    EXPECT_EQ(info.GetFirmwareVersion()->GetTag(), "fw-tag");
    ASSERT_NE(info.GetFirmwareTimestamp(), nullptr);
    // The time is wider than 32 bits, so a shortened copy would be noticed.
    EXPECT_EQ(info.GetFirmwareTimestamp()->GetTime(), 0x1234567890u);

    EXPECT_EQ(advertisement.GetFirmwareVersion().GetString(), "v3.4.5");
    EXPECT_EQ(advertisement.GetFirmwareVersion().GetTag(), "adv-tag");
    EXPECT_TRUE(advertisement.GetFirmwareVersion().GetIsValid());
}

TEST(LibraryDataTest, ListRecordsHandOutIndependentCopies)
{
    std::vector<float> flexValues{0.1f, 0.2f};
    const FlexData flex(1, flexValues);
    // Changing the source after construction shows that the record copied it on the way in; the
    // changes to flexCopy show the same on the way out.
    flexValues[0] = 9.0f;
    std::vector<float> flexCopy = flex.GetData();
    flexCopy[1] = 9.0f;
    flexCopy.push_back(9.0f);
    // Exact comparison of floats is fine here, because the values are only copied and never
    // calculated with.
    EXPECT_EQ(flex.GetData(), (std::vector<float>{0.1f, 0.2f}));

    const IMUData imu(2, {glm::quat(1.0f, 0.0f, 0.0f, 0.0f)});
    std::vector<glm::quat> imuCopy = imu.GetData();
    imuCopy[0] = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(imu.GetData(), std::vector<glm::quat>{glm::quat(1.0f, 0.0f, 0.0f, 0.0f)});

    const RhoData rho(3, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f});
    std::vector<float> rhoCopy = rho.GetData();
    rhoCopy.clear();
    EXPECT_EQ(rho.GetData().size(), 5u);

    // The constructor takes a list of any length, here none and above two values. The required
    // count is enforced by CreateListRecord alone.
    const FlexData empty(4, {});
    EXPECT_TRUE(empty.GetData().empty());
}

TEST(LibraryDataTest, SensorRecordsAreStampedWithThePreciseSystemTimeOfTheirConstruction)
{
    // The clocks have to be in place before the first record is built, because the stamp is taken
    // during construction.
    const ScriptedClocks clocks;
    const auto expected = HubraLite::Definitions::Time::GetPreciseSystemTime();
    // Confirms that the scripted clock is really the one being read; without it the comparisons
    // below would prove little.
    ASSERT_EQ(expected.time_since_epoch(), std::chrono::nanoseconds(s_ScriptedSystemNanoseconds));

    const FlexData flex(1, {0.5f});
    const LumarData lumar(1, 4, glm::mat3(2.0f));
    // Equality holds only because the clock stands still. With a running clock, both records would
    // be stamped later than the expected time.
    EXPECT_EQ(flex.GetReceivedTime(), expected);
    EXPECT_EQ(lumar.GetReceivedTime(), expected);
    EXPECT_EQ(lumar.GetSensorIndex(), 4u);
    EXPECT_EQ(lumar.GetData(), glm::mat3(2.0f));
}

TEST(LibraryDataTest, ListRecordsFromArraysNeedTheValuesOfTheirKind)
{
    // Ten values cover the largest request, so the rows that ask for fewer stay inside the array.
    const float values[10] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    const glm::quat orientation(1.0f, 0.0f, 0.0f, 0.0f);

    struct Case
    {
        std::string name;
        // Each row creates a different record type, so the call is wrapped to return a plain bool.
        // The record itself is deleted as soon as it has been compared with null.
        std::function<bool()> build; // true when a record came out
        std::string refusal;         // the log text, empty when accepted
    };
    // Flex needs ten values, rho five and imu one. A null array counts as no values whatever
    // length is given, so null with 10 is reported as "0 values given". The message uses the
    // type's log name, which is why rho appears as 11, and prints the device id in hex.
    const Case cases[] = {
        {"flex, ten", [&] { return CreateListRecord<FlexData>(0xF, values, 10) != nullptr; }, ""},
        {"flex, nine", [&] { return CreateListRecord<FlexData>(0xF, values, 9) != nullptr; },
         "CreateListRecord - Flex Data record of 0xF refused: 9 values given, 10 needed."},
        {"flex, null", [&] { return CreateListRecord<FlexData>(0xF, nullptr, 10) != nullptr; },
         "CreateListRecord - Flex Data record of 0xF refused: 0 values given, 10 needed."},
        {"rho, five", [&] { return CreateListRecord<RhoData>(0xB, values, 5) != nullptr; }, ""},
        {"rho, four", [&] { return CreateListRecord<RhoData>(0xB, values, 4) != nullptr; },
         "CreateListRecord - 11 record of 0xB refused: 4 values given, 5 needed."},
        {"imu, one", [&] { return CreateListRecord<IMUData>(0x1, &orientation, 1) != nullptr; }, ""},
        {"imu, none", [&] { return CreateListRecord<IMUData>(0x1, &orientation, 0) != nullptr; },
         "CreateListRecord - IMU Data record of 0x1 refused: 0 values given, 1 needed."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The build has to run after the capture has begun and before the lines are counted.
        EXPECT_EQ(c.build(), c.refusal.empty());
        EXPECT_EQ(log.Count("", s_Error), c.refusal.empty() ? 0u : 1u);
        if (!c.refusal.empty())
        {
            EXPECT_EQ(log.Count(c.refusal, s_Error), 1u);
        }
    }

    // An accepted record holds exactly the given values.
    const std::unique_ptr<FlexData> flex = CreateListRecord<FlexData>(0xF, values, 10);
    ASSERT_NE(flex, nullptr);
    // The range ends one past the tenth value, so this compares the length as well as each value
    // in order.
    EXPECT_EQ(flex->GetData(), std::vector<float>(values, values + 10));
    EXPECT_EQ(flex->GetDeviceID(), 0xFu);
}
