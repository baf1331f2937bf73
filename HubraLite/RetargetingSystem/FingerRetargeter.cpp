/*
 * Poses a finger chain in two steps. RetargetChain first gives every joint the proxy finger's
 * rotation relative to the hand, then PullTowards may bend the result so that the last joint moves
 * towards a target point. That second step either solves at once or leaves its solves in a shared
 * queue, to be finished by FinishSolve. Both ways store their result in m_Axes, with the inputs it
 * belongs to, so a repeated request is answered without solving. Nearly all of it depends on the
 * hand node that GetSettings looks up; without one the first node merely returns to rest.
 */
#include "HubraLite/RetargetingSystem/FingerRetargeter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Lanes.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
namespace
{
// The node counts the finger solver has fixed-length forms for.
constexpr size_t s_MinFixedNodes = 3;
// The upper bound is also the length of PendingSolve's joint array, so a longer form needs that
// array, the switch below and the assertion in SolveAxesFixed changed along with it.
constexpr size_t s_MaxFixedNodes = 6;

bool HasFixedForm(size_t count) noexcept
{
    return count >= s_MinFixedNodes && count <= s_MaxFixedNodes;
}

// Returns call(N) with the node count (HasFixedForm) as a constant N of
// std::integral_constant, for the fixed-length forms.
template <typename Call>
bool ForFixedNodeCount(size_t count, Call&& call)
{
    static_assert(s_MinFixedNodes == 3 && s_MaxFixedNodes == 6, "one case per fixed-length form");
    switch (count)
    {
    case 3:
        return call(std::integral_constant<size_t, 3>());
    case 4:
        return call(std::integral_constant<size_t, 4>());
    case 5:
        return call(std::integral_constant<size_t, 5>());
    // With HasFixedForm checked beforehand only 6 is left for this case. An unchecked count would
    // land here too and be treated as six nodes, reading past a shorter chain's joints.
    default:
        return call(std::integral_constant<size_t, 6>());
    }
}
} // namespace

using Definitions::Node;
using Definitions::ProxyDataBase;
using Definitions::UnitOrZero;

FingerRetargeter::FingerRetargeter(Definitions::Skeleton* skeleton, std::vector<uint32_t> chainIDs,
                                   Definitions::SkeletonTransforms* transforms, Definitions::Chain* chain,
                                   const ProxyDataBase* proxy)
    : ChainRetargeter(skeleton, std::move(chainIDs), transforms, chain, proxy)
{
    const size_t nodeCount = m_Chain != nullptr ? m_Chain->GetNodeSize() : 0;
    // Room for one entry per chain node is set aside here, so that filling the position and axis
    // lists later needs no further allocation.
    m_Positions.reserve(nodeCount);
    m_Spans.Reserve(nodeCount);
    m_Axes.reserve(nodeCount);
    Initialise(proxy);
}

void FingerRetargeter::GetSettings()
{
    const Definitions::ChainSettings* settings = m_Chain != nullptr ? m_Chain->GetChainSettings() : nullptr;
    // The type tag is compared before the static_cast because the cast itself checks nothing.
    m_Settings = settings != nullptr && settings->GetType() == Definitions::ChainSettingsType::Finger
                     ? static_cast<const Definitions::ChainSettingsFinger*>(settings)
                     : nullptr;
    // Both nodes are cleared before any early return, so that a chain which has lost its settings
    // keeps no pointer from the previous ones.
    m_HandNode = nullptr;
    m_MetacarpalNode = nullptr;
    if (m_Settings == nullptr || m_Skeleton == nullptr)
    {
        return;
    }
    // A negative ID means that none is set. It has to be tested before the conversion to unsigned,
    // where -1 would turn into 4294967295.
    if (m_Settings->GetHandChainID() >= 0)
    {
        const Definitions::Chain* hand = m_Skeleton->GetChain(static_cast<uint32_t>(m_Settings->GetHandChainID()));
        m_HandNode = hand != nullptr ? hand->GetNode(0) : nullptr;
    }
    if (m_Settings->GetMetacarpalBoneID() >= 0)
    {
        m_MetacarpalNode = m_Skeleton->GetNode(static_cast<uint32_t>(m_Settings->GetMetacarpalBoneID()));
        if (m_MetacarpalNode != nullptr)
        {
            // This takes whatever rotation the node has at the moment, so the settings must be
            // read while the metacarpal is in its rest pose. RetargetMetacarpal starts from this
            // value each time.
            m_MetacarpalRestLocalRotation = m_MetacarpalNode->GetLocalRotation();
        }
    }
}

// Stretches the bones by the ratio of the proxy's length to the summed distances between
// neighbouring nodes. Bones of 4, 3 and 2 add up to 9, so a proxy length of 10.8 scales each of
// them by 1.2 along its length.
void FingerRetargeter::ScaleToTarget(const ProxyDataBase* proxy)
{
    const auto* chainProxy = dynamic_cast<const Definitions::ProxyDataChain*>(proxy);
    const size_t count = m_Chain != nullptr ? m_Chain->GetNodeSize() : 0;
    if (chainProxy == nullptr || count < 2)
    {
        return;
    }
    float length = 0.0f;
    for (size_t i = 0; i + 1 < count; ++i)
    {
        const Node* node = m_Chain->GetNode(i);
        const Node* next = m_Chain->GetNode(i + 1);
        // A missing node drops the bones on both sides of it from the sum.
        if (node != nullptr && next != nullptr)
        {
            length += glm::length(next->GetWorldPosition() - node->GetWorldPosition());
        }
    }
    // The division may run with a length of zero: the infinity or NaN it gives is turned away by
    // the test below, whose negated comparisons also fail for NaN.
    const float factor = chainProxy->GetLength() / length;
    // A finger without length cannot be stretched, and a proxy without
    // length would collapse the bones to a zero scale.
    if (!(length > Definitions::s_MinDirectionLength) || !(factor > 0.0f) || !std::isfinite(factor))
    {
        return;
    }
    // The last node has no bone after it and keeps its scale.
    for (size_t i = 0; i + 1 < count; ++i)
    {
        ScaleNodeToLength(m_Chain->GetNode(i), 1.0f, 1.0f, factor);
    }
}

void FingerRetargeter::RetargetChain(const ProxyDataBase* proxy)
{
    Node* first = GetFirstNode();
    if (first == nullptr)
    {
        return;
    }
    // Only the first node is put back to rest here. When there is a hand node, RetargetJoints
    // replaces this rotation, but the local position stays.
    first->SetLocalPosition(m_RestLocalPosition);
    first->SetLocalRotation(m_RestLocalRotation);
    if (m_HandNode == nullptr)
    {
        return;
    }
    const glm::quat handRotation = m_HandNode->GetWorldRotation();

    const Definitions::FingerProxyData* finger = m_FingerView.Of(proxy);
    // The metacarpal is turned before the joints are set. The joints get world rotations, and
    // turning a bone above them afterwards would carry them away from those.
    if (m_MetacarpalNode != nullptr && finger != nullptr && finger->GetMetacarpalNodePtr() != nullptr)
    {
        RetargetMetacarpal(finger->GetMetacarpalNodePtr());
    }
    RetargetJoints(proxy, handRotation);
}

void FingerRetargeter::RetargetMetacarpal(const Node* proxyMetacarpal)
{
    // Each call starts again from the rest rotation; otherwise the spread would add up from tick
    // to tick.
    m_MetacarpalNode->SetLocalRotation(m_MetacarpalRestLocalRotation);
    const glm::vec3 forward = proxyMetacarpal->GetWorldRotation() * glm::s_Vector3UnitZ;
    const glm::vec3 spread = UnitOrZero(glm::ProjectOnPlane(forward, glm::s_Vector3UnitX));
    if (spread == glm::s_Vector3Zero)
    {
        // The proxy metacarpal points along X: no spread to take over.
        return;
    }
    const float angle = glm::Angle(spread, glm::s_Vector3UnitZ);
    // The angle comes in degrees and is halved for the quaternion. A positive turn about X moves Z
    // towards negative Y, hence the minus sign. For a spread of (0, 0.5, 0.866) the angle is 30
    // degrees, the half angle -15 degrees and the quaternion about (0.966, -0.259, 0, 0), which
    // takes Z back to that spread.
    const float halfAngle = -glm::Sign(spread.y) * angle * glm::s_Deg2Rad * 0.5f;
    const glm::quat turn(std::cos(halfAngle), std::sin(halfAngle), 0.0f, 0.0f);
    // Multiplying on the right turns the bone about its own X axis, not its parent's.
    m_MetacarpalNode->SetLocalRotation(m_MetacarpalNode->GetLocalRotation() * turn);
}

void FingerRetargeter::RetargetJoints(const ProxyDataBase* proxy, glm::quat handRotation)
{
    const uint32_t proxyCount = proxy->GetNodeCount();
    const size_t count = m_Chain->GetNodeSize();
    if (proxyCount == 0)
    {
        return;
    }
    const std::vector<JointSpans::Span>& spans = m_Spans.For(count, proxyCount);
    for (size_t i = 0; i < count; ++i)
    {
        Node* node = m_Chain->GetNode(i);
        const JointSpans::Span& span = spans[i];
        // On a proxy joint the blend is that joint's rotation.
        const glm::quat blended = span.fraction > 0.0f
                                      ? glm::Blend(proxy->GetNodePtrAt(span.j)->GetWorldRotation(),
                                                   proxy->GetNodePtrAt(span.k)->GetWorldRotation(), span.fraction)
                                      : proxy->GetNodePtrAt(span.j)->GetWorldRotation();
        // The proxy's rotations are relative to the hand, so the hand's world rotation goes on the
        // left to bring them into the world.
        const glm::quat rotation = handRotation * blended;
        // A rotation that cannot be used leaves the node as it was, while the rest of the chain is
        // still set.
        if (node != nullptr && IsUsableRotation(rotation))
        {
            node->SetWorldRotation(rotation);
        }
    }
}

void FingerRetargeter::RetargetChainWithApproximations(const ProxyDataBase* proxy, Definitions::Transform target,
                                                       float weight)
{
    // The cast gives null for a proxy that does not describe a chain, and PullTowards then returns
    // without touching anything.
    PullTowards(proxy, dynamic_cast<const Definitions::ProxyDataChain*>(proxy), target, weight);
}

void FingerRetargeter::PullTowards(const ProxyDataBase* proxy, const Definitions::ProxyDataChain* chainProxy,
                                   Definitions::Transform target, float weight)
{
    static_cast<void>(proxy);
    if (chainProxy == nullptr || m_HandNode == nullptr)
    {
        return;
    }
    // Stored before the weight is tested, so CalculatePositions works with the newest end rotation
    // even after a step of no weight.
    m_EndRotation = target.GetRotation();
    if (!(weight > 0.0f))
    {
        return;
    }
    // The frame has to be taken before its start, pole and hand rotation are read below. Its back
    // direction is read later still, by Take or Solve, and must belong to the same inputs.
    m_Frame.Take(LocalStepsRound(), *m_HandNode, *chainProxy, m_EndRotation);
    const glm::vec3 start = m_Frame.GetStart();

    // An end point on the chain's root (within what the solver resolves)
    // gives the chain no direction to bend in.
    if (glm::length(target.GetPosition() - start) <= s_FingerSolverTolerance)
    {
        return;
    }
    const SolveInputs inputs{start, target.GetPosition(), m_Frame.GetPole(), m_Frame.GetHandRotation(),
                             m_EndRotation};
    // Take comes last in this test because it overwrites m_LastInputs. Repeated inputs skip the
    // queue and fall through to Solve, which hands back the stored result; so do chains without a
    // fixed-length form, which are solved on the spot.
    if (StepSolves() != nullptr && !(m_HasLastInputs && inputs == m_LastInputs) && m_Pending.Take(inputs, weight))
    {
        // The queue gets the address of this finger's single pending step, so the step must be
        // finished before another one is taken, and the retargeter must stay where it is in memory
        // until then.
        StepSolves()->Add(&m_Pending);
        return;
    }
    if (Solve(inputs))
    {
        ApplyAxesToNodes(m_Axes, weight);
    }
}

// Returning false leaves the finger's stored inputs untouched, so the Solve that follows still
// sees these inputs as new.
bool FingerRetargeter::PendingSolve::Take(const SolveInputs& inputs, float weight)
{
    FingerRetargeter& finger = m_Finger;
    const size_t count =
        finger.m_Chain != nullptr ? std::min(finger.m_Chain->GetNodeSize(), finger.m_NodeLengths.size()) : 0;
    if (finger.m_HandNode == nullptr || !HasFixedForm(count))
    {
        return false;
    }
    // The inputs are recorded before anything is solved. m_LastSolved and m_Axes match them only
    // once FinishSolve has run.
    finger.m_LastInputs = inputs;
    finger.m_HasLastInputs = true;
    ForFixedNodeCount(count, [&](auto n) {
        constexpr size_t N = decltype(n)::value;
        finger.FirstJoints<N>(inputs.start, inputs.end, inputs.pole, finger.m_Frame.GetBack(), m_Joints.data());
        return true;
    });
    // The end is kept apart because the first solve must not include it; WholeSolve puts it in
    // place.
    m_End = Math::Lanes::FromVec3(inputs.end);
    m_Pull = Math::Lanes::FromVec3(inputs.pole);
    m_Count = count;
    m_Weight = weight;
    return true;
}

// Covers all joints but the last, whose slot is not filled for this step yet.
Definitions::FABRIK::LaneSolve FingerRetargeter::PendingSolve::InnerSolve()
{
    return {m_Joints.data(), m_Finger.m_NodeLengths.data(), m_Count - 1, s_FingerSolverTolerance,
            s_InnerJointIterations};
}

// To be asked for only after the inner solve has run, since the solved inner joints are where this
// one starts from.
Definitions::FABRIK::LaneSolve FingerRetargeter::PendingSolve::WholeSolve()
{
    m_Joints[m_Count - 1] = m_End;
    return {m_Joints.data(), m_Finger.m_NodeLengths.data(), m_Count, s_FingerSolverTolerance,
            s_WholeChainIterations};
}

void FingerRetargeter::PendingSolve::FinishSolve()
{
    FingerRetargeter& finger = m_Finger;
    const Math::Lanes::Float4* joints = m_Joints.data();
    const bool avx = Math::Lanes::AvxInUse();
    finger.m_LastSolved = ForFixedNodeCount(m_Count, [&](auto n) {
        constexpr size_t N = decltype(n)::value;
        return avx ? finger.AxesOfJointsAvx<N>(joints, m_Pull, finger.m_Axes)
                   : finger.AxesOfJoints<N>(joints, m_Pull, finger.m_Axes);
    });
    // When the joints have no solution the nodes keep the rotations they already had.
    if (finger.m_LastSolved)
    {
        finger.ApplyAxesToNodes(finger.m_Axes, m_Weight);
    }
}

// Compares exactly, without a tolerance: the smallest change causes a new solve, and an input
// containing NaN never equals itself and is solved every time.
bool FingerRetargeter::SolveInputs::operator==(const SolveInputs& other) const noexcept
{
    return start == other.start && end == other.end && pole == other.pole && handRotation == other.handRotation &&
           endRotation == other.endRotation;
}

bool FingerRetargeter::Solve(const SolveInputs& inputs)
{
    // The solution depends on nothing else: the node lengths are fixed, and
    // the hand and end rotations are part of the inputs.
    if (m_HasLastInputs && inputs == m_LastInputs)
    {
        return m_LastSolved;
    }
    m_LastInputs = inputs;
    m_HasLastInputs = true;
    // A failure is remembered like a success, so inputs without a solution are not tried again
    // while they stay the same.
    m_LastSolved = SolveAxes(inputs.start, inputs.end, inputs.pole, m_Frame.GetBack(), m_Axes);
    return m_LastSolved;
}

bool FingerRetargeter::SolveAxes(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                 std::vector<AxisRotation>& axes)
{
    // The smaller of the two sizes is used because the solve indexes both the nodes and their
    // lengths.
    const size_t count = m_Chain != nullptr ? std::min(m_Chain->GetNodeSize(), m_NodeLengths.size()) : 0;
    if (m_HandNode != nullptr && HasFixedForm(count))
    {
        return ForFixedNodeCount(count, [&](auto n) {
            constexpr size_t N = decltype(n)::value;
            // The AVX form may run only on a processor that has those instructions, so the choice
            // is made at run time.
            return Math::Lanes::AvxInUse() ? SolveAxesFixedAvx<N>(start, end, offset, back, axes)
                                          : SolveAxesFixed<N>(start, end, offset, back, axes);
        });
    }
    return SolveAxesPlainly(start, end, offset, back, axes);
}

bool FingerRetargeter::SolveAxesPlainly(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                        std::vector<AxisRotation>& axes)
{
    return CalculatePositionsBehind(start, end, offset, back, m_Positions) && CalculateAxes(m_Positions, offset, axes);
}

namespace
{
using Math::Lanes::Float4;

// UnitOrZero on lanes: the same bits in x, y and z (the length
// sqrt((x x + y y) + z z), each component divided by it). `zero` tells
// whether it gave the zero vector, which a unit vector never is.
inline Float4 UnitOrZeroLanes(Float4 v, bool& zero) noexcept
{
    const Float4 length = Math::Lanes::Sqrt(Math::Lanes::SplatLengthSquared(v));
    // The negated comparison catches NaN as well as short vectors, and the second test catches an
    // infinite length. Reading lane 0 is enough, as the length is the same in every lane.
    zero = !(length[0] > Definitions::s_MinDirectionLength) || !std::isfinite(length[0]);
    return zero ? Math::Lanes::Splat(0.0f) : v / length;
}
} // namespace

template <size_t N>
KALVO_AVX bool FingerRetargeter::SolveAxesFixedAvx(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                                   std::vector<AxisRotation>& axes) const
{
    // SolveAxesFixed is always inlined, so its whole body is compiled again inside this function
    // with AVX allowed.
    return SolveAxesFixed<N>(start, end, offset, back, axes);
}

template <size_t N>
inline bool FingerRetargeter::SolveAxesFixed(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                      std::vector<AxisRotation>& axes) const
{
    static_assert(N >= 3 && N <= 6, "the solver's lane forms take 2 to 6 joints");
    // CalculatePositionsBehind: the inner joints drawn from the start to
    // the joint behind the end, solved, then the whole chain to the end.
    std::array<Float4, N> joints;
    FirstJoints<N>(start, end, offset, back, joints.data());
    // joints[N - 1] is still unset at this point, which is why this solve must stop at N - 1
    // joints.
    Definitions::FABRIK::CalculateEqualLanes(joints.data(), m_NodeLengths.data(), N - 1, s_FingerSolverTolerance,
                                             s_InnerJointIterations);
    joints[N - 1] = Math::Lanes::FromVec3(end);
    Definitions::FABRIK::CalculateEqualLanes(joints.data(), m_NodeLengths.data(), N, s_FingerSolverTolerance,
                                             s_WholeChainIterations);
    return AxesOfJoints<N>(joints.data(), Math::Lanes::FromVec3(offset), axes);
}

// Fills joints 0 to N - 2 and leaves the last one to the caller. They lie evenly on the line from
// the start to a point one bone behind the end. With N = 4, start (0, 0, 0), end (0, 0, 10), a
// last bone of 2 and back (0, 0, -1), that point is (0, 0, 8), and the joints are at z = 0, 4 and
// 8, the middle one moved by the offset.
template <size_t N>
void FingerRetargeter::FirstJoints(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                   Float4* joints) const
{
    using Math::Lanes::FromVec3;
    using Math::Lanes::Splat;
    constexpr size_t inner = N - 2;
    const Float4 beforeEnd = FromVec3(end) + Splat(m_NodeLengths[inner]) * FromVec3(back);
    const Float4 first = FromVec3(start);
    const Float4 pull = FromVec3(offset);
    for (size_t i = 0; i <= inner; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(inner);
        joints[i] = first * Splat(1.0f - t) + beforeEnd * Splat(t);
        // Joints on one straight line would stay on it through FABRIK, so those in between are
        // moved off it to set the bending direction. The two outer ones keep their places; with N
        // = 3 there is none in between.
        if (i != 0 && i != inner)
        {
            joints[i] = joints[i] + pull;
        }
    }
}

template <size_t N>
KALVO_AVX bool FingerRetargeter::AxesOfJointsAvx(const Float4* joints, Float4 pull,
                                                 std::vector<AxisRotation>& axes) const
{
    return AxesOfJoints<N>(joints, pull, axes);
}

template <size_t N>
inline bool FingerRetargeter::AxesOfJoints(const Float4* joints, Float4 pull, std::vector<AxisRotation>& axes) const
{
    for (size_t i = 0; i < N; ++i)
    {
        const Float4& joint = joints[i];
        if (!Math::Lanes::AllFiniteXYZ(joint))
        {
            // Coincident joints make the solver divide by zero.
            return false;
        }
    }

    // CalculateAxes with the offset as up.
    bool ignored = false;
    // The flags for up and down can be ignored: if either is the zero vector, the cross product
    // below is zero too and noSide reports it.
    const Float4 up = UnitOrZeroLanes(pull, ignored);
    const Float4 down = UnitOrZeroLanes(joints[0] - joints[N - 1], ignored);
    bool noSide = false;
    // The side is normal to the plane the finger bends in. For a chain from the origin to (0, 0,
    // 8) with up (0, 1, 0), down is (0, 0, -1) and the side (1, 0, 0). A bone along Z then gets
    // forward x side = (0, 1, 0), the given up again.
    const Float4 side = UnitOrZeroLanes(Math::Lanes::Cross(down, up), noSide);
    if (noSide)
    {
        axes.clear();
        return false;
    }
    axes.resize(N);
    for (size_t i = 0; i + 1 < N; ++i)
    {
        bool still = false;
        const Float4 forward = UnitOrZeroLanes(joints[i + 1] - joints[i], still);
        // Two joints in the same place give no direction, so this node gets a default AxisRotation
        // and the others are still worked out.
        if (still)
        {
            axes[i] = AxisRotation();
            continue;
        }
        bool flat = false;
        const Float4 nodeUp = UnitOrZeroLanes(Math::Lanes::Cross(forward, side), flat);
        // A bone lying along the side has no up from the cross product; AxesOfLook is then given a
        // zero up.
        axes[i] = flat ? AxesOfLook(Math::Lanes::ToVec3(forward), glm::vec3(0.0f))
                       : AxisRotation{Math::Lanes::ToVec3(forward), Math::Lanes::ToVec3(nodeUp), true};
    }
    // No bone follows the last node, so it takes the axes of the one before.
    axes[N - 1] = axes[N - 2];
    return true;
}

bool FingerRetargeter::CalculatePositions(glm::vec3 start, glm::vec3 end, glm::vec3 offset,
                                          std::vector<glm::vec3>& positions) const
{
    if (m_HandNode == nullptr)
    {
        positions.clear();
        return false;
    }
    // Uses the end rotation left by the latest PullTowards, so the result depends on that call as
    // well as on the arguments.
    return CalculatePositionsBehind(start, end, offset,
                                    FingerFrame::BackOf(m_HandNode->GetWorldRotation(), m_EndRotation), positions);
}

bool FingerRetargeter::CalculatePositionsBehind(glm::vec3 start, glm::vec3 end, glm::vec3 offset, glm::vec3 back,
                                                std::vector<glm::vec3>& positions) const
{
    const size_t count = m_Chain != nullptr ? std::min(m_Chain->GetNodeSize(), m_NodeLengths.size()) : 0;
    // Three nodes are the least that work: with two, inner would be 0 and t below would be 0 / 0,
    // and with fewer the subtraction would wrap around.
    if (count < 3 || m_HandNode == nullptr)
    {
        positions.clear();
        return false;
    }
    const size_t inner = count - 2;
    const float lastBone = m_NodeLengths[inner];
    const glm::vec3 beforeEnd = end + lastBone * back;

    // m_Joints is scratch space that even this const method rewrites, so two calls on one
    // retargeter must not overlap.
    m_Joints.clear();
    for (size_t i = 0; i <= inner; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(inner);
        glm::vec3 position = start * (1.0f - t) + beforeEnd * t;
        if (i != 0 && i != inner)
        {
            position += offset;
        }
        m_Joints.emplace_back(position, m_NodeLengths[i]);
    }
    Definitions::FABRIK::CalculateEqual(m_Joints, s_FingerSolverTolerance, s_InnerJointIterations);
    // The end joins the list only after the inner solve, which would otherwise move it along with
    // the rest. Each joint carries the length of the bone after it, and the end has none, hence 0.
    m_Joints.emplace_back(end, 0.0f);
    return SolveJoints(s_FingerSolverTolerance, s_WholeChainIterations, positions);
}
} // namespace RetargetingSystem
} // namespace HubraLite
