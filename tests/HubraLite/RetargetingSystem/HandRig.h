#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/Definitions/UserProxyData.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonTarget.h"

// Rigs for the retargeting tests and benchmarks: a target hand skeleton built
// from nodes and chains, and a glove's hand pose (proxy data) to drive it.
// Both share one layout: a wrist with five straight fingers along +Z, every
// node with the identity rotation, so that a node's bone runs along its own
// Z axis.
namespace KalvoTest
{
namespace Rig
{
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::SkeletonTargetType;
using HubraLite::Definitions::SkeletonType;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr size_t s_FingerCount = 5;
constexpr uint32_t s_HandChainID = 1;
constexpr uint32_t s_RootNodeID = 1;
constexpr uint32_t s_WristNodeID = 2;
inline const glm::vec3 s_WristPosition{0.0f, 1.0f, 0.0f};

inline uint32_t FingerChainID(size_t finger)
{
    return 2 + static_cast<uint32_t>(finger);
}

inline uint32_t FingerNodeID(size_t finger, size_t index)
{
    return 10 + 10 * static_cast<uint32_t>(finger) + static_cast<uint32_t>(index);
}

inline ChainType FingerType(size_t finger)
{
    return static_cast<ChainType>(static_cast<int32_t>(ChainType::FingerThumb) + static_cast<int32_t>(finger));
}

inline glm::quat RotX(float degrees)
{
    return glm::angleAxis(glm::radians(degrees), glm::vec3(1.0f, 0.0f, 0.0f));
}

// Finger positions relative to the wrist, for a right hand (a left hand
// mirrors X), times the scale; the bones are scaled by fingerScale on top.
struct HandLayout
{
    float scale = 1.0f;
    float fingerScale = 1.0f;
    size_t nodesPerFinger = 4;

    glm::vec3 FingerBase(size_t finger, Side side) const
    {
        static const std::array<glm::vec3, s_FingerCount> bases{
            glm::vec3(-0.035f, 0.0f, 0.03f), glm::vec3(-0.02f, 0.0f, 0.09f), glm::vec3(0.0f, 0.0f, 0.095f),
            glm::vec3(0.02f, 0.0f, 0.09f), glm::vec3(0.038f, 0.0f, 0.08f)};
        glm::vec3 base = bases[finger] * scale;
        if (side == Side::Left)
        {
            base.x = -base.x;
        }
        return base;
    }

    float BoneLength(size_t finger, size_t bone) const
    {
        if (nodesPerFinger == 4)
        {
            static const std::array<float, 3> thumb{0.04f, 0.03f, 0.025f};
            static const std::array<float, 3> other{0.045f, 0.025f, 0.02f};
            return (finger == 0 ? thumb[bone] : other[bone]) * scale * fingerScale;
        }
        return nodesPerFinger > 1 ? 0.09f * scale * fingerScale / static_cast<float>(nodesPerFinger - 1) : 0.0f;
    }

    float FingerLength(size_t finger) const
    {
        float length = 0.0f;
        for (size_t bone = 0; bone + 1 < nodesPerFinger; ++bone)
        {
            length += BoneLength(finger, bone);
        }
        return length;
    }

    // The hand length a glove measures for this hand: wrist to the middle
    // finger's base, then along the middle finger.
    float Reach() const { return glm::length(FingerBase(2, Side::Right)) + FingerLength(2); }

    // The rest positions of a finger's nodes relative to the wrist.
    std::vector<glm::vec3> FingerPositions(size_t finger, Side side) const
    {
        std::vector<glm::vec3> positions{FingerBase(finger, side)};
        for (size_t bone = 0; bone + 1 < nodesPerFinger; ++bone)
        {
            positions.push_back(positions.back() + glm::vec3(0.0f, 0.0f, BoneLength(finger, bone)));
        }
        return positions;
    }
};

inline Node* AddNode(Skeleton& skeleton, uint32_t id, const std::string& name, Node* parent, glm::vec3 position)
{
    Node* node = new Node(id, name, HubraLite::Definitions::NodeType::Joint, {});
    node->SetWorldPosition(position);
    skeleton.AddNode(node);
    if (parent != nullptr)
    {
        parent->AddChild(node);
    }
    else
    {
        skeleton.SetRootNode(node);
    }
    return node;
}

struct TargetOptions
{
    Side side = Side::Right;
    HandMotion motion = HandMotion::IMU;
    HandLayout layout;
    SkeletonType type = SkeletonType::Hand;
    bool scaleToTarget = false;
    bool approximations = false;
    SkeletonTargetType target = SkeletonTargetType::UserIndex;
    // The user index, user id or glove id the target names.
    uint32_t targetValue = 0;
    uint32_t skeletonID = 1;
};

// A skeleton of a root at the origin, the wrist at s_WristPosition and five
// fingers, with a hand chain and one chain per finger.
struct TargetHand
{
    std::unique_ptr<Skeleton> skeleton;
    Node* root = nullptr;
    Node* wrist = nullptr;
    std::array<std::vector<Node*>, s_FingerCount> fingers;
};

inline HubraLite::Definitions::SkeletonTarget* MakeTarget(SkeletonTargetType kind, uint32_t value)
{
    switch (kind)
    {
    case SkeletonTargetType::UserID:
        return new HubraLite::Definitions::SkeletonTargetUserData(value);
    case SkeletonTargetType::UserIndex:
        return new HubraLite::Definitions::SkeletonTargetUserIndexData(value);
    case SkeletonTargetType::Animation:
        return new HubraLite::Definitions::SkeletonTargetAnimationData("wave");
    case SkeletonTargetType::GloveID:
        return new HubraLite::Definitions::SkeletonTargetGloveData(value);
    default:
        return nullptr;
    }
}

inline TargetHand MakeTargetHand(const TargetOptions& options = {})
{
    TargetHand hand;
    hand.skeleton = std::make_unique<Skeleton>();
    Skeleton& skeleton = *hand.skeleton;
    skeleton.SetID(options.skeletonID);
    skeleton.SetSessionID(7);
    skeleton.SetType(options.type);
    skeleton.GetSettings()->SetScaleToTarget(options.scaleToTarget);
    skeleton.GetSettings()->SetUseEndPointApprox(options.approximations);
    skeleton.GetSettings()->SetSkeletonTargetType(options.target);
    skeleton.GetSettings()->SetSkeletonTarget(MakeTarget(options.target, options.targetValue));

    hand.root = AddNode(skeleton, s_RootNodeID, "root", nullptr, glm::vec3(0.0f));
    hand.wrist = AddNode(skeleton, s_WristNodeID, "wrist", hand.root, s_WristPosition);
    std::vector<uint32_t> fingerChains;
    for (size_t finger = 0; finger < s_FingerCount; ++finger)
    {
        Node* parent = hand.wrist;
        const std::vector<glm::vec3> positions = options.layout.FingerPositions(finger, options.side);
        for (size_t i = 0; i < positions.size(); ++i)
        {
            parent = AddNode(skeleton, FingerNodeID(finger, i), "finger" + std::to_string(finger * 10 + i), parent,
                             s_WristPosition + positions[i]);
            hand.fingers[finger].push_back(parent);
        }
        skeleton.AddChain(FingerChainID(finger), FingerType(finger), 0, options.side, hand.fingers[finger],
                          new HubraLite::Definitions::ChainSettingsFinger(false, -1, s_HandChainID, 0.01f));
        fingerChains.push_back(FingerChainID(finger));
    }
    skeleton.AddChain(s_HandChainID, ChainType::Hand, 0, options.side, {hand.wrist},
                      new HubraLite::Definitions::ChainSettingsHand(options.motion, fingerChains));
    return hand;
}

// A right hand as a rig would have it, palm down with the fingers along +Z:
// a thumb of three joints and four fingers with a metacarpal joint, every
// node with the identity rotation. Chains are left to hand finding.
inline std::unique_ptr<Skeleton> MakeRiggedHand()
{
    auto skeleton = std::make_unique<Skeleton>();
    skeleton->SetID(4);
    skeleton->SetType(SkeletonType::Hand);
    skeleton->GetSettings()->SetSkeletonTarget(new HubraLite::Definitions::SkeletonTargetUserIndexData(0));
    Node* root = AddNode(*skeleton, 1, "hips", nullptr, glm::vec3(0.0f));
    Node* wrist = AddNode(*skeleton, 2, "hand_r", root, s_WristPosition);
    uint32_t id = 3;
    const auto addRun = [&](const std::string& name, const std::vector<glm::vec3>& positions) {
        Node* parent = wrist;
        for (const glm::vec3& position : positions)
        {
            parent = AddNode(*skeleton, id, name + std::to_string(id), parent, s_WristPosition + position);
            ++id;
        }
    };
    addRun("thumb", {{-0.02f, -0.01f, 0.02f}, {-0.045f, -0.01f, 0.05f}, {-0.06f, -0.01f, 0.08f}});
    for (int k = 0; k < 4; ++k)
    {
        const float base = -0.012f + 0.008f * static_cast<float>(k);
        const float knuckle = -0.024f + 0.016f * static_cast<float>(k);
        addRun("finger", {{base, 0.0f, 0.02f}, {knuckle, 0.0f, 0.095f}, {knuckle, 0.0f, 0.135f},
                          {knuckle, 0.0f, 0.16f}});
    }
    return skeleton;
}

// A glove's hand pose on a hand skeleton of its own (wrist at the origin):
// a hand proxy and five finger proxies, all valid.
struct ProxyHand
{
    std::unique_ptr<HubraLite::Definitions::SkeletonProxyData> data;
    HubraLite::Definitions::HandProxyData* hand = nullptr;
    std::array<HubraLite::Definitions::FingerProxyData*, s_FingerCount> fingers{};
    Node* wrist = nullptr;
    std::array<std::vector<Node*>, s_FingerCount> nodes;

    void SetFrame(TimePoint time) { data->SetFrameTime(time); }

    // Bends every joint of the finger by the angle about X (towards the
    // palm).
    void Curl(size_t finger, float degreesPerJoint)
    {
        for (Node* node : nodes[finger])
        {
            node->SetLocalRotation(RotX(degreesPerJoint));
        }
        RefreshChainEnds(finger);
    }

    // The finger proxy's start and end poses from its nodes (the wrist is at
    // the origin, so world poses are poses in the wrist's frame).
    void RefreshChainEnds(size_t finger)
    {
        const Node* first = nodes[finger].front();
        const Node* last = nodes[finger].back();
        fingers[finger]->GetStartPtr()->SetPosition(first->GetWorldPosition());
        fingers[finger]->GetStartPtr()->SetRotation(first->GetWorldRotation());
        fingers[finger]->GetEndPtr()->SetPosition(last->GetWorldPosition());
        fingers[finger]->GetEndPtr()->SetRotation(last->GetWorldRotation());
    }
};

inline ProxyHand MakeProxyHand(uint32_t proxyID, Side side, TimePoint initTime, const HandLayout& layout = {})
{
    using namespace HubraLite::Definitions;
    ProxyHand proxy;
    proxy.data = std::make_unique<SkeletonProxyData>(proxyID, initTime);
    auto* skeleton = new Skeleton();
    proxy.data->SetSkeleton(skeleton);
    proxy.wrist = AddNode(*skeleton, 1, "glove_wrist", nullptr, glm::vec3(0.0f));

    proxy.hand = new HandProxyData(side);
    proxy.hand->SetNodePtrs({proxy.wrist});
    proxy.hand->SetHandLength(layout.Reach());
    proxy.hand->SetValid(true);
    proxy.data->AddProxyData(ChainType::Hand, proxy.hand);

    for (size_t finger = 0; finger < s_FingerCount; ++finger)
    {
        Node* parent = proxy.wrist;
        for (const glm::vec3& position : layout.FingerPositions(finger, side))
        {
            parent = AddNode(*skeleton, FingerNodeID(finger, proxy.nodes[finger].size()), "glove_finger", parent,
                             position);
            proxy.nodes[finger].push_back(parent);
        }
        auto* fingerProxy = new FingerProxyData(FingerType(finger), side);
        fingerProxy->SetNodePtrs(proxy.nodes[finger]);
        fingerProxy->SetLength(layout.FingerLength(finger));
        fingerProxy->SetValid(true);
        proxy.fingers[finger] = fingerProxy;
        proxy.data->AddProxyData(FingerType(finger), fingerProxy);
        proxy.RefreshChainEnds(finger);
    }
    return proxy;
}

// One user whose glove on the side carries the proxy.
inline HubraLite::Definitions::UserProxyData MakeUser(uint32_t userID, uint32_t leftGloveID, uint32_t rightGloveID,
                                                      HubraLite::Definitions::SkeletonProxyData* left,
                                                      HubraLite::Definitions::SkeletonProxyData* right)
{
    HubraLite::Definitions::UserProxyData user(nullptr, userID, leftGloveID, rightGloveID);
    user.SetLeftHandProxyDataPtr(left);
    user.SetRightHandProxyDataPtr(right);
    return user;
}

inline const HubraLite::Definitions::OutputNode* FindOutputNode(const HubraLite::Definitions::SkeletonOutput& output,
                                                                uint32_t nodeID)
{
    for (uint32_t i = 0; i < output.GetNumberOfNodes(); ++i)
    {
        if (output.GetNode(i)->GetNodeID() == nodeID)
        {
            return output.GetNode(i);
        }
    }
    return nullptr;
}

// The angle between two rotations in degrees (either sign of a quaternion),
// from the rotation between them; accurate also for tiny angles.
inline float AngleBetween(glm::quat a, glm::quat b)
{
    const glm::quat difference = glm::conjugate(glm::normalize(a)) * glm::normalize(b);
    const float sine = glm::length(glm::vec3(difference.x, difference.y, difference.z));
    return glm::degrees(2.0f * std::atan2(sine, std::fabs(difference.w)));
}

inline bool IsFinite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool IsFinite(glm::quat q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}
} // namespace Rig
} // namespace KalvoTest
