#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/RetargetingSystem/ChainRetargeter.h"
#include "HubraLite/RetargetingSystem/FingerFrame.h"
#include "HubraLite/RetargetingSystem/JointSpans.h"

namespace HubraLite
{
namespace Definitions
{
class ChainSettingsFinger;
class FingerProxyData;
} // namespace Definitions

namespace RetargetingSystem
{
// Bends a finger chain after the glove's finger: the node rotations follow
// the proxy finger's joints relative to the hand, the metacarpal bone
// follows the proxy's metacarpal spread, and with end-point approximations
// the finger tip is drawn towards points on other chains of the hand (a
// pinch) by FABRIK. With scale-to-target the finger's bones are stretched
// along their length to the measured finger length.
//
// No lock: see ChainRetargeter.
class FingerRetargeter final : public ChainRetargeter
{
public:
    // FABRIK settings: the inner joints first, then the whole chain.
    static constexpr float s_FingerSolverTolerance = 1e-4f;
    static constexpr int s_InnerJointIterations = 35;
    static constexpr int s_WholeChainIterations = 150;

    FingerRetargeter(Definitions::Skeleton* skeleton, std::vector<uint32_t> chainIDs,
                     Definitions::SkeletonTransforms* transforms, Definitions::Chain* chain,
                     const Definitions::ProxyDataBase* proxy);

    void RetargetChain(const Definitions::ProxyDataBase* proxy) override;
    bool UsesApproximations() const override { return true; }
    // For proxies that describe a chain (start, end, length); others are
    // ignored. A weight of 0 changes no rotation, so nothing is solved then.
    void RetargetChainWithApproximations(const Definitions::ProxyDataBase* proxy, Definitions::Transform target,
                                         float weight) override;
    void GetSettings() override;
    void ScaleToTarget(const Definitions::ProxyDataBase* proxy) override;
    // Solves the chain up to the joint one bone before the end, which sits
    // behind the end along the end rotation, then the whole chain with the
    // end appended. Needs at least three chain nodes and the hand node.
    bool CalculatePositions(glm::vec3 start, glm::vec3 end, glm::vec3 offset,
                            std::vector<glm::vec3>& positions) const override;

    // The rotation of every chain node (as CalculateAxes gives them) for the
    // chain drawn from start to end, its joints pulled towards the offset
    // and its last joint behind the end along `back`; the offset is also the
    // chain's up. False when the chain cannot be solved or has no plane
    // (the axes are then of no use). Chains of 3 to 6 nodes are solved on
    // fixed-size lanes, all others as SolveAxesPlainly does: the same axes
    // to the bit.
    bool SolveAxes(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                   std::vector<AxisRotation>& axes);
    // The same through the joint and position lists, for any chain.
    bool SolveAxesPlainly(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                          std::vector<AxisRotation>& axes);

    Definitions::Node* GetHandNodePtr() const noexcept { return m_HandNode; }
    Definitions::Node* GetMetacarpalNodePtr() const noexcept { return m_MetacarpalNode; }

protected:
    void PullTowards(const Definitions::ProxyDataBase* proxy, const Definitions::ProxyDataChain* chainProxy,
                     Definitions::Transform target, float weight) override;

private:
    // Turns the metacarpal about its X axis by the spread of the proxy's
    // metacarpal, from the rest rotation.
    void RetargetMetacarpal(const Definitions::Node* proxyMetacarpal);
    // Sets the world rotation of every chain node from the proxy's joints,
    // spread evenly over the proxy's nodes.
    void RetargetJoints(const Definitions::ProxyDataBase* proxy, glm::quat handRotation);

    // The chain's finger settings; null when it has none.
    const Definitions::ChainSettingsFinger* m_Settings = nullptr;
    // The rotation of the finger's end relative to the hand, given by the
    // last approximation step.
    glm::quat m_EndRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Definitions::Node* m_HandNode = nullptr;
    Definitions::Node* m_MetacarpalNode = nullptr;
    glm::quat m_MetacarpalRestLocalRotation{1.0f, 0.0f, 0.0f, 0.0f};
    ProxyCast<Definitions::FingerProxyData> m_FingerView;
    // Where each chain node sits along the proxy's joints.
    JointSpans m_Spans;
    // What the approximation step solves for. A pass asks for the same
    // solution again when the end point has not moved (a pull of full
    // influence towards a chain that stays where it is); it is then reused.
    struct SolveInputs
    {
        glm::vec3 start;
        glm::vec3 end;
        glm::vec3 pole;
        glm::quat handRotation;
        glm::quat endRotation;

        bool operator==(const SolveInputs& other) const noexcept;
    };
    // CalculatePositions with the direction from the end back to the joint
    // before it, worked out by the caller.
    bool CalculatePositionsBehind(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                  std::vector<glm::vec3>& positions) const;
    // SolveAxes for a chain of N nodes (3 to 6): both solves, the check of
    // the solution and the axes on lanes in local arrays.
    template <size_t N>
    __attribute__((always_inline)) bool SolveAxesFixed(glm::vec3 start, glm::vec3 end, glm::vec3 offset,
                                                       glm::vec3 back, std::vector<AxisRotation>& axes) const;
    // SolveAxesFixed in its parts: the joints before the solves, and the
    // check of the solved joints with the axes from them.
    template <size_t N>
    void FirstJoints(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                     Math::Lanes::Float4* joints) const;
    template <size_t N>
    __attribute__((always_inline)) bool AxesOfJoints(const Math::Lanes::Float4* joints, Math::Lanes::Float4 pull,
                                                     std::vector<AxisRotation>& axes) const;
    template <size_t N>
    KALVO_AVX bool AxesOfJointsAvx(const Math::Lanes::Float4* joints, Math::Lanes::Float4 pull,
                                   std::vector<AxisRotation>& axes) const;
    // SolveAxesFixed compiled for processors with AVX (see KALVO_AVX).
    template <size_t N>
    KALVO_AVX bool SolveAxesFixedAvx(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                     std::vector<AxisRotation>& axes) const;

    // The positions and rotations for the inputs, solved again only when
    // they differ from the last ones; false when they have no solution.
    bool Solve(const SolveInputs& inputs);

    // An approximation step of the finger whose FABRIK solves wait in the
    // pass's PassSolves: the joints they solve, in lanes, and what the step
    // does once they are solved (the axes of the joints, kept as the
    // finger's last solution, blended into its nodes by the step's weight).
    //
    // No lock: owned by its finger retargeter and used on the coordinator's
    // thread with it.
    class PendingSolve final : public IPendingSolve
    {
    public:
        explicit PendingSolve(FingerRetargeter& finger) noexcept : m_Finger(finger) {}

        // Takes the step's first joints, for the finger's solve of the
        // inputs: false (nothing taken) for a chain whose solve has no lane
        // form.
        bool Take(const SolveInputs& inputs, float weight);
        Definitions::FABRIK::LaneSolve InnerSolve() override;
        Definitions::FABRIK::LaneSolve WholeSolve() override;
        void FinishSolve() override;

    private:
        FingerRetargeter& m_Finger;
        std::array<Math::Lanes::Float4, 6> m_Joints{};
        Math::Lanes::Float4 m_End{};
        Math::Lanes::Float4 m_Pull{};
        size_t m_Count = 0;
        float m_Weight = 0.0f;
    };
    PendingSolve m_Pending{*this};

    FingerFrame m_Frame;
    SolveInputs m_LastInputs{};
    bool m_HasLastInputs = false;
    bool m_LastSolved = false;
    // The last solution, reused across ticks: the joint positions and the
    // rotation each node is blended towards.
    std::vector<glm::vec3> m_Positions;
    std::vector<AxisRotation> m_Axes;
};
} // namespace RetargetingSystem
} // namespace HubraLite
