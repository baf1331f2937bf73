/*
 * Builds the sensor sample of a Tarvi2 or TarviX glove from separate flex, IMU and battery
 * records, and copies a sample into the raw part of the glove's frame. Flex and IMU records write
 * into the one sample created in the constructor, while the battery reading goes to its own
 * member. UpdateGloveData works on whichever sample it is given, which need not be that one.
 */
#include "HubraLite/Devices/Gloves/Tarvi2/Tarvi2Glove.h"

#include <utility>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Devices/DataFiltering/CreepCompensation.h"
#include "HubraLite/Devices/Gloves/Tarvi/TarviSampleAssembly.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
Tarvi2Glove::Tarvi2Glove(ICommandQueueRunner* commandRunner,
                         LibraryBridge::ILibraryBridge* bridge,
                         const Definitions::GloveIdentity& identity)
    : BaseGlove(commandRunner, bridge, identity)
    , m_CreepCompensation(std::make_unique<DataFiltering::Tarvi::CreepCompensation>(identity.id))
{
    auto sample = std::make_unique<Definitions::TarviGloveSensorData>();
    // Taken before the move below, which empties the unique_ptr. This typed pointer does not own
    // the sample, so it is valid only while the object handed to the base class lives.
    m_Sample = sample.get();
    SetSampleAndFrame(std::move(sample),
                      std::make_unique<Definitions::Glove>(Definitions::GloveInfo(identity.id, identity.side, identity.family),
                                                           new Definitions::TarviGloveRaw()));

    AddStep<GloveCalibrationBegin>();
    AddStep<GloveCalibrationEnd>();
    AddStep<GloveCalibrationStore>();
    AddStep<GloveCalibrationSetMin>();
    AddStep<GloveCalibrationSetMax>();
}

// Defined where CreepCompensation.h is included, since a unique_ptr needs the complete type to
// delete its object.
Tarvi2Glove::~Tarvi2Glove() = default;

bool Tarvi2Glove::ApplyFlexData(const LibraryData::FlexData* record)
{
    return ApplyFlexRecord(record, *m_Sample, m_CreepCompensation.get());
}

bool Tarvi2Glove::ApplyIMUData(const LibraryData::IMUData* record)
{
    TarviSampleAssembly::IMUArray imus;
    // Read into a local array first, so a null or refused record leaves the sample's previous
    // orientations in place.
    if (record == nullptr || !TarviSampleAssembly::ReadIMUs(*record, imus))
    {
        return false;
    }
    TarviSampleAssembly::ApplyTarviTwoIMUOffsets(imus, GetSide());
    for (size_t index = 0; index < imus.size(); ++index)
    {
        m_Sample->SetImu(static_cast<uint32_t>(index), imus[index]);
    }
    return true;
}

bool Tarvi2Glove::ApplyBatteryData(const LibraryData::BatteryData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    // Replaced only when a record arrives; a null one keeps the last percentage.
    m_BatteryPercentage = TarviSampleAssembly::TarviTwoBatteryPercentage(record->GetData());
    return true;
}

bool Tarvi2Glove::UpdateGloveData(const Definitions::GloveSensorData* sample)
{
    Definitions::Glove* frame = GetFrame();
    // These checks guard the unchecked static_casts below, and their order matters: each pointer
    // is tested before it is followed. On failure the frame is left untouched.
    if (sample == nullptr || sample->GetType() != Definitions::TarviGloveSensorData::s_Type || frame == nullptr ||
        frame->GetRaw() == nullptr || frame->GetRaw()->GetType() != Definitions::GloveRawType::TarviGloveRaw)
    {
        return false;
    }
    const auto& tarviSample = static_cast<const Definitions::TarviGloveSensorData&>(*sample);
    auto& raw = static_cast<Definitions::TarviGloveRaw&>(*frame->GetRaw());
    const auto& imus = tarviSample.GetImuValues();
    for (size_t index = 0; index < imus.size(); ++index)
    {
        raw.SetIMUData(index, imus[index]);
    }
    const auto& flex = tarviSample.GetFlexValues();
    for (size_t index = 0; index < flex.size(); ++index)
    {
        raw.SetFlexData(index, flex[index]);
    }
    return true;
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
