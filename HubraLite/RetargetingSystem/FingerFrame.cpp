#include "HubraLite/RetargetingSystem/FingerFrame.h"

#include <cstring>

#include "HubraLite/Definitions/Math/LocalSpace.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
void FingerFrame::Take(uint64_t round, const Definitions::Node& hand, const Definitions::ProxyDataChain& chainProxy,
                       glm::quat endRotation)
{
    // The proxy does not change within a tick, and local steps write no
    // node: within one run of them the frame is the same every step.
    if (round == 0 || m_Kept.round != round)
    {
        const Inputs inputs{hand.GetWorldPosition(), hand.GetWorldRotation(), chainProxy.GetStartPtr()->GetPosition(),
                            chainProxy.GetEndPtr()->GetPosition(), chainProxy.GetStartPtr()->GetRotation()};
        m_Kept.frame = FrameFor(inputs);
        m_Kept.handRotation = inputs.handRotation;
        m_Kept.hasBack = false;
        m_Kept.round = round;
    }
    // Compared bit for bit, as the frame's inputs are.
    if (!m_Kept.hasBack || std::memcmp(&m_Kept.endRotation, &endRotation, sizeof(glm::quat)) != 0)
    {
        m_Kept.endRotation = endRotation;
        m_Kept.back = BackOf(m_Kept.handRotation, endRotation);
        m_Kept.hasBack = true;
    }
}

const FingerFrame::Frame& FingerFrame::FrameFor(const Inputs& inputs)
{
    // Compared bit for bit: a zero of the other sign may give other bits.
    static_assert(sizeof(Inputs) == 17 * sizeof(float), "the inputs are compared as plain floats");
    if (m_HasLastFrame && std::memcmp(&inputs, &m_LastInputs, sizeof(Inputs)) == 0)
    {
        return m_LastFrame;
    }
    glm::vec3 end;
    glm::quat startRotation;
    Definitions::Math::FromLocalSpace(inputs.startLocal, inputs.handPosition, inputs.handRotation, m_LastFrame.start);
    Definitions::Math::FromLocalSpace(inputs.endLocal, inputs.handPosition, inputs.handRotation, end);
    Definitions::Math::FromLocalSpace(inputs.startLocalRotation, inputs.handRotation, startRotation);
    const glm::vec3 side = startRotation * glm::s_Vector3UnitX;
    m_LastFrame.pole = Definitions::UnitOrZero(glm::cross(end - m_LastFrame.start, side));
    m_LastInputs = inputs;
    m_HasLastFrame = true;
    return m_LastFrame;
}

glm::vec3 FingerFrame::BackOf(glm::quat handRotation, glm::quat endRotation) noexcept
{
    return (handRotation * endRotation) * -glm::s_Vector3UnitZ;
}
} // namespace RetargetingSystem
} // namespace HubraLite
