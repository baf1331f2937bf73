// The callback registry: the C callbacks registered through the API, one
// slot per event, called when the library raises that event.
#pragma once

#include <atomic>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/LibraryCode/KalvoCallbacksApi.h"
#include "Embedded/base/LibraryLog.h"
#include "linux/ApplicationCallback.h"

// Declared only by name, since the registry holds and returns a pointer and needs no definition
// for that.
class IDeviceManager;

// The registry's slots, one per registration name (KalvoRegisterOnBandScanResultAvg
// writes the BandScanResult slot). X(Name) expands per slot; the slot holds a
// KalvoOn<Name>Callback.
#define KALVO_CALLBACK_SLOTS(X)                                                                                         \
    X(GloveBoardType)                                                                                                   \
    X(DongleBoardType)                                                                                                  \
    X(RecordFrame)                                                                                                      \
    X(LraSequenceAvailable)                                                                                             \
    X(ImusStatusChange)                                                                                                 \
    X(ImusStatusChangeEx)                                                                                               \
    X(ImusCalibrationInfo)                                                                                              \
    X(BatteryTemperature)                                                                                               \
    X(BrennSensorMatrix)                                                                                                \
    X(BrennSinewave)                                                                                                    \
    X(QuatData)                                                                                                         \
    X(QuatCalibration)                                                                                                  \
    X(LraSettingsFlagData)                                                                                              \
    X(GloveSanityCheck)                                                                                                 \
    X(BrennSanityCheck)                                                                                                 \
    X(DongleSanityCheck)                                                                                                \
    X(GloveSanityCheckEx)                                                                                               \
    X(BrennSanityCheckEx)                                                                                               \
    X(DongleSanityCheckEx)                                                                                              \
    X(Advertisement)                                                                                                    \
    X(BandScanResult)                                                                                                   \
    X(Connect)                                                                                                          \
    X(Reconnect)                                                                                                        \
    X(Disconnect)                                                                                                       \
    X(DongleConnect)                                                                                                    \
    X(DongleDisconnect)                                                                                                 \
    X(Ignore)                                                                                                           \
    X(FlexData)                                                                                                         \
    X(FlexRawData)                                                                                                      \
    X(FlexCalibrationData)                                                                                              \
    X(DebugInfo)                                                                                                        \
    X(PinchData)                                                                                                        \
    X(BatteryVoltage)                                                                                                   \
    X(ImpactDetection)                                                                                                  \
    X(GloveImpactDetectionSettings)                                                                                     \
    X(GloveAccelData)                                                                                                   \
    X(NumberOfDecisionSamples)                                                                                          \
    X(DeviceInfo)                                                                                                       \
    X(DeviceInfoExt)                                                                                                    \
    X(DeviceBuild)                                                                                                      \
    X(DongleRssi)                                                                                                       \
    X(GloveRssi)                                                                                                        \
    X(DonglePoweronMinutes)                                                                                             \
    X(GlovePoweronMinutes)                                                                                              \
    X(GloveHapticCapabilities)                                                                                          \
    X(DongleDebugInfo)                                                                                                  \
    X(GloveTxStats)                                                                                                     \
    X(Ping)                                                                                                             \
    X(Pair)                                                                                                             \
    X(BrennFingerscale)                                                                                                 \
    X(DataReceived)                                                                                                     \
    X(LibraryDebugInfo)                                                                                                 \
    X(LibraryDebugPrint)                                                                                                \
    X(TolvarDeviceConnect)                                                                                              \
    X(DongleChannel)                                                                                                    \
    X(GloveSensorTimeout)                                                                                               \
    X(GloveSensorStalled)                                                                                               \
    X(GloveErrorResponse)

// The library's one event sink: a registry of C callbacks, one per event,
// that forwards each event to its callback with the reporting dongle's serial.
// Threads: registrations come from any application thread; events arrive on
// the thread that raised them and call the callback there, marked as a call
// of the application's code. No lock: every slot is one ApplicationCallback
// (an atomic pointer), so a registration is seen by every event raised after
// it and an event in delivery calls the function it read.
class CCallbacks : public virtual ICallbacks
{
public:
    // Explicit, so a manager pointer is not silently turned into a registry where an ICallbacks is
    // expected. The manager is not owned and must outlive any use made of deviceManager().
    explicit CCallbacks(IDeviceManager* manager);
    // Deletes neither the manager nor anything the callbacks refer to. Events must have stopped by
    // then, because each one reads a slot that is a member of this object.
    ~CCallbacks() override = default;

    // A copy would have slots of its own, so a later registration would reach one registry while
    // events might still arrive at the other. Both copying forms are therefore ruled out.
    CCallbacks(const CCallbacks&) = delete;
    CCallbacks& operator=(const CCallbacks&) = delete;

    // Returns the pointer given to the constructor. It is fixed for the life of the registry, so
    // it can be read from several threads without a lock.
    IDeviceManager* deviceManager() const { return m_manager; }

    // One registration per slot: stores the callback (null empties the slot).
#define KALVO_DECLARE_REGISTER(Name) void registerOn##Name(KalvoOn##Name##Callback callback);
    // Expands to one declaration per name in the list, such as registerOnPing(KalvoOnPingCallback
    // callback). A second registration for the same name replaces the first; callbacks are not
    // chained.
    KALVO_CALLBACK_SLOTS(KALVO_DECLARE_REGISTER)
#undef KALVO_DECLARE_REGISTER

    void onAdvertisement(IDevice* device, uint32_t dongleSerial, uint32_t first, uint32_t second, uint16_t third,
        uint8_t hand, Edition edition, bool flag31, bool flag1, bool flag2) override;
    // Reported through the BrennSensorMatrix slot, whose name drops the "Glove" of the event.
    // Search for the slot name when looking for the registration that belongs to this event.
    void onGloveBrennSensorMatrix(IDevice* device, uint8_t hand, uint8_t first, float value, uint8_t second,
        uint8_t* bytes) override;
    // The values are passed as a pointer with no element count among the slot's documented
    // guarantees, so the receiver must not assume one from this class.
    void onGloveBrennSinewave(IDevice* device, uint8_t hand, uint8_t first, uint8_t second, uint16_t* values) override;
    void onBatteryTemperature(IDevice* device, uint8_t hand, uint32_t timestamp, int16_t temperature) override;
    // Concerns the dongle itself and so carries no hand, unlike onGloveBoardType, which has its
    // own slot.
    void onDongleBoardType(IDevice* device, uint32_t boardType) override;
    void onGloveBoardType(IDevice* device, uint8_t hand, uint32_t boardType) override;
    void onDonglePoweronMinutes(IDevice* device, uint32_t minutes) override;
    void onGlovePoweronMinutes(IDevice* device, uint8_t hand, uint32_t minutes) override;
    void onGloveHapticCapabilities(IDevice* device, uint8_t hand, uint8_t capabilityBits) override;
    // The four components are handed on as raw 16-bit integers; no scaling or normalising happens
    // in the registry.
    void onGloveQuatData(IDevice* device, uint8_t hand, uint32_t timestamp, uint8_t sensorIndex, int16_t c0, int16_t c1,
        int16_t c2, int16_t c3) override;
    void onGloveQuatCalibration(IDevice* device, uint8_t hand, int32_t first, int32_t s0, int32_t s1, int32_t s2,
        int32_t s3) override;
    // The overload without the extra bytes: ten readings, delivered through the FlexData slot. The
    // two overloads differ in the number of arguments alone, 13 here against 23 below, and that
    // number decides which callback is called.
    void onGloveFlexData(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2,
        uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9) override;
    // The overload with one extra byte for each of the ten readings, delivered through the
    // FlexRawData slot. It does not raise the shorter event as well; whoever wants both callbacks
    // called has to raise both.
    void onGloveFlexData(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2,
        uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9, uint8_t e0, uint8_t e1,
        uint8_t e2, uint8_t e3, uint8_t e4, uint8_t e5, uint8_t e6, uint8_t e7, uint8_t e8, uint8_t e9) override;
    // Twenty values of one type passed by position and without a timestamp. A change of their
    // order compiles without complaint, so this list, the definition and the callback type have to
    // be changed together.
    void onGloveFlexCalibrationData(IDevice* device, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3,
        uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
        uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18,
        uint32_t v19) override;
    void onDebugInfo(IDevice* device, uint8_t hand, uint32_t info) override;
    void onGloveBatteryVoltage(IDevice* device, uint8_t hand, uint32_t timestamp, uint16_t voltage) override;
    void onGloveImpactDetection(IDevice* device, uint8_t hand, uint32_t timestamp, uint8_t impact) override;
    void onGloveAccelData(IDevice* device, uint8_t hand, uint32_t timestamp, int16_t a0, int16_t a1, int16_t a2) override;
    void onGloveImpactDetectionSettings(IDevice* device, uint8_t hand, uint32_t settings) override;
    // Takes the result by value, so the method has its own vector during the call. A vector that
    // does not hold exactly 45 bytes produces no callback, and the caller is not told.
    void onDongleBandScanResult(IDevice* device, BandScanType type, std::vector<uint8_t> result) override;
    // The serial argument counts only when the device is null; otherwise the device is asked for
    // its serial. onDongleDisconnect follows the same rule.
    void onDongleConnect(IDevice* device, uint32_t dongleSerial) override;
    void onGloveImusStatusChange(IDevice* device, uint8_t hand, bool first, bool second) override;
    // The extended form carries its second value as a byte where onGloveImusStatusChange has a
    // bool. Each form has its own slot and neither raises the other.
    void onGloveImusStatusChangeEx(IDevice* device, uint8_t hand, bool first, uint8_t second) override;
    void onImusCalibrationInfo(IDevice* device, uint8_t hand, bool calibrated) override;
    void onDongleDisconnect(IDevice* device, uint32_t dongleSerial) override;
    // Up to three callbacks come from one call, in a fixed order: Connect for a glove record, then
    // DeviceInfo, then DeviceInfoExt. Nothing remembers which gloves were already reported, so
    // every further glove record calls Connect again.
    void onDeviceInfo(IDevice* device, uint32_t deviceId, uint8_t boardType, uint16_t boardRevisionNumber,
        uint8_t chargingState, uint16_t bootloaderNumber, uint16_t first, uint16_t second, uint16_t firmwareNumber,
        int64_t buildTime, uint8_t* buildText) override;
    // Calls the DeviceBuild slot alone: board types 4 and 5 do not lead to a connect report here
    // as they do in onDeviceInfo.
    void onDeviceBuild(IDevice* device, board_type_t boardType, int64_t buildTime, uint8_t* buildText) override;
    // Reported under dongleSerial and not under the device's serial, so the caller must fill in
    // the argument even when it passes a device.
    void onDongleRssi(IDevice* device, uint32_t dongleSerial, int8_t first, int8_t second) override;
    void onDongleDebugInfo(IDevice* device, uint32_t dongleSerial, uint32_t info) override;
    // Has no device and no serial, as the code concerns the library and not a particular dongle.
    void onLibraryDebugInfo(uint32_t code) override;
    // The log entry: with the engine's route (which also gets the level and
    // the format, see KalvoLogLines.h) or else an OnLibraryDebugPrint callback
    // the message without its prefix, cut to 2,047 characters, goes to it and
    // the full length is returned; without either the plain writer takes the
    // line.
    using ICallbacks::onLibraryDebugPrintf;
    // The attribute counts the hidden this pointer as parameter 1, which makes the format number
    // 3. The 0 says that the arguments come as a va_list, so the compiler checks the format string
    // but not the arguments against it.
    int onLibraryDebugPrintf(const char* prefix, const char* format, va_list arguments) override
        __attribute__((format(printf, 3, 0)));
    void onLraSequencesAvailable(IDevice* device, uint8_t hand, uint32_t sequences) override;
    // A reference to an array of exactly 35 elements, so an array of another size does not compile
    // and no length has to be passed or checked.
    void onRecordFrame(IDevice* device, uint8_t hand, int64_t time, const uint16_t (&values)[35]) override;
    // Passes the device id first and the dongle serial second, the reverse of the order used by
    // DeviceInfoExt. Both are 32-bit numbers, so mixing them up goes unnoticed by the compiler.
    void onTolvarDeviceConnect(uint32_t deviceId, uint32_t dongleSerial, uint8_t generation, uint8_t boardType,
        uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime, uint8_t* text,
        uint8_t* secondText, uint8_t chargingState, int64_t secondTime, uint16_t first, uint16_t second,
        int64_t third) override;
    // The hand is an enum here and becomes a byte for the callback, in line with the plain byte
    // the other events carry.
    void onDataReceived(IDevice* device, Hand hand, uint64_t length, const uint8_t* data) override;
    void onGloveRssi(IDevice* device, uint8_t glove, int8_t first, int8_t second) override;
    // Carries both glove ids in one call, left before right, under the serial given as an
    // argument.
    void onConnect(IDevice* device, uint32_t dongleSerial, uint32_t leftGloveId, uint32_t rightGloveId) override;
    void onReconnect(IDevice* device, uint32_t dongleSerial, uint32_t first, uint32_t second) override;
    void onDisconnect(IDevice* device, uint32_t dongleSerial, uint32_t first, uint32_t second) override;
    void onIgnore(IDevice* device, uint32_t dongleSerial, uint32_t first, uint32_t second) override;
    // The number parameter is not forwarded: the callback, in the NumberOfDecisionSamples slot,
    // gets the device's serial and the sample count.
    void onDongleBandScanSamples(IDevice* device, uint32_t first, uint8_t samples) override;
    // Delivers a plain passed or failed. onDongleSanityCheckEx delivers a 32-bit result through a
    // separate slot, and neither is derived from the other here. The glove and Brenn checks are
    // paired in the same way.
    void onDongleSanityCheck(IDevice* device, uint32_t dongleSerial, bool passed) override;
    void onBrennSanityCheck(IDevice* device, uint32_t dongleSerial, uint8_t hand, bool passed) override;
    void onGloveSanityCheck(IDevice* device, uint32_t dongleSerial, uint8_t hand, bool passed) override;
    // Unlike the sanity checks around it, this event ignores dongleSerial and reports the device's
    // serial, which is 0 when the device is null.
    void onLraSettingsFlagData(IDevice* device, uint32_t dongleSerial, uint8_t hand, int32_t flags) override;
    void onDongleSanityCheckEx(IDevice* device, uint32_t dongleSerial, uint32_t result) override;
    void onBrennSanityCheckEx(IDevice* device, uint32_t dongleSerial, uint8_t hand, uint32_t result) override;
    void onBrennFingerscale(IDevice* device, uint8_t hand, uint16_t base, uint8_t* scaleBytes) override;
    void onGloveSanityCheckEx(IDevice* device, uint32_t dongleSerial, uint8_t hand, uint32_t result) override;
    // The four numbers are forwarded as they come; the registry does not add them up or keep them
    // between events.
    void onGloveTxStats(IDevice* device, uint32_t dongleSerial, uint8_t hand, uint32_t s0, uint32_t s1, uint32_t s2,
        uint32_t s3) override;
    void onPing(IDevice* device, uint8_t endpoint) override;
    void onPair(IDevice* device, uint32_t value) override;
    void onDongleChannel(IDevice* device, uint8_t channel) override;
    void onGloveSensorTimeout(IDevice* device, uint8_t hand, uint8_t sensor) override;
    void onGloveSensorStalled(IDevice* device, uint8_t hand, uint8_t sensor) override;
    // The status is a signed byte, so a negative code reaches the callback as a negative number.
    void onGloveErrorResponse(IDevice* device, uint8_t hand, uint8_t requestType, int8_t status) override;

private:
    // The pointer itself is const and set in the constructor, while the manager behind it can
    // still be changed through it.
    IDeviceManager* const m_manager;

// For Ping this declares an ApplicationCallback<KalvoOnPingCallback> named m_onPing, so a slot
// accepts just the function type of its own event.
#define KALVO_DECLARE_SLOT(Name) KalvoSDK::PlatformSpecific::ApplicationCallback<KalvoOn##Name##Callback> m_on##Name;
    // The slots come from the same list as the registration methods. A new name in the list
    // therefore needs a matching KalvoOn<Name>Callback type, and an event method that calls the
    // slot still has to be written by hand.
    KALVO_CALLBACK_SLOTS(KALVO_DECLARE_SLOT)
#undef KALVO_DECLARE_SLOT
};
