#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/GloveSensorData.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/Gloves/GloveCalibrationStep.h"

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Tarvi
{
class CreepCompensation;
}
} // namespace DataFiltering

namespace Gloves
{
// The glove of the second-generation flex lines (Tarvi2 and TarviX): ten flex
// sensors, run through the creep compensation, and six IMUs corrected by
// their mounting angles, published as a TarviGloveRaw without output pacing.
// It carries out all five glove calibration commands.
//
// Threads: as BaseGlove (device service thread only; no lock).
class Tarvi2Glove final : public BaseGlove
{
public:
    using GloveCalibrationBegin = GloveCalibrationStep<Command::GloveCalibrationBegin>;
    using GloveCalibrationEnd = GloveCalibrationStep<Command::GloveCalibrationEnd>;
    using GloveCalibrationStore = GloveCalibrationStep<Command::GloveCalibrationStore>;
    using GloveCalibrationSetMin = GloveCalibrationStep<Command::GloveCalibrationSetMin>;
    using GloveCalibrationSetMax = GloveCalibrationStep<Command::GloveCalibrationSetMax>;

    Tarvi2Glove(ICommandQueueRunner* commandRunner,
                LibraryBridge::ILibraryBridge* bridge,
                const Definitions::GloveIdentity& identity);
    ~Tarvi2Glove() override;

    bool ApplyFlexData(const LibraryData::FlexData* record) override;
    bool ApplyIMUData(const LibraryData::IMUData* record) override;
    bool ApplyBatteryData(const LibraryData::BatteryData* record) override;
    bool UpdateGloveData(const Definitions::GloveSensorData* sample) override;

private:
    // The working sample, owned by the base.
    Definitions::TarviGloveSensorData* m_Sample = nullptr;
    std::unique_ptr<DataFiltering::Tarvi::CreepCompensation> m_CreepCompensation;
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
