// The bottom of the dongle host library, below protocol/ and LibraryCode/:
// the sink every event of the library goes to (this file; the callback
// registry of LibraryCode/ implements it) and the library's log (LibraryLog).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

class IDevice;

// Hand numbers of the dongle protocol: no other value names a hand.
enum Hand : uint8_t
{
    HAND_LEFT = 2,
    HAND_RIGHT = 3,
};

// Edition of an advertising glove (the older revision reports 1 and 2).
typedef int Edition;

// Which band scan a result belongs to: 0 from the older revision, 1 and 2
// from the current one.
enum BandScanType : uint8_t
{
    BAND_SCAN_LEGACY = 0,
    BAND_SCAN_TYPE_1 = 1,
    BAND_SCAN_TYPE_2 = 2,
};

// Board types of the older revision's build answers (1 its dongle, 4 and 5
// the left and right glove).
typedef uint8_t board_type_t;

// The sink of everything a dongle reports. Every event does nothing unless a
// sink overrides it. Events are raised on the thread the library documents
// for each (a dongle's receive thread, "libusb_hotplug" or "libusb_events");
// the sink guards its own state. Pointers handed to an event are valid only
// until it returns.
// The default bodies name their parameters for the reader only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class ICallbacks
{
public:
    virtual ~ICallbacks() = default;

    virtual void onAdvertisement(IDevice*, uint32_t dongleSerial, uint32_t, uint32_t, uint16_t, uint8_t hand, Edition, bool,
        bool, bool) {}
    virtual void onGloveBrennSensorMatrix(IDevice*, uint8_t hand, uint8_t, float, uint8_t, uint8_t* bytes) {}
    virtual void onGloveBrennSinewave(IDevice*, uint8_t hand, uint8_t, uint8_t, uint16_t* values) {}
    virtual void onBatteryTemperature(IDevice*, uint8_t hand, uint32_t timestamp, int16_t temperature) {}
    virtual void onDongleBoardType(IDevice*, uint32_t boardType) {}
    virtual void onGloveBoardType(IDevice*, uint8_t hand, uint32_t boardType) {}
    virtual void onDonglePoweronMinutes(IDevice*, uint32_t minutes) {}
    virtual void onGlovePoweronMinutes(IDevice*, uint8_t hand, uint32_t minutes) {}
    virtual void onGloveHapticCapabilities(IDevice*, uint8_t hand, uint8_t capabilityBits) {}
    virtual void onGloveQuatData(IDevice*, uint8_t hand, uint32_t timestamp, uint8_t sensorIndex, int16_t, int16_t, int16_t,
        int16_t) {}
    virtual void onGloveQuatCalibration(IDevice*, uint8_t hand, int32_t, int32_t, int32_t, int32_t, int32_t) {}
    // Flex values without and with their extra bits.
    virtual void onGloveFlexData(IDevice*, uint8_t hand, uint32_t timestamp, uint16_t, uint16_t, uint16_t, uint16_t,
        uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
    virtual void onGloveFlexData(IDevice*, uint8_t hand, uint32_t timestamp, uint16_t, uint16_t, uint16_t, uint16_t,
        uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
        uint8_t, uint8_t, uint8_t, uint8_t) {}
    virtual void onGloveFlexCalibrationData(IDevice*, uint8_t hand, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
        uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void onDebugInfo(IDevice*, uint8_t hand, uint32_t) {}
    virtual void onGloveBatteryVoltage(IDevice*, uint8_t hand, uint32_t timestamp, uint16_t voltage) {}
    virtual void onGloveImpactDetection(IDevice*, uint8_t hand, uint32_t timestamp, uint8_t) {}
    virtual void onGloveAccelData(IDevice*, uint8_t hand, uint32_t timestamp, int16_t, int16_t, int16_t) {}
    virtual void onGloveImpactDetectionSettings(IDevice*, uint8_t hand, uint32_t) {}
    virtual void onDongleBandScanResult(IDevice*, BandScanType, std::vector<uint8_t> result) {}
    virtual void onDongleConnect(IDevice*, uint32_t dongleSerial) {}
    virtual void onGloveImusStatusChange(IDevice*, uint8_t hand, bool, bool) {}
    virtual void onGloveImusStatusChangeEx(IDevice*, uint8_t hand, bool, uint8_t) {}
    virtual void onImusCalibrationInfo(IDevice*, uint8_t hand, bool) {}
    virtual void onDongleDisconnect(IDevice*, uint32_t dongleSerial) {}
    virtual void onDeviceInfo(IDevice*, uint32_t deviceId, uint8_t boardType, uint16_t boardRevisionNumber,
        uint8_t chargingState, uint16_t bootloaderNumber, uint16_t, uint16_t, uint16_t firmwareNumber, int64_t buildTime,
        uint8_t* buildText) {}
    virtual void onDeviceBuild(IDevice*, board_type_t boardType, int64_t buildTime, uint8_t* buildText) {}
    virtual void onDongleRssi(IDevice*, uint32_t dongleSerial, int8_t, int8_t) {}
    virtual void onDongleTxPower(IDevice*, int8_t) {}
    virtual void onDongleDebugInfo(IDevice*, uint32_t dongleSerial, uint32_t) {}
    virtual void onLibraryDebugInfo(uint32_t code) {}
    // The library's log entry (prefix, printf-style format and arguments).
    // The variadic form hands its arguments to the argument-list form, whose
    // default returns -2.
    virtual int onLibraryDebugPrintf(const char* prefix, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    virtual int onLibraryDebugPrintf(const char* prefix, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0)))
    {
        return -2;
    }
    virtual void onLraSequencesAvailable(IDevice*, uint8_t hand, uint32_t) {}
    virtual void onRecordFrame(IDevice*, uint8_t hand, int64_t, const uint16_t (&values)[35]) {}
    virtual void onTolvarDeviceConnect(uint32_t, uint32_t dongleSerial, uint8_t generation, uint8_t, uint16_t, uint16_t,
        uint16_t, int64_t, uint8_t* text, uint8_t*, uint8_t, int64_t, uint16_t, uint16_t, int64_t) {}
    virtual void onDataReceived(IDevice*, Hand hand, uint64_t length, const uint8_t* data) {}
    virtual void onGloveRssi(IDevice*, uint8_t glove, int8_t, int8_t) {}
    virtual void onConnect(IDevice*, uint32_t dongleSerial, uint32_t leftGloveId, uint32_t rightGloveId) {}
    virtual void onReconnect(IDevice*, uint32_t dongleSerial, uint32_t, uint32_t) {}
    virtual void onDisconnect(IDevice*, uint32_t dongleSerial, uint32_t, uint32_t) {}
    virtual void onIgnore(IDevice*, uint32_t dongleSerial, uint32_t, uint32_t) {}
    virtual void onDongleBandScanSamples(IDevice*, uint32_t, uint8_t) {}
    virtual void onDongleSanityCheck(IDevice*, uint32_t dongleSerial, bool) {}
    virtual void onBrennSanityCheck(IDevice*, uint32_t dongleSerial, uint8_t hand, bool) {}
    virtual void onGloveSanityCheck(IDevice*, uint32_t dongleSerial, uint8_t hand, bool) {}
    virtual void onLraSettingsFlagData(IDevice*, uint32_t dongleSerial, uint8_t hand, int32_t flags) {}
    virtual void onDongleSanityCheckEx(IDevice*, uint32_t dongleSerial, uint32_t) {}
    virtual void onBrennSanityCheckEx(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t) {}
    virtual void onBrennFingerscale(IDevice*, uint8_t hand, uint16_t base, uint8_t* scaleBytes) {}
    virtual void onGloveSanityCheckEx(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t) {}
    virtual void onGloveTxStats(IDevice*, uint32_t dongleSerial, uint8_t hand, uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void onGloveTxSettings(IDevice*, uint32_t dongleSerial, uint8_t hand, bool) {}
    virtual void onPing(IDevice*, uint8_t endpoint) {}
    virtual void onPair(IDevice*, uint32_t) {}
    virtual void onDongleChannel(IDevice*, uint8_t channel) {}
    virtual void onGloveSensorTimeout(IDevice*, uint8_t hand, uint8_t) {}
    virtual void onGloveSensorStalled(IDevice*, uint8_t hand, uint8_t) {}
    virtual void onGloveErrorResponse(IDevice*, uint8_t hand, uint8_t requestType, int8_t status) {}
};
#pragma GCC diagnostic pop
