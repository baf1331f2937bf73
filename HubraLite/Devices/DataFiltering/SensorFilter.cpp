/*
 * Turns a raw field matrix into a smoothed, engine-axis pose, one sample per Evaluate call. The
 * steps depend on each other: radius feeds position, and the filtered position feeds rotation. The
 * solver and the polar filters live as long as the sensor, so samples must arrive in order, and a
 * hemisphere flip is passed on to the solver and the position filter.
 */
#include "HubraLite/Devices/DataFiltering/SensorFilter.h"

#include <cmath>

#include "HubraLite/Devices/DataFiltering/EMFCalculation.h"
#include "HubraLite/Devices/DataFiltering/PolarFilter.h"

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Lumar
{
namespace
{
constexpr float s_HemisphereLimit = 0.05f;
} // namespace

// Components run w, x, y, z. A 90 degree turn uses its half angle, and cos 45 and sin 45 are both
// about 0.7071, hence the equal w and y.
const glm::quat SensorFilter::s_QuarterTurn(0.70710677f, 0.0f, 0.70710677f, 0.0f);

SensorFilter::SensorFilter(int sensorIndex,
                           Definitions::Side side,
                           Definitions::DeviceFamilyType family,
                           Math::CoordinateSystem::Settings gloveAxes,
                           float calibratedDistance,
                           float rho)
    : m_SensorIndex(sensorIndex)
    , m_Side(side)
    , m_CalibratedDistance(calibratedDistance)
    , m_Rho(rho)
    , m_FieldSolver(std::make_unique<EMFCalculation>())
    , m_Converter(std::make_unique<Math::CoordinateSystem::Converter>(gloveAxes, Math::CoordinateSystem::s_Hubra))
{
    if (family == Definitions::DeviceFamilyType::Veldra)
    {
        m_PositionFilter =
            std::make_unique<PolarFilter>(s_VeldraPositionPolarMaxDistance, s_VeldraPositionPolarFilterFactor);
        m_RotationFilter =
            std::make_unique<PolarFilter>(s_VeldraRotationPolarMaxDistance, s_VeldraRotationPolarFilterFactor);
    }
    else if (Definitions::IsProfessionalMagneticFamily(family))
    {
        m_PositionFilter =
            std::make_unique<PolarFilter>(s_VeldraProPositionPolarMaxDistance, s_VeldraProPositionPolarFilterFactor);
    }
}

SensorFilter::~SensorFilter() = default;

bool SensorFilter::Evaluate(glm::mat3 const& field, glm::vec3& position, glm::quat& rotation)
{
    position = glm::vec3(0.0f);
    rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);

    // The widened matrix: its corner 1 takes part in the field strength.
    const glm::mat4 widened(field);

    float radius = 0.0f;
    if (!m_FieldSolver->CalculateRadius(widened, m_CalibratedDistance, m_Rho, radius))
    {
        return false;
    }
    glm::vec3 p;
    if (!m_FieldSolver->CalculatePostion(widened, radius, p))
    {
        return false;
    }
    if (m_PositionFilter != nullptr)
    {
        p = m_PositionFilter->Filter(p);
    }
    glm::quat q;
    // Solved at the filtered position, still in the glove's axes; a failure here comes after the
    // position filter has taken the sample.
    if (!m_FieldSolver->CalculateRotation(widened, p, radius, q))
    {
        return false;
    }
    if (m_RotationFilter != nullptr)
    {
        q = m_RotationFilter->Filter(q);
    }

    p = m_Converter->ConvertPosition(p);
    // Multiplying on the right turns about the sensor's own y axis; on the left it would turn
    // about the engine's.
    q = m_Converter->ConvertRotation(q) * s_QuarterTurn;

    if (AutoAlignPosition(m_SensorIndex, m_Side, p))
    {
        p = -p;
        m_FieldSolver->InvertFilter();
        if (m_PositionFilter != nullptr)
        {
            m_PositionFilter->InvertFilter();
        }
    }
    position = p;
    rotation = q;
    return true;
}

bool SensorFilter::AutoAlignPosition(int const& sensorIndex, Definitions::Side const& side, glm::vec3 const& position)
{
    // For example, (0, 0.01, -0.08) passes all three tests and is mirrored to (0, -0.01, 0.08),
    // which no longer does.
    if (sensorIndex != 0)
    {
        return glm::length(position) > s_HemisphereLimit && position.z < -s_HemisphereLimit &&
               std::fabs(position.y) < s_HemisphereLimit;
    }
    switch (side)
    {
    case Definitions::Side::Right:
        return position.x > 0.0f && position.y > 0.0f;
    case Definitions::Side::Left:
        return position.x < 0.0f && position.y > 0.0f;
    default:
        return false;
    }
}
} // namespace Lumar
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
