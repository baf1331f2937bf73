/*
 * Checks dongles made through Dongle::Create, without a service behind them: which families it
 * accepts, how a connected-gloves record reaches the slots and the landscape entry, and that new
 * firmware information alone queues nothing.
 */
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"

using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Devices::Dongles::Dongle;
using HubraLite::Devices::LibraryData::ConnectedGloves;

TEST(Dongle, CreatedOnlyForKnownGloveFamilies)
{
    // Runs one value past each end of the accepted range: families 1 to 9 give a dongle, while -1,
    // 0 and 10 give null.
    for (int family = -1; family <= 10; ++family)
    {
        auto dongle = Dongle::Create(nullptr, nullptr, 5, 6, static_cast<DeviceFamilyType>(family), true);
        EXPECT_EQ(dongle != nullptr, family >= 1 && family <= 9) << family;
        if (dongle)
        {
            EXPECT_EQ(dongle->GetClass(), DeviceClassType::Dongle);
        }
    }
}

TEST(Dongle, ConnectedGlovesFillTheSlotsAndTheLandscapeEntry)
{
    auto dongle = Dongle::Create(nullptr, nullptr, 5, 6, DeviceFamilyType::Tarvi2, true);
    const ConnectedGloves both(5, 0x11, 0x22);
    dongle->ApplyConnectedGlovesInfo(&both);
    // Sent after a record that filled both slots: the 0 must clear the left slot instead of
    // leaving 0x11 there, and 0x2A must replace 0x22.
    const ConnectedGloves rightOnly(5, 0, 0x2A);
    dongle->ApplyConnectedGlovesInfo(&rightOnly);
    EXPECT_EQ(dongle->GetLeftGloveID(), 0u);
    EXPECT_EQ(dongle->GetRightGloveID(), 0x2Au);

    const auto entry = dongle->GetLandscapeData();
    EXPECT_EQ(entry->GetID(), 5u);
    EXPECT_EQ(entry->GetClassType(), DeviceClassType::Dongle);
    EXPECT_EQ(entry->GetFamilyType(), DeviceFamilyType::Tarvi2);
    EXPECT_TRUE(entry->GetIsHaptics());
    EXPECT_EQ(entry->GetChannel(), 0);
    EXPECT_EQ(entry->GetLeftGloveID(), 0u);
    EXPECT_EQ(entry->GetRightGloveID(), 0x2Au);
    EXPECT_NE(entry->GetLastSeen().GetTime(), 0u);
}

TEST(Dongle, NonInternalDongleNeverStartsAnUpdateByItself)
{
    auto dongle = Dongle::Create(nullptr, nullptr, 5, 6, DeviceFamilyType::Tarvi2, false);
    dongle->OnFirmwareInfoUpdated();
    // Update is not called, so a command queued by the line above would still be pending here.
    EXPECT_EQ(dongle->GetCommandQueue().GetPendingCount(), 0u);
    EXPECT_FALSE(dongle->GetIsInternalDongle());
}
