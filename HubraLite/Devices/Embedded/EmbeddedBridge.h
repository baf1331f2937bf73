// The bridge over the dongle host library (Embedded/) that runs in this
// process: the bridge itself (this file; its event handlers in
// EmbeddedBridgeEvents.cpp), the one slot the library's C callbacks reach it
// through (EmbeddedCallbacks), what the library's board types, hand numbers
// and samples mean to the engine (EmbeddedBoardTypes) and the library's log
// lines in the engine's log (EmbeddedLibraryLog).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
// A glove the bridge has heard of. Every field is guarded by the bridge's
// m_GloveMutex.
struct EmbeddedGloveData
{
    // The board type is settled and the glove has been announced.
    bool identified = false;
    uint32_t gloveId = 0;
    // The serial through which the glove is reached: its dongle's, or for a
    // glove on a cable the serial of its own USB device.
    uint32_t dongleId = 0;
    Definitions::Side side = Definitions::Side::Invalid;
    Definitions::DeviceFamilyType family = Definitions::DeviceFamilyType::Unknown;
    bool haptics = false;
    uint8_t chargingState = 0;
    uint16_t boardRevision = 0;
    uint16_t bootloader = 0;
    uint16_t firmware = 0;
    int64_t buildTime = 0;
    std::string buildText;
    // One orientation per IMU of the family, all zero until a sample arrives.
    std::vector<glm::quat> imuSlots;
    float expiryTimer = 0.0f;
    float boardTypeTimer = 0.0f;
};

// A dongle the bridge has heard of. Every field is guarded by the bridge's
// m_GloveMutex.
struct EmbeddedDongleData
{
    bool identified = false;
    uint32_t dongleId = 0;
    uint32_t leftGloveId = 0;
    uint32_t rightGloveId = 0;
    Definitions::DeviceFamilyType family = Definitions::DeviceFamilyType::Unknown;
    bool haptics = false;
    uint16_t boardRevision = 0;
    uint16_t bootloader = 0;
    uint16_t firmware = 0;
    int64_t buildTime = 0;
    std::string buildText;
};

// The bridge's waits. The defaults are the product's; tests shorten them.
//
// Plain value; no lock.
struct EmbeddedBridgeTiming
{
    // A glove that sends no refreshing sample for this long is given up.
    float expirationSeconds = 10.0f;
    // An unidentified glove is asked for its board type this often.
    float boardTypeRequestSeconds = 1.0f;
    // How often, and how far apart, a dongle is asked for a glove's
    // information after it reported the glove.
    uint32_t gloveInfoRequestCount = 50;
    std::chrono::milliseconds gloveInfoRequestInterval{500};
};

// The bridge over the dongle host library that runs in this process. It
// starts the library, turns the library's C callbacks into library data
// records for the device service, keeps the dongles and gloves it has heard
// of between callbacks, gives up gloves that fall silent, and sends the device
// service's commands through the library's command functions.
//
// The library's callbacks carry no user pointer, so one bridge at a time owns
// them: Init claims them (a second bridge's Init is refused while one runs)
// and the destructor lets them go, waiting for handlers already running,
// before it shuts the library down; a late callback finds no bridge and
// returns.
//
// Threads: the handlers run on the library's threads (a dongle's receive
// thread, "libusb_hotplug"); the upkeep thread ("EmbeddedBridge") and the
// short glove-information threads (both started through the platform's
// thread start: a thread the system refuses fails that step with one error
// line) use the same maps; the command operations
// run on the device service thread or a device command's worker. m_GloveMutex
// guards both maps and every field of their entries; records may be handed to
// the device service under it (its inbox lock comes after this one). The
// library is never called with m_GloveMutex held. m_StopMutex guards the
// running flag's stop condition, the upkeep's wake flag and the
// glove-information workers; it may be taken under m_GloveMutex, never the
// other way round. The upkeep sleeps until the next glove timer runs out, or
// until a glove is added. Init and the destructor run on the thread that owns
// the bridge.
class EmbeddedBridge final : public ILibraryBridge
{
public:
    static constexpr float s_ExpirationTime = 10.0f;
    static constexpr float s_BoardTypeRequestTime = 1.0f;
    static constexpr uint32_t s_GloveInfoRequestCount = 50;
    static constexpr uint32_t s_GloveInfoRequestInterval = 500;
    static constexpr const char* s_ThreadName = "EmbeddedBridge";
    // Boards of the first magnetic-sensor generation are below this revision.
    // Never destroyed: a dongle thread may still report a glove while the
    // process ends.
    static const Definitions::Version& s_VeldraGen1MaxBoardVersion;

    EmbeddedBridge();
    explicit EmbeddedBridge(EmbeddedBridgeTiming timing);
    ~EmbeddedBridge() override;

    std::string GetName() const override { return "EmbeddedBridge"; }
    // Claims the library's callbacks, routes the library's lines into the
    // engine's log, starts the library and the upkeep thread. False (one error
    // line) when another embedded bridge runs or this one already started;
    // also when the library does not start (libusb included) or the upkeep
    // thread cannot be started, and then the library is stopped again.
    bool Init() override;
    // Ends the upkeep thread and the glove-information workers, then stops
    // and closes the library. Called on one of those threads (the process
    // ends there), it only asks them to end.
    void Stop() override;

    bool SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4) override;
    bool Pair(uint32_t gloveId, uint32_t dongleId) override;
    bool Unpair(uint32_t gloveId, uint32_t dongleId) override;
    bool LumarSetSensorEnabled(
        uint32_t gloveId, bool sensor0, bool sensor1, bool sensor2, bool sensor3, bool sensor4) override;
    bool LumarSetRunning(uint32_t gloveId, bool running) override;
    bool LumarRequestRho(uint32_t gloveId) override;
    bool RequestGloveHapticCapabilities(uint32_t gloveId) override;
    bool CarriesGloveCalibration() const override { return true; }
    bool CalibrationBegin(uint32_t gloveId) override;
    bool CalibrationEnd(uint32_t gloveId) override;
    bool CalibrationStore(uint32_t gloveId) override;
    bool CalibrationCaptureLow(uint32_t gloveId, std::array<bool, 10> sensors) override;
    bool CalibrationCaptureHigh(uint32_t gloveId, std::array<bool, 10> sensors) override;
    bool GetSlaveUsbDeviceID(uint32_t deviceId, uint32_t& slaveId) override;
    bool SendToBootloaderMode(uint32_t deviceId) override;

    // The library's events (called by the registered C callbacks; the
    // arguments are the library's).
    void OnDongleDisconnect(uint32_t serial);
    void OnTolvarDeviceConnect(uint32_t deviceId, uint32_t serial, uint8_t boardType, uint16_t boardRevision,
        uint16_t bootloader, uint16_t firmware, int64_t buildTime, const uint8_t* buildText, uint8_t chargingState);
    void OnAdvertisement(uint32_t serial, uint32_t gloveId, uint16_t firmware, uint8_t hand, int32_t edition);
    void OnDeviceInfo(uint32_t deviceId, uint8_t boardType, uint16_t boardRevision, uint8_t chargingState,
        uint16_t bootloader, uint16_t firmware, int64_t buildTime, const uint8_t* buildText);
    void OnConnect(uint32_t serial, uint32_t leftId, uint32_t rightId);
    void OnDisconnect(uint32_t serial, uint32_t leftValue, uint32_t rightValue);
    void OnFlexData(uint32_t serial, uint8_t hand, const std::array<uint16_t, 10>& raw);
    void OnQuatData(uint32_t serial, uint8_t hand, uint32_t slot, int16_t w, int16_t x, int16_t y, int16_t z);
    void OnBrennSensorMatrix(uint32_t serial, uint8_t hand, uint8_t sensor, float scale, uint8_t signs,
        const uint8_t* bytes);
    void OnBrennSensorScale(uint32_t serial, uint8_t hand, uint16_t base, const uint8_t* bytes);
    void OnBatteryVoltage(uint32_t serial, uint8_t hand, uint16_t voltage);
    void OnGloveHapticCapabilities(uint32_t serial, uint8_t hand, uint8_t capabilityBits);
    void OnGloveBoardType(uint32_t serial, uint8_t hand, uint32_t reply);
    void OnDongleBoardType(uint32_t serial, uint32_t reply);

    // For tests and diagnostics: copies of the entries (false when absent).
    bool TryGetGlove(uint32_t gloveId, EmbeddedGloveData& glove) const;
    bool TryGetDongle(uint32_t dongleId, EmbeddedDongleData& dongle) const;
    // The number of glove-information workers still running.
    size_t GetGloveInfoWorkerCount();

private:
    using GloveHandle = std::shared_ptr<EmbeddedGloveData>;
    using DongleHandle = std::shared_ptr<EmbeddedDongleData>;

    struct GloveInfoWorker
    {
        uint32_t serial = 0;
        Definitions::Side side = Definitions::Side::Invalid;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };

    // Entries and lookups; call with m_GloveMutex held.
    GloveHandle CreateGloveLocked(uint32_t gloveId, uint32_t dongleId, Definitions::Side side,
        Definitions::DeviceFamilyType family, bool haptics, uint8_t chargingState, uint16_t boardRevision,
        uint16_t bootloader, uint16_t firmware, int64_t buildTime, std::string buildText);
    DongleHandle CreateDongleLocked(uint32_t dongleId, Definitions::DeviceFamilyType family, bool haptics,
        uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime, std::string buildText);
    GloveHandle FindGloveLocked(uint32_t gloveId) const;
    GloveHandle FindGloveLocked(uint32_t id, Definitions::Side side) const;
    DongleHandle TryFindDongleLocked(uint32_t dongleId) const;
    uint32_t GetDongleIDForGloveLocked(uint32_t gloveId) const;
    // Announcing; call with m_GloveMutex held.
    void SendDeviceInfoLocked(uint32_t deviceId, uint16_t boardRevision, uint8_t chargingState, uint16_t bootloader,
        uint16_t firmware, int64_t buildTime, const std::string& buildText);
    void AnnounceGloveLocked(const EmbeddedGloveData& glove);

    // Take m_GloveMutex themselves (never called with it held).
    GloveHandle FindGlove(uint32_t id, Definitions::Side side) const;
    // Under m_GloveMutex, the glove of the dongle's hand when it is
    // identified; a glove not heard of yet makes the bridge ask the dongle for
    // its gloves instead.
    // (Defined where the events are handled, the only place that uses it.)
    template <typename Use>
    void UseIdentifiedGlove(uint32_t serial, uint8_t hand, Use&& use);
    void OnGloveConnected(uint32_t gloveId);
    void OnDongleConnected(uint32_t dongleId);
    void RequestGloves(uint32_t dongleId);
    void RequestGloveBoardType(const GloveHandle& glove);
    // The target serial and hand of a glove command; false without an entry.
    bool TryGetGloveTarget(uint32_t gloveId, uint32_t& serial, uint8_t& hand) const;
    // The library call on the glove's target; false without a call when the
    // glove is unknown, and false with one error line (when a text is given)
    // when the library refuses it.
    bool CallForGlove(uint32_t gloveId, const char* operation, const char* failureText,
                      const std::function<int(uint32_t serial, uint8_t hand)>& call) const;

    void Update();
    // One upkeep pass: expires silent gloves and asks unidentified ones for
    // their board type; the seconds until the next glove timer runs out
    // (infinite without gloves).
    float UpkeepPass(float deltaSeconds);
    // Cuts the upkeep's sleep short (a glove was added).
    void WakeUpkeep();
    // Starts a worker that asks for the glove's information (none while one
    // runs for the dongle and side, or once the bridge stops); one error line
    // when it cannot be started.
    void StartGloveInfoWorker(uint32_t serial, Definitions::Side side);
    // The part under m_StopMutex: false, with the reason, when the worker
    // could not be started.
    bool TryStartGloveInfoWorker(uint32_t serial, Definitions::Side side, std::string& reason);
    void RequestGloveInfo(uint32_t serial, Definitions::Side side);
    // Waits for the duration or until the bridge stops; false once it stops.
    bool WaitUnlessStopped(std::chrono::milliseconds duration);
    void Deliver(std::unique_ptr<LibraryData::BaseLibraryData> record);

    const EmbeddedBridgeTiming m_Timing;

    mutable KalvoSDK::Mutex m_GloveMutex;
    std::map<uint32_t, DongleHandle> m_Dongles;
    std::map<uint32_t, GloveHandle> m_Gloves;

    std::atomic<bool> m_Running{false};
    KalvoSDK::Mutex m_StopMutex;
    KalvoSDK::ConditionVariable m_StopCondition;
    KalvoSDK::ConditionVariable m_UpkeepCondition;
    bool m_UpkeepWake = false;
    std::vector<GloveInfoWorker> m_GloveInfoWorkers;
    std::thread m_UpdateThread;

    // Owning thread: whether Init claimed the callbacks and called into the
    // library.
    bool m_Claimed = false;
    bool m_LibraryInitialised = false;
};
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
