// The bridge's handlers called directly, as the dongle library would call
// them, with no dongle present: every request the handlers make finds no
// dongle, so identification waits for the answers the tests give.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/LibraryInternal.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/HapticCapabilitiesData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "HubraLite/Devices/LibraryData/RhoData.h"
#include "tests/HubraLite/Devices/HID/RecordSink.h"

namespace EmbeddedBridgeEventsTests
{
namespace
{
namespace Data = HubraLite::Devices::LibraryData;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using HubraLite::Devices::LibraryBridge::EmbeddedBridge;
using HubraLite::Devices::LibraryBridge::EmbeddedGloveData;
using Type = Data::LibraryDataType;

constexpr uint32_t s_Dongle = 0x0000D001;
constexpr uint32_t s_Glove = 0x11223344;

// Gives each test a fresh bridge whose records land in a sink that the test can count and inspect.
// The helpers bring a dongle or a glove to the announced state through the same handlers the tests
// call directly.
class EmbeddedBridgeEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The library's state is global to the process, so it is reset before and after each test
        // to keep one test's dongles out of the next.
        kalvoResetLibrary();
        bridge.SetDeviceService(&sink);
    }
    void TearDown() override { kalvoResetLibrary(); }

    // A family-2 dongle that is announced at once (firmware 3.25).
    void ConnectDongle(uint32_t serial = s_Dongle, uint8_t boardType = 73, uint16_t firmware = 0x0319)
    {
        const uint8_t text[] = "dongle";
        // Versions pack the major number in the high byte and the minor in the low one: 0x0319 is
        // major 3, minor 0x19 (25).
        bridge.OnTolvarDeviceConnect(0xFFFFFFFF, serial, boardType, 0x0102, 7, firmware, 1700000000, text, 255);
    }
    // A glove reported by the dongle, announced once its board type answers.
    void ConnectGlove(uint8_t boardType = 76, uint32_t reply = 3, uint16_t boardRevision = 0x0102)
    {
        // The two serials are the left and the right glove, and 0 means that hand has none.
        bridge.OnConnect(s_Dongle, s_Glove, 0);
        const uint8_t text[] = "glove";
        bridge.OnDeviceInfo(s_Glove, boardType, boardRevision, 1, 9, 0x0301, 1700000000, text);
        // This answer carries no glove serial, just the dongle and the hand (2 is left), so the
        // glove has to be reported before it can be matched. The default reply 3 stands for
        // Tarvi2.
        bridge.OnGloveBoardType(s_Dongle, 2, reply);
    }
    size_t Count(Type type, uint32_t id) const { return sink.Count(type, id); }

    KalvoTest::RecordSink sink;
    // Declared after the sink so that it is destroyed first: the bridge is handed a pointer to the
    // sink, which must outlive it.
    EmbeddedBridge bridge;
};

TEST_F(EmbeddedBridgeEvents, OldDongleFirmwareIsAnnouncedAtOnceNewerWaitsForItsBoardType)
{
    ConnectDongle(s_Dongle, 73, 0x0319);
    EXPECT_EQ(Count(Type::DeviceConnect, s_Dongle), 1u);
    EXPECT_EQ(Count(Type::DeviceInfo, s_Dongle), 1u);
    sink.Visit<Data::DeviceConnect>(Type::DeviceConnect, s_Dongle, [](const Data::DeviceConnect& connect) {
        EXPECT_EQ(connect.GetClassType(), DeviceClassType::Dongle);
        EXPECT_EQ(connect.GetFamilyType(), DeviceFamilyType::Tarvi2);
        EXPECT_EQ(connect.GetSide(), Side::Invalid);
        EXPECT_EQ(connect.GetSerialNumber(), s_Dongle);
    });
    sink.Visit<Data::DeviceInfo>(Type::DeviceInfo, s_Dongle, [](const Data::DeviceInfo& info) {
        // The pointer is checked before it is used. A failed ASSERT inside a lambda leaves the
        // lambda, not the test around it.
        ASSERT_NE(info.GetFirmwareVersion(), nullptr);
        EXPECT_EQ(info.GetFirmwareVersion()->GetMajor(), 3u);
        EXPECT_EQ(info.GetFirmwareVersion()->GetMinor(), 0x19u);
        EXPECT_EQ(info.GetFirmwareVersion()->GetTag(), "dongle");
        ASSERT_NE(info.GetBootloaderVersion(), nullptr);
        EXPECT_EQ(info.GetBootloaderVersion()->GetMajor(), 7u);
        EXPECT_EQ(info.GetChargingState(), 0);
    });

    const uint32_t newer = 0x0000D002;
    // 0x031A is one minor version above the last firmware that is announced at once, so the two
    // calls pin the boundary from both sides.
    ConnectDongle(newer, 73, 0x031A);
    EXPECT_EQ(Count(Type::DeviceConnect, newer), 0u);
    // The reply decides the family: 5 gives TarviX, although board type 73 on its own would give
    // Tarvi2.
    bridge.OnDongleBoardType(newer, 5);
    EXPECT_EQ(Count(Type::DeviceConnect, newer), 1u);
    sink.Visit<Data::DeviceConnect>(Type::DeviceConnect, newer, [](const Data::DeviceConnect& connect) {
        EXPECT_EQ(connect.GetFamilyType(), DeviceFamilyType::TarviX);
    });
    // An answer for a dongle the bridge does not know is ignored.
    bridge.OnDongleBoardType(0x0BADu, 3);
    EXPECT_EQ(Count(Type::DeviceConnect, 0x0BADu), 0u);
}

TEST_F(EmbeddedBridgeEvents, GloveIsAnnouncedOnItsBoardTypeAndThenStreams)
{
    ConnectDongle();
    ConnectGlove();
    ASSERT_EQ(Count(Type::DeviceConnect, s_Glove), 1u);
    EXPECT_EQ(Count(Type::DeviceInfo, s_Glove), 1u);
    sink.Visit<Data::DeviceConnect>(Type::DeviceConnect, s_Glove, [this](const Data::DeviceConnect& connect) {
        EXPECT_EQ(connect.GetClassType(), DeviceClassType::Glove);
        EXPECT_EQ(connect.GetFamilyType(), DeviceFamilyType::Tarvi2);
        EXPECT_EQ(connect.GetSide(), Side::Left);
        EXPECT_EQ(connect.GetDongleID(), s_Dongle);
        EXPECT_EQ(connect.GetSourceLibrary(), &bridge);
    });

    // The first six readings cover the edges of the flex range: 341 still gives 0, 342 is just
    // above it, 2048 gives about 0.5 and 3754 is already 1.
    std::array<uint16_t, 10> raw{0, 341, 342, 2048, 3754, 4095, 100, 200, 300, 400};
    bridge.OnFlexData(s_Dongle, 2, raw);
    ASSERT_EQ(Count(Type::FlexData, s_Glove), 1u);
    sink.Visit<Data::FlexData>(Type::FlexData, s_Glove, [](const Data::FlexData& flex) {
        const std::vector<float> values = flex.GetData();
        ASSERT_EQ(values.size(), 10u);
        EXPECT_EQ(values[0], 0.0f);
        EXPECT_EQ(values[1], 0.0f);
        EXPECT_GT(values[2], 0.0f);
        EXPECT_NEAR(values[3], 0.5f, 0.001f);
        EXPECT_EQ(values[4], 1.0f);
    });

    bridge.OnBatteryVoltage(s_Dongle, 2, 3700);
    // The low two bits of 0xFE are binary 10, hence the capability value 2 expected below.
    bridge.OnGloveHapticCapabilities(s_Dongle, 2, 0xFE);
    const uint8_t scale[5] = {0, 10, 20, 30, 40};
    // The checks below pin both ends of the scaling: with these arguments byte 0 becomes 2.0 and
    // byte 40 becomes 4.0.
    bridge.OnBrennSensorScale(s_Dongle, 2, 2, scale);
    EXPECT_EQ(Count(Type::BatteryData, s_Glove), 1u);
    sink.Visit<Data::BatteryData>(
        Type::BatteryData, s_Glove, [](const Data::BatteryData& battery) { EXPECT_EQ(battery.GetData(), 3700); });
    sink.Visit<Data::HapticCapabilitiesData>(
        Type::HapticCapabilitiesData, s_Glove, [](const Data::HapticCapabilitiesData& capabilities) {
            EXPECT_EQ(static_cast<int>(capabilities.GetHapticCapabilities()), 2);
        });
    sink.Visit<Data::RhoData>(Type::RhoData, s_Glove, [](const Data::RhoData& rho) {
        const std::vector<float> values = rho.GetData();
        ASSERT_EQ(values.size(), 5u);
        EXPECT_FLOAT_EQ(values[0], 2.0f);
        EXPECT_FLOAT_EQ(values[4], 4.0f);
    });

    // The right hand of the dongle has no glove: nothing is made for it.
    bridge.OnFlexData(s_Dongle, 3, raw);
    // Counts flex records of every device, since a record wrongly made for the right hand would
    // not carry the left glove's serial. The one found is the left glove's from above.
    EXPECT_EQ(sink.CountIf([](const Data::BaseLibraryData& record) { return record.GetType() == Type::FlexData; }), 1u);
}

TEST_F(EmbeddedBridgeEvents, SensorDataOfAnUnidentifiedGloveMakesNoRecord)
{
    ConnectDongle();
    bridge.OnConnect(s_Dongle, s_Glove, 0);
    const uint8_t text[] = "glove";
    // Board type 76 does not settle the glove by itself. The board-type answer is left out on
    // purpose, so the glove stays unidentified for the calls that follow.
    bridge.OnDeviceInfo(s_Glove, 76, 0x0102, 1, 9, 0x0301, 0, text);
    bridge.OnFlexData(s_Dongle, 2, {});
    bridge.OnBatteryVoltage(s_Dongle, 2, 1);
    bridge.OnQuatData(s_Dongle, 2, 0, 16384, 0, 0, 0);
    // Matches on the serial alone, so it also rules out an announcement of the glove, not just
    // sensor records.
    EXPECT_EQ(sink.CountIf([](const Data::BaseLibraryData& record) { return record.GetDeviceID() == s_Glove; }), 0u);
    EmbeddedGloveData glove;
    // The glove is known to the bridge although nothing was sent for it. The copy is asserted
    // first because the fields below mean nothing if the lookup failed.
    ASSERT_TRUE(bridge.TryGetGlove(s_Glove, glove));
    EXPECT_FALSE(glove.identified);
    EXPECT_EQ(glove.dongleId, s_Dongle);
}

TEST_F(EmbeddedBridgeEvents, QuaternionSlotsAreSentWithTheNextSlotZeroSample)
{
    ConnectDongle();
    ConnectGlove();
    // The values after the slot number are w, x, y and z. A sample for slot 3 is stored without
    // making a record.
    bridge.OnQuatData(s_Dongle, 2, 3, 0, 16384, 0, 0);
    EXPECT_EQ(Count(Type::IMUData, s_Glove), 0u);
    // Slot 0 sends the whole set, including the stored slot 3. Components are divided by 16384, so
    // 16384 becomes 1.0 and -8192 becomes -0.5.
    bridge.OnQuatData(s_Dongle, 2, 0, 16384, 0, 0, -8192);
    ASSERT_EQ(Count(Type::IMUData, s_Glove), 1u);
    sink.Visit<Data::IMUData>(Type::IMUData, s_Glove, [](const Data::IMUData& imu) {
        const auto slots = imu.GetData();
        ASSERT_EQ(slots.size(), 6u);
        EXPECT_FLOAT_EQ(slots[0].w, 1.0f);
        EXPECT_FLOAT_EQ(slots[0].z, -0.5f);
        EXPECT_FLOAT_EQ(slots[3].x, 1.0f);
        // Slot 5 never received a sample and goes out as zero, so a record may hold slots without
        // a valid rotation.
        EXPECT_FLOAT_EQ(slots[5].w, 0.0f);
    });
    // A slot beyond the family's count changes nothing.
    bridge.OnQuatData(s_Dongle, 2, 6, 1, 1, 1, 1);
    EXPECT_EQ(Count(Type::IMUData, s_Glove), 1u);
}

TEST_F(EmbeddedBridgeEvents, BoardRevisionSettlesTheMagneticGeneration)
{
    // The two revisions are neighbours, which pins the boundary: 0x0401 turns the glove into a
    // VeldraPro, while 0x0400 leaves it a Veldra. Both get the same reply 7, which by itself names
    // Veldra.
    const struct
    {
        uint16_t boardRevision;
        DeviceFamilyType family;
    } cases[] = {{0x0401, DeviceFamilyType::VeldraPro}, {0x0400, DeviceFamilyType::Veldra}};
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.boardRevision);
        // Both cases use the same serials, so each needs its own sink and bridge, or the first
        // case's glove would still be known in the second.
        KalvoTest::RecordSink records;
        EmbeddedBridge magnetic;
        magnetic.SetDeviceService(&records);
        magnetic.OnTolvarDeviceConnect(0xFFFFFFFF, s_Dongle, 73, 1, 1, 0x0319, 0, nullptr, 255);
        magnetic.OnConnect(s_Dongle, s_Glove, 0);
        magnetic.OnDeviceInfo(s_Glove, 204, each.boardRevision, 1, 9, 0x0301, 0, nullptr);
        magnetic.OnGloveBoardType(s_Dongle, 2, 7);
        // The announcement after the board-type answer is the last one (a
        // first-generation board is also announced before it).
        DeviceFamilyType last = DeviceFamilyType::Unknown;
        // CountIf serves here to walk all records: the count is ignored, and each match overwrites
        // the previous one, so the result depends on records being visited in the order they
        // arrived.
        records.CountIf([&](const Data::BaseLibraryData& record) {
            if (record.GetType() == Type::DeviceConnect && record.GetDeviceID() == s_Glove)
            {
                last = static_cast<const Data::DeviceConnect&>(record).GetFamilyType();
            }
            return false;
        });
        // If the glove was never announced, the value is still Unknown and the check fails.
        EXPECT_EQ(last, each.family);
    }
}

TEST_F(EmbeddedBridgeEvents, FirstGenerationMagneticGloveNeedsNoBoardTypeAnswer)
{
    ConnectDongle();
    bridge.OnConnect(s_Dongle, s_Glove, 0);
    // Board type 204 with revision 0x0300 is enough: this call announces the glove, and no
    // board-type answer follows in the test.
    bridge.OnDeviceInfo(s_Glove, 204, 0x0300, 1, 9, 0x0301, 0, nullptr);
    ASSERT_EQ(Count(Type::DeviceConnect, s_Glove), 1u);
    sink.Visit<Data::DeviceConnect>(Type::DeviceConnect, s_Glove,
        [](const Data::DeviceConnect& connect) { EXPECT_EQ(connect.GetFamilyType(), DeviceFamilyType::Veldra); });
}

TEST_F(EmbeddedBridgeEvents, FieldMatrixSignsAndZeroScale)
{
    ConnectDongle();
    bridge.OnConnect(s_Dongle, s_Glove, 0);
    bridge.OnDeviceInfo(s_Glove, 204, 0x0300, 1, 9, 0x0301, 0, nullptr);
    // Each byte is divided by the size of the scale: with -2, the 2 becomes -1.0 and the 18
    // becomes 9.0. Entries fill the matrix column by column, so entry 3 (byte 8) is found at
    // [1][0] as -4.0.
    const uint8_t bytes[9] = {2, 4, 6, 8, 10, 12, 14, 16, 18};
    // Scale -2: entry 0 negative; sign bits 0b1000'0001: entries 1 and 8 kept,
    // entries 2 to 7 negated.
    bridge.OnBrennSensorMatrix(s_Dongle, 2, 3, -2.0f, 0x81, bytes);
    // A scale of zero cannot be divided by. The record is still made, with all nine entries zero.
    bridge.OnBrennSensorMatrix(s_Dongle, 2, 4, 0.0f, 0xFF, bytes);
    std::vector<std::pair<uint32_t, glm::mat3>> matrices;
    sink.CountIf([&](const Data::BaseLibraryData& record) {
        if (record.GetType() == Type::LumarData)
        {
            // The cast relies on the type check just above, since the callback receives records of
            // every type.
            const auto& lumar = static_cast<const Data::LumarData&>(record);
            matrices.emplace_back(lumar.GetSensorIndex(), lumar.GetData());
        }
        return false;
    });
    // Asserted because the checks below index both entries. It also shows that the zero scale did
    // not suppress its record.
    ASSERT_EQ(matrices.size(), 2u);
    const glm::mat3& signed_ = matrices[0].second;
    EXPECT_EQ(matrices[0].first, 3u);
    EXPECT_FLOAT_EQ(signed_[0][0], -1.0f);
    EXPECT_FLOAT_EQ(signed_[0][1], 2.0f);
    EXPECT_FLOAT_EQ(signed_[0][2], -3.0f);
    EXPECT_FLOAT_EQ(signed_[1][0], -4.0f);
    EXPECT_FLOAT_EQ(signed_[2][1], -8.0f);
    EXPECT_FLOAT_EQ(signed_[2][2], 9.0f);
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            EXPECT_EQ(matrices[1].second[column][row], 0.0f);
        }
    }
}

TEST_F(EmbeddedBridgeEvents, AdvertisementsOfListedBoardTypesOnly)
{
    // The results fit a lookup by the advertised board type plus the hand: 74 + 2 = 76 is a left
    // Tarvi2, 0 + 2 = 2 is unlisted, 142 + 3 = 145 is a dongle, and 200 + 2 = 202 is a Veldra.
    bridge.OnAdvertisement(s_Dongle, 0xA1, 0x0302, 2, 74);
    bridge.OnAdvertisement(s_Dongle, 0xA2, 0x0302, 2, 0);
    bridge.OnAdvertisement(s_Dongle, 0xA3, 0x0302, 3, 142);
    bridge.OnAdvertisement(s_Dongle, 0xA4, 0x0302, 2, 200);
    ASSERT_EQ(Count(Type::Advertisement, 0xA1), 1u);
    sink.Visit<Data::Advertisement>(Type::Advertisement, 0xA1, [](const Data::Advertisement& advertisement) {
        EXPECT_EQ(advertisement.GetDongleID(), s_Dongle);
        EXPECT_EQ(advertisement.GetFamilyType(), DeviceFamilyType::Tarvi2);
        EXPECT_EQ(advertisement.GetSide(), Side::Left);
        EXPECT_FALSE(advertisement.GetHaptics());
        EXPECT_EQ(advertisement.GetFirmwareVersion().GetMajor(), 3u);
    });
    EXPECT_EQ(Count(Type::Advertisement, 0xA2), 0u);
    EXPECT_EQ(Count(Type::Advertisement, 0xA3), 0u); // 145: a dongle type no glove advertises
    ASSERT_EQ(Count(Type::Advertisement, 0xA4), 1u);
    sink.Visit<Data::Advertisement>(Type::Advertisement, 0xA4, [](const Data::Advertisement& advertisement) {
        EXPECT_EQ(advertisement.GetFamilyType(), DeviceFamilyType::Veldra);
    });
}

TEST_F(EmbeddedBridgeEvents, LaterDeviceInfoKeepsTheSettledBootloaderAndAnnouncesAgain)
{
    ConnectDongle();
    ConnectGlove();
    // Board type 77 is a right-hand one and 42 a new bootloader, yet the glove keeps its side and
    // bootloader 9. Firmware and board revision do take the new values.
    bridge.OnDeviceInfo(s_Glove, 77, 0x0103, 2, 42, 0x0305, 0, nullptr);
    // An identified glove is announced again straight from the device information, without a
    // second board-type answer.
    EXPECT_EQ(Count(Type::DeviceConnect, s_Glove), 2u);
    EmbeddedGloveData glove;
    ASSERT_TRUE(bridge.TryGetGlove(s_Glove, glove));
    EXPECT_EQ(glove.bootloader, 9);
    EXPECT_EQ(glove.firmware, 0x0305);
    EXPECT_EQ(glove.boardRevision, 0x0103);
    EXPECT_EQ(glove.side, Side::Left);
}

TEST_F(EmbeddedBridgeEvents, ConnectedGlovesOfAnIdentifiedDongle)
{
    ConnectDongle();
    // Neither glove has sent its information yet, so the list record depends on the dongle being
    // identified, not on its gloves.
    bridge.OnConnect(s_Dongle, s_Glove, 0x55);
    ASSERT_EQ(Count(Type::ConnectedGloves, s_Dongle), 1u);
    sink.Visit<Data::ConnectedGloves>(Type::ConnectedGloves, s_Dongle, [](const Data::ConnectedGloves& gloves) {
        EXPECT_EQ(gloves.GetLeftID(), s_Glove);
        EXPECT_EQ(gloves.GetRightID(), 0x55u);
    });
    // A list from a dongle the bridge does not know makes no record.
    bridge.OnConnect(0x0BAD, s_Glove, 0);
    EXPECT_EQ(Count(Type::ConnectedGloves, 0x0BAD), 0u);
}

TEST_F(EmbeddedBridgeEvents, DisconnectsOfDonglesAndGloves)
{
    ConnectDongle();
    ConnectGlove();
    // A family-2 dongle loses gloves only by expiry.
    bridge.OnDisconnect(s_Dongle, 0, 0);
    EXPECT_EQ(Count(Type::DeviceDisconnect, s_Glove), 0u);

    // Losing the dongle takes its gloves with it: each gets a disconnect record of its own, and
    // the bridge forgets the glove.
    bridge.OnDongleDisconnect(s_Dongle);
    EXPECT_EQ(Count(Type::DeviceDisconnect, s_Dongle), 1u);
    EXPECT_EQ(Count(Type::DeviceDisconnect, s_Glove), 1u);
    EmbeddedGloveData glove;
    EXPECT_FALSE(bridge.TryGetGlove(s_Glove, glove));
}

TEST_F(EmbeddedBridgeEvents, MagneticDongleDropsTheGloveItReportsGone)
{
    const uint32_t magneticDongle = 0x0000D005;
    bridge.OnTolvarDeviceConnect(0xFFFFFFFF, magneticDongle, 145, 1, 1, 0x0400, 0, nullptr, 255);
    // Board type 145 names no family and firmware 0x0400 is above 0x0319, so the dongle waits for
    // this reply. 10 makes it a VeldraPro.
    bridge.OnDongleBoardType(magneticDongle, 10);
    bridge.OnConnect(magneticDongle, s_Glove, 0);
    bridge.OnDeviceInfo(s_Glove, 204, 0x0300, 1, 9, 0x0301, 0, nullptr);
    ASSERT_EQ(Count(Type::DeviceConnect, s_Glove), 1u);
    // With 7 in place of 0 the glove stays connected. This is checked first because the next call
    // removes the glove.
    bridge.OnDisconnect(magneticDongle, 7, 0);
    EXPECT_EQ(Count(Type::DeviceDisconnect, s_Glove), 0u);
    bridge.OnDisconnect(magneticDongle, 0, 0);
    EXPECT_EQ(Count(Type::DeviceDisconnect, s_Glove), 1u);
}

TEST_F(EmbeddedBridgeEvents, InvalidDeviceIsNotAdded)
{
    // Firmware 0x0300 is old enough for an immediate announcement, so the empty sink shows that
    // the serial 0xFFFFFFFF was refused, not that the dongle is waiting for an answer.
    bridge.OnTolvarDeviceConnect(0xFFFFFFFF, 0xFFFFFFFF, 73, 1, 1, 0x0300, 0, nullptr, 255);
    EXPECT_EQ(sink.CountIf([](const Data::BaseLibraryData&) { return true; }), 0u);
}

TEST_F(EmbeddedBridgeEvents, CommandsForUnknownGlovesAreRefused)
{
    std::array<bool, 10> sensors{};
    EXPECT_FALSE(bridge.SetLRAs(s_Glove, 1, 1, 1, 1, 1));
    EXPECT_FALSE(bridge.LumarSetRunning(s_Glove, true));
    EXPECT_FALSE(bridge.CalibrationCaptureHigh(s_Glove, sensors));
    // Starts at a value other than 0 to show that a refused call still writes the output, setting
    // it to 0.
    uint32_t slave = 99;
    EXPECT_FALSE(bridge.GetSlaveUsbDeviceID(s_Dongle, slave));
    EXPECT_EQ(slave, 0u);
}
} // namespace
} // namespace EmbeddedBridgeEventsTests
