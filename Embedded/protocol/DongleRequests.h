#pragma once

#include <cstdint>

// A request to a dongle of the current revision: the layout of a glove
// request in a larger buffer; only the first length bytes are sent.
struct reve_dongle_request_t
{
    uint8_t bytes[254];
};

// The bytes of every dongle request of the current revision: one encoder per
// request, each a row of the request table in DongleRequests.cpp plus its
// arguments. Checks and the choice of interface belong to the dongle
// (DeviceRevE). Pure functions.
namespace DongleRequests
{
// Highest radio channel a dongle accepts.
constexpr uint8_t s_MaxChannel = 35;
// Firmware numbers up to this one take the channel twice.
constexpr uint16_t s_LastDoubleChannelFirmware = 0x314;

reve_dongle_request_t requestInfo();
reve_dongle_request_t requestConnectedList();
reve_dongle_request_t viewAdvertisements(bool on);
reve_dongle_request_t requestIgnoredList();
reve_dongle_request_t unignoreGlove(uint32_t gloveId);
reve_dongle_request_t pairGlove(uint32_t gloveId);
reve_dongle_request_t disconnectGlove(uint32_t gloveId);
reve_dongle_request_t setDongleBoardType(uint32_t boardType);
reve_dongle_request_t reqBoardType();
reve_dongle_request_t reqPoweronMinutes();
reve_dongle_request_t enableBandScan(bool on);
// The form that a dongle with this firmware number understands.
reve_dongle_request_t setChannel(uint8_t channel, uint16_t firmware);
reve_dongle_request_t reqChannel();
reve_dongle_request_t setBandScanSampleCount(uint8_t count);
reve_dongle_request_t getBandScanSampleCount();
reve_dongle_request_t viewRxPower(bool on);
reve_dongle_request_t enterBootloader();
reve_dongle_request_t reqSanityCheck();
reve_dongle_request_t wendraSanityCheck(uint8_t a, uint32_t b, uint8_t c);
// Production requests (no exported command sends them).
reve_dongle_request_t setBoardType(uint8_t boardType);
reve_dongle_request_t setSerialNumber(uint32_t serial);
} // namespace DongleRequests
