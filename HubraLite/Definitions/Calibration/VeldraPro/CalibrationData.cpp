/*
 * Holds up to four captures as one owned set, copies that set and reports whether it is complete.
 * Null is a valid state for a slot, so a partial set can be held and cloned too.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/CalibrationData.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
CalibrationData::CalibrationData(Veldra::HandPoseCalibrationData* palm,
                                 Veldra::HandPoseCalibrationData* fist,
                                 Veldra::FingerMotionCalibrationData* fingerMotion,
                                 Veldra::ThumbMotionCalibrationData* thumbMotion)
    : m_PalmData(palm), m_FistData(fist), m_FingerMotionData(fingerMotion), m_ThumbMotionData(thumbMotion)
{
}

CalibrationData* CalibrationData::Clone() const
{
    // The constructor takes ownership of the raw copies, so the new set can outlive this one.
    return new CalibrationData(CloneOrNull(m_PalmData),
                               CloneOrNull(m_FistData),
                               CloneOrNull(m_FingerMotionData),
                               CloneOrNull(m_ThumbMotionData));
}

bool CalibrationData::HasAllData() const noexcept
{
    return m_PalmData && m_FistData && m_FingerMotionData && m_ThumbMotionData;
}
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
