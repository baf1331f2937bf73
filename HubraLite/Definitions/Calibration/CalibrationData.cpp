/*
 * Builds calibration step records; the default constructor delegates to the full one, so both set
 * the fields in one place, and the strings are moved in.
 */
#include "HubraLite/Definitions/Calibration/CalibrationData.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
CalibrationStepData::CalibrationStepData() : CalibrationStepData(0, "Invalid", "", 0.0f) {}

CalibrationStepData::CalibrationStepData(uint32_t index, std::string title, std::string description, float duration)
    : m_Index(index), m_Title(std::move(title)), m_Description(std::move(description)), m_Duration(duration)
{
}
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
