/*
 * Checks that a hand skeleton whose nodes were turned by preparation still leaves the retargeting
 * system in the orientation its rig gave it. The helper derives glove data from the prepared
 * chains, so that no finger bends relative to the hand. The wrist's IMU rotation is then the only
 * movement, and the output must be the rig turned as one rigid body about the wrist. For that the
 * rig's positions are recorded before preparation, and the glove pose is built after it.
 */
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/RetargetingSystem/RetargetingSystem.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"

namespace
{
using namespace KalvoTest::Rig;
using HubraLite::Definitions::Chain;
using HubraLite::Definitions::ChainSettingsHand;
using HubraLite::Definitions::FingerProxyData;
using HubraLite::Definitions::SkeletonProxyData;
using HubraLite::Definitions::UserProxyData;
using HubraLite::RetargetingSystem::RetargetingSystem;

// A glove pose that holds every finger of the prepared skeleton in its rest
// shape relative to the hand: proxy joint i has the rest rotation of chain
// node i in the hand node's frame.
struct RestPoseProxy
{
    std::unique_ptr<SkeletonProxyData> data;
    // The same object that is added to data, kept here so that a test can still set the wrist
    // rotation once the proxy is built.
    HubraLite::Definitions::HandProxyData* hand = nullptr;
};

RestPoseProxy MakeRestPoseProxy(const Skeleton& prepared, TimePoint time)
{
    using namespace HubraLite::Definitions;
    RestPoseProxy proxy;
    proxy.data = std::make_unique<SkeletonProxyData>(80, time);
    auto* gloveSkeleton = new Skeleton();
    proxy.data->SetSkeleton(gloveSkeleton);
    Node* gloveWrist = AddNode(*gloveSkeleton, 1, "glove_wrist", nullptr, glm::vec3(0.0f));
    proxy.hand = new HandProxyData(Side::Right);
    proxy.hand->SetNodePtrs({gloveWrist});
    proxy.hand->SetValid(true);
    proxy.data->AddProxyData(ChainType::Hand, proxy.hand);

    const Chain* handChain = prepared.GetAllChainsOfType(ChainType::Hand).front();
    // Node 0 of the hand chain gives the hand's frame. Calling front() needs a Hand chain to
    // exist, so chains must be allocated before this helper runs.
    const glm::quat handRest = handChain->GetNode(0)->GetWorldRotation();
    // The wrist has id 1, so the joints count on from 2 across all fingers and no id repeats in
    // the glove skeleton.
    uint32_t id = 2;
    for (const Chain* chain : prepared.GetChains())
    {
        // Relies on the finger types lying together in ChainType, from FingerThumb to FingerPinky;
        // chains outside that span are skipped.
        if (chain->GetType() < ChainType::FingerThumb || chain->GetType() > ChainType::FingerPinky)
        {
            continue;
        }
        std::vector<Node*> nodes;
        for (size_t i = 0; i < chain->GetNodeSize(); ++i)
        {
            Node* node = new Node(id++, "glove_joint", NodeType::Joint, {});
            gloveSkeleton->AddNode(node);
            // Takes the hand's rest turn off from the left: with the hand at 90 degrees about Y
            // and a joint at that turn followed by 10 degrees about X, the proxy joint gets just
            // the 10 degrees about X.
            node->SetWorldRotation(glm::inverse(handRest) * chain->GetNode(i)->GetWorldRotation());
            nodes.push_back(node);
        }
        auto* finger = new FingerProxyData(chain->GetType(), chain->GetSide());
        finger->SetNodePtrs(nodes);
        finger->SetValid(true);
        proxy.data->AddProxyData(chain->GetType(), finger);
    }
    return proxy;
}

TEST(PreparedSkeletonTests, PreparedHandTurnsRigidlyWithTheWrist)
{
    std::unique_ptr<Skeleton> skeleton = MakeRiggedHand();
    std::map<uint32_t, glm::vec3> rest;
    for (const Node* node : skeleton->GetNodes())
    {
        rest[node->GetID()] = node->GetWorldPosition();
    }
    skeleton->AllocateChains();
    skeleton->PrepareSkeletonForRetargeting(true);
    const std::vector<Chain*> hands = skeleton->GetAllChainsOfType(ChainType::Hand);
    ASSERT_EQ(hands.size(), 1u);
    ASSERT_EQ(hands[0]->GetSide(), Side::Right);
    auto* handSettings = dynamic_cast<ChainSettingsHand*>(hands[0]->GetChainSettings());
    ASSERT_NE(handSettings, nullptr);
    ASSERT_EQ(handSettings->GetFingerChainIDsSize(), 5u);
    handSettings->SetHandMotion(HandMotion::IMU);
    // Preparation turned nodes away from the rig's orientation; the output
    // has to turn them back.
    size_t turnedNodes = 0;
    for (const Node* node : skeleton->GetNodes())
    {
        const auto* offset = dynamic_cast<const HubraLite::Definitions::NodeSettingsRotationOffset*>(
            node->GetSettings(HubraLite::Definitions::NodeSettingsType::RotationOffset));
        // Counts stored offsets of more than one degree. With none, the checks below would pass
        // even if the output ignored the offsets.
        turnedNodes += offset != nullptr && AngleBetween(offset->GetRotationOffset(), glm::quat()) > 1.0f ? 1 : 0;
    }
    ASSERT_GT(turnedNodes, 0u);

    const TimePoint now = TimePoint(std::chrono::seconds(100));
    RestPoseProxy proxy = MakeRestPoseProxy(*skeleton, now);
    const glm::quat wristRotation = glm::angleAxis(glm::radians(70.0f), glm::normalize(glm::vec3(0.3f, 1.0f, -0.4f)));
    proxy.hand->SetImuWristRotation(wristRotation);
    // The wrist's turn away from its prepared rest orientation.
    const glm::quat turn = wristRotation * glm::inverse(hands[0]->GetNode(0)->GetWorldRotation());

    std::vector<UserProxyData> users{UserProxyData(nullptr, 1, 0, 0x10)};
    users[0].SetRightHandProxyDataPtr(proxy.data.get());

    RetargetingSystem system;
    system.Update(now, {skeleton.get()}, users);
    const RetargetingSystem::OutputList outputs = system.GetOutput(now, true);
    ASSERT_EQ(outputs.size(), 1u);

    // The wrist and all 3 + 4 x 4 finger joints are published, in the
    // orientation the rig gave them (identity) turned with the wrist.
    ASSERT_EQ(outputs[0]->GetNumberOfNodes(), 20u);
    for (uint32_t i = 0; i < outputs[0]->GetNumberOfNodes(); ++i)
    {
        const HubraLite::Definitions::OutputNode* node = outputs[0]->GetNode(i);
        const std::string what = "node " + std::to_string(node->GetNodeID());
        // Must come before rest is indexed, since operator[] would quietly add a zero position for
        // an unknown id.
        ASSERT_EQ(rest.count(node->GetNodeID()), 1u) << what;
        const glm::vec3 expected = s_WristPosition + turn * (rest[node->GetNodeID()] - s_WristPosition);
        const glm::vec3 actual = node->GetWorldTransform().GetPosition();
        EXPECT_NEAR(glm::length(actual - expected), 0.0f, 1e-5f) << what;
        EXPECT_LT(AngleBetween(node->GetWorldTransform().GetRotation(), turn), 0.01f) << what;
    }
}
} // namespace
