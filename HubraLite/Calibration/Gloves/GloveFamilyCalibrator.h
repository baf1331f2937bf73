#pragma once

#include <utility>

#include "HubraLite/Calibration/BaseCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The calibrator of one glove family: the shared calibrator Base run with the
// family's step table and settings. Family gives
//   static const BaseCalibrator::StepTable s_Steps;  the steps, in order;
//   static <settings> Settings();                    Base's last constructor
//                                                    argument.
//
// Threads: as Base.
template <typename Base, typename Family>
class GloveFamilyCalibrator final : public Base
{
public:
    // The arguments of Base's constructor but the settings.
    template <typename... Args>
    explicit GloveFamilyCalibrator(Args&&... args) : Base(std::forward<Args>(args)..., Family::Settings())
    {
    }

    const BaseCalibrator::StepTable& GetCalibrationSteps() const override { return s_CalibrationSteps; }

    static inline const BaseCalibrator::StepTable& s_CalibrationSteps = Family::s_Steps;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
