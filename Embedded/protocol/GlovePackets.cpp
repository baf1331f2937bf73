// Sub-packets from a glove IN endpoint (sensor or haptic path of one hand):
// sensor data, answers to glove requests and acknowledgements.

#include <vector>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/protocol/PacketContext.h"
#include "Embedded/protocol/PacketLayout.h"
#include "Embedded/protocol/PacketLog.h"
#include "Embedded/protocol/quat.h"

using namespace KalvoPacket;

namespace
{

// Record frame: at least this long, its fields at these offsets.
constexpr size_t kRecordFrameSize = 100;
// Arrays A to D hold six 16-bit values each, 12 bytes, so A, B and C follow one another without a
// gap. The flex part takes 20 bytes from offset 80 and ends exactly at the frame size of 100.
constexpr size_t kRecordArrayA = 12;
constexpr size_t kRecordArrayB = 24;
constexpr size_t kRecordArrayC = 36;
constexpr size_t kRecordArrayD = 48;
constexpr size_t kRecordFlex = 80;

// The sensor-board matrix carries nine bytes after its header, the finger
// scale five.
constexpr size_t kSensorMatrixBytes = 9;
constexpr size_t kFingerscaleBytes = 5;

// Largest number of sine-wave values a sub-packet can carry.
constexpr size_t kMaxSinewaveValues = (255 - 4) / 2;

// Single-IMU boards send one packed quaternion, all others six.
constexpr uint8_t kSingleImuBoardLeft = 0xCC;
constexpr uint8_t kSingleImuBoardRight = 0xCD;
// Six packed quaternions of 4 bytes fill offsets 2 to 25, which puts the flex record at 26. The
// flex offset stays the same when fewer quaternions are reported.
constexpr size_t kPackedQuatCount = 6;

constexpr size_t kPackedQuatOffset = 2;
constexpr size_t kPackedQuatFlexOffset = 26;
// Six uncompressed quaternions of 8 bytes start at offset 2, so the flex record follows at 2 + 48
// = 50.
constexpr size_t kSixQuatFlexOffset = 50;

// Transmit statistics: their meaning follows the length.
constexpr size_t kTxSettingsLength = 5;
// Four 32-bit counters after the two leading bytes: 2 + 4 * 4 = 18.
constexpr size_t kTxStatsLength = 18;

const char* handName(uint8_t hand)
{
    return hand == HAND_LEFT ? "Left" : "Right";
}

} // namespace

// A result of 0 marks an unknown type, so a type that is merely passed over must still give a
// non-zero length. Each value has to cover the bytes handleGlovePacket reads without a check of
// its own. Types whose layout depends on a sub-type or on the length give only a lower bound here
// and are checked again where they are handled.
size_t KalvoPacket::gloveMinimumLength(uint8_t type)
{
    switch (type)
    {
    // Passed over without reading their payload.
    case 2:
    case 3:
    case 5:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case GLOVE_PING:
        return kHeaderSize;
    // Handled by its length; other lengths are passed over.
    case GLOVE_TX_STATISTICS:
        return kHeaderSize;
    case GLOVE_QUAT:
        return 15;
    case GLOVE_ACCEL:
        return 13;
    case GLOVE_FLEX:
        return 7 + kFlexRecordSize;
    case GLOVE_IMU_CALIBRATION_STATE:
    case GLOVE_ACK:
        return 4;
    case GLOVE_BATTERY:
        return 11;
    case GLOVE_FLEX_WITH_EXTRAS:
        // Ten groups of three bytes start at offset 7; the extra of the last group lies at 9 + 3 *
        // 9 = 36, which makes 37 bytes.
        return 9 + 3 * 9 + 1;
    case GLOVE_SIX_QUATS_AND_FLEX:
        return kSixQuatFlexOffset + kFlexRecordSize;
    case GLOVE_PACKED_QUATS_AND_FLEX:
        return kPackedQuatFlexOffset + kFlexRecordSize;
    case GLOVE_INFO:
        return kInfoRecordOffset + kInfoRecordSize;
    case GLOVE_LRA_SEQUENCES:
    case GLOVE_LRA_SETTINGS_FLAGS:
    case GLOVE_BOARD_TYPE:
    case GLOVE_IMPACT_SETTINGS:
    case GLOVE_POWERON_MINUTES:
    case GLOVE_DEBUG_INFO:
        return 6;
    case GLOVE_IMPACT:
        return 8;
    case GLOVE_HAPTIC_CAPABILITIES:
    case GLOVE_SENSOR_TIMEOUT:
    case GLOVE_SENSOR_STALLED:
        return 3;
    case GLOVE_FINGERSCALE:
        return 4 + kFingerscaleBytes;
    case GLOVE_RECORD_FRAME:
        return kRecordFrameSize;
    case GLOVE_SENSOR_MATRIX:
        return 8 + kSensorMatrixBytes;
    case GLOVE_SINEWAVE:
        return 4;
    case GLOVE_BRENN_SANITY:
    case GLOVE_SANITY:
        return 7;
    case GLOVE_EXTENDED_ANSWER:
        // The sub-type; each sub-type needs more (below).
        return 3;
    default:
        return 0;
    }
}

namespace
{

// Smallest length of a type-240 sub-packet of this sub-type.
size_t extendedAnswerMinimumLength(uint8_t subType)
{
    switch (subType)
    {
    case EXTENDED_IMUS_STATUS:
        return 5;
    case EXTENDED_IMUS_STATUS_EX:
        return 6;
    case EXTENDED_IMUS_CALIBRATION_INFO:
        return 4;
    default:
        // Every other sub-type is taken as flex calibration data: twenty 32-bit values from offset
        // 5, 85 bytes in all. An unlisted sub-type is therefore either reported as short or handed
        // on as calibration data.
        return 5 + 4 * 20;
    }
}

// Decodes one flex record: ten 12-bit values, each with a 4-bit extra. The
// form with extras is raised only when the last extra is set.
void parseFlexData(ICallbacks* sink, IDevice* device, uint8_t hand, uint32_t stamp, const reve_flex_t* record)
{
    uint16_t value[10];
    uint8_t extra[10];
    for (size_t k = 0; k < 10; ++k)
    {
        const uint8_t low = record->bytes[2 * k];
        const uint8_t high = record->bytes[2 * k + 1];
        // The low byte comes first and the lower half of the high byte supplies bits 8 to 11.
        // Bytes 0x34 and 0xA2 give the value 0x234 (564) and the extra 0xA.
        value[k] = static_cast<uint16_t>(low + 256 * (high & 0x0F));
        extra[k] = static_cast<uint8_t>(high >> 4);
    }
    if (extra[9] != 0)
        sink->onGloveFlexData(device, hand, stamp, value[0], value[1], value[2], value[3], value[4], value[5], value[6],
            value[7], value[8], value[9], extra[0], extra[1], extra[2], extra[3], extra[4], extra[5], extra[6], extra[7],
            extra[8], extra[9]);
    else
        sink->onGloveFlexData(device, hand, stamp, value[0], value[1], value[2], value[3], value[4], value[5], value[6],
            value[7], value[8], value[9]);
}

const reve_flex_t* flexRecordAt(const uint8_t* packet, size_t offset)
{
    // An alignment of 1 is what allows the cast at any offset, such as the odd offset 7 of a
    // GLOVE_FLEX packet. A wider member in reve_flex_t would break this, and the build stops here
    // first.
    static_assert(sizeof(reve_flex_t) == kFlexRecordSize && alignof(reve_flex_t) == 1, "a flex record is plain bytes");
    return reinterpret_cast<const reve_flex_t*>(packet + offset);
}

// Flattens the frame into 35 values: the 16-bit value at offset 2, then six groups of four, then
// ten flex values (1 + 24 + 10). The array size must follow any change to these loops. The 64-bit
// value at offset 4 is handed on separately.
void reportRecordFrame(ICallbacks* sink, IDevice* device, uint8_t hand, const uint8_t* packet)
{
    uint16_t values[35];
    size_t n = 0;
    values[n++] = readU16(packet + 2);
    for (size_t k = 0; k < 6; ++k)
    {
        // Each group takes one value from every array, with D ahead of A, B and C although it lies
        // last in the frame. For k = 1 the offsets are 50, 14, 26 and 38.
        values[n++] = readU16(packet + kRecordArrayD + 2 * k);
        values[n++] = readU16(packet + kRecordArrayA + 2 * k);
        values[n++] = readU16(packet + kRecordArrayB + 2 * k);
        values[n++] = readU16(packet + kRecordArrayC + 2 * k);
    }
    // Same 12-bit layout as in parseFlexData, but the upper four bits of each pair are dropped.
    for (size_t j = 0; j < 10; ++j)
        values[n++] = static_cast<uint16_t>(packet[kRecordFlex + 2 * j] + 256 * (packet[kRecordFlex + 2 * j + 1] & 0x0F));
    sink->onRecordFrame(device, hand, readI64(packet + 4), values);
}

// Second stage for GLOVE_EXTENDED_ANSWER. The caller has only made sure of three bytes, enough to
// read the sub-type, so the length is checked again here against what that sub-type needs. It is
// called only with a sink, which it uses without a test.
void reportExtendedAnswer(
    IPacketContext& context, ICallbacks* sink, IDevice* device, uint8_t hand, const uint8_t* packet, size_t length)
{
    const uint8_t subType = packet[2];
    const size_t minimum = extendedAnswerMinimumLength(subType);
    if (length < minimum)
    {
        packetLogf(context, KALVO_LOG_ERROR, "%s Glove: Received short packet type %02X/%02X (%d bytes, %d expected)\n",
            handName(hand), GLOVE_EXTENDED_ANSWER, subType, static_cast<int>(length), static_cast<int>(minimum));
        return;
    }
    switch (subType)
    {
    case EXTENDED_IMUS_STATUS:
        // Byte 4 is handed on before byte 3; swapping them would exchange the two states for the
        // sink.
        sink->onGloveImusStatusChange(device, hand, packet[4] != 0, packet[3] != 0);
        break;
    case EXTENDED_IMUS_STATUS_EX:
        sink->onGloveImusStatusChangeEx(device, hand, packet[4] != 0, packet[5]);
        break;
    case EXTENDED_IMUS_CALIBRATION_INFO:
        sink->onImusCalibrationInfo(device, hand, packet[3] != 0);
        break;
    default:
    {
        uint32_t v[20];
        for (size_t k = 0; k < 20; ++k)
            v[k] = readU32(packet + 5 + 4 * k);
        sink->onGloveFlexCalibrationData(device, hand, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
            v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]);
        break;
    }
    }
}

// Works as the dongle's handler does: header, type and minimum length are checked before any
// payload is read, then come the steps that need no sink, then the reports. A packet that fails a
// check is logged and dropped, without touching the sub-packets after it.
void handleGlovePacket(IPacketContext& context, ICallbacks* sink, uint8_t hand, uint8_t endpoint, const uint8_t* packet,
    size_t length)
{
    if (length < kHeaderSize)
    {
        packetLogf(context, KALVO_LOG_ERROR, "%s Glove: Received packet without a type (%d bytes)\n", handName(hand),
            static_cast<int>(length));
        return;
    }
    const uint8_t type = packet[1];
    const size_t minimum = gloveMinimumLength(type);
    if (minimum == 0)
    {
        packetLogf(context, KALVO_LOG_ERROR, "%s Glove: Received unknown packet type %02X (%d bytes)\n", handName(hand),
            type, static_cast<int>(length));
        return;
    }
    if (length < minimum)
    {
        packetLogf(context, KALVO_LOG_ERROR, "%s Glove: Received short packet type %02X (%d bytes, %d expected)\n",
            handName(hand), type, static_cast<int>(length), static_cast<int>(minimum));
        return;
    }

    IDevice* device = context.packetDevice();
    const AckSlot handSlot = hand == HAND_RIGHT ? AckSlot::Right : AckSlot::Left;

    // What the dongle itself keeps happens even without a sink.
    if (type == GLOVE_INFO)
        context.gloveInfoReceived(hand, packet + kInfoRecordOffset, kInfoRecordSize);
    // Acknowledgements are finished here and never reach the switch below, since they must be
    // recorded even without a sink.
    if (type == GLOVE_ACK)
    {
        const uint8_t status = packet[3];
        // A pending status only says the glove is busy: the wait goes on.
        if (status == kAckPending)
            return;
        // A non-zero status is reported to the sink before the acknowledgement is recorded. The
        // status is handed on signed, so 0xFE becomes -2.
        if (status != 0 && sink != nullptr)
            sink->onGloveErrorResponse(device, hand, packet[2], static_cast<int8_t>(status));
        context.acknowledgementReceived(handSlot, packet[2], static_cast<int8_t>(status));
        return;
    }
    if (sink == nullptr)
        return;

    const uint32_t serial = context.packetSerial();
    switch (type)
    {
    case GLOVE_QUAT:
        // The stamp lies at offset 3 and the quaternion's index at offset 2. The four components
        // are passed on in packet order, unlike those of the packed form below.
        sink->onGloveQuatData(device, hand, readU32(packet + 3), packet[2], readS16(packet + 7), readS16(packet + 9),
            readS16(packet + 11), readS16(packet + 13));
        break;
    case GLOVE_ACCEL:
        // The first of the three values in the packet, at offset 7, is handed on last.
        sink->onGloveAccelData(device, hand, readU32(packet + 3), readS16(packet + 9), readS16(packet + 11),
            readS16(packet + 7));
        break;
    case GLOVE_FLEX:
        parseFlexData(sink, device, hand, readU32(packet + 3), flexRecordAt(packet, 7));
        break;
    case GLOVE_IMU_CALIBRATION_STATE:
    {
        const uint8_t c = packet[3];
        // Four 2-bit states share one byte, lowest bits first: 0xE4 gives 0, 1, 2, 3.
        sink->onGloveQuatCalibration(device, hand, packet[2], c & 3, (c >> 2) & 3, (c >> 4) & 3, (c >> 6) & 3);
        break;
    }
    case GLOVE_BATTERY:
        // Voltage and temperature come from one packet and go out as two callbacks with the same
        // stamp, the voltage first. The temperature is read as signed.
        sink->onGloveBatteryVoltage(device, hand, readU32(packet + 3), readU16(packet + 7));
        sink->onBatteryTemperature(device, hand, readU32(packet + 3), readS16(packet + 9));
        break;
    case GLOVE_FLEX_WITH_EXTRAS:
    {
        uint16_t v[10];
        uint8_t e[10];
        for (size_t k = 0; k < 10; ++k)
        {
            // Here each value has a full 16 bits followed by its own extra byte, so nothing is
            // masked. The extras are reported even when the last one is 0, unlike in
            // parseFlexData.
            v[k] = readU16(packet + 7 + 3 * k);
            e[k] = packet[9 + 3 * k];
        }
        sink->onGloveFlexData(device, hand, readU32(packet + 3), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
            v[9], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9]);
        break;
    }
    case GLOVE_SIX_QUATS_AND_FLEX:
        for (uint8_t i = 0; i < 6; ++i)
        {
            // Quaternion i starts at 2 + 8 * i, so the last one covers offsets 42 to 49. This form
            // reports 0 as the stamp of the quaternions and of the flex data.
            const uint8_t* q = packet + 2 + 8 * i;
            sink->onGloveQuatData(device, hand, 0, i, readS16(q), readS16(q + 2), readS16(q + 4), readS16(q + 6));
        }
        parseFlexData(sink, device, hand, 0, flexRecordAt(packet, kSixQuatFlexOffset));
        break;
    case GLOVE_PACKED_QUATS_AND_FLEX:
    {
        // The number of quaternions depends on the board type the context holds, not on the
        // packet. Types 0xCC and 0xCD give one, type 0 gives none and all others give six; the
        // flex data is reported in each case.
        const uint8_t boardType = context.storedBoardType();
        const size_t count = (boardType == kSingleImuBoardLeft || boardType == kSingleImuBoardRight) ? 1
            : boardType == 0                                                                       ? 0
                                                                                                   : kPackedQuatCount;
        for (size_t i = 0; i < count; ++i)
        {
            float q[4];
            // Each 32-bit word is unpacked to four floats and then converted to fixed-point
            // components held in one 64-bit word. Component 3 goes to the sink first, followed by
            // 0, 1 and 2; the order matters to whoever reads the quaternion.
            quat_decompress_f(readU32(packet + kPackedQuatOffset + 4 * i), q);
            const uint64_t q14 = quat_convert_f2i(q);
            sink->onGloveQuatData(device, hand, 0, static_cast<uint8_t>(i), quat_q14_component(q14, 3),
                quat_q14_component(q14, 0), quat_q14_component(q14, 1), quat_q14_component(q14, 2));
        }
        parseFlexData(sink, device, hand, 0, flexRecordAt(packet, kPackedQuatFlexOffset));
        break;
    }
    case GLOVE_INFO:
    {
        // The build text fills its 35 bytes or ends at a zero byte: hand it on
        // zero-terminated.
        char buildText[kBuildTextSize + 1] = {};
        std::memcpy(buildText, packet + kBuildTextOffset, kBuildTextSize);
        sink->onDeviceInfo(device, readU32(packet + 2), packet[6], readU16(packet + 7), packet[9], readU16(packet + 10),
            readU16(packet + 12), readU16(packet + 14), readU16(packet + 16), readI64(packet + 18),
            reinterpret_cast<uint8_t*>(buildText));
        break;
    }
    case GLOVE_LRA_SEQUENCES:
        sink->onLraSequencesAvailable(device, hand, readU32(packet + 2));
        break;
    case GLOVE_LRA_SETTINGS_FLAGS:
        sink->onLraSettingsFlagData(device, serial, hand, readS32(packet + 2));
        break;
    case GLOVE_BOARD_TYPE:
        sink->onGloveBoardType(device, hand, readU32(packet + 2));
        break;
    case GLOVE_IMPACT:
        sink->onGloveImpactDetection(device, hand, readU32(packet + 3), packet[7]);
        break;
    case GLOVE_IMPACT_SETTINGS:
        sink->onGloveImpactDetectionSettings(device, hand, readU32(packet + 2));
        break;
    case GLOVE_POWERON_MINUTES:
        sink->onGlovePoweronMinutes(device, hand, readU32(packet + 2));
        break;
    case GLOVE_HAPTIC_CAPABILITIES:
        sink->onGloveHapticCapabilities(device, hand, packet[2]);
        break;
    case GLOVE_FINGERSCALE:
        // The sink gets a pointer into the receive buffer rather than a copy; the cast only
        // removes const to suit the callback's parameter. The minimum length covers the five bytes
        // behind it.
        sink->onBrennFingerscale(device, hand, readU16(packet + 2), const_cast<uint8_t*>(packet + 4));
        break;
    case GLOVE_RECORD_FRAME:
        reportRecordFrame(sink, device, hand, packet);
        break;
    case GLOVE_SENSOR_MATRIX:
        sink->onGloveBrennSensorMatrix(device, hand, packet[2], readF32(packet + 3), packet[7],
            const_cast<uint8_t*>(packet + 8));
        break;
    case GLOVE_SINEWAVE:
    {
        // The values run to the end of the sub-packet; they are handed on
        // aligned, in host order.
        uint16_t values[kMaxSinewaveValues] = {};
        // A sub-packet of 10 bytes carries (10 - 4) / 2 = 3 values; an odd byte at the end is
        // ignored and a length of 4 gives none. The count itself is not handed on, and the places
        // after the last value read stay zero.
        const size_t count = (length - 4) / 2;
        for (size_t k = 0; k < count; ++k)
            values[k] = readU16(packet + 4 + 2 * k);
        sink->onGloveBrennSinewave(device, hand, packet[2], packet[3], values);
        break;
    }
    case GLOVE_BRENN_SANITY:
        sink->onBrennSanityCheck(device, serial, hand, packet[2] != 0);
        sink->onBrennSanityCheckEx(device, serial, hand, readU32(packet + 3));
        break;
    case GLOVE_EXTENDED_ANSWER:
        reportExtendedAnswer(context, sink, device, hand, packet, length);
        break;
    case GLOVE_TX_STATISTICS:
        // The same type carries two layouts, told apart by exact length: 5 bytes report the
        // settings flag in byte 2, 18 bytes report four counters. Any other length is ignored
        // without a log line.
        if (length == kTxSettingsLength)
            sink->onGloveTxSettings(device, serial, hand, packet[2] != 0);
        else if (length == kTxStatsLength)
            sink->onGloveTxStats(device, serial, hand, readU32(packet + 2), readU32(packet + 6), readU32(packet + 10),
                readU32(packet + 14));
        break;
    case GLOVE_SANITY:
        sink->onGloveSanityCheck(device, serial, hand, packet[2] != 0);
        sink->onGloveSanityCheckEx(device, serial, hand, readU32(packet + 3));
        break;
    case GLOVE_SENSOR_TIMEOUT:
        sink->onGloveSensorTimeout(device, hand, packet[2]);
        break;
    case GLOVE_SENSOR_STALLED:
        sink->onGloveSensorStalled(device, hand, packet[2]);
        break;
    case GLOVE_DEBUG_INFO:
        sink->onDebugInfo(device, hand, readU32(packet + 2));
        break;
    case GLOVE_PING:
        // The one report that names the endpoint; it is the reason the endpoint is passed down to
        // the handler.
        sink->onPing(device, endpoint);
        break;
    default:
        // The types passed over without a line.
        break;
    }
}

} // namespace

// Hand and endpoint come from the caller, as the sub-packets are not asked for them. The sink is
// fetched once, so a whole buffer reports to the same one, and a null sink still lets information
// records and acknowledgements through.
void parseGlovePackets(IPacketContext& context, uint8_t hand, uint8_t endpoint, const uint8_t* data, size_t length)
{
    ICallbacks* sink = context.packetCallbacks();
    walkSubPackets(data, length, [&](const uint8_t* packet, size_t subLength) {
        handleGlovePacket(context, sink, hand, endpoint, packet, subLength);
    });
}
