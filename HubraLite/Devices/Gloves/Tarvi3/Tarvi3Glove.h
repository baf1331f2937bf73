#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/GloveSensorData.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/Gloves/GloveCalibrationStep.h"
#include "Math/CoordinateSystem.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
// The glove of the Tarvi3 line: ten flex sensors and six IMUs whose
// orientations are converted from the glove's axes into the axes of its side
// (when a frame shows them; the queued samples keep the glove's axes),
// published as a Tarvi3GloveRaw at 90 Hz together with, per IMU, the number of
// consecutive frames in which its orientation did not change. It carries out
// the Begin, End and Store glove calibration commands.
//
// Threads: as BaseGlove (device service thread only; no lock).
class Tarvi3Glove final : public BaseGlove
{
public:
    using GloveCalibrationBegin = GloveCalibrationStep<Command::GloveCalibrationBegin>;
    using GloveCalibrationEnd = GloveCalibrationStep<Command::GloveCalibrationEnd>;
    using GloveCalibrationStore = GloveCalibrationStep<Command::GloveCalibrationStore>;

    static constexpr float s_TargetFramerateHz = 90.0f;
    // The unchanged counts stop here.
    static constexpr uint32_t s_MaxUnchangedCount = 2147483637u;

    // The axes the glove reports in, and those of each side.
    static constexpr Math::CoordinateSystem::Settings s_GloveAxes{Math::CoordinateSystem::Axis::PositiveZ,
                                                                  Math::CoordinateSystem::AxisView::NegativeY,
                                                                  Math::CoordinateSystem::Handedness::Left, 1.0f};
    static constexpr Math::CoordinateSystem::Settings s_RightHandAxes{Math::CoordinateSystem::Axis::PositiveY,
                                                                      Math::CoordinateSystem::AxisView::PositiveX,
                                                                      Math::CoordinateSystem::Handedness::Right, 1.0f};
    static constexpr Math::CoordinateSystem::Settings s_OtherHandAxes{Math::CoordinateSystem::Axis::NegativeY,
                                                                      Math::CoordinateSystem::AxisView::PositiveX,
                                                                      Math::CoordinateSystem::Handedness::Right, 1.0f};

    // The identity's family is taken as Tarvi3.
    Tarvi3Glove(ICommandQueueRunner* commandRunner,
                LibraryBridge::ILibraryBridge* bridge,
                const Definitions::GloveIdentity& identity);
    ~Tarvi3Glove() override;

    float GetTargetFramerateHz() const override { return s_TargetFramerateHz; }

    bool ApplyFlexData(const LibraryData::FlexData* record) override;
    bool ApplyIMUData(const LibraryData::IMUData* record) override;
    bool ApplyBatteryData(const LibraryData::BatteryData* record) override;
    bool UpdateGloveData(const Definitions::GloveSensorData* sample) override;

    // The axes of a side's orientations.
    static const Math::CoordinateSystem::Settings& GetSideAxes(Definitions::Side side);
    // The single number by which an orientation counts as unchanged: the
    // squared length of the quaternion rebuilt from its Euler angles.
    static float OrientationMeasure(const glm::quat& orientation);
    // One more unchanged frame, saturating.
    static uint32_t CountUnchanged(uint32_t count) noexcept;

private:
    static constexpr size_t s_IMUCount = 6;

    // The last reading of an IMU that a frame showed, converted into the
    // side's axes, and its measure.
    struct ShownIMU
    {
        glm::quat reading{1.0f, 0.0f, 0.0f, 0.0f};
        glm::quat converted{1.0f, 0.0f, 0.0f, 0.0f};
        float measure = 0.0f;
        bool known = false;
    };

    // The IMU's reading converted and measured; worked out again only when
    // the reading changed since the last frame.
    const ShownIMU& ShowIMU(size_t index, const glm::quat& reading);

    // The working sample, owned by the base.
    Definitions::TarviGloveSensorData* m_Sample = nullptr;
    // The measure of each IMU's last changed orientation (worked out once per change).
    std::array<float, s_IMUCount> m_PreviousMeasures;
    std::array<uint32_t, s_IMUCount> m_UnchangedCounts{};
    std::unique_ptr<Math::CoordinateSystem::Converter> m_Converter;
    // The converter's rotations, as every shown sample converts them.
    Math::CoordinateSystem::RotationConverter m_Rotations;
    std::array<ShownIMU, s_IMUCount> m_ShownIMUs{};
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
