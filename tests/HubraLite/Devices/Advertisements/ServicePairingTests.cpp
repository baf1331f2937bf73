/*
 * Checks which dongle the device service picks for a Pair command and when it refuses to pair.
 * PairingScene builds a service holding dongles, optionally a connected glove, and one advertised
 * left glove, all tied to a ScriptedBridge that records the calls made on it. The With methods
 * return the scene so they can be chained, and Start comes last because it adds the advertisement
 * and starts the service. The tests then send commands through Run and compare the result with the
 * Pair calls the bridge saw.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Advertisements/AdvertisedGlove.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/Devices/ScriptedBridge.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/LogCapture.h"

namespace ServicePairingTests
{
using HubraLite::CommandResult;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using HubraLite::Devices::Advertisements::AdvertisedGlove;
using HubraLite::Devices::Command::Pair;
using HubraLite::Devices::Dongles::Dongle;
using HubraLite::Devices::LibraryData::Advertisement;
using HubraLite::Devices::LibraryData::ConnectedGloves;
using KalvoTest::LogCapture;
using KalvoTest::ReturnsInTime;
using KalvoTest::ScriptedBridge;
using KalvoTest::ServiceUnderTest;

namespace
{
// In decimal this is 42, the form in which the expected log line below names the glove.
constexpr uint32_t s_GloveID = 0x2A;
constexpr uint32_t s_PairedGloveID = 0x77;

// A service with one advertised left glove of the family, heard by the given
// dongles, and the dongles (in list order) of their families.
class PairingScene
{
public:
    PairingScene(const std::string& folder, DeviceFamilyType gloveFamily) : m_Service(folder), m_GloveFamily(gloveFamily) {}

    // The leftGlove id goes into the dongle's left slot; the default 0 names no glove there, and
    // the right slot is 0 in every scene.
    PairingScene& WithDongle(uint32_t id, DeviceFamilyType family, bool heard, uint32_t leftGlove = 0)
    {
        auto dongle = HubraLite::Devices::Dongles::Dongle::Create(m_Service.get(), &m_Bridge, id, id, family, false);
        ConnectedGloves slots(id, leftGlove, 0);
        // The slots have to be applied before the move below, which leaves the local pointer
        // empty.
        dongle->ApplyConnectedGlovesInfo(&slots);
        m_Service->AddDongle(std::move(dongle));
        if (heard)
        {
            // Only the id is kept here, since the advertised glove does not exist until Start
            // creates it.
            m_HeardBy.push_back(id);
        }
        return *this;
    }

    PairingScene& WithConnectedGlove(uint32_t id, uint32_t dongleId)
    {
        // A left glove, so it competes for the same slot that the advertised left glove needs.
        m_Service->AddGlove(std::unique_ptr<HubraLite::Devices::Gloves::BaseGlove>(
            HubraLite::Devices::Gloves::BaseGlove::Create(
                m_Service.get(), &m_Bridge, {id, id, dongleId, DeviceFamilyType::Tarvi2, Side::Left, false})));
        return *this;
    }

    AdvertisedGlove& Start()
    {
        Advertisement record(s_GloveID, 0, HubraLite::Definitions::Version(), m_GloveFamily, Side::Left, false);
        // Set before the glove is built from the record, so that the glove starts out with the
        // bridge as its source.
        record.SetSourceLibrary(&m_Bridge);
        auto glove = std::make_unique<AdvertisedGlove>(m_Service.get(), record);
        for (uint32_t dongle : m_HeardBy)
        {
            glove->SeenByDongle(dongle);
        }
        // Taken before the move: ownership passes to the service, but the object stays at the same
        // address.
        AdvertisedGlove& result = *glove;
        m_Service->AddAdvertisedGlove(std::move(glove));
        m_Service->Start();
        return result;
    }

    CommandResult Run(std::shared_ptr<Pair> command)
    {
        // This check is not fatal, so after a timeout the result is still read and the caller's
        // own comparison runs too.
        EXPECT_TRUE(ReturnsInTime(*m_Service, command));
        return command->GetResult();
    }

    // Declared before m_Service, so it is destroyed after it; the service's devices are given a
    // raw pointer to this bridge.
    ScriptedBridge m_Bridge;

private:
    ServiceUnderTest m_Service;
    DeviceFamilyType m_GloveFamily;
    std::vector<uint32_t> m_HeardBy;
};
} // namespace

TEST(ServicePairing, PairingAnUnknownGloveFails)
{
    PairingScene setup("unknown", DeviceFamilyType::Tarvi2);
    // The dongle fits and has heard the advertised glove, which leaves the id 0x99 as the only
    // reason to fail.
    setup.WithDongle(1, DeviceFamilyType::Tarvi2, true).Start();
    EXPECT_EQ(setup.Run(std::make_shared<Pair>(0x99)), CommandResult::Failed);
    EXPECT_EQ(setup.m_Bridge.Count("Pair"), 0u);
}

TEST(ServicePairing, FirstCompatibleDongleThatHeardTheGloveIsChosen)
{
    PairingScene setup("choose", DeviceFamilyType::TarviX);
    // Dongle 1 heard the glove but has the wrong family, and dongle 2 has the right family but
    // heard nothing. Dongles 3 and 4 both qualify, and 3 wins by coming first.
    setup.WithDongle(1, DeviceFamilyType::Tarvi3, true)
        .WithDongle(2, DeviceFamilyType::Tarvi2, false)
        .WithDongle(3, DeviceFamilyType::Tarvi2, true)
        .WithDongle(4, DeviceFamilyType::Tarvi2, true)
        .Start();
    EXPECT_EQ(setup.Run(std::make_shared<Pair>(s_GloveID)), CommandResult::Succeeded);
    const auto calls = setup.m_Bridge.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].gloveId, s_GloveID);
    EXPECT_EQ(calls[0].dongleId, 3u);

    // Now waiting for the glove to connect: a second request is refused.
    EXPECT_EQ(setup.Run(std::make_shared<Pair>(s_GloveID)), CommandResult::Failed);
    EXPECT_EQ(setup.m_Bridge.Count("Pair"), 1u);
}

TEST(ServicePairing, SpecifiedDongleThatNeverHeardTheGloveFailsWithItsLine)
{
    PairingScene setup("unheard", DeviceFamilyType::Tarvi2);
    setup.WithDongle(5, DeviceFamilyType::Tarvi2, false).Start();
    LogCapture log;
    EXPECT_EQ(setup.Run(std::make_shared<Pair>(s_GloveID, 5)), CommandResult::Failed);
    // The 3 limits the count to lines of error level.
    EXPECT_EQ(log.Count("VerifySpecifiedDongle - Could not pair glove 42 to donge 5, advertisement has not been "
                        "detected by this dongle",
                        3),
              1u);
    EXPECT_EQ(setup.m_Bridge.Count("Pair"), 0u);
}

TEST(ServicePairing, SpecifiedDongleMustBeCompatible)
{
    PairingScene setup("family", DeviceFamilyType::Tarvi3);
    // Naming a dongle that heard the glove does not override the family check.
    setup.WithDongle(5, DeviceFamilyType::Tarvi2, true).Start();
    EXPECT_EQ(setup.Run(std::make_shared<Pair>(s_GloveID, 5)), CommandResult::Failed);
    EXPECT_EQ(setup.m_Bridge.Count("Pair"), 0u);
}

TEST(ServicePairing, OccupiedSideSlotRefusesTheDongle)
{
    PairingScene setup("occupied", DeviceFamilyType::Tarvi2);
    setup.WithDongle(5, DeviceFamilyType::Tarvi2, true, s_PairedGloveID)
        .WithDongle(6, DeviceFamilyType::Tarvi2, true, 0x1234)
        .WithConnectedGlove(s_PairedGloveID, 5)
        .Start();
    // Dongle 5's left slot holds a connected glove; dongle 6 names a glove
    // this service does not hold, so its slot counts as free.
    EXPECT_EQ(setup.Run(std::make_shared<Pair>(s_GloveID, 5)), CommandResult::Failed);
    // With no dongle named, the search passes over 5 and settles on 6. It also shows that the
    // refusal just before did not leave the glove waiting for a connection.
    EXPECT_EQ(setup.Run(std::make_shared<Pair>(s_GloveID)), CommandResult::Succeeded);
    const auto calls = setup.m_Bridge.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dongleId, 6u);
}
} // namespace ServicePairingTests
