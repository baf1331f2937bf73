#pragma once

#include <memory>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// The captures a VeldraPro profile was computed from, kept so that it can be
// computed again: the flat hand, the fist, the finger motion and the thumb
// motion. Owns them; each may be missing.
//
// Plain value without locks.
class CalibrationData
{
public:
    // Takes ownership of the captures; any of them may be null.
    CalibrationData(Veldra::HandPoseCalibrationData* palm,
                    Veldra::HandPoseCalibrationData* fist,
                    Veldra::FingerMotionCalibrationData* fingerMotion,
                    Veldra::ThumbMotionCalibrationData* thumbMotion);

    CalibrationData(const CalibrationData&) = delete;
    CalibrationData& operator=(const CalibrationData&) = delete;

    // Clones every present capture; a missing one stays missing. The caller
    // owns the copy.
    CalibrationData* Clone() const;

    // True when all four captures are present.
    bool HasAllData() const noexcept;

    const Veldra::HandPoseCalibrationData* GetPalmDataPtr() const noexcept { return m_PalmData.get(); }
    const Veldra::HandPoseCalibrationData* GetFistDataPtr() const noexcept { return m_FistData.get(); }
    const Veldra::FingerMotionCalibrationData* GetFingerMotionDataPtr() const noexcept
    {
        return m_FingerMotionData.get();
    }
    const Veldra::ThumbMotionCalibrationData* GetThumbMotionDataPtr() const noexcept { return m_ThumbMotionData.get(); }

private:
    std::unique_ptr<Veldra::HandPoseCalibrationData> m_PalmData;
    std::unique_ptr<Veldra::HandPoseCalibrationData> m_FistData;
    std::unique_ptr<Veldra::FingerMotionCalibrationData> m_FingerMotionData;
    std::unique_ptr<Veldra::ThumbMotionCalibrationData> m_ThumbMotionData;
};
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
