#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"
#include "Math/CoordinateSystem.h"

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Lumar
{
class EMFCalculation;
class PolarFilter;

// Turns one fingertip sensor's magnetic field matrix into the sensor's
// position and rotation in the engine's axes: the radius from the field
// strength, the direction from the field's dominant eigenvector, the position
// smoothed in polar form, the rotation from the dipole model at that position
// (smoothed as well on the Veldra line), both converted from the glove's axes,
// the rotation turned a quarter about its own y axis, and a position in the
// wrong hemisphere mirrored.
//
// A filter built for a family outside the magnetic lines has no position
// filter; it then passes positions unsmoothed.
//
// Threads: owned by one glove and used on the device service thread only; no
// lock.
class SensorFilter
{
public:
    static constexpr float s_VeldraPositionPolarMaxDistance = 0.3f;
    static constexpr float s_VeldraPositionPolarFilterFactor = 500.0f;
    static constexpr float s_VeldraRotationPolarMaxDistance = 1.0f;
    static constexpr float s_VeldraRotationPolarFilterFactor = 50.0f;
    static constexpr float s_VeldraProPositionPolarMaxDistance = 1.0f;
    static constexpr float s_VeldraProPositionPolarFilterFactor = 3000.0f;

    // 90 degrees about y, applied in the sensor's own frame.
    static const glm::quat s_QuarterTurn;

    SensorFilter(int sensorIndex,
                 Definitions::Side side,
                 Definitions::DeviceFamilyType family,
                 Math::CoordinateSystem::Settings gloveAxes,
                 float calibratedDistance,
                 float rho);
    ~SensorFilter();

    SensorFilter(const SensorFilter&) = delete;
    SensorFilter& operator=(const SensorFilter&) = delete;

    // One sample: true with the position and rotation filled; false leaves
    // them at zero and the identity.
    bool Evaluate(glm::mat3 const& field, glm::vec3& position, glm::quat& rotation);

    // The hemisphere test on a position in engine axes: true when the position
    // lies on the side the sensor cannot be and is to be mirrored.
    static bool AutoAlignPosition(int const& sensorIndex, Definitions::Side const& side, glm::vec3 const& position);

    int GetSensorIndex() const { return m_SensorIndex; }
    float GetRho() const { return m_Rho; }
    bool HasPositionFilter() const { return m_PositionFilter != nullptr; }
    bool HasRotationFilter() const { return m_RotationFilter != nullptr; }

private:
    const int m_SensorIndex;
    const Definitions::Side m_Side;
    const float m_CalibratedDistance;
    const float m_Rho;
    std::unique_ptr<EMFCalculation> m_FieldSolver;
    std::unique_ptr<PolarFilter> m_PositionFilter;
    std::unique_ptr<PolarFilter> m_RotationFilter;
    std::unique_ptr<Math::CoordinateSystem::Converter> m_Converter;
};
} // namespace Lumar
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
