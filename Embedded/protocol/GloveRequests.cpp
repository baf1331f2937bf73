/*
 * Builds the byte image of each glove request from a constant table plus the caller's arguments.
 * An encoder picks a row, `start` hands that row's length, type and fixed bytes to a
 * `RequestWriter`, the encoder writes its arguments at fixed offsets, and `request()` yields the
 * finished value. Requests without arguments go through `plain` and are generated by a macro; two
 * others are copied from their dongle counterparts. The table is indexed directly by enum value,
 * so its order must match the enum, which is checked at compile time. No mutable state is shared
 * between calls.
 */
#include "Embedded/protocol/GloveRequests.h"

#include <cstddef>
#include <cstring>

#include "Embedded/protocol/DongleRequests.h"
#include "Embedded/protocol/RequestWriter.h"

namespace GloveRequests
{
namespace
{
// Each value doubles as an index into `s_Shapes`, so a new request needs an entry here and a shape
// at the same position there. `RowCount` must stay last because it serves as the number of rows.
enum Row : uint8_t
{
    ImusCalibrationOn,
    ImusCalibrationOff,
    ImusCalibrationStore,
    ImusCalibrationReset,
    ImusCalibrationInfo,
    EasyCalibrationBegin,
    EasyCalibrationEnd,
    EasyCalibrationStore,
    EasyCalibrationCaptureLow,
    EasyCalibrationCaptureHigh,
    SetFlexCalibrationData,
    ReqFlexCalibrationData,
    SetLedColourRGB8,
    FlexSetFilter,
    FlexSetAvg,
    SetBoardType,
    SetImpactDetectionSettings,
    ReqImpactDetectionSettings,
    ReqBoardType,
    ReqPoweronMinutes,
    ReqHapticCapabilities,
    RequestInfo,
    SetTxStats,
    StartRecord,
    StopRecord,
    ResetRecordIndex,
    RequestFrame,
    BrennSetRunning,
    BrennSetFilter,
    BrennSetGain,
    BrennSetSourceFreq,
    BrennSetLbt,
    BrennSetLbtBoundaries,
    BrennSetSensorEnabled,
    BrennSetSine,
    BrennSetPhase,
    BrennSetFingerscale,
    BrennReqFingerscale,
    BrennReqSanityCheck,
    SetDorvik,
    SetLRAs,
    StoreLraSequence,
    PlayLraSequence,
    ClearLraSequence,
    RequestLraSequencesAvailable,
    CalibrateLRAs,
    ReqLraSettingsFlagData,
    SetLraSettingsFlagData,
    ReqSanityCheck,
    RowCount
};

// Length, type and the fixed payload bytes at offsets 2 to 4 of each request;
// the encoders below add their arguments.
struct Shape
{
    Row row;
    // Counts the whole request, including this length byte and the type byte. An encoder's highest
    // written offset has to stay below it, because only that many bytes are sent.
    uint8_t length;
    uint8_t type;
    // Entries left out of an initialiser are zero. In a two-byte request all three lie beyond the
    // length and are not sent; in others an argument may be written over them, as the finger mask
    // is at offset 4.
    uint8_t head[3];
};

// The length fixes how much room the arguments have. `StartRecord`, for example, is 11 bytes:
// length, type, the fixed 1 at offset 2 and an eight-byte time at offsets 3 to 10.
constexpr Shape s_Shapes[] = {
    {ImusCalibrationOn, 85, 0xF0, {0x32}},
    {ImusCalibrationOff, 85, 0xF0, {0x33}},
    {ImusCalibrationStore, 85, 0xF0, {0x36}},
    {ImusCalibrationReset, 85, 0xF0, {0x37}},
    {ImusCalibrationInfo, 8, 0xF0, {0x38}},
    {EasyCalibrationBegin, 13, 0xF0, {8}},
    {EasyCalibrationEnd, 3, 0xF0, {1}},
    {EasyCalibrationStore, 3, 0xF0, {3}},
    {EasyCalibrationCaptureLow, 6, 0xF0, {0, 2}},
    {EasyCalibrationCaptureHigh, 6, 0xF0, {0, 3}},
    {SetFlexCalibrationData, 85, 0xF0, {4, 0, 0x10}},
    {ReqFlexCalibrationData, 5, 0xF0, {5, 0, 0x10}},
    {SetLedColourRGB8, 5, 0x15, {}},
    {FlexSetFilter, 5, 0x14, {0x18}},
    {FlexSetAvg, 5, 0x14, {0x18, 0x10}},
    {SetBoardType, 6, 0x20, {}},
    {SetImpactDetectionSettings, 6, 0x24, {}},
    {ReqImpactDetectionSettings, 2, 0x23, {}},
    {ReqBoardType, 2, 0x21, {}},
    {ReqPoweronMinutes, 2, 0x25, {}},
    {ReqHapticCapabilities, 2, 0x26, {}},
    {RequestInfo, 2, 0x10, {}},
    {SetTxStats, 3, 0xF1, {}},
    {StartRecord, 11, 0xB1, {1}},
    {StopRecord, 11, 0xB1, {}},
    {ResetRecordIndex, 2, 0xB2, {}},
    {RequestFrame, 2, 0xB3, {}},
    {BrennSetRunning, 3, 0xC1, {}},
    {BrennSetFilter, 3, 0xC2, {}},
    {BrennSetGain, 17, 0xC3, {}},
    {BrennSetSourceFreq, 14, 0xC4, {}},
    {BrennSetLbt, 3, 0xC5, {}},
    {BrennSetLbtBoundaries, 6, 0xC6, {}},
    {BrennSetSensorEnabled, 7, 0xD1, {}},
    {BrennSetSine, 5, 0xD2, {}},
    {BrennSetPhase, 5, 0xD3, {}},
    {BrennSetFingerscale, 9, 0x41, {}},
    {BrennReqFingerscale, 9, 0x40, {}},
    {BrennReqSanityCheck, 2, 0xD4, {}},
    {SetDorvik, 6, 0x17, {}},
    {SetLRAs, 7, 0x18, {}},
    {StoreLraSequence, 212, 0x1A, {}},
    {PlayLraSequence, 11, 0x1B, {}},
    {ClearLraSequence, 6, 0x1F, {}},
    {RequestLraSequencesAvailable, 2, 0x1C, {}},
    {CalibrateLRAs, 2, 0x19, {}},
    {ReqLraSettingsFlagData, 2, 0x1D, {}},
    {SetLraSettingsFlagData, 6, 0x1E, {}},
    {ReqSanityCheck, 2, 0xF2, {}},
};
// Catches a row added to the enum without a shape, or the reverse, before `start` could index past
// the table.
static_assert(sizeof s_Shapes / sizeof s_Shapes[0] == RowCount, "one shape per glove request");

// Evaluated by the compiler only through the assertion below. It compares each shape's own `row`
// with its position, so two swapped entries fail the build rather than sending one request's type
// under another's name.
constexpr bool rowsInOrder()
{
    for (size_t i = 0; i < RowCount; ++i)
        if (s_Shapes[i].row != i)
            return false;
    return true;
}
static_assert(rowsInOrder(), "glove request shapes are listed in row order");
// The sequence data begins at offset 12, so 12 + 200 = 212 must equal the size of the request.
// Changing the data limit or the buffer alone stops the build here, which matters because
// `storeLraSequence` relies on the two agreeing.
static_assert(12 + s_MaxLraSequenceBytes == sizeof(reve_glove_request_t), "LRA data fills its request");

using Writer = RequestWriter<reve_glove_request_t>;

// Every table-based encoder begins here, so length, type and fixed bytes come from one place.
// `row` must be a real request, not `RowCount`, since the lookup has no range check.
Writer start(Row row)
{
    const Shape& shape = s_Shapes[row];
    return Writer(shape.length, shape.type, shape.head);
}

// Finishes a request straight from its table row, with no argument bytes added.
reve_glove_request_t plain(Row row)
{
    return start(row).request();
}

// A dongle request sent to a glove as it is (a glove plugged in by cable
// understands a few of them).
reve_glove_request_t fromDongle(const reve_dongle_request_t& dongle)
{
    // Zeroing first gives the bytes after the copied part a defined value.
    reve_glove_request_t request{};
    // Byte 0 is the request's total length, itself included, so it is also the number of bytes to
    // copy. It must not exceed the size of either buffer.
    std::memcpy(request.bytes, dongle.bytes, dongle.bytes[0]);
    return request;
}
} // namespace

// The requests that carry nothing beyond their row: encoder, row.
#define KALVO_GLOVE_PLAIN_REQUESTS(X)                             \
    X(imusCalibrationStore, ImusCalibrationStore)                 \
    X(imusCalibrationReset, ImusCalibrationReset)                 \
    X(imusCalibrationInfo, ImusCalibrationInfo)                   \
    X(easyCalibrationBegin, EasyCalibrationBegin)                 \
    X(easyCalibrationEnd, EasyCalibrationEnd)                     \
    X(easyCalibrationStore, EasyCalibrationStore)                 \
    X(reqFlexCalibrationData, ReqFlexCalibrationData)             \
    X(reqImpactDetectionSettings, ReqImpactDetectionSettings)     \
    X(reqBoardType, ReqBoardType)                                 \
    X(reqPoweronMinutes, ReqPoweronMinutes)                       \
    X(reqHapticCapabilities, ReqHapticCapabilities)               \
    X(requestInfo, RequestInfo)                                   \
    X(stopRecord, StopRecord)                                     \
    X(resetRecordIndex, ResetRecordIndex)                         \
    X(requestFrame, RequestFrame)                                 \
    X(brennReqFingerscale, BrennReqFingerscale)                   \
    X(brennReqSanityCheck, BrennReqSanityCheck)                   \
    X(requestLraSequencesAvailable, RequestLraSequencesAvailable) \
    X(calibrateLRAs, CalibrateLRAs)                               \
    X(reqLraSettingsFlagData, ReqLraSettingsFlagData)             \
    X(reqSanityCheck, ReqSanityCheck)

// Expands one list entry into a function definition: `X(stopRecord, StopRecord)` becomes
// `stopRecord()` returning `plain(StopRecord)`. An entry's first name has to match a declaration
// in the header.
#define KALVO_GLOVE_PLAIN_ENCODER(name, row)                                                                             \
    reve_glove_request_t name()                                                                                         \
    {                                                                                                                   \
        return plain(row);                                                                                              \
    }
KALVO_GLOVE_PLAIN_REQUESTS(KALVO_GLOVE_PLAIN_ENCODER)
#undef KALVO_GLOVE_PLAIN_ENCODER
#undef KALVO_GLOVE_PLAIN_REQUESTS

reve_glove_request_t imusCalibration(bool on)
{
    // The two rows differ only in the byte at offset 2: 0x32 for on, 0x33 for off.
    return plain(on ? ImusCalibrationOn : ImusCalibrationOff);
}
reve_glove_request_t easyCalibrationCaptureLow(uint16_t fingerMask)
{
    // The mask fills offsets 4 and 5, the last two of this six-byte request. The low and high
    // captures differ only in the fixed byte at offset 3, which is 2 here and 3 for high.
    return start(EasyCalibrationCaptureLow).u16(4, fingerMask).request();
}
reve_glove_request_t easyCalibrationCaptureHigh(uint16_t fingerMask)
{
    return start(EasyCalibrationCaptureHigh).u16(4, fingerMask).request();
}
reve_glove_request_t setFlexCalibrationData(const uint32_t (&values)[20])
{
    Writer writer = start(SetFlexCalibrationData);
    // Values are packed from offset 5, right after the three fixed bytes. The last one, k = 19,
    // starts at 5 + 76 = 81 and ends at 84, which exactly fills the 85-byte length.
    for (size_t k = 0; k < 20; ++k)
        writer.u32(5 + 4 * k, values[k]);
    return writer.request();
}

reve_glove_request_t setLedColourRGB8(uint8_t red, uint8_t green, uint8_t blue)
{
    return start(SetLedColourRGB8).u8(2, red).u8(3, green).u8(4, blue).request();
}
reve_glove_request_t flexSetFilter(uint8_t filter)
{
    // Shares type 0x14 and the leading 0x18 with `flexSetAvg`. Here offset 3 carries the argument,
    // whereas there it holds the fixed 0x10 and the argument moves to offset 4.
    return start(FlexSetFilter).u8(3, filter).request();
}
reve_glove_request_t flexSetAvg(uint8_t count)
{
    return start(FlexSetAvg).u8(4, count).request();
}
reve_glove_request_t setBoardType(uint32_t boardType)
{
    return start(SetBoardType).u32(2, boardType).request();
}
reve_glove_request_t setImpactDetectionSettings(uint8_t a, uint8_t b, bool c)
{
    // The bool converts to 0 or 1. Offset 5 is within the six-byte length but receives no
    // argument.
    return start(SetImpactDetectionSettings).u8(2, a).u8(3, b).u8(4, c).request();
}
reve_glove_request_t setTxStats(bool on)
{
    return start(SetTxStats).u8(2, on).request();
}
reve_glove_request_t startRecord(int64_t time)
{
    // The time takes offsets 3 to 10. `stopRecord` has the same type and length but a 0 at offset
    // 2 and no time.
    return start(StartRecord).i64(3, time).request();
}
reve_glove_request_t enterBootloader()
{
    // Takes its bytes from the dongle encoder, so a change to that request changes this one too.
    return fromDongle(DongleRequests::enterBootloader());
}
reve_glove_request_t wendraSanityCheck(uint8_t a, uint32_t b, uint8_t c)
{
    return fromDongle(DongleRequests::wendraSanityCheck(a, b, c));
}

reve_glove_request_t brennSetRunning(bool running)
{
    return start(BrennSetRunning).u8(2, running).request();
}
reve_glove_request_t brennSetFilter(bool on)
{
    return start(BrennSetFilter).u8(2, on).request();
}
// `gains` must point to five rows of three bytes; the pointer type fixes only the row width, so
// the compiler can't check the row count.
reve_glove_request_t brennSetGain(const uint8_t (*gains)[3])
{
    Writer writer = start(BrennSetGain);
    // Row r lands at offset 2 + 3r, so the last row covers offsets 14 to 16 and completes the
    // 17-byte length.
    for (size_t row = 0; row < 5; ++row)
        writer.bytes(2 + 3 * row, gains[row], 3);
    return writer.request();
}
reve_glove_request_t brennSetSourceFreq(uint32_t a, uint32_t b, uint32_t c)
{
    return start(BrennSetSourceFreq).u32(2, a).u32(6, b).u32(10, c).request();
}
reve_glove_request_t brennSetLbt(bool on)
{
    return start(BrennSetLbt).u8(2, on).request();
}
reve_glove_request_t brennSetLbtBoundaries(int32_t a, int32_t b)
{
    // The second argument is sent first, at offset 2, and the first follows at offset 4. Both keep
    // only their low 16 bits, so -1 becomes 0xFFFF and 70000 becomes 4464.
    return start(BrennSetLbtBoundaries)
        .u16(2, static_cast<uint16_t>(b))
        .u16(4, static_cast<uint16_t>(a))
        .request();
}
reve_glove_request_t brennSetSensorEnabled(bool s0, bool s1, bool s2, bool s3, bool s4)
{
    return start(BrennSetSensorEnabled).u8(2, s0).u8(3, s1).u8(4, s2).u8(5, s3).u8(6, s4).request();
}
reve_glove_request_t brennSetSine(int32_t a, int32_t b, bool c)
{
    // Only the low eight bits of `a` and `b` are sent: -1 goes out as 255 and 256 as 0.
    // `brennSetPhase` uses the same layout under its own type.
    return start(BrennSetSine).u8(2, static_cast<uint8_t>(a)).u8(3, static_cast<uint8_t>(b)).u8(4, c).request();
}
reve_glove_request_t brennSetPhase(int32_t a, int32_t b, bool c)
{
    return start(BrennSetPhase).u8(2, static_cast<uint8_t>(a)).u8(3, static_cast<uint8_t>(b)).u8(4, c).request();
}
reve_glove_request_t brennSetFingerscale(uint16_t base, const uint8_t* scaleBytes)
{
    // Reads exactly five bytes from `scaleBytes` into offsets 4 to 8, so the caller must supply at
    // least that many.
    return start(BrennSetFingerscale).u16(2, base).bytes(4, scaleBytes, 5).request();
}

reve_glove_request_t setDorvik(uint16_t a, uint16_t b)
{
    // The arguments are swapped on the wire: `b` comes first at offset 2, then `a` at offset 4.
    return start(SetDorvik).u16(2, b).u16(4, a).request();
}
reve_glove_request_t setLRAs(uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3, uint8_t m4)
{
    return start(SetLRAs).u8(2, m0).u8(3, m1).u8(4, m2).u8(5, m3).u8(6, m4).request();
}
reve_glove_request_t storeLraSequence(uint32_t a, uint32_t b, uint32_t count, const uint8_t* data)
{
    // Limits the copy to the 200 bytes that fit after the 12-byte header: a count of 250 copies
    // 200, a count of 40 copies 40. The request's length stays 212 either way.
    const uint32_t carried = count < s_MaxLraSequenceBytes ? count : s_MaxLraSequenceBytes;
    // The header is `a` at offsets 2 to 5, the low 16 bits of `b` at 6 and 7, and `count` at 8 to
    // 11. With null `data` the copy size is zero.
    return start(StoreLraSequence)
        .u32(2, a)
        .u16(6, static_cast<uint16_t>(b))
        .u32(8, count)
        .bytes(12, data, data ? carried : 0)
        .request();
}
reve_glove_request_t playLraSequence(uint32_t a, uint32_t b, uint8_t c)
{
    return start(PlayLraSequence).u32(2, a).u32(6, b).u8(10, c).request();
}
reve_glove_request_t clearLraSequence(uint32_t a)
{
    return start(ClearLraSequence).u32(2, a).request();
}
reve_glove_request_t setLraSettingsFlagData(int32_t flags)
{
    // The cast keeps the bit pattern, so negative flag values pass through unchanged.
    return start(SetLraSettingsFlagData).u32(2, static_cast<uint32_t>(flags)).request();
}
} // namespace GloveRequests
