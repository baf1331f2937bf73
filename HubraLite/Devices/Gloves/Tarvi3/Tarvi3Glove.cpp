/*
 * Turns the library's flex, IMU and battery records into the frame of a Tarvi3 glove. Flex and IMU
 * records are written into one working sample, which the base owns and m_Sample merely points to,
 * while a battery record goes straight to the percentage. UpdateGloveData then copies a given
 * sample into the frame's raw data, and only there are IMU readings converted to the side's axes.
 * Between frames the glove remembers each IMU's last reading, its conversion, its measure and a
 * run length, so an unchanged reading costs no new conversion and lengthens the run.
 */
#include "HubraLite/Devices/Gloves/Tarvi3/Tarvi3Glove.h"

#include <cstring>
#include <utility>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Devices/Gloves/Tarvi/TarviSampleAssembly.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
// Members are initialised in the order of their declaration, so m_Converter must stay declared
// before m_Rotations, which is built from the converter it points to.
Tarvi3Glove::Tarvi3Glove(ICommandQueueRunner* commandRunner,
                         LibraryBridge::ILibraryBridge* bridge,
                         const Definitions::GloveIdentity& identity)
    : BaseGlove(commandRunner, bridge, identity.WithFamily(Definitions::DeviceFamilyType::Tarvi3))
    // IMU 0 starts as the identity, the finger IMUs as all-zero quaternions.
    , m_PreviousMeasures{{OrientationMeasure(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)),
                          OrientationMeasure(glm::quat(0.0f, 0.0f, 0.0f, 0.0f)),
                          OrientationMeasure(glm::quat(0.0f, 0.0f, 0.0f, 0.0f)),
                          OrientationMeasure(glm::quat(0.0f, 0.0f, 0.0f, 0.0f)),
                          OrientationMeasure(glm::quat(0.0f, 0.0f, 0.0f, 0.0f)),
                          OrientationMeasure(glm::quat(0.0f, 0.0f, 0.0f, 0.0f))}}
    , m_Converter(std::make_unique<Math::CoordinateSystem::Converter>(s_GloveAxes, GetSideAxes(identity.side)))
    , m_Rotations(*m_Converter)
{
    auto sample = std::make_unique<Definitions::TarviGloveSensorData>();
    // Taken before the move below, which leaves the local pointer empty.
    m_Sample = sample.get();
    SetSampleAndFrame(std::move(sample),
                      std::make_unique<Definitions::Glove>(
                          Definitions::GloveInfo(identity.id, identity.side, Definitions::DeviceFamilyType::Tarvi3),
                          new Definitions::Tarvi3GloveRaw()));
    m_BatteryPercentage = 0;

    AddStep<GloveCalibrationBegin>();
    AddStep<GloveCalibrationEnd>();
    AddStep<GloveCalibrationStore>();
}

Tarvi3Glove::~Tarvi3Glove() = default;

const Math::CoordinateSystem::Settings& Tarvi3Glove::GetSideAxes(Definitions::Side side)
{
    // Every side other than Right gets the other-hand axes. The two settings differ only in their
    // first axis, positive Y against negative Y.
    return side == Definitions::Side::Right ? s_RightHandAxes : s_OtherHandAxes;
}

float Tarvi3Glove::OrientationMeasure(const glm::quat& orientation)
{
    // The Euler angles come in degrees and are rebuilt as if they were
    // radians: the measure is only ever compared with itself.
    return glm::LengthSqr(glm::quat(glm::ToUnityEuler(orientation)));
}

const Tarvi3Glove::ShownIMU& Tarvi3Glove::ShowIMU(size_t index, const glm::quat& reading)
{
    // The known flag matters for the first reading: an identity reading equals the default bit for
    // bit and would otherwise be returned with the default measure 0 instead of its own.
    ShownIMU& shown = m_ShownIMUs[index];
    // Compared bit for bit: the same reading converts to the same orientation
    // with the same measure (also a NaN one; a -0 is another reading).
    if (!shown.known || std::memcmp(&shown.reading, &reading, sizeof(glm::quat)) != 0)
    {
        shown.reading = reading;
        shown.converted = m_Rotations.Convert(reading);
        shown.measure = OrientationMeasure(shown.converted);
        shown.known = true;
    }
    return shown;
}

uint32_t Tarvi3Glove::CountUnchanged(uint32_t count) noexcept
{
    // Stops instead of wrapping: 2147483636 becomes 2147483637 and stays there, so a long still
    // period never looks like a fresh change.
    return count < s_MaxUnchangedCount ? count + 1 : s_MaxUnchangedCount;
}

bool Tarvi3Glove::ApplyFlexData(const LibraryData::FlexData* record)
{
    return ApplyFlexRecord(record, *m_Sample, nullptr);
}

bool Tarvi3Glove::ApplyIMUData(const LibraryData::IMUData* record)
{
    // Read into a local array first, so a refused record leaves the orientations of the working
    // sample as they were.
    TarviSampleAssembly::IMUArray imus;
    if (record == nullptr || !TarviSampleAssembly::ReadIMUs(*record, imus))
    {
        return false;
    }
    // Kept in the glove's axes: the frame converts the samples it shows
    // (UpdateGloveData), so a sample that is never shown costs no conversion.
    for (size_t index = 0; index < imus.size(); ++index)
    {
        m_Sample->SetImu(static_cast<uint32_t>(index), imus[index]);
    }
    return true;
}

bool Tarvi3Glove::ApplyBatteryData(const LibraryData::BatteryData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    // The record's value is taken directly as the percentage; no voltage estimate is made here.
    m_BatteryPercentage = record->GetData();
    return true;
}

bool Tarvi3Glove::UpdateGloveData(const Definitions::GloveSensorData* sample)
{
    Definitions::Glove* frame = GetFrame();
    // Both type checks must come before the static casts below, which check nothing themselves. A
    // refusal happens before anything is written to the frame.
    if (sample == nullptr || sample->GetType() != Definitions::TarviGloveSensorData::s_Type || frame == nullptr ||
        frame->GetRaw() == nullptr || frame->GetRaw()->GetType() != Definitions::GloveRawType::Tarvi3GloveRaw)
    {
        return false;
    }
    const auto& tarviSample = static_cast<const Definitions::TarviGloveSensorData&>(*sample);
    auto& raw = static_cast<Definitions::Tarvi3GloveRaw&>(*frame->GetRaw());

    const auto& flex = tarviSample.GetFlexValues();
    for (size_t index = 0; index < flex.size(); ++index)
    {
        raw.SetFlexData(index, flex[index]);
    }

    const auto& imus = tarviSample.GetImuValues();
    // s_IMUCount bounds the arrays kept per IMU, and the size bounds the sample.
    for (size_t index = 0; index < s_IMUCount && index < imus.size(); ++index)
    {
        const ShownIMU& shown = ShowIMU(index, imus[index]);
        const glm::quat& orientation = shown.converted;
        const float measure = shown.measure;
        // The first frame with a new measure gives 0, the next equal one 1, then 2. A NaN measure
        // never equals itself, so it restarts the count on every frame.
        if (measure == m_PreviousMeasures[index])
        {
            m_UnchangedCounts[index] = CountUnchanged(m_UnchangedCounts[index]);
        }
        else
        {
            m_UnchangedCounts[index] = 0;
            m_PreviousMeasures[index] = measure;
        }
        raw.SetIMUData(index, orientation);
        raw.SetSameIMUData(index, m_UnchangedCounts[index]);
    }
    return true;
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
