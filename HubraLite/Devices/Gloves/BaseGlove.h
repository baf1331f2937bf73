#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveIdentity.h"
#include "HubraLite/Definitions/GloveSensorData.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Device.h"
#include "HubraLite/Devices/Gloves/GloveDatarate.h"
#include "HubraLite/Devices/Gloves/GloveHaptics.h"
#include "HubraLite/Devices/Gloves/GloveOutputPacing.h"
#include "HubraLite/Devices/Gloves/GloveSampleQueue.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
class BatteryData;
class FlexData;
class HapticCapabilitiesData;
class IMUData;
class LumarData;
class RhoData;
} // namespace LibraryData

namespace DataFiltering
{
namespace Tarvi
{
class CreepCompensation;
}
} // namespace DataFiltering

namespace Gloves
{
// The base of every glove device: side and dongle, the sensor sample that the
// library data records fill, the queue of complete samples, the published
// frame with its output pacing, the finger vibration and the data-rate and
// signal-strength statistics. The product lines derive from it and supply the
// sample and frame types, the record handling and the frame update.
//
// Each tick (Update) runs the glove's commands, then produces a frame when an
// output moment is due, then sends due vibration. The device service asks
// HasGloveDataToSend, hands out the frame (GetLatestFrame) and confirms with
// SentNewGloveData.
//
// Threads: owned by the device service and used on its thread only (records
// arrive through the service's dispatch on that thread); no lock. Only the
// inherited EnqueueCommand may be called from other threads.
class BaseGlove : public Device
{
public:
    // Battery and signal strength before a reading or estimate exists.
    static constexpr uint32_t s_NoBatteryReading = 404;
    static constexpr int32_t s_NoTransmissionStrength = 404;
    static constexpr float s_HaptixResendTime = GloveHaptics::s_HaptixResendTime;
    static constexpr float s_MinDataratePercentage = GloveDatarate::s_MinDataratePercentage;
    // How long after its last sample a paced glove still counts as streaming.
    static constexpr double s_StreamingHoldSeconds = 0.1;

    // The glove of the identity's product line (the caller owns it), or null
    // for a family without a glove class here (Tarvi1). Defined with the
    // table of glove lines in GloveFactory.cpp, the one place that knows the
    // concrete lines.
    static BaseGlove* Create(ICommandQueueRunner* commandRunner,
                             LibraryBridge::ILibraryBridge* bridge,
                             const Definitions::GloveIdentity& identity);

    ~BaseGlove() override;

    void Update(float deltaSeconds) override;
    // Commands, the next output moment while a sample waits or the glove
    // streams (IsStreaming), the haptics resend.
    double GetSecondsUntilNextDuty() const override;
    // A paced glove that queued a sample within the last
    // s_StreamingHoldSeconds: the device service ticks at each of its output
    // moments, so its sensor records may wait in the inbox until then.
    bool IsStreaming() const;

    virtual void SetDongleID(uint32_t dongleId) { m_DongleID = dongleId; }
    // A deep copy of the latest frame; null when the line has none.
    virtual std::unique_ptr<Definitions::Glove> GetGloveData() const;
    // The latest frame itself, for the service to hand out (its sinks copy
    // what they keep); null when the line has none. Valid until the glove's
    // next tick.
    const Definitions::Glove* GetLatestFrame() const noexcept { return m_GloveData.get(); }
    // The glove's entry of the device landscape.
    virtual std::unique_ptr<Definitions::GloveLandscapeData> GetGloveLandscapeData() const;
    // The service handed out the new frame: it no longer counts as new.
    virtual void SentNewGloveData();

    // One library data record for this glove (the caller keeps it); true when
    // the glove took it. The base ignores every kind.
    virtual bool ApplyIMUData(const LibraryData::IMUData* record);
    virtual bool ApplyFlexData(const LibraryData::FlexData* record);
    virtual bool ApplyLumarData(const LibraryData::LumarData* record);
    virtual bool ApplyBatteryData(const LibraryData::BatteryData* record);
    virtual bool ApplyRhoData(const LibraryData::RhoData* record);
    virtual bool ApplyHapticCapabilitiesData(const LibraryData::HapticCapabilitiesData* record);

    // Writes the selected sample into the frame; true when the frame changed.
    virtual bool UpdateGloveData(const Definitions::GloveSensorData* sample) = 0;
    // Frames per second; 0 (the base) produces a frame on every tick.
    virtual float GetTargetFramerateHz() const { return 0.0f; }
    // Called at the end of every data-rate window that received samples.
    virtual void OnProcessDatarate(float /*windowSeconds*/) {}

    // Who the glove is now (its dongle may have changed since it connected).
    Definitions::GloveIdentity GetIdentity() const
    {
        return Definitions::GloveIdentity{m_ID, m_SerialNumber, m_DongleID, m_Family, m_Side, m_HasHaptics};
    }
    uint32_t GetDongleID() const { return m_DongleID; }
    // Connected by cable: the glove is its own dongle.
    bool GetIsWired() const { return m_ID == m_DongleID; }
    bool HasGloveDataToSend() const { return m_HasNewData; }
    Definitions::Side GetSide() const { return m_Side; }
    uint32_t GetBatteryPercentage() const { return m_BatteryPercentage; }
    int32_t GetTransmissionStrength() const { return m_TransmissionStrength; }
    const GloveHaptics::Levels& GetHapticLevels() const { return m_Haptics.GetLevels(); }
    const GloveOutputPacing& GetPacing() const { return m_Pacing; }
    const GloveDatarate& GetDatarate() const { return m_Datarate; }
    size_t GetQueuedSampleCount() const { return m_Samples.GetSize(); }

    // Produces a frame when this tick is an output moment and a sample waits.
    void ProcessGloveData(float deltaSeconds);
    // Sends the vibration levels when due (gloves with haptics only).
    void ProcessHaptics(float deltaSeconds);
    // Ends a data-rate window of the given length (seconds): logs the rates
    // and, for a paced glove, updates the signal strength.
    void ProcessDatarate(float windowSeconds);
    void CalculateSignalStrength(float rateOutHz);

    // The step of a SetHaptics command: stores the levels, which the next
    // haptics pass sends. Fails on a glove without haptics.
    class SetHaptics final : public Command::CommandStep<Command::SetHaptics, BaseGlove>
    {
    public:
        SetHaptics(std::shared_ptr<Command::SetHaptics> command, BaseGlove* glove);

    private:
        StepResult Function();
    };

protected:
    BaseGlove(ICommandQueueRunner* commandRunner,
              LibraryBridge::ILibraryBridge* bridge,
              const Definitions::GloveIdentity& identity);

    // Set by the line's constructor: the sample that records fill, and the
    // published frame.
    void SetSampleAndFrame(std::unique_ptr<Definitions::GloveSensorData> workingSample,
                           std::unique_ptr<Definitions::Glove> gloveData);

    // Completes the working sample: stamps it with the time its data was
    // received, queues a copy and counts it for the data rate.
    void QueueWorkingSample(std::chrono::system_clock::time_point receivedTime);

    // The flex record handling of the flex lines: the first ten values into
    // the sample, through the creep compensation when one is given, then the
    // sample is queued. False (nothing queued) for a record with too few
    // values.
    bool ApplyFlexRecord(const LibraryData::FlexData* record,
                         Definitions::TarviGloveSensorData& sample,
                         DataFiltering::Tarvi::CreepCompensation* creepCompensation);

    Definitions::Glove* GetFrame() const { return m_GloveData.get(); }

    uint32_t m_BatteryPercentage = s_NoBatteryReading;
    int32_t m_TransmissionStrength = s_NoTransmissionStrength;

private:
    std::unique_ptr<Definitions::Glove> m_GloveData;
    std::unique_ptr<Definitions::GloveSensorData> m_WorkingSample;
    GloveSampleQueue m_Samples;
    GloveHaptics m_Haptics;
    uint32_t m_DongleID;
    const Definitions::Side m_Side;
    GloveOutputPacing m_Pacing;
    GloveDatarate m_Datarate;
    bool m_HasNewData = false;
    // Seconds of ticks since the last sample was queued.
    double m_SecondsSinceSample = s_StreamingHoldSeconds;
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
