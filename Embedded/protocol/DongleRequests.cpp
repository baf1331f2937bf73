/*
 * Builds the bytes of the requests that go to a dongle. A constant table gives each request its
 * length and type; start() looks up the row and opens a writer with them, encoders with arguments
 * put these at fixed offsets, and request() yields the finished buffer by value. Requests without
 * arguments go through plain(). Nothing here changes shared state, so the calls need no particular
 * order.
 */
#include "Embedded/protocol/DongleRequests.h"

#include <cstddef>

#include "Embedded/protocol/RequestWriter.h"

namespace DongleRequests
{
namespace
{
// The values serve as indexes into s_Shapes, so a new request needs its row at the same position
// in both lists. RowCount is no request and must stay last.
enum Row : uint8_t
{
    RequestInfo,
    RequestConnectedList,
    ViewAdvertisements,
    IgnoredList,
    PairGlove,
    DisconnectGlove,
    SetDongleBoardType,
    ReqBoardType,
    ReqPoweronMinutes,
    EnableBandScan,
    SetChannel,
    SetChannelTwice,
    ReqChannel,
    SetBandScanSampleCount,
    GetBandScanSampleCount,
    ViewRxPower,
    EnterBootloader,
    ReqSanityCheck,
    WendraSanityCheck,
    SetBoardType,
    SetSerialNumber,
    RowCount
};

// Length and type of each request (no dongle request has fixed payload
// bytes); the encoders below add their arguments.
struct Shape
{
    Row row;
    uint8_t length;
    uint8_t type;
};

// Several requests may share a type and differ only in length: 0x24 with 2 bytes asks for the
// channel, with 3 or 4 bytes it sets it; 0x25 works the same way for the sample count.
constexpr Shape s_Shapes[] = {
    {RequestInfo, 2, 0x04},
    {RequestConnectedList, 6, 0x10},
    {ViewAdvertisements, 3, 0x11},
    {IgnoredList, 6, 0x13},
    {PairGlove, 6, 0x14},
    {DisconnectGlove, 6, 0x15},
    {SetDongleBoardType, 6, 0x17},
    {ReqBoardType, 2, 0x18},
    {ReqPoweronMinutes, 2, 0x19},
    {EnableBandScan, 3, 0x22},
    {SetChannel, 3, 0x24},
    {SetChannelTwice, 4, 0x24},
    {ReqChannel, 2, 0x24},
    {SetBandScanSampleCount, 3, 0x25},
    {GetBandScanSampleCount, 2, 0x25},
    {ViewRxPower, 3, 0x32},
    {EnterBootloader, 2, 0xB0},
    {ReqSanityCheck, 2, 0xF2},
    {WendraSanityCheck, 8, 0xFB},
    {SetBoardType, 3, 0x02},
    {SetSerialNumber, 6, 0x03},
};
static_assert(sizeof s_Shapes / sizeof s_Shapes[0] == RowCount, "one shape per dongle request");

// Runs at compile time only. Two swapped rows would otherwise send one request with another's
// length and type, without any error.
constexpr bool rowsInOrder()
{
    for (size_t i = 0; i < RowCount; ++i)
        if (s_Shapes[i].row != i)
            return false;
    return true;
}
static_assert(rowsInOrder(), "dongle request shapes are listed in row order");

using Writer = RequestWriter<reve_dongle_request_t>;
constexpr uint8_t s_NoHead[3] = {};

Writer start(Row row)
{
    return Writer(s_Shapes[row].length, s_Shapes[row].type, s_NoHead);
}

reve_dongle_request_t plain(Row row)
{
    return start(row).request();
}
} // namespace

reve_dongle_request_t requestInfo()
{
    return plain(RequestInfo);
}
reve_dongle_request_t requestConnectedList()
{
    return plain(RequestConnectedList);
}
reve_dongle_request_t viewAdvertisements(bool on)
{
    return start(ViewAdvertisements).u8(2, on).request();
}
reve_dongle_request_t requestIgnoredList()
{
    // Asking for the list is the same request with a glove id of 0, so unignoreGlove(0) gives
    // exactly these bytes.
    return unignoreGlove(0);
}
reve_dongle_request_t unignoreGlove(uint32_t gloveId)
{
    return start(IgnoredList).u32(2, gloveId).request();
}
reve_dongle_request_t pairGlove(uint32_t gloveId)
{
    return start(PairGlove).u32(2, gloveId).request();
}
reve_dongle_request_t disconnectGlove(uint32_t gloveId)
{
    return start(DisconnectGlove).u32(2, gloveId).request();
}
reve_dongle_request_t setDongleBoardType(uint32_t boardType)
{
    return start(SetDongleBoardType).u32(2, boardType).request();
}
reve_dongle_request_t reqBoardType()
{
    return plain(ReqBoardType);
}
reve_dongle_request_t reqPoweronMinutes()
{
    return plain(ReqPoweronMinutes);
}
reve_dongle_request_t enableBandScan(bool on)
{
    return start(EnableBandScan).u8(2, on).request();
}
reve_dongle_request_t setChannel(uint8_t channel, uint16_t firmware)
{
    // The limit itself still takes the old form: firmware 0x314 gets four bytes with the channel
    // at offsets 2 and 3, firmware 0x315 gets three bytes with the channel once. The channel is
    // not compared with s_MaxChannel here.
    if (firmware > s_LastDoubleChannelFirmware)
        return start(SetChannel).u8(2, channel).request();
    return start(SetChannelTwice).u8(2, channel).u8(3, channel).request();
}
reve_dongle_request_t reqChannel()
{
    return plain(ReqChannel);
}
reve_dongle_request_t setBandScanSampleCount(uint8_t count)
{
    return start(SetBandScanSampleCount).u8(2, count).request();
}
reve_dongle_request_t getBandScanSampleCount()
{
    return plain(GetBandScanSampleCount);
}
reve_dongle_request_t viewRxPower(bool on)
{
    return start(ViewRxPower).u8(2, on).request();
}
reve_dongle_request_t enterBootloader()
{
    return plain(EnterBootloader);
}
reve_dongle_request_t reqSanityCheck()
{
    return plain(ReqSanityCheck);
}
reve_dongle_request_t wendraSanityCheck(uint8_t a, uint32_t b, uint8_t c)
{
    // The byte order differs from the parameter order: c goes to offset 3, ahead of b, which fills
    // offsets 4 to 7 and so completes the length of 8.
    return start(WendraSanityCheck).u8(2, a).u8(3, c).u32(4, b).request();
}
reve_dongle_request_t setBoardType(uint8_t boardType)
{
    return start(SetBoardType).u8(2, boardType).request();
}
reve_dongle_request_t setSerialNumber(uint32_t serial)
{
    return start(SetSerialNumber).u32(2, serial).request();
}
} // namespace DongleRequests
