/*
 * Turns the library's events into calls of the C functions an application has registered. A
 * registration stores a function in the slot of its name, and the matching event method later
 * calls that slot with its arguments in the order the C signature expects. Where the device
 * parameter is named, the serial is asked of the device; where it is left unnamed, the serial
 * passed as an argument goes out instead. Arguments are forwarded with little change: enums become
 * integers and pointers go out as they came. The exceptions are device info, which can reach three
 * slots, band scan results, which are checked for length, and log lines, which choose between
 * three outputs.
 */
#include "Embedded/LibraryCode/CCallbacks.h"

#include <cstdio>
#include <cstring>

#include "Embedded/LibraryCode/IDevice.h"
#include "Embedded/base/LibraryLog.h"

namespace
{

// The serial number of the reporting dongle (0 when an event comes without one).
uint32_t serialOf(IDevice* device)
{
    // The null check has to come first because getSerial is a virtual call on the device. Callers
    // can therefore pass on a null device and still deliver the event.
    return device != nullptr ? device->getSerial() : 0;
}

// Size of the buffer a log line is formatted into for the application's
// callback: 2,047 characters and the terminating zero.
constexpr size_t kLogLineBufferSize = 2048;

} // namespace

// Stores the pointer and nothing more: the manager is neither called nor taken over here, so it
// may still be under construction at this point.
CCallbacks::CCallbacks(IDeviceManager* manager) : m_manager(manager) {}

// Pastes the slot name into the method, the callback type and the member. For Ping this gives
// registerOnPing(KalvoOnPingCallback), which writes m_onPing. The header declares the methods from
// the same list, so the two cannot drift apart.
#define KALVO_DEFINE_REGISTER(Name)                                                                                     \
    void CCallbacks::registerOn##Name(KalvoOn##Name##Callback callback)                                                 \
    {                                                                                                                   \
        m_on##Name.Set(callback);                                                                                       \
    }
KALVO_CALLBACK_SLOTS(KALVO_DEFINE_REGISTER)
#undef KALVO_DEFINE_REGISTER

// Each event reads its slot once and calls the function it read, marked as a
// call of the application's code (ApplicationCallback::Call); an empty slot
// calls nothing.

void CCallbacks::onAdvertisement(IDevice* device, uint32_t, uint32_t first, uint32_t second, uint16_t third, uint8_t hand,
    Edition edition, bool flag31, bool flag1, bool flag2)
{
    // The unnamed second parameter is a dongle serial that is not used: the serial reported is the
    // device's own, or 0 for a null device. The edition is widened to a 32-bit integer so that the
    // C signature needs no C++ enum.
    m_onAdvertisement.Call(serialOf(device), first, second, third, hand, static_cast<int32_t>(edition), flag31, flag1,
        flag2);
}

void CCallbacks::onGloveBrennSensorMatrix(IDevice* device, uint8_t hand, uint8_t first, float value, uint8_t second,
    uint8_t* bytes)
{
    // The bytes go out as a bare pointer without a length, so the callback has to know their
    // layout from its own contract.
    m_onBrennSensorMatrix.Call(serialOf(device), hand, first, value, second, bytes);
}

void CCallbacks::onGloveBrennSinewave(IDevice* device, uint8_t hand, uint8_t first, uint8_t second, uint16_t* values)
{
    m_onBrennSinewave.Call(serialOf(device), hand, first, second, values);
}

void CCallbacks::onBatteryTemperature(IDevice* device, uint8_t hand, uint32_t timestamp, int16_t temperature)
{
    m_onBatteryTemperature.Call(serialOf(device), hand, timestamp, temperature);
}

void CCallbacks::onDongleBoardType(IDevice* device, uint32_t boardType)
{
    m_onDongleBoardType.Call(serialOf(device), boardType);
}

void CCallbacks::onGloveBoardType(IDevice* device, uint8_t hand, uint32_t boardType)
{
    m_onGloveBoardType.Call(serialOf(device), hand, boardType);
}

void CCallbacks::onDonglePoweronMinutes(IDevice* device, uint32_t minutes)
{
    m_onDonglePoweronMinutes.Call(serialOf(device), minutes);
}

void CCallbacks::onGlovePoweronMinutes(IDevice* device, uint8_t hand, uint32_t minutes)
{
    m_onGlovePoweronMinutes.Call(serialOf(device), hand, minutes);
}

void CCallbacks::onGloveHapticCapabilities(IDevice* device, uint8_t hand, uint8_t capabilityBits)
{
    m_onGloveHapticCapabilities.Call(serialOf(device), hand, capabilityBits);
}

void CCallbacks::onGloveQuatData(IDevice* device, uint8_t hand, uint32_t timestamp, uint8_t sensorIndex, int16_t c0,
    int16_t c1, int16_t c2, int16_t c3)
{
    m_onQuatData.Call(serialOf(device), hand, timestamp, sensorIndex, c0, c1, c2, c3);
}

void CCallbacks::onGloveQuatCalibration(IDevice* device, uint8_t hand, int32_t first, int32_t s0, int32_t s1, int32_t s2,
    int32_t s3)
{
    // Only the first value changes type. The cast keeps its bits, so -1 arrives as 4294967295,
    // while the other four stay signed.
    m_onQuatCalibration.Call(serialOf(device), hand, static_cast<uint32_t>(first), s0, s1, s2, s3);
}

void CCallbacks::onGloveFlexData(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2,
    uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9)
{
    m_onFlexData.Call(serialOf(device), hand, timestamp, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9);
}

void CCallbacks::onGloveFlexData(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2,
    uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9, uint8_t e0, uint8_t e1,
    uint8_t e2, uint8_t e3, uint8_t e4, uint8_t e5, uint8_t e6, uint8_t e7, uint8_t e8, uint8_t e9)
{
    // The thirty readings are passed by position, f0 to f9 and then e0 to e9. They go to the raw
    // slot alone; an application that registered just for FlexData sees nothing of this event.
    m_onFlexRawData.Call(serialOf(device), hand, timestamp, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, e0, e1, e2, e3, e4,
        e5, e6, e7, e8, e9);
}

void CCallbacks::onGloveFlexCalibrationData(IDevice* device, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2,
    uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
    uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19)
{
    m_onFlexCalibrationData.Call(serialOf(device), hand, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13,
        v14, v15, v16, v17, v18, v19);
}

void CCallbacks::onDebugInfo(IDevice* device, uint8_t hand, uint32_t info)
{
    m_onDebugInfo.Call(serialOf(device), hand, info);
}

void CCallbacks::onGloveBatteryVoltage(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t voltage)
{
    m_onBatteryVoltage.Call(serialOf(device), hand, timestamp, voltage);
}

void CCallbacks::onGloveImpactDetection(IDevice* device, uint8_t hand, uint32_t timestamp, uint8_t impact)
{
    m_onImpactDetection.Call(serialOf(device), hand, timestamp, impact);
}

void CCallbacks::onGloveAccelData(IDevice* device, uint8_t hand, uint32_t timestamp, int16_t a0, int16_t a1, int16_t a2)
{
    m_onGloveAccelData.Call(serialOf(device), hand, timestamp, a0, a1, a2);
}

void CCallbacks::onGloveImpactDetectionSettings(IDevice* device, uint8_t hand, uint32_t settings)
{
    m_onGloveImpactDetectionSettings.Call(serialOf(device), hand, settings);
}

void CCallbacks::onDongleBandScanResult(IDevice* device, BandScanType type, std::vector<uint8_t> result)
{
    // A result is 45 bytes; any other length is dropped.
    if (result.size() != 45)
        return;
    // The length check above is what lets the callback read 45 bytes without being told a size.
    // The vector is this method's own parameter, so the pointer dies when the event returns and a
    // callback that needs the bytes later must copy them.
    m_onBandScanResult.Call(serialOf(device), static_cast<uint8_t>(type), result.data());
}

void CCallbacks::onDongleConnect(IDevice* device, uint32_t dongleSerial)
{
    // Does not use serialOf, because here a missing device still leaves a usable serial. With a
    // null device and dongleSerial 1234 the callback gets 1234, where serialOf would give 0. When
    // there is a device, its own serial wins over the argument.
    m_onDongleConnect.Call(device != nullptr ? device->getSerial() : dongleSerial);
}

void CCallbacks::onGloveImusStatusChange(IDevice* device, uint8_t hand, bool first, bool second)
{
    m_onImusStatusChange.Call(serialOf(device), hand, first, second);
}

void CCallbacks::onGloveImusStatusChangeEx(IDevice* device, uint8_t hand, bool first, uint8_t second)
{
    m_onImusStatusChangeEx.Call(serialOf(device), hand, first, second);
}

void CCallbacks::onImusCalibrationInfo(IDevice* device, uint8_t hand, bool calibrated)
{
    m_onImusCalibrationInfo.Call(serialOf(device), hand, calibrated);
}

void CCallbacks::onDongleDisconnect(IDevice* device, uint32_t dongleSerial)
{
    // Same choice as in onDongleConnect, so that a dongle whose device object is already gone is
    // still reported under the serial the event carries.
    m_onDongleDisconnect.Call(device != nullptr ? device->getSerial() : dongleSerial);
}

void CCallbacks::onDeviceInfo(IDevice* device, uint32_t deviceId, uint8_t boardType, uint16_t boardRevisionNumber,
    uint8_t chargingState, uint16_t bootloaderNumber, uint16_t first, uint16_t second, uint16_t firmwareNumber,
    int64_t buildTime, uint8_t* buildText)
{
    // Read once, so the connect report and the extended info record of one event carry the same
    // serial.
    const uint32_t serial = serialOf(device);
    // An info record of a left (4) or right (5) glove also reports that glove
    // as connected, before the info callbacks.
    if (boardType == 4 || boardType == 5)
    {
        // The position of the id tells the side. Device 77 with board type 4 is reported as
        // (serial, 77, 0), and with board type 5 as (serial, 0, 77). The 0 says nothing about the
        // other glove, which is not looked up here.
        if (boardType == 4)
            m_onConnect.Call(serial, deviceId, 0);
        else
            m_onConnect.Call(serial, 0, deviceId);
    }
    // This callback gets no dongle serial. The extended one below gets the same record with the
    // serial in front, so an application registered for both receives each record twice.
    m_onDeviceInfo.Call(deviceId, boardType, boardRevisionNumber, chargingState, bootloaderNumber, first, second,
        firmwareNumber, buildTime, buildText);
    m_onDeviceInfoExt.Call(serial, deviceId, boardType, boardRevisionNumber, chargingState, bootloaderNumber, first,
        second, firmwareNumber, buildTime, buildText);
}

void CCallbacks::onDeviceBuild(IDevice* device, board_type_t boardType, int64_t buildTime, uint8_t* buildText)
{
    m_onDeviceBuild.Call(serialOf(device), boardType, buildTime, buildText);
}

void CCallbacks::onDongleRssi(IDevice*, uint32_t dongleSerial, int8_t first, int8_t second)
{
    // The device is ignored, so a null device makes no difference here: the serial is the one the
    // event carries.
    m_onDongleRssi.Call(dongleSerial, first, second);
}

void CCallbacks::onDongleDebugInfo(IDevice*, uint32_t dongleSerial, uint32_t info)
{
    m_onDongleDebugInfo.Call(dongleSerial, info);
}

void CCallbacks::onLibraryDebugInfo(uint32_t code)
{
    m_onLibraryDebugInfo.Call(code);
}

int CCallbacks::onLibraryDebugPrintf(const char* prefix, const char* format, va_list arguments)
{
    // The engine's route, when set, takes the line before the callback.
    if (kalvoLibraryLogRouted())
    {
        // Routing the line reads through the argument list, and a list that has been read cannot
        // be used again. The original must stay untouched for the callback or the console in case
        // the route does not take the line.
        va_list copy;
        va_copy(copy, arguments);
        const int routed = vkalvoRouteLine(prefix, format, copy);
        // Every va_copy needs its va_end in the same function, so it stands before the result is
        // tested and covers both ways on.
        va_end(copy);
        // Zero or more means the route took the line, and the callback is then not called as well.
        // A negative result lets the line fall through to the outputs below.
        if (routed >= 0)
            return routed;
    }
    // Handed on as it is now: the line calls it (marked) at once or once the
    // calling thread's lock is let go.
    const KalvoOnLibraryDebugPrintCallback callback = m_onLibraryDebugPrint.ForLaterCall();
    // The console writer gets the prefix too, unlike the callback, which is given the message
    // alone.
    if (callback == nullptr)
        return vdebug_printf_console(prefix, format, arguments);

    // On the stack: lines may be logged on several threads at once, and the
    // library keeps no buffer in thread-local storage (its block lives in the
    // static TLS area: kalvo_initial_exec_tls in cmake/CompilerOptions.cmake).
    char line[kLogLineBufferSize];
    // If formatting fails before it writes anything, the callback gets an empty string instead of
    // whatever was on the stack.
    line[0] = '\0';
    // Returns the length of the full message, not of what fitted. A message of 3,000 characters
    // puts 2,047 into the buffer and yields 3,000; a formatting error yields a negative number,
    // which is returned to the caller as it is.
    const int length = vsnprintf(line, sizeof line, format, arguments);
    kalvoPrintLine(callback, line);
    return length;
}

void CCallbacks::onLraSequencesAvailable(IDevice* device, uint8_t hand, uint32_t sequences)
{
    m_onLraSequenceAvailable.Call(serialOf(device), hand, sequences);
}

void CCallbacks::onRecordFrame(IDevice* device, uint8_t hand, int64_t time, const uint16_t (&v)[35])
{
    // The C callback takes the 35 values as separate arguments, so the array is spread out by
    // index. The order must match the callback type, as the compiler cannot notice two swapped
    // values of the same type.
    m_onRecordFrame.Call(serialOf(device), hand, time, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
        v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], v[25],
        v[26], v[27], v[28], v[29], v[30], v[31], v[32], v[33], v[34]);
}

void CCallbacks::onTolvarDeviceConnect(uint32_t deviceId, uint32_t dongleSerial, uint8_t generation, uint8_t boardType,
    uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime, uint8_t* text, uint8_t* secondText,
    uint8_t chargingState, int64_t secondTime, uint16_t first, uint16_t second, int64_t third)
{
    m_onTolvarDeviceConnect.Call(deviceId, dongleSerial, generation, boardType, boardRevision, bootloader, firmware,
        buildTime, text, secondText, chargingState, secondTime, first, second, third);
}

void CCallbacks::onDataReceived(IDevice* device, Hand hand, uint64_t length, const uint8_t* data)
{
    // The callback takes a 32-bit length, so lengths up to 4,294,967,295 arrive unchanged. The
    // data pointer is passed on without a copy.
    m_onDataReceived.Call(serialOf(device), static_cast<uint8_t>(hand), static_cast<uint32_t>(length), data);
}

void CCallbacks::onGloveRssi(IDevice* device, uint8_t glove, int8_t first, int8_t second)
{
    m_onGloveRssi.Call(serialOf(device), glove, first, second);
}

void CCallbacks::onConnect(IDevice*, uint32_t dongleSerial, uint32_t leftGloveId, uint32_t rightGloveId)
{
    // This slot has a second source: onDeviceInfo calls it for glove records with just one of the
    // two ids filled in.
    m_onConnect.Call(dongleSerial, leftGloveId, rightGloveId);
}

void CCallbacks::onReconnect(IDevice*, uint32_t dongleSerial, uint32_t first, uint32_t second)
{
    m_onReconnect.Call(dongleSerial, first, second);
}

void CCallbacks::onDisconnect(IDevice*, uint32_t dongleSerial, uint32_t first, uint32_t second)
{
    m_onDisconnect.Call(dongleSerial, first, second);
}

void CCallbacks::onIgnore(IDevice* device, uint32_t, uint32_t first, uint32_t second)
{
    m_onIgnore.Call(serialOf(device), first, second);
}

void CCallbacks::onDongleBandScanSamples(IDevice* device, uint32_t, uint8_t samples)
{
    m_onNumberOfDecisionSamples.Call(serialOf(device), samples);
}

void CCallbacks::onDongleSanityCheck(IDevice*, uint32_t dongleSerial, bool passed)
{
    m_onDongleSanityCheck.Call(dongleSerial, passed);
}

void CCallbacks::onBrennSanityCheck(IDevice*, uint32_t dongleSerial, uint8_t hand, bool passed)
{
    m_onBrennSanityCheck.Call(dongleSerial, hand, passed);
}

void CCallbacks::onGloveSanityCheck(IDevice*, uint32_t dongleSerial, uint8_t hand, bool passed)
{
    m_onGloveSanityCheck.Call(dongleSerial, hand, passed);
}

void CCallbacks::onLraSettingsFlagData(IDevice* device, uint32_t, uint8_t hand, int32_t flags)
{
    m_onLraSettingsFlagData.Call(serialOf(device), hand, flags);
}

void CCallbacks::onDongleSanityCheckEx(IDevice*, uint32_t dongleSerial, uint32_t result)
{
    m_onDongleSanityCheckEx.Call(dongleSerial, result);
}

void CCallbacks::onBrennSanityCheckEx(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t result)
{
    m_onBrennSanityCheckEx.Call(dongleSerial, hand, result);
}

void CCallbacks::onBrennFingerscale(IDevice* device, uint8_t hand, uint16_t base, uint8_t* scaleBytes)
{
    m_onBrennFingerscale.Call(serialOf(device), hand, base, scaleBytes);
}

void CCallbacks::onGloveSanityCheckEx(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t result)
{
    m_onGloveSanityCheckEx.Call(dongleSerial, hand, result);
}

void CCallbacks::onGloveTxStats(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t s0, uint32_t s1, uint32_t s2,
    uint32_t s3)
{
    m_onGloveTxStats.Call(dongleSerial, hand, s0, s1, s2, s3);
}

void CCallbacks::onPing(IDevice* device, uint8_t endpoint)
{
    m_onPing.Call(serialOf(device), endpoint);
}

void CCallbacks::onPair(IDevice* device, uint32_t value)
{
    m_onPair.Call(serialOf(device), value);
}

void CCallbacks::onDongleChannel(IDevice* device, uint8_t channel)
{
    m_onDongleChannel.Call(serialOf(device), channel);
}

void CCallbacks::onGloveSensorTimeout(IDevice* device, uint8_t hand, uint8_t sensor)
{
    m_onGloveSensorTimeout.Call(serialOf(device), hand, sensor);
}

void CCallbacks::onGloveSensorStalled(IDevice* device, uint8_t hand, uint8_t sensor)
{
    m_onGloveSensorStalled.Call(serialOf(device), hand, sensor);
}

void CCallbacks::onGloveErrorResponse(IDevice* device, uint8_t hand, uint8_t requestType, int8_t status)
{
    m_onGloveErrorResponse.Call(serialOf(device), hand, requestType, status);
}

