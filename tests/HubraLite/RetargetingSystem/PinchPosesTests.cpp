// The poses of retargeting with end-point approximations (pinches) pinned by
// value. A table of target skeletons (right and left hands, scaled to the
// glove, fingers of three, four and five joints, and a rigged hand prepared
// by hand finding) is driven tick after tick by glove poses that pull finger
// tips towards other chains of the hand: one pinch, several pinches at
// once with offsets and partial influence, a pull the finger cannot reach,
// and the same pose again on the next tick. After every tick the world
// position and rotation of every published node is compared with the values
// stored in PinchPoses.golden beside this file, recorded from the solver as
// it was written first. A change of a solver constant (tolerances, iteration
// limits, the number or weight of the approximation passes, the offset
// factor) moves some of them by far more than the tolerance, which only
// absorbs what the solver may give up for speed (passes that end early or
// start warm) and rounding differences between compilers and flags.
//
// After a deliberate change of the poses, regenerate the file by running this
// test with KALVO_REGENERATE_GOLDEN=1 in the environment (for example
// `KALVO_REGENERATE_GOLDEN=1 build/test/tests/HubraSkeletonsTests
// --gtest_filter='PinchPoses.*'`): it writes it into the source tree instead
// of comparing; review the difference before committing it.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/RetargetingSystem/RetargetingSystem.h"
#include "Math/Lanes.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"
#include "tests/support/GoldenPoses.h"
#include "tests/support/TestSupport.h"

namespace PinchPosesTests
{
namespace
{
using namespace KalvoTest::Rig;
using HubraLite::Definitions::ApproximationData;
using HubraLite::Definitions::ChainSettingsHand;
using HubraLite::Definitions::SkeletonOutput;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::UserProxyData;
using HubraLite::RetargetingSystem::RetargetingSystem;

// Metres and quaternion components.
constexpr float s_Tolerance = 1e-4f;

TimePoint Tick(int tick)
{
    return TimePoint(std::chrono::seconds(100)) + std::chrono::milliseconds(tick + 1);
}

glm::quat Turn(float degrees, const glm::vec3& axis)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

// One pull of a finger tip: the finger (0 thumb to 4 pinky) and where it is
// pulled, as the estimation would describe it.
struct Pull
{
    size_t finger;
    ChainType towards;
    float percentage;
    float influence;
    glm::vec3 offset;
};

// A glove pose: the wrist, each finger's bend per joint and spread at its
// base (degrees), and the pulls.
struct HandPose
{
    glm::quat wrist;
    std::array<float, s_FingerCount> bends;
    std::array<float, s_FingerCount> spreads;
    std::vector<Pull> pulls;
};

// The poses of the ticks, in order; the last tick holds the pose of the one
// before it.
const std::vector<HandPose>& Poses()
{
    static const std::vector<HandPose> poses = [] {
        // The benchmark's pose: one pinch of index and thumb.
        const HandPose pinch{RotX(20.0f),
                             {15.0f, 20.0f, 25.0f, 30.0f, 35.0f},
                             {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                             {{1, ChainType::FingerThumb, 1.0f, 0.8f, glm::vec3(0.0f)}}};
        // Thumb and index towards each other, the middle finger half way to
        // the thumb, with offsets and partial influence.
        const HandPose pinches{
            Turn(35.0f, glm::vec3(0.0f, 1.0f, 0.2f)) * RotX(-15.0f),
            {25.0f, 35.0f, 30.0f, 20.0f, 10.0f},
            {10.0f, -5.0f, 0.0f, 4.0f, 8.0f},
            {{1, ChainType::FingerThumb, 0.9f, 1.0f, glm::vec3(0.02f, -0.01f, 0.03f)},
             {2, ChainType::FingerThumb, 0.6f, 0.5f, glm::vec3(0.0f, -0.05f, 0.0f)},
             {0, ChainType::FingerIndex, 0.8f, 0.6f, glm::vec3(-0.01f, 0.02f, 0.0f)}}};
        // Nearly open fingers; the ring finger pulled far out of its reach,
        // the pinky towards the ring finger, the index towards thumb and
        // middle at once.
        const HandPose reach{
            Turn(-50.0f, glm::vec3(0.3f, 0.2f, 1.0f)),
            {5.0f, 8.0f, 5.0f, 6.0f, 12.0f},
            {-8.0f, 3.0f, 0.0f, -2.0f, -6.0f},
            {{3, ChainType::FingerThumb, 1.0f, 1.0f, glm::vec3(0.0f, 0.5f, 1.5f)},
             {4, ChainType::FingerRing, 0.5f, 0.3f, glm::vec3(0.0f)},
             {1, ChainType::FingerThumb, 1.0f, 0.4f, glm::vec3(0.0f)},
             {1, ChainType::FingerMiddle, 0.5f, 0.7f, glm::vec3(0.01f, 0.0f, 0.0f)}}};
        return std::vector<HandPose>{pinch, pinches, reach, reach};
    }();
    return poses;
}

// A glove with metacarpal nodes for the fingers (not the thumb), for targets
// that have metacarpal bones.
struct Glove
{
    ProxyHand proxy;
    std::array<Node*, s_FingerCount> metacarpals{};
};

// Puts the pose on the glove.
void ApplyPose(Glove& glove, Side side, const HandPose& pose)
{
    ProxyHand& proxy = glove.proxy;
    proxy.hand->SetImuWristRotation(pose.wrist);
    for (size_t finger = 0; finger < s_FingerCount; ++finger)
    {
        const float mirror = side == Side::Left ? -1.0f : 1.0f;
        for (size_t i = 0; i < proxy.nodes[finger].size(); ++i)
        {
            const glm::quat bend = RotX(pose.bends[finger]);
            proxy.nodes[finger][i]->SetLocalRotation(
                i == 0 ? Turn(mirror * pose.spreads[finger], glm::vec3(0.0f, 1.0f, 0.0f)) * bend : bend);
        }
        proxy.RefreshChainEnds(finger);
        proxy.fingers[finger]->ClearApproximationData();
        if (glove.metacarpals[finger] != nullptr)
        {
            glove.metacarpals[finger]->SetLocalRotation(
                Turn(mirror * pose.spreads[finger] * 0.5f, glm::vec3(0.0f, 1.0f, 0.0f)));
        }
    }
    for (const Pull& pull : pose.pulls)
    {
        proxy.fingers[pull.finger]->AddApproximationData(new ApproximationData(
            pull.towards, side, pull.percentage, pull.influence, Transform(pull.offset, glm::quat(), glm::vec3(1.0f))));
    }
}

struct Setup
{
    const char* name;
    Side side;
    // The target skeleton, ready for retargeting; it follows user index 0
    // with end-point approximations.
    std::function<std::unique_ptr<Skeleton>()> makeTarget;
    HandLayout gloveLayout;
    bool metacarpals;
};

std::unique_ptr<Skeleton> Target(Side side, const HandLayout& layout, bool scaleToTarget)
{
    TargetOptions options;
    options.side = side;
    options.layout = layout;
    options.scaleToTarget = scaleToTarget;
    options.approximations = true;
    return std::move(MakeTargetHand(options).skeleton);
}

std::unique_ptr<Skeleton> PreparedTarget()
{
    std::unique_ptr<Skeleton> skeleton = MakeRiggedHand();
    skeleton->AllocateChains();
    skeleton->PrepareSkeletonForRetargeting(true);
    skeleton->GetSettings()->SetUseEndPointApprox(true);
    for (HubraLite::Definitions::Chain* hand : skeleton->GetAllChainsOfType(ChainType::Hand))
    {
        if (auto* settings = dynamic_cast<ChainSettingsHand*>(hand->GetChainSettings()))
        {
            settings->SetHandMotion(HandMotion::IMU);
        }
    }
    return skeleton;
}

HandLayout Layout(float scale, size_t nodesPerFinger)
{
    HandLayout layout;
    layout.scale = scale;
    layout.nodesPerFinger = nodesPerFinger;
    return layout;
}

const std::vector<Setup>& Setups()
{
    static const std::vector<Setup> setups{
        {"right", Side::Right, [] { return Target(Side::Right, HandLayout(), false); }, HandLayout(), false},
        {"left", Side::Left, [] { return Target(Side::Left, HandLayout(), false); }, HandLayout(), false},
        {"scaled", Side::Right, [] { return Target(Side::Right, Layout(0.8f, 4), true); }, Layout(1.1f, 4), false},
        {"threeJoints", Side::Right, [] { return Target(Side::Right, Layout(1.0f, 3), false); }, Layout(1.0f, 3),
         false},
        {"fiveJoints", Side::Left, [] { return Target(Side::Left, Layout(1.2f, 5), false); }, Layout(1.0f, 5), false},
        {"prepared", Side::Right, &PreparedTarget, HandLayout(), true},
    };
    return setups;
}

// Named values, "<case>|<node>": a position x, y, z and a rotation w, x, y, z.
using Recorded = std::map<std::string, std::vector<float>>;

void Record(const SkeletonOutput& output, const std::string& prefix, Recorded& recorded)
{
    for (uint32_t i = 0; i < output.GetNumberOfNodes(); ++i)
    {
        const HubraLite::Definitions::OutputNode* node = output.GetNode(i);
        const Transform world = node->GetWorldTransform();
        const glm::vec3 p = world.GetPosition();
        const glm::quat q = world.GetRotation();
        recorded[prefix + "n" + std::to_string(node->GetNodeID())] = {p.x, p.y, p.z, q.w, q.x, q.y, q.z};
    }
}

// The glove of a setup, with metacarpal nodes where the setup asks for
// them.
std::unique_ptr<Glove> MakeGlove(const Setup& setup)
{
    auto glove = std::make_unique<Glove>(Glove{MakeProxyHand(50, setup.side, Tick(0), setup.gloveLayout), {}});
    if (setup.metacarpals)
    {
        auto* gloveSkeleton = static_cast<Skeleton*>(glove->proxy.data->GetSkeleton());
        for (size_t finger = 1; finger < s_FingerCount; ++finger)
        {
            Node* metacarpal = AddNode(*gloveSkeleton, 100 + static_cast<uint32_t>(finger), "glove_metacarpal",
                                       glove->proxy.wrist, glm::vec3(0.0f));
            glove->proxy.fingers[finger]->SetMetacarpalNodePtr(metacarpal);
            glove->metacarpals[finger] = metacarpal;
        }
    }
    return glove;
}

// A user whose hand on the setup's side is the glove.
UserProxyData UserOf(uint32_t userID, const Setup& setup, Glove& glove)
{
    return MakeUser(userID, 0x10 + 2 * userID, 0x11 + 2 * userID,
                    setup.side == Side::Left ? glove.proxy.data.get() : nullptr,
                    setup.side == Side::Right ? glove.proxy.data.get() : nullptr);
}

Recorded RetargetedPoses()
{
    Recorded recorded;
    for (const Setup& setup : Setups())
    {
        std::unique_ptr<Skeleton> target = setup.makeTarget();
        const std::unique_ptr<Glove> owned = MakeGlove(setup);
        Glove& glove = *owned;
        const std::vector<UserProxyData> users{UserOf(1, setup, glove)};
        RetargetingSystem system;
        for (size_t tick = 0; tick < Poses().size(); ++tick)
        {
            const std::string name = std::string(setup.name) + ".tick" + std::to_string(tick);
            ApplyPose(glove, setup.side, Poses()[tick]);
            glove.proxy.SetFrame(Tick(static_cast<int>(tick)));
            system.Update(Tick(static_cast<int>(tick)), {target.get()}, users);
            const RetargetingSystem::OutputList outputs = system.GetOutput(Tick(static_cast<int>(tick)), true);
            if (outputs.size() != 1)
            {
                ADD_FAILURE() << name << " produced " << outputs.size() << " outputs";
                continue;
            }
            Record(*outputs[0], name + "|", recorded);
        }
    }
    return recorded;
}

// RetargetedPoses with every setup's skeleton in one system, each following
// a user of its own, so that the approximation passes of all of them are
// taken side by side and their solves run together.
Recorded RetargetedTogether()
{
    std::vector<std::unique_ptr<Skeleton>> owned;
    std::vector<Skeleton*> targets;
    std::vector<std::unique_ptr<Glove>> gloves;
    std::vector<UserProxyData> users;
    for (size_t i = 0; i < Setups().size(); ++i)
    {
        const Setup& setup = Setups()[i];
        owned.push_back(setup.makeTarget());
        Skeleton& target = *owned.back();
        target.SetID(1000 + static_cast<uint32_t>(i));
        target.GetSettings()->SetSkeletonTargetType(HubraLite::Definitions::SkeletonTargetType::UserIndex);
        target.GetSettings()->SetSkeletonTarget(
            new HubraLite::Definitions::SkeletonTargetUserIndexData(static_cast<uint32_t>(i)));
        targets.push_back(&target);
        gloves.push_back(MakeGlove(setup));
        users.push_back(UserOf(static_cast<uint32_t>(i) + 1, setup, *gloves.back()));
    }
    Recorded recorded;
    RetargetingSystem system;
    for (size_t tick = 0; tick < Poses().size(); ++tick)
    {
        for (size_t i = 0; i < Setups().size(); ++i)
        {
            ApplyPose(*gloves[i], Setups()[i].side, Poses()[tick]);
            gloves[i]->proxy.SetFrame(Tick(static_cast<int>(tick)));
        }
        system.Update(Tick(static_cast<int>(tick)), targets, users);
        const RetargetingSystem::OutputList outputs = system.GetOutput(Tick(static_cast<int>(tick)), true);
        EXPECT_EQ(outputs.size(), Setups().size()) << "tick " << tick;
        for (const SkeletonOutput* output : outputs)
        {
            const size_t i = output->GetSkeletonID() - 1000;
            if (i >= Setups().size())
            {
                ADD_FAILURE() << "an output of skeleton " << output->GetSkeletonID();
                continue;
            }
            Record(*output, std::string(Setups()[i].name) + ".tick" + std::to_string(tick) + "|", recorded);
        }
    }
    return recorded;
}

// Every value the same to the bit in both lists of recorded values.
void ExpectSameBits(const Recorded& expected, const Recorded& actual)
{
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, values] : expected)
    {
        const auto found = actual.find(name);
        ASSERT_NE(found, actual.end()) << name;
        ASSERT_EQ(found->second.size(), values.size()) << name;
        EXPECT_EQ(std::memcmp(found->second.data(), values.data(), values.size() * sizeof(float)), 0) << name;
    }
}

std::string GoldenPath()
{
    return KalvoTest::SourcePath("HubraLite/RetargetingSystem/PinchPoses.golden");
}

TEST(PinchPoses, RetargetedPosesMatchTheGoldenValues)
{
    KalvoTest::GoldenFileFormat format;
    format.header = "# Golden retargeted poses with end-point approximations, written by PinchPosesTests.cpp.\n"
                    "# Per case and tick, per published node: world position x y z, world rotation w x y z.\n";
    format.decimals = 7;
    KalvoTest::ExpectGoldenPoses(GoldenPath(), format, RetargetedPoses(), s_Tolerance);
}

TEST(PinchPoses, PlainAndAvxFormsGiveTheSameBits)
{
    // The passes run in AVX forms where the processor has AVX and in plain
    // ones elsewhere: every recorded value is the same to the bit.
    const bool avxAtStart = Math::Lanes::AvxInUse();
    if (!Math::Lanes::UseAvx(true))
    {
        GTEST_SKIP() << "this processor has no AVX";
    }
    const Recorded withAvx = RetargetedPoses();
    ASSERT_TRUE(Math::Lanes::UseAvx(false));
    const Recorded plain = RetargetedPoses();
    Math::Lanes::UseAvx(avxAtStart);
    ExpectSameBits(plain, withAvx);
}

TEST(PinchPoses, SkeletonsRetargetedTogetherGiveTheBitsOfEachAlone)
{
    // Six skeletons of five finger lengths in one system: their passes are
    // taken side by side and the solves of a pass run together, up to four
    // at a time. Every value is the same to the bit as with each skeleton
    // in a system of its own.
    ExpectSameBits(RetargetedPoses(), RetargetedTogether());
}
} // namespace
} // namespace PinchPosesTests
