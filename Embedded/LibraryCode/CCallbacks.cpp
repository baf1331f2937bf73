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
    return device != nullptr ? device->getSerial() : 0;
}

// Size of the buffer a log line is formatted into for the application's
// callback: 2,047 characters and the terminating zero.
constexpr size_t kLogLineBufferSize = 2048;

} // namespace

CCallbacks::CCallbacks(IDeviceManager* manager) : m_manager(manager) {}

#define KALVO_DEFINE_REGISTER(Name)                                                                                     \
    void CCallbacks::registerOn##Name(KalvoOn##Name##Callback callback)                                                 \
    {                                                                                                                   \
        m_on##Name.store(callback, std::memory_order_release);                                                          \
    }
KALVO_CALLBACK_SLOTS(KALVO_DEFINE_REGISTER)
#undef KALVO_DEFINE_REGISTER

// Reads a slot once; the event calls the function it read.
#define KALVO_SLOT(Name) m_on##Name.load(std::memory_order_acquire)

void CCallbacks::onAdvertisement(IDevice* device, uint32_t, uint32_t first, uint32_t second, uint16_t third, uint8_t hand,
    Edition edition, bool flag31, bool flag1, bool flag2)
{
    if (auto callback = KALVO_SLOT(Advertisement))
        callback(serialOf(device), first, second, third, hand, static_cast<int32_t>(edition), flag31, flag1, flag2);
}

void CCallbacks::onGloveBrennSensorMatrix(IDevice* device, uint8_t hand, uint8_t first, float value, uint8_t second,
    uint8_t* bytes)
{
    if (auto callback = KALVO_SLOT(BrennSensorMatrix))
        callback(serialOf(device), hand, first, value, second, bytes);
}

void CCallbacks::onGloveBrennSinewave(IDevice* device, uint8_t hand, uint8_t first, uint8_t second, uint16_t* values)
{
    if (auto callback = KALVO_SLOT(BrennSinewave))
        callback(serialOf(device), hand, first, second, values);
}

void CCallbacks::onBatteryTemperature(IDevice* device, uint8_t hand, uint32_t timestamp, int16_t temperature)
{
    if (auto callback = KALVO_SLOT(BatteryTemperature))
        callback(serialOf(device), hand, timestamp, temperature);
}

void CCallbacks::onDongleBoardType(IDevice* device, uint32_t boardType)
{
    if (auto callback = KALVO_SLOT(DongleBoardType))
        callback(serialOf(device), boardType);
}

void CCallbacks::onGloveBoardType(IDevice* device, uint8_t hand, uint32_t boardType)
{
    if (auto callback = KALVO_SLOT(GloveBoardType))
        callback(serialOf(device), hand, boardType);
}

void CCallbacks::onDonglePoweronMinutes(IDevice* device, uint32_t minutes)
{
    if (auto callback = KALVO_SLOT(DonglePoweronMinutes))
        callback(serialOf(device), minutes);
}

void CCallbacks::onGlovePoweronMinutes(IDevice* device, uint8_t hand, uint32_t minutes)
{
    if (auto callback = KALVO_SLOT(GlovePoweronMinutes))
        callback(serialOf(device), hand, minutes);
}

void CCallbacks::onGloveHapticCapabilities(IDevice* device, uint8_t hand, uint8_t capabilityBits)
{
    if (auto callback = KALVO_SLOT(GloveHapticCapabilities))
        callback(serialOf(device), hand, capabilityBits);
}

void CCallbacks::onGloveQuatData(IDevice* device, uint8_t hand, uint32_t timestamp, uint8_t sensorIndex, int16_t c0,
    int16_t c1, int16_t c2, int16_t c3)
{
    if (auto callback = KALVO_SLOT(QuatData))
        callback(serialOf(device), hand, timestamp, sensorIndex, c0, c1, c2, c3);
}

void CCallbacks::onGloveQuatCalibration(IDevice* device, uint8_t hand, int32_t first, int32_t s0, int32_t s1, int32_t s2,
    int32_t s3)
{
    if (auto callback = KALVO_SLOT(QuatCalibration))
        callback(serialOf(device), hand, static_cast<uint32_t>(first), s0, s1, s2, s3);
}

void CCallbacks::onGloveFlexData(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2,
    uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9)
{
    if (auto callback = KALVO_SLOT(FlexData))
        callback(serialOf(device), hand, timestamp, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9);
}

void CCallbacks::onGloveFlexData(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2,
    uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9, uint8_t e0, uint8_t e1,
    uint8_t e2, uint8_t e3, uint8_t e4, uint8_t e5, uint8_t e6, uint8_t e7, uint8_t e8, uint8_t e9)
{
    if (auto callback = KALVO_SLOT(FlexRawData))
        callback(serialOf(device), hand, timestamp, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, e0, e1, e2, e3, e4, e5, e6,
            e7, e8, e9);
}

void CCallbacks::onGloveFlexCalibrationData(IDevice* device, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2,
    uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
    uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19)
{
    if (auto callback = KALVO_SLOT(FlexCalibrationData))
        callback(serialOf(device), hand, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17,
            v18, v19);
}

void CCallbacks::onDebugInfo(IDevice* device, uint8_t hand, uint32_t info)
{
    if (auto callback = KALVO_SLOT(DebugInfo))
        callback(serialOf(device), hand, info);
}

void CCallbacks::onGloveBatteryVoltage(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t voltage)
{
    if (auto callback = KALVO_SLOT(BatteryVoltage))
        callback(serialOf(device), hand, timestamp, voltage);
}

void CCallbacks::onGloveImpactDetection(IDevice* device, uint8_t hand, uint32_t timestamp, uint8_t impact)
{
    if (auto callback = KALVO_SLOT(ImpactDetection))
        callback(serialOf(device), hand, timestamp, impact);
}

void CCallbacks::onGloveAccelData(IDevice* device, uint8_t hand, uint32_t timestamp, int16_t a0, int16_t a1, int16_t a2)
{
    if (auto callback = KALVO_SLOT(GloveAccelData))
        callback(serialOf(device), hand, timestamp, a0, a1, a2);
}

void CCallbacks::onGloveImpactDetectionSettings(IDevice* device, uint8_t hand, uint32_t settings)
{
    if (auto callback = KALVO_SLOT(GloveImpactDetectionSettings))
        callback(serialOf(device), hand, settings);
}

void CCallbacks::onDongleBandScanResult(IDevice* device, BandScanType type, std::vector<uint8_t> result)
{
    // A result is 45 bytes; any other length is dropped.
    if (result.size() != 45)
        return;
    if (auto callback = KALVO_SLOT(BandScanResult))
        callback(serialOf(device), static_cast<uint8_t>(type), result.data());
}

void CCallbacks::onDongleConnect(IDevice* device, uint32_t dongleSerial)
{
    if (auto callback = KALVO_SLOT(DongleConnect))
        callback(device != nullptr ? device->getSerial() : dongleSerial);
}

void CCallbacks::onGloveImusStatusChange(IDevice* device, uint8_t hand, bool first, bool second)
{
    if (auto callback = KALVO_SLOT(ImusStatusChange))
        callback(serialOf(device), hand, first, second);
}

void CCallbacks::onGloveImusStatusChangeEx(IDevice* device, uint8_t hand, bool first, uint8_t second)
{
    if (auto callback = KALVO_SLOT(ImusStatusChangeEx))
        callback(serialOf(device), hand, first, second);
}

void CCallbacks::onImusCalibrationInfo(IDevice* device, uint8_t hand, bool calibrated)
{
    if (auto callback = KALVO_SLOT(ImusCalibrationInfo))
        callback(serialOf(device), hand, calibrated);
}

void CCallbacks::onDongleDisconnect(IDevice* device, uint32_t dongleSerial)
{
    if (auto callback = KALVO_SLOT(DongleDisconnect))
        callback(device != nullptr ? device->getSerial() : dongleSerial);
}

void CCallbacks::onDeviceInfo(IDevice* device, uint32_t deviceId, uint8_t boardType, uint16_t boardRevisionNumber,
    uint8_t chargingState, uint16_t bootloaderNumber, uint16_t first, uint16_t second, uint16_t firmwareNumber,
    int64_t buildTime, uint8_t* buildText)
{
    const uint32_t serial = serialOf(device);
    // An info record of a left (4) or right (5) glove also reports that glove
    // as connected, before the info callbacks.
    if (boardType == 4 || boardType == 5)
    {
        if (auto callback = KALVO_SLOT(Connect))
        {
            if (boardType == 4)
                callback(serial, deviceId, 0);
            else
                callback(serial, 0, deviceId);
        }
    }
    if (auto callback = KALVO_SLOT(DeviceInfo))
        callback(deviceId, boardType, boardRevisionNumber, chargingState, bootloaderNumber, first, second, firmwareNumber,
            buildTime, buildText);
    if (auto callback = KALVO_SLOT(DeviceInfoExt))
        callback(serial, deviceId, boardType, boardRevisionNumber, chargingState, bootloaderNumber, first, second,
            firmwareNumber, buildTime, buildText);
}

void CCallbacks::onDeviceBuild(IDevice* device, board_type_t boardType, int64_t buildTime, uint8_t* buildText)
{
    if (auto callback = KALVO_SLOT(DeviceBuild))
        callback(serialOf(device), boardType, buildTime, buildText);
}

void CCallbacks::onDongleRssi(IDevice*, uint32_t dongleSerial, int8_t first, int8_t second)
{
    if (auto callback = KALVO_SLOT(DongleRssi))
        callback(dongleSerial, first, second);
}

void CCallbacks::onDongleDebugInfo(IDevice*, uint32_t dongleSerial, uint32_t info)
{
    if (auto callback = KALVO_SLOT(DongleDebugInfo))
        callback(dongleSerial, info);
}

void CCallbacks::onLibraryDebugInfo(uint32_t code)
{
    if (auto callback = KALVO_SLOT(LibraryDebugInfo))
        callback(code);
}

int CCallbacks::onLibraryDebugPrintf(const char* prefix, const char* format, va_list arguments)
{
    // The engine's route, when set, takes the line before the callback.
    if (kalvoLibraryLogRouted())
    {
        va_list copy;
        va_copy(copy, arguments);
        const int routed = vkalvoRouteLine(prefix, format, copy);
        va_end(copy);
        if (routed >= 0)
            return routed;
    }
    auto callback = KALVO_SLOT(LibraryDebugPrint);
    if (callback == nullptr)
        return vdebug_printf_console(prefix, format, arguments);

    // On the stack: lines may be logged on several threads at once, and the
    // library keeps no buffer in thread-local storage (linux/InitialExecTls.h).
    char line[kLogLineBufferSize];
    line[0] = '\0';
    const int length = vsnprintf(line, sizeof line, format, arguments);
    kalvoPrintLine(callback, line);
    return length;
}

void CCallbacks::onLraSequencesAvailable(IDevice* device, uint8_t hand, uint32_t sequences)
{
    if (auto callback = KALVO_SLOT(LraSequenceAvailable))
        callback(serialOf(device), hand, sequences);
}

void CCallbacks::onRecordFrame(IDevice* device, uint8_t hand, int64_t time, const uint16_t (&v)[35])
{
    if (auto callback = KALVO_SLOT(RecordFrame))
        callback(serialOf(device), hand, time, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
            v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], v[25], v[26], v[27],
            v[28], v[29], v[30], v[31], v[32], v[33], v[34]);
}

void CCallbacks::onTolvarDeviceConnect(uint32_t deviceId, uint32_t dongleSerial, uint8_t generation, uint8_t boardType,
    uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime, uint8_t* text, uint8_t* secondText,
    uint8_t chargingState, int64_t secondTime, uint16_t first, uint16_t second, int64_t third)
{
    if (auto callback = KALVO_SLOT(TolvarDeviceConnect))
        callback(deviceId, dongleSerial, generation, boardType, boardRevision, bootloader, firmware, buildTime, text,
            secondText, chargingState, secondTime, first, second, third);
}

void CCallbacks::onDataReceived(IDevice* device, Hand hand, uint64_t length, const uint8_t* data)
{
    if (auto callback = KALVO_SLOT(DataReceived))
        callback(serialOf(device), static_cast<uint8_t>(hand), static_cast<uint32_t>(length), data);
}

void CCallbacks::onGloveRssi(IDevice* device, uint8_t glove, int8_t first, int8_t second)
{
    if (auto callback = KALVO_SLOT(GloveRssi))
        callback(serialOf(device), glove, first, second);
}

void CCallbacks::onConnect(IDevice*, uint32_t dongleSerial, uint32_t leftGloveId, uint32_t rightGloveId)
{
    if (auto callback = KALVO_SLOT(Connect))
        callback(dongleSerial, leftGloveId, rightGloveId);
}

void CCallbacks::onReconnect(IDevice*, uint32_t dongleSerial, uint32_t first, uint32_t second)
{
    if (auto callback = KALVO_SLOT(Reconnect))
        callback(dongleSerial, first, second);
}

void CCallbacks::onDisconnect(IDevice*, uint32_t dongleSerial, uint32_t first, uint32_t second)
{
    if (auto callback = KALVO_SLOT(Disconnect))
        callback(dongleSerial, first, second);
}

void CCallbacks::onIgnore(IDevice* device, uint32_t, uint32_t first, uint32_t second)
{
    if (auto callback = KALVO_SLOT(Ignore))
        callback(serialOf(device), first, second);
}

void CCallbacks::onDongleBandScanSamples(IDevice* device, uint32_t, uint8_t samples)
{
    if (auto callback = KALVO_SLOT(NumberOfDecisionSamples))
        callback(serialOf(device), samples);
}

void CCallbacks::onDongleSanityCheck(IDevice*, uint32_t dongleSerial, bool passed)
{
    if (auto callback = KALVO_SLOT(DongleSanityCheck))
        callback(dongleSerial, passed);
}

void CCallbacks::onBrennSanityCheck(IDevice*, uint32_t dongleSerial, uint8_t hand, bool passed)
{
    if (auto callback = KALVO_SLOT(BrennSanityCheck))
        callback(dongleSerial, hand, passed);
}

void CCallbacks::onGloveSanityCheck(IDevice*, uint32_t dongleSerial, uint8_t hand, bool passed)
{
    if (auto callback = KALVO_SLOT(GloveSanityCheck))
        callback(dongleSerial, hand, passed);
}

void CCallbacks::onLraSettingsFlagData(IDevice* device, uint32_t, uint8_t hand, int32_t flags)
{
    if (auto callback = KALVO_SLOT(LraSettingsFlagData))
        callback(serialOf(device), hand, flags);
}

void CCallbacks::onDongleSanityCheckEx(IDevice*, uint32_t dongleSerial, uint32_t result)
{
    if (auto callback = KALVO_SLOT(DongleSanityCheckEx))
        callback(dongleSerial, result);
}

void CCallbacks::onBrennSanityCheckEx(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t result)
{
    if (auto callback = KALVO_SLOT(BrennSanityCheckEx))
        callback(dongleSerial, hand, result);
}

void CCallbacks::onBrennFingerscale(IDevice* device, uint8_t hand, uint16_t base, uint8_t* scaleBytes)
{
    if (auto callback = KALVO_SLOT(BrennFingerscale))
        callback(serialOf(device), hand, base, scaleBytes);
}

void CCallbacks::onGloveSanityCheckEx(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t result)
{
    if (auto callback = KALVO_SLOT(GloveSanityCheckEx))
        callback(dongleSerial, hand, result);
}

void CCallbacks::onGloveTxStats(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t s0, uint32_t s1, uint32_t s2,
    uint32_t s3)
{
    if (auto callback = KALVO_SLOT(GloveTxStats))
        callback(dongleSerial, hand, s0, s1, s2, s3);
}

void CCallbacks::onPing(IDevice* device, uint8_t endpoint)
{
    if (auto callback = KALVO_SLOT(Ping))
        callback(serialOf(device), endpoint);
}

void CCallbacks::onPair(IDevice* device, uint32_t value)
{
    if (auto callback = KALVO_SLOT(Pair))
        callback(serialOf(device), value);
}

void CCallbacks::onDongleChannel(IDevice* device, uint8_t channel)
{
    if (auto callback = KALVO_SLOT(DongleChannel))
        callback(serialOf(device), channel);
}

void CCallbacks::onGloveSensorTimeout(IDevice* device, uint8_t hand, uint8_t sensor)
{
    if (auto callback = KALVO_SLOT(GloveSensorTimeout))
        callback(serialOf(device), hand, sensor);
}

void CCallbacks::onGloveSensorStalled(IDevice* device, uint8_t hand, uint8_t sensor)
{
    if (auto callback = KALVO_SLOT(GloveSensorStalled))
        callback(serialOf(device), hand, sensor);
}

void CCallbacks::onGloveErrorResponse(IDevice* device, uint8_t hand, uint8_t requestType, int8_t status)
{
    if (auto callback = KALVO_SLOT(GloveErrorResponse))
        callback(serialOf(device), hand, requestType, status);
}

#undef KALVO_SLOT
