#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
class FingerProfile;
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions

namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
// The fingertip curve fitting of one finger of a Veldra profile, with what
// depends on the profile alone worked out once: the plane the calibrated
// curve lies in and the angle of every curve point in that plane. Each
// frame then only measures the fingertip. The results are those of working
// everything out again every frame.
//
// Angles are in degrees, positions in metres in the profile's hand frame.
//
// No lock: built by the Veldra hand target at setup and used on the
// coordinator thread. The finger profile must outlive it and stay as it is.
class FingerCurveFit
{
public:
    // The finger must not be null.
    explicit FingerCurveFit(const Definitions::Calibration::Veldra::FingerProfile* finger);

    // How far the finger is bent (0 stretched, 1 fully bent), the axis it
    // bends about, the normal of the plane it bends in, the knuckle and the
    // point of the curve the tip is aiming at, from one fingertip position.
    void Fit(const glm::vec3& tip, glm::vec3& bendAxis, glm::vec3& planeNormal, glm::vec3& knuckle,
             glm::vec3& curveTarget, float& bend) const;

private:
    const Definitions::Calibration::Veldra::FingerProfile* m_Finger;
    // The normal of the curve's plane, turned to the +X side.
    glm::vec3 m_Normal{1.0f, 0.0f, 0.0f};
    // Entry i: the angle of curve point i about the knuckle in that plane.
    std::vector<float> m_PointAngles;
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
