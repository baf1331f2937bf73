#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/GloveSensorData.h"
#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "Math/CoordinateSystem.h"

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Lumar
{
class SensorFilter;
}
} // namespace DataFiltering

namespace Gloves
{
// Applied (on the right) to the converted hand IMU orientation: the Veldra
// line's per side, and the professional lines' per side.
extern const glm::quat s_VeldraImuOffsetLeft;
extern const glm::quat s_VeldraImuOffsetRight;
extern const glm::quat s_VeldraProImuOffsetLeft;
extern const glm::quat s_VeldraProImuOffsetRight;

// The glove of the magnetic-sensor lines (Veldra and the four VeldraPro
// lines): five fingertip sensors that report a 3x3 magnetic field matrix each,
// turned into positions and rotations by one sensor filter per sensor, and one
// hand IMU, published as a LumarGloveRaw at 120.48193 Hz. It estimates the
// battery level from the voltage, learns from the glove whether it can
// vibrate, keeps per-sensor error statistics per data-rate window, and starts
// the sensors with an InitGlove command whenever it is created, changes
// dongle or returns from a firmware update.
//
// Threads: as BaseGlove (device service thread only; no lock). The InitGlove
// step's two workers only call the bridge and hand their result back through
// an atomic flag; they never touch the glove.
class VeldraGlove final : public BaseGlove
{
public:
    static constexpr float s_CalibratedDistance = 0.115f;
    static constexpr float s_DefaultVeldraCalibratedRho = 59.9f;
    static constexpr float s_DefaultVeldraProCalibratedRho = 62.05f;
    // 1000 / 8.3 frames per second.
    static constexpr float s_TargetFramerateHz = 120.48193f;
    static constexpr size_t s_SensorCount = Definitions::VeldraGloveSensorData::s_DefaultSensorCount;
    // The battery value of the critical phase, and the percentage that marks
    // an empty battery outside it.
    static constexpr uint16_t s_CriticalBatteryValue = 65535;
    static constexpr uint32_t s_EmptyBatteryPercentage = 418;
    // Capability bit 1: the glove has vibration motors.
    static constexpr uint8_t s_HapticMotorsBit = 0x02;
    // The error share of a window from which it is logged, in percent.
    static constexpr float s_ErrorPercentageToLog = 10.0f;

    // The axes of the hand IMU and of the fingertip sensors.
    static constexpr Math::CoordinateSystem::Settings s_ImuAxes{Math::CoordinateSystem::Axis::PositiveZ,
                                                                Math::CoordinateSystem::AxisView::NegativeX,
                                                                Math::CoordinateSystem::Handedness::Right, 1.0f};
    static constexpr Math::CoordinateSystem::Settings s_SensorAxes{Math::CoordinateSystem::Axis::NegativeZ,
                                                                   Math::CoordinateSystem::AxisView::NegativeX,
                                                                   Math::CoordinateSystem::Handedness::Left, 1.0f};

    // The step of an InitGlove command: for the VeldraPro lines the rho values
    // and the haptic capabilities are requested first; then the sensors are
    // enabled and set running, each on a worker thread since the bridge call
    // blocks until the glove answers. Every request is tried up to the
    // timing's attempts, its pause apart (InitGloveTiming).
    //
    // Threads: built and advanced on the device service thread; a worker only
    // calls the bridge, writes its result and clears its busy flag (released
    // after the result). The destructor joins a running worker.
    class InitGlove final : public Command::CommandStep<Command::InitGlove, VeldraGlove>
    {
    public:
        static constexpr const char* s_WorkerThreadName = "InitGlove";

        InitGlove(std::shared_ptr<Command::InitGlove> command, VeldraGlove* glove);
        ~InitGlove() override;

        static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, Device* device);

    private:
        StepResult Function();
        StepResult RequestRho();
        StepResult RequestHapticCapabilities();
        StepResult SetSensorEnabledStart();
        void SetSensorEnabledFunction();
        StepResult SetSensorEnabledWait();
        StepResult SetSensorEnabledFinish();
        StepResult SetRunningStart();
        void SetRunningFunction();
        StepResult SetRunningWait();
        StepResult SetRunningFinish();
        StepResult Finish();

        // A pause, then the step.
        StepResult RetryAfterPause(Step step);
        void JoinWorkers();

        const double m_RetryDelaySeconds;
        const int32_t m_MaxAttempts;
        LibraryBridge::ILibraryBridge* const m_Bridge;
        const uint32_t m_GloveID;
        int32_t m_SensorEnabledAttempts = 0;
        int32_t m_RunningAttempts = 0;
        int32_t m_RhoAttempts = 0;
        int32_t m_HapticCapabilitiesAttempts = 0;
        std::atomic<bool> m_SensorEnabledBusy{false};
        std::thread m_SensorEnabledThread;
        bool m_SensorEnabledResult = false;
        std::atomic<bool> m_RunningBusy{false};
        std::thread m_RunningThread;
        bool m_RunningResult = false;
    };

    // The identity's family must be one of the magnetic lines; the glove
    // starts without haptics until it reports its capabilities.
    VeldraGlove(ICommandQueueRunner* commandRunner,
                LibraryBridge::ILibraryBridge* bridge,
                const Definitions::GloveIdentity& identity);
    ~VeldraGlove() override;

    float GetTargetFramerateHz() const override { return s_TargetFramerateHz; }
    // The sensor whose matrix completes a frame: 0 on the Veldra line; on the
    // VeldraPro lines 1 on a right glove and 4 otherwise.
    uint32_t GetLastFingerSensorIndex() const;

    bool ApplyLumarData(const LibraryData::LumarData* record) override;
    bool ApplyIMUData(const LibraryData::IMUData* record) override;
    bool ApplyBatteryData(const LibraryData::BatteryData* record) override;
    // Rebuilds the sensor filters with the reported rho values. Refused with
    // one error line when a value is 0 or fewer than five arrive.
    bool ApplyRhoData(const LibraryData::RhoData* record) override;
    bool ApplyHapticCapabilitiesData(const LibraryData::HapticCapabilitiesData* record) override;
    bool UpdateGloveData(const Definitions::GloveSensorData* sample) override;

    // A new dongle resets the battery reading and starts the sensors again.
    void SetDongleID(uint32_t dongleId) override;
    // After a finished firmware update the sensors are started again.
    bool FinishFirmwareUpdate() override;
    void OnProcessDatarate(float windowSeconds) override;

    // Logs the window's sensor errors when they reach 10 % of the
    // evaluations, then starts a new window.
    void LogSensorErrors();

    // The battery percentage of a reading: the critical phase gives 0, a
    // battery found empty outside it 418. Updates the critical flag.
    static uint32_t EstimateBatteryPercentage(uint16_t millivolts, bool& criticalPhase);

    bool IsInCriticalBatteryPhase() const { return m_CriticalBattery; }
    uint32_t GetSensorEvaluations() const { return m_SensorEvaluations; }
    const std::array<uint16_t, s_SensorCount>& GetSensorErrors() const { return m_SensorErrors; }
    // The rho value the sensor's filter was built with.
    float GetSensorRho(size_t sensorIndex) const;

private:
    void CreateSensorFilters(const std::array<float, s_SensorCount>& rho);
    void QueueInitGlove();

    // The working sample, owned by the base.
    Definitions::VeldraGloveSensorData* m_Sample = nullptr;
    std::unique_ptr<Math::CoordinateSystem::Converter> m_ImuConverter;
    std::vector<std::unique_ptr<DataFiltering::Lumar::SensorFilter>> m_SensorFilters;
    bool m_CriticalBattery = false;
    uint32_t m_SensorEvaluations = 0;
    std::array<uint16_t, s_SensorCount> m_SensorErrors{};
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
