#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// What the finger and thumb models share: the digit's length and the sensor's
// offsets from its tip, in millimetres, guessed or taken from the user's
// measurements. FingerGenerationParameters and ThumbGenerationParameters add
// their joints.
//
// Plain value without locks; each record belongs to one thread at a time.
class DigitGenerationParameters
{
public:
    bool GetUseMeasurements() const noexcept { return m_UseMeasurements; }
    float GetFingerLength() const noexcept { return m_FingerLength; }
    float GetSensorYOffset() const noexcept { return m_SensorYOffset; }
    float GetSensorZOffset() const noexcept { return m_SensorZOffset; }
    glm::quat GetSensorOffsetInRotation() const noexcept { return m_SensorOffsetInRotation; }

protected:
    // The measured length (metres), and the sensor offsets that the measured
    // tip thickness and tip-to-casing distance give, in place of the guesses.
    void TakeMeasurements(float lengthMetres, float tipThickness, float tipToCasing)
    {
        constexpr float millimetresPerMetre = 1000.0f;
        m_UseMeasurements = true;
        m_FingerLength = millimetresPerMetre * lengthMetres;
        m_SensorYOffset = Constants::GetMeasuredSensorYOffsetMM(tipThickness);
        m_SensorZOffset = Constants::GetMeasuredSensorZOffsetMM(tipToCasing);
    }

    bool m_UseMeasurements = false;
    float m_FingerLength = 0.0f;
    float m_SensorYOffset = 0.0f;
    float m_SensorZOffset = 0.0f;
    glm::quat m_SensorOffsetInRotation{1.0f, 0.0f, 0.0f, 0.0f};
};
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
