#pragma once

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Definitions
{
class Node;
class ProxyDataChain;
} // namespace Definitions

namespace RetargetingSystem
{
// Where a finger's approximation steps solve it: the chain's start and
// bending pole in the world, a function of the hand node's world pose and
// the proxy's start and end, which stay the same through a tick's
// approximation passes (they turn only the fingers), and the direction from
// the end back to the joint before it. Each is worked out again only when
// its inputs differ in any bit; during a run of local steps, when the hand
// node stays as it is, the frame is taken once per run.
//
// No lock: owned by one finger retargeter and used on the coordinator's
// thread with it.
class FingerFrame
{
public:
    // The frame for a step of the run of local steps `round` (0: a step on
    // the nodes) with the hand node and the proxy's chain, and the back
    // direction for the end rotation (relative to the hand).
    void Take(uint64_t round, const Definitions::Node& hand, const Definitions::ProxyDataChain& chainProxy,
              glm::quat endRotation);
    glm::vec3 GetStart() const noexcept { return m_Kept.frame.start; }
    glm::vec3 GetPole() const noexcept { return m_Kept.frame.pole; }
    // The hand node's world rotation the frame was taken with.
    glm::quat GetHandRotation() const noexcept { return m_Kept.handRotation; }
    glm::vec3 GetBack() const noexcept { return m_Kept.back; }

    // The back direction: the end rotation turned by the hand's world
    // rotation, backwards along Z.
    static glm::vec3 BackOf(glm::quat handRotation, glm::quat endRotation) noexcept;

private:
    struct Inputs
    {
        glm::vec3 handPosition;
        glm::quat handRotation;
        glm::vec3 startLocal;
        glm::vec3 endLocal;
        glm::quat startLocalRotation;
    };
    struct Frame
    {
        glm::vec3 start;
        glm::vec3 pole;
    };
    // The frame for the inputs, from the last one when they are the same.
    const Frame& FrameFor(const Inputs& inputs);

    // What the steps use: the frame of the last Take, and the back
    // direction of its end rotation.
    struct Kept
    {
        uint64_t round = 0;
        glm::quat handRotation{1.0f, 0.0f, 0.0f, 0.0f};
        Frame frame{};
        glm::quat endRotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 back{0.0f};
        bool hasBack = false;
    };
    Kept m_Kept;
    Inputs m_LastInputs{};
    Frame m_LastFrame{};
    bool m_HasLastFrame = false;
};
} // namespace RetargetingSystem
} // namespace HubraLite
