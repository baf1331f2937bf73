// Joint angles of a posed hand target; see Ergonomics.h for the thread and
// the handling of unusable rotations.
#include "HubraLite/EstimationSystem/Ergonomics.h"

#include <array>
#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Ergonomics
{
namespace
{
using Definitions::ChainType;
using Definitions::ErgonomicsData;
using Definitions::ErgonomicsDataType;
using Definitions::Node;
using Definitions::ProxyDataBase;
using Definitions::Side;
using Definitions::SkeletonProxyData;

constexpr const char* s_InvalidSideMessage = "Cannot compute ergonomics data for hand with Invalid Side";

// A rotation shorter than this (squared length) has no usable direction.
constexpr float s_MinRotationLengthSquared = 1.0e-6f;
// Added to the thumb's angle about the wrist's Y axis.
constexpr float s_ThumbSpreadOffset = 5.0f;
// The three joints measured per digit sit before the tip: a digit needs them
// and the tip node.
constexpr uint32_t s_JointCount = 3;
constexpr uint32_t s_MinDigitNodeCount = s_JointCount + 1;
// The right hand's values follow the left hand's layout, this much higher.
constexpr int32_t s_RightHandTypeOffset = 20;
constexpr int32_t s_FirstThumbType = static_cast<int32_t>(ErgonomicsDataType::LeftThumbMCPSpread);
constexpr int32_t s_FirstFingerType = static_cast<int32_t>(ErgonomicsDataType::LeftIndexSpread);
constexpr int32_t s_ValuesPerDigit = 4;
constexpr int32_t s_FingerCount = 4;

const glm::vec3 s_AxisX(1.0f, 0.0f, 0.0f);
const glm::vec3 s_AxisY(0.0f, 1.0f, 0.0f);
const glm::vec3 s_AxisZ(0.0f, 0.0f, 1.0f);

// A node's world rotation, normalised, and whether it could be read.
struct Rotation
{
    glm::quat value{1.0f, 0.0f, 0.0f, 0.0f};
    bool usable = false;
};

using JointRotations = std::array<Rotation, s_JointCount>;

// What both calculations start from: the side's mirroring sign and value type
// offset, the target's proxy data and the wrist rotation.
struct HandFrame
{
    float sign = 1.0f;
    int32_t typeOffset = 0;
    const SkeletonProxyData* proxyData = nullptr;
    Rotation wrist;
};

// The sign that mirrors right-hand spreads and the offset of the side's value
// types. A side other than left or right logs one warning under the tag.
bool TryGetSideLayout(Side side, const char* tag, float& sign, int32_t& typeOffset)
{
    switch (side)
    {
    case Side::Left:
        sign = 1.0f;
        typeOffset = 0;
        return true;
    case Side::Right:
        sign = -1.0f;
        typeOffset = s_RightHandTypeOffset;
        return true;
    default:
        KalvoSDK::Log::Warn(tag, s_InvalidSideMessage);
        return false;
    }
}

Rotation ReadRotation(const Node* node)
{
    Rotation rotation;
    if (node == nullptr)
    {
        return rotation;
    }
    const glm::quat world = node->GetWorldRotation();
    if (!glm::IsValid(world) || glm::dot(world, world) < s_MinRotationLengthSquared)
    {
        return rotation;
    }
    rotation.value = glm::normalize(world);
    rotation.usable = true;
    return rotation;
}

// The first proxy filed under the type, or null.
const ProxyDataBase* GetFirstProxy(const SkeletonProxyData& proxyData, ChainType type)
{
    const SkeletonProxyData::ProxyList* list = proxyData.GetProxyData(type);
    return list != nullptr && !list->empty() ? list->front() : nullptr;
}

// The three joints before the tip of a digit's proxy; false when the proxy is
// missing or has too few nodes.
bool TryReadJointRotations(const ProxyDataBase* digit, JointRotations& joints)
{
    if (digit == nullptr || digit->GetNodeCount() < s_MinDigitNodeCount)
    {
        return false;
    }
    const uint32_t first = digit->GetNodeCount() - s_MinDigitNodeCount;
    for (uint32_t i = 0; i < s_JointCount; ++i)
    {
        joints[i] = ReadRotation(digit->GetNodePtrAt(first + i));
    }
    return true;
}

// The hand frame of the target; false (the record then gets no values from
// the calculation) for a side other than left or right, without proxy data or
// without a hand proxy. An unreadable wrist node gives an unusable wrist.
bool TryReadHandFrame(const Hands::HandTargetData& target, const char* tag, HandFrame& frame)
{
    if (!TryGetSideLayout(target.GetSide(), tag, frame.sign, frame.typeOffset))
    {
        return false;
    }
    frame.proxyData = target.GetSkeletonProxyData();
    if (frame.proxyData == nullptr)
    {
        return false;
    }
    const ProxyDataBase* hand = GetFirstProxy(*frame.proxyData, ChainType::Hand);
    if (hand == nullptr)
    {
        return false;
    }
    frame.wrist = ReadRotation(hand->GetNodePtrAt(0));
    return true;
}

// The signed angle, about the frame's axis, from the frame's forward (Z) axis
// to the direction with its component along that axis removed.
float AngleAboutFrameAxis(const glm::quat& frame, const glm::vec3& localAxis, const glm::vec3& direction)
{
    const glm::vec3 axis = frame * localAxis;
    return glm::UnitySignedAngle(frame * s_AxisZ, glm::ProjectOnPlane(direction, axis), axis);
}

// The bend of a child joint measured in its own frame: from the parent's
// forward axis (flattened onto the child's bending plane) to the child's.
float BendInChildFrame(const glm::quat& parent, const glm::quat& child)
{
    const glm::vec3 axis = child * s_AxisX;
    return glm::UnitySignedAngle(glm::ProjectOnPlane(parent * s_AxisZ, axis), child * s_AxisZ, axis);
}

// A finger's first joint turned back by its bend, so that only its sideways
// turn is left, measured about the wrist's Y axis.
float SpreadOfFirstJoint(const glm::quat& wrist, const glm::quat& joint, float bend)
{
    const glm::quat unbent = joint * glm::angleAxis(glm::radians(-bend), s_AxisX);
    return AngleAboutFrameAxis(wrist, s_AxisY, unbent * s_AxisZ);
}

void AddValue(ErgonomicsData& data, int32_t type, float value)
{
    data.AddData(static_cast<ErgonomicsDataType>(type), value);
}

// The thumb's first joint against the wrist, then its second and third joints
// each against the joint before.
void AddThumbValues(const Rotation& wrist, const JointRotations& joints, float sign, int32_t firstType,
                    ErgonomicsData& data)
{
    if (wrist.usable && joints[0].usable)
    {
        const glm::vec3 forward = joints[0].value * s_AxisZ;
        AddValue(data, firstType, AngleAboutFrameAxis(wrist.value, s_AxisX, forward));
        AddValue(data, firstType + 1, sign * AngleAboutFrameAxis(wrist.value, s_AxisY, forward) + s_ThumbSpreadOffset);
    }
    for (uint32_t i = 1; i < s_JointCount; ++i)
    {
        if (joints[i - 1].usable && joints[i].usable)
        {
            const float bend = BendInChildFrame(joints[i - 1].value, joints[i].value);
            AddValue(data, firstType + 1 + static_cast<int32_t>(i), bend);
        }
    }
}

// Each joint's bend against the joint before (the wrist for the first), and
// the first joint's spread.
void AddFingerValues(const Rotation& wrist, const JointRotations& joints, float sign, int32_t firstType,
                     ErgonomicsData& data)
{
    const Rotation* parent = &wrist;
    for (uint32_t i = 0; i < s_JointCount; ++i)
    {
        const Rotation& joint = joints[i];
        if (parent->usable && joint.usable)
        {
            const float bend = AngleAboutFrameAxis(parent->value, s_AxisX, joint.value * s_AxisZ);
            if (i == 0)
            {
                AddValue(data, firstType, sign * SpreadOfFirstJoint(parent->value, joint.value, bend));
            }
            AddValue(data, firstType + 1 + static_cast<int32_t>(i), bend);
        }
        parent = &joint;
    }
}
} // namespace

std::unique_ptr<ErgonomicsData> GetErgonomicsData(const Hands::HandTargetData& target)
{
    auto data = std::make_unique<ErgonomicsData>(target.GetGloveID(), false);
    if (target.GetSkeletonProxyData() != nullptr)
    {
        GetErgonomicsDataForThumb(target, *data);
        GetErgonomicsDataForFingers(target, *data);
    }
    return data;
}

void GetErgonomicsDataForThumb(const Hands::HandTargetData& target, ErgonomicsData& data)
{
    HandFrame frame;
    if (!TryReadHandFrame(target, "GetErgonomicsDataForThumb", frame))
    {
        return;
    }
    JointRotations joints;
    if (TryReadJointRotations(GetFirstProxy(*frame.proxyData, ChainType::FingerThumb), joints))
    {
        AddThumbValues(frame.wrist, joints, frame.sign, frame.typeOffset + s_FirstThumbType, data);
    }
}

void GetErgonomicsDataForFingers(const Hands::HandTargetData& target, ErgonomicsData& data)
{
    HandFrame frame;
    if (!TryReadHandFrame(target, "GetErgonomicsDataForFingers", frame))
    {
        return;
    }
    for (int32_t k = 0; k < s_FingerCount; ++k)
    {
        const auto type = static_cast<ChainType>(static_cast<int32_t>(ChainType::FingerIndex) + k);
        JointRotations joints;
        if (TryReadJointRotations(GetFirstProxy(*frame.proxyData, type), joints))
        {
            AddFingerValues(frame.wrist, joints, frame.sign,
                            frame.typeOffset + s_FirstFingerType + k * s_ValuesPerDigit, data);
        }
    }
}
} // namespace Ergonomics
} // namespace EstimationSystem
} // namespace HubraLite
