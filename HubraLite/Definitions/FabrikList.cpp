// The list form of the FABRIK solver: the passes on a std::vector of joints,
// IKBackward and IKForward for the chain and for the same chain seen from its
// other end, then the average of the two. FABRIK::CalculateEqual runs it for
// chains of 7 or more joints (and 1); shorter chains, the hands' and
// fingers', go to the fixed-lane forms. It is the reference the other forms
// are held to: they make its steps on the same values in the same order, so
// their positions are the same to the bit (FabrikTests compares them).
#include <vector>

#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/Definitions/FabrikForms.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
float DistanceSquared(const glm::vec3& a, const glm::vec3& b) noexcept
{
    const glm::vec3 d = a - b;
    return glm::dot(d, d);
}
} // namespace

void FABRIK::IKForward(const glm::vec3& root, std::vector<JointData>& joints)
{
    const size_t count = joints.size();
    if (count < 2)
    {
        return;
    }
    joints[0].SetPosition(root);
    for (size_t i = 1; i < count; ++i)
    {
        const glm::vec3& previous = joints[i - 1].GetPosition();
        joints[i].SetPosition(previous +
                              glm::normalize(joints[i].GetPosition() - previous) * joints[i - 1].GetLength());
    }
}

void FABRIK::IKBackward(const glm::vec3& target, std::vector<JointData>& joints)
{
    const size_t count = joints.size();
    if (count < 2)
    {
        return;
    }
    joints[count - 1].SetPosition(target);
    for (size_t i = count - 2; i >= 1; --i)
    {
        const glm::vec3& next = joints[i + 1].GetPosition();
        joints[i].SetPosition(next + glm::normalize(joints[i].GetPosition() - next) * joints[i].GetLength());
    }
}

namespace FabrikForms
{
// CalculateEqual for any length, with the passes on the lists themselves.
void CalculateEqualGeneral(std::vector<JointData>& joints, float toleranceSquared, int iterationLimit)
{
    const size_t count = joints.size();
    const glm::vec3 start = joints[0].GetPosition();
    const glm::vec3 end = joints[count - 1].GetPosition();

    // The same chain seen from its other end: each segment keeps its length.
    // Solving runs on every retargeting tick; the buffer is reused.
    thread_local std::vector<JointData> reversed;
    reversed.resize(count);
    for (size_t k = 0; k < count; ++k)
    {
        const float length = k + 1 < count ? joints[count - 2 - k].GetLength() : 0.0f;
        reversed[k] = JointData(joints[count - 1 - k].GetPosition(), length);
    }

    int iterations = 0;
    bool converged = false;
    do
    {
        FABRIK::IKBackward(end, joints);
        FABRIK::IKForward(start, joints);

        FABRIK::IKBackward(start, reversed);
        FABRIK::IKForward(reversed[0].GetPosition(), reversed);

        converged = true;
        for (size_t j = 0; j < count; ++j)
        {
            JointData& fromStart = joints[j];
            JointData& fromEnd = reversed[count - 1 - j];
            if (converged && DistanceSquared(fromStart.GetPosition(), fromEnd.GetPosition()) > toleranceSquared)
            {
                converged = false;
            }
            const glm::vec3 average = 0.5f * (fromStart.GetPosition() + fromEnd.GetPosition());
            fromStart.SetPosition(average);
            fromEnd.SetPosition(average);
        }
        ++iterations;
    } while (!converged && iterations < iterationLimit);
}
} // namespace FabrikForms
} // namespace Definitions
} // namespace HubraLite
