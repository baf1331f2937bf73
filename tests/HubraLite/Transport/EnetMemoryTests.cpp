#include "HubraLite/Transport/EnetMemory.h"

#include <enet/enet.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace
{
namespace EnetMemory = HubraLite::Transport::EnetMemory;

TEST(EnetMemory, TheLibrarysAllocationsAreChargedToTheAccountNamedWhenTheyWereMade)
{
    ASSERT_EQ(EnetMemory::InitializeLibrary(), 0);
    EnetMemory::Account account;
    ENetPacket* packet = nullptr;
    {
        EnetMemory::Scope scope(&account);
        packet = enet_packet_create(nullptr, 1000, ENET_PACKET_FLAG_RELIABLE);
        ASSERT_NE(packet, nullptr);
    }
    // The packet record and its data, each with the overhead.
    EXPECT_EQ(account.bytes.load(), static_cast<int64_t>(sizeof(ENetPacket) + 1000 + 2 * EnetMemory::s_AllocationOverhead));
    ENetPacket* uncharged = enet_packet_create(nullptr, 1000, ENET_PACKET_FLAG_RELIABLE);
    // Freed outside the scope, given back to the account all the same.
    enet_packet_destroy(packet);
    EXPECT_EQ(account.bytes.load(), 0);
    enet_packet_destroy(uncharged);
    EXPECT_EQ(account.bytes.load(), 0);
    enet_deinitialize();
}

TEST(EnetMemory, ADatagramNamesTheSlotInItsHeader)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        int slot;
    };
    const Case cases[] = {
        {{}, -1},
        {{0x00}, -1},
        {{0x00, 0x05, 0xAA}, 5},
        {{0x80 | 0x40 | 0x30 | 0x01, 0x02, 0x00, 0x00}, 0x102}, // flags and session bits ignored
        {{0x8F, 0xFF, 0x12, 0x34}, -1},                         // a connection request names none
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(EnetMemory::SlotOfDatagram(test.bytes.data(), test.bytes.size()), test.slot) << test.bytes.size();
    }
}
} // namespace
