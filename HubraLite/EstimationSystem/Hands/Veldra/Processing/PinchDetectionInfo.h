#pragma once

#include <glm/glm.hpp>

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
// One pinch between the thumb and a finger found from the sensors: the
// finger (0 index to 3 pinky), how strongly it holds (0 to 1, 1 at 1 cm or
// closer) and the thumb's pinch point minus the finger's, in metres in the
// hand frame.
//
// Plain value: no shared state, no lock.
class PinchDetectionInfo
{
public:
    PinchDetectionInfo(int fingerIndex, float influence, glm::vec3 offset) noexcept
        : m_FingerIndex(fingerIndex), m_Influence(influence), m_Offset(offset)
    {
    }

    int GetFingerIndex() const noexcept { return m_FingerIndex; }
    float GetInfluence() const noexcept { return m_Influence; }
    glm::vec3 GetOffset() const noexcept { return m_Offset; }

private:
    int m_FingerIndex;
    float m_Influence;
    glm::vec3 m_Offset;
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
