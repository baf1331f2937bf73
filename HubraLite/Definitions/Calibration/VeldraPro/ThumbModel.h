#pragma once

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/VeldraPro/DigitModel.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Transform.h"

// The VeldraPro thumb model: its frame is the reference sensor's orientation
// pitched by −5 degrees and rolled by ±35, its CMC joint is placed by the
// pipeline, and its length is found by lengthening it until the model reaches
// every selected thumb sample. Transforms in calibration space (metres); the
// record keeps millimetres; angles in degrees.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// The geometry of the thumb model, in millimetres.
//
// Plain value without locks; belongs to the pipeline's thread.
class ThumbGenerationParameters : public DigitGenerationParameters
{
public:
    ThumbGenerationParameters() = default;

    // New record owned by the caller; cmcPositionX in metres.
    static ThumbGenerationParameters* GuessInitialValues(const Transform* reference, float cmcPositionX);
    // The same, then lengths and sensor offsets from the measurements when
    // they are not null.
    static ThumbGenerationParameters* GuessInitialValues(const Transform* reference, float cmcPositionX,
                                                         const ThumbMeasurements* measurements);

    // Sets the sensor rotation offset and, without measurements, the length.
    void UpdateGenerationParameters(const Transform* reference, Side side);

    // Metres.
    glm::vec3 GetCmcPosition() const noexcept { return GetRootPosition(); }
    // Takes metres.
    void SetCmcPosition(glm::vec3 position) noexcept;
    float GetCmcPositionX() const noexcept { return m_RootPositionX; }
    float GetCmcPositionY() const noexcept { return m_RootPositionY; }
    float GetCmcPositionZ() const noexcept { return m_RootPositionZ; }
    void SetFingerLength(float length) noexcept { m_FingerLength = length; }
    float GetMcpJointPlacement() const noexcept { return m_SecondJointPlacement; }
    float GetIpJointPlacement() const noexcept { return m_ThirdJointPlacement; }
};

// How far (millimetres) a sample lies beyond the thumb model's reach.
//
// Plain value without locks.
class ThumbJointData
{
public:
    ThumbJointData() = default;
    explicit ThumbJointData(float overReach) noexcept : m_OverReach(overReach) {}

    // New record owned by the caller; reference takes no part.
    static ThumbJointData* Extrapolate(const ThumbGenerationParameters* parameters, const Transform* reference,
                                       const Transform* sample);
    // The over-reach by value.
    static float OverReach(const ThumbGenerationParameters& parameters, const Transform& sample);

    float GetOverReach() const noexcept { return m_OverReach; }

private:
    float m_OverReach = 0.0f;
};

namespace Internal
{
inline constexpr int s_ThumbLengthSearchIterations = 1000;

// Shortens the thumb to 0.9 of its length, then lengthens it by 1/5000 of
// that per iteration while the samples' summed over-reach is positive, for
// 1000 iterations.
void SearchThumbLength(ThumbGenerationParameters& thumb, const Transform* reference,
                       const std::vector<const Transform*>* samples);
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
