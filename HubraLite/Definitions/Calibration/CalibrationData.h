#pragma once

#include <cstdint>
#include <string>

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
// One step of a glove calibration as shown to the user: its position in the
// calibrator's sequence, a title, a description of what to do, and how long
// the step lasts, in seconds (negative: the step ends when its data is
// complete). The default record is index 0, title "Invalid", no description
// and no duration.
//
// Plain value: no shared state, no lock.
class CalibrationStepData
{
public:
    CalibrationStepData();
    CalibrationStepData(uint32_t index, std::string title, std::string description, float duration);

    uint32_t GetIndex() const noexcept { return m_Index; }
    const std::string& GetTitle() const noexcept { return m_Title; }
    const std::string& GetDescription() const noexcept { return m_Description; }
    float GetDuration() const noexcept { return m_Duration; }

private:
    uint32_t m_Index;
    std::string m_Title;
    std::string m_Description;
    float m_Duration;
};
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
