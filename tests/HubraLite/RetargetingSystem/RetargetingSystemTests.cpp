/*
 * Drives the retargeting system with made-up glove hands and target skeletons and checks the
 * poses, outputs and log lines that come back. A typical test builds a target and a proxy hand,
 * wraps the proxy in a user, calls Update for a tick and then GetOutput for the same tick. Proxy
 * frames carry their own time, so a test that wants new output on later ticks has to move the
 * frame on as well. Expected poses are worked out independently from the hand layout, and the last
 * test compares the stepped approximation passes with plain full passes bit by bit.
 */
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/RetargetingSystem/ConditionLogGate.h"
#include "HubraLite/RetargetingSystem/Retargeter.h"
#include "HubraLite/RetargetingSystem/RetargetingSystem.h"
#include "HubraLite/RetargetingSystem/SkeletonRetargeter.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"
#include "tests/support/LogCapture.h"

namespace RetargetingSystemTests
{
namespace
{
using namespace KalvoTest::Rig;
using HubraLite::Definitions::ApproximationData;
using HubraLite::Definitions::SkeletonOutput;
using HubraLite::Definitions::SkeletonTransforms;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::UserProxyData;
using HubraLite::RetargetingSystem::ConditionLogGate;
using HubraLite::RetargetingSystem::Retargeter;
using HubraLite::RetargetingSystem::RetargetingSystem;
using HubraLite::RetargetingSystem::PassSolves;
using HubraLite::RetargetingSystem::SkeletonRetargeter;

constexpr float s_PositionTolerance = 1e-5f;
constexpr float s_AngleToleranceDegrees = 0.01f;

// Test time counts from a fixed 100 seconds, so Tick(1) is 100.001 s. The same values stamp glove
// frames and updates, which makes a frame new or old by choice and not by the clock.
TimePoint Tick(int milliseconds)
{
    return TimePoint(std::chrono::seconds(100)) + std::chrono::milliseconds(milliseconds);
}

void ExpectNear(glm::vec3 actual, glm::vec3 expected, float tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A missing node is recorded as a failure without stopping the test, and a static default node is
// returned so that the caller still has something to read. The reference otherwise points into the
// output, which must outlive it.
const HubraLite::Definitions::OutputNode& NodeOf(const SkeletonOutput& output, uint32_t id)
{
    const HubraLite::Definitions::OutputNode* node = FindOutputNode(output, id);
    EXPECT_NE(node, nullptr) << "node " << id;
    static const HubraLite::Definitions::OutputNode s_Missing;
    return node != nullptr ? *node : s_Missing;
}

// The world rotation of the skeleton's wrist in the latest output of the only
// skeleton.
glm::quat OutputWristRotation(const RetargetingSystem& system, TimePoint now)
{
    // Asks for all outputs, not just new ones, so this also works for a skeleton that no glove
    // drives and that still holds its rest pose.
    const RetargetingSystem::OutputList outputs = system.GetOutput(now, false);
    EXPECT_EQ(outputs.size(), 1u);
    return outputs.empty() ? glm::quat() : NodeOf(*outputs[0], s_WristNodeID).GetWorldTransform().GetRotation();
}

TEST(RetargetingSystemTests, HandSkeletonFollowsRotatedWristAndCurledFingers)
{
    TargetHand target = MakeTargetHand();
    const TimePoint now = Tick(1);
    ProxyHand proxy = MakeProxyHand(50, Side::Right, now);
    // Three turns about different axes, so that a swapped axis or a reversed order of
    // multiplication changes the result.
    const glm::quat wristRotation = glm::angleAxis(glm::radians(35.0f), glm::vec3(0.0f, 1.0f, 0.0f)) *
                                    glm::angleAxis(glm::radians(20.0f), glm::vec3(1.0f, 0.0f, 0.0f)) *
                                    glm::angleAxis(glm::radians(-10.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    proxy.hand->SetImuWristRotation(wristRotation);
    // Each finger has its own curl, so data that reaches the wrong finger shows up as a wrong
    // angle.
    const std::array<float, s_FingerCount> curls{10.0f, 20.0f, 30.0f, 40.0f, 50.0f};
    for (size_t finger = 0; finger < s_FingerCount; ++finger)
    {
        proxy.Curl(finger, curls[finger]);
    }
    const std::vector<UserProxyData> users{MakeUser(1, 0, 0x10, nullptr, proxy.data.get())};

    RetargetingSystem system;
    system.Update(now, {target.skeleton.get()}, users);

    const RetargetingSystem::OutputList outputs = system.GetOutput(now, true);
    ASSERT_EQ(outputs.size(), 1u);
    const SkeletonOutput& output = *outputs[0];
    EXPECT_EQ(output.GetSkeletonID(), 1u);
    EXPECT_EQ(output.GetSessionID(), 7u);
    // The root is not animated; the wrist and 5 x 4 finger nodes are.
    EXPECT_EQ(output.GetNumberOfNodes(), 21u);
    EXPECT_EQ(FindOutputNode(output, s_RootNodeID), nullptr);

    // The IMU turns the wrist in place.
    const Transform wrist = NodeOf(output, s_WristNodeID).GetWorldTransform();
    ExpectNear(wrist.GetPosition(), s_WristPosition, s_PositionTolerance, "wrist");
    EXPECT_LT(AngleBetween(wrist.GetRotation(), wristRotation), s_AngleToleranceDegrees);

    // Forward kinematics of the curled fingers on the turned wrist: joint i is
    // bent by (i + 1) curls and its bone runs along its own Z axis.
    const HandLayout layout;
    for (size_t finger = 0; finger < s_FingerCount; ++finger)
    {
        glm::vec3 position = s_WristPosition + wristRotation * layout.FingerBase(finger, Side::Right);
        for (size_t i = 0; i < layout.nodesPerFinger; ++i)
        {
            // For the third finger, with a curl of 30, the joints stand at 30, 60, 90 and 120
            // degrees, all on top of the wrist's turn.
            const glm::quat rotation = wristRotation * RotX(curls[finger] * static_cast<float>(i + 1));
            const Transform node = NodeOf(output, FingerNodeID(finger, i)).GetWorldTransform();
            const std::string what = "finger " + std::to_string(finger) + " node " + std::to_string(i);
            ExpectNear(node.GetPosition(), position, s_PositionTolerance, what);
            EXPECT_LT(AngleBetween(node.GetRotation(), rotation), s_AngleToleranceDegrees) << what;
            if (i + 1 < layout.nodesPerFinger)
            {
                // Moves on only after node i is checked, because the node sits at the start of its
                // bone. The last node has no bone after it.
                position += rotation * glm::vec3(0.0f, 0.0f, layout.BoneLength(finger, i));
            }
        }
    }
    // Local transforms are relative to the parent: one curl per joint.
    const Transform local = NodeOf(output, FingerNodeID(2, 1)).GetLocalTransform();
    // Node 1 of that finger is at 60 degrees in the world and its parent at 30, so 30 remain; the
    // wrist's turn cancels out.
    EXPECT_LT(AngleBetween(local.GetRotation(), RotX(curls[2])), s_AngleToleranceDegrees);
}

TEST(RetargetingSystemTests, SkeletonOfOtherProportionsIsScaledToTargetWhenAsked)
{
    // The skeleton's palm is 0.6 and its fingers 0.3 of the glove's hand.
    HandLayout small;
    small.scale = 0.6f;
    // Applies on top of scale: 0.6 times 0.5 gives the 0.3. Palm and fingers thus need different
    // factors, and a single factor for the whole hand would fail one of the checks below.
    small.fingerScale = 0.5f;
    const HandLayout glove;
    const float palmFactor = glove.Reach() / small.Reach();

    for (bool scaleToTarget : {true, false})
    {
        SCOPED_TRACE(scaleToTarget ? "scale to target" : "keep proportions");
        TargetOptions options;
        options.layout = small;
        options.scaleToTarget = scaleToTarget;
        TargetHand target = MakeTargetHand(options);
        const TimePoint now = Tick(1);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, now, glove);
        const std::vector<UserProxyData> users{MakeUser(1, 0, 0x10, nullptr, proxy.data.get())};

        RetargetingSystem system;
        system.Update(now, {target.skeleton.get()}, users);
        const RetargetingSystem::OutputList outputs = system.GetOutput(now, true);
        ASSERT_EQ(outputs.size(), 1u);

        const glm::vec3 wrist = NodeOf(*outputs[0], s_WristNodeID).GetWorldTransform().GetPosition();
        for (size_t finger = 0; finger < s_FingerCount; ++finger)
        {
            const std::string what = "finger " + std::to_string(finger);
            const glm::vec3 base = NodeOf(*outputs[0], FingerNodeID(finger, 0)).GetWorldTransform().GetPosition();
            // The distance from wrist to finger base grows by the palm's factor when scaling is on
            // and keeps the skeleton's own value when it is off.
            const float expectedBase = glm::length(small.FingerBase(finger, Side::Right)) *
                                       (scaleToTarget ? palmFactor : 1.0f);
            EXPECT_NEAR(glm::length(base - wrist), expectedBase, 1e-5f) << what;

            // Adds up the gaps between neighbouring joints, so the length does not depend on how
            // the finger is bent.
            float length = 0.0f;
            for (size_t i = 0; i + 1 < small.nodesPerFinger; ++i)
            {
                length += glm::length(
                    NodeOf(*outputs[0], FingerNodeID(finger, i + 1)).GetWorldTransform().GetPosition() -
                    NodeOf(*outputs[0], FingerNodeID(finger, i)).GetWorldTransform().GetPosition());
            }
            EXPECT_NEAR(length, scaleToTarget ? glove.FingerLength(finger) : small.FingerLength(finger), 1e-5f)
                << what;
        }
    }
}

TEST(RetargetingSystemTests, RetargetersFollowTheCollectionList)
{
    TargetOptions options;
    TargetHand first = MakeTargetHand(options);
    options.skeletonID = 2;
    TargetHand second = MakeTargetHand(options);
    TargetHand replacement = MakeTargetHand(options);
    // Shares id 2 with the second skeleton, so the initialized time is all that tells them apart.
    replacement.skeleton->SetInitializedTime(second.skeleton->GetInitializedTime() + std::chrono::seconds(1));
    const std::vector<UserProxyData> users;

    // Lists ids in the order the system holds its retargeters, so the comparisons below check
    // order as well as content.
    const auto ids = [](const RetargetingSystem& system) {
        std::vector<uint32_t> result;
        for (size_t i = 0; i < system.GetSkeletonRetargeterCount(); ++i)
        {
            result.push_back(system.GetSkeletonRetargeterAt(i)->GetInfoPtr()->GetID());
        }
        return result;
    };

    RetargetingSystem system;
    system.Update(Tick(1), {first.skeleton.get(), second.skeleton.get()}, users);
    EXPECT_EQ(ids(system), (std::vector<uint32_t>{1, 2}));

    system.Update(Tick(2), {second.skeleton.get()}, users);
    EXPECT_EQ(ids(system), (std::vector<uint32_t>{2}));

    // The same id with another initialized time is another skeleton.
    system.Update(Tick(3), {replacement.skeleton.get()}, users);
    ASSERT_EQ(ids(system), (std::vector<uint32_t>{2}));
    EXPECT_EQ(system.GetSkeletonRetargeterAt(0)->GetInfoPtr()->GetInitializedTime(),
              replacement.skeleton->GetInitializedTime());

    // The null entry is passed over. Skeleton 2 is still held and stays in front, and skeleton 1,
    // dropped at tick 2, gets a new retargeter behind it.
    system.Update(Tick(4), {replacement.skeleton.get(), nullptr, first.skeleton.get()}, users);
    EXPECT_EQ(ids(system), (std::vector<uint32_t>{2, 1}));
    // There are no users at all, yet both skeletons have an output, because a retargeter starts
    // out with one for the rest pose.
    EXPECT_EQ(system.GetOutput(Tick(4), false).size(), 2u);

    system.Update(Tick(5), {}, users);
    EXPECT_EQ(system.GetSkeletonRetargeterCount(), 0u);
}

// Random lists over many ticks (skeletons loaded and unloaded, replaced
// under their id, listed in another order, twice, or with empty entries):
// after each tick the retargeters are those of the plain rules, searched
// front to back: a retargeter stays while some entry is its skeleton (same id
// and initialized time), then each entry whose id no retargeter has gets one,
// in list order.
TEST(RetargetingSystemTests, RandomListsFollowThePlainRulesOfKeepingAndAddingRetargeters)
{
    // The seed is fixed so that a failing tick, named by the trace below, comes back when the same
    // build is run again.
    std::mt19937 random(77);
    // The remainder runs from 0 to 99, so chance(25) holds for 0 to 24.
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100u) < percent; };
    // Two skeletons per id, the second a replacement with a later time.
    std::vector<TargetHand> pool;
    // Makes 16 skeletons, two for each id from 1 to 8. The pool owns them for the whole test,
    // while the lists hold plain pointers into it.
    for (uint32_t id = 1; id <= 8; ++id)
    {
        for (int version = 0; version < 2; ++version)
        {
            TargetOptions options;
            options.skeletonID = id;
            pool.push_back(MakeTargetHand(options));
            pool.back().skeleton->SetInitializedTime(Tick(0) + std::chrono::seconds(version));
        }
    }
    using Identity = std::pair<uint32_t, TimePoint>;
    const auto identity = [](const HubraLite::Definitions::Skeleton& skeleton) {
        return Identity(skeleton.GetID(), skeleton.GetInitializedTime());
    };

    RetargetingSystem system;
    // What the system should hold after each tick, in order. It carries over from tick to tick,
    // because which retargeters stay depends on those held before.
    std::vector<Identity> model;
    std::vector<HubraLite::Definitions::Skeleton*> list;
    const std::vector<UserProxyData> users;
    for (int tick = 1; tick <= 400; ++tick)
    {
        SCOPED_TRACE(tick);
        // Mostly the same list as before (as the collection hands it in),
        // now and then a change.
        if (tick == 1 || chance(25))
        {
            if (chance(20))
            {
                list.clear();
            }
            const int changes = 1 + static_cast<int>(random() % 3u);
            for (int change = 0; change < changes; ++change)
            {
                const int kind = static_cast<int>(random() % 4u);
                // An empty list also ends up here, since the other kinds of change would take a
                // remainder by zero or need an entry to work on.
                if (kind == 0 || list.empty())
                {
                    // The position may be one past the last entry, hence size() + 1, so inserting
                    // into an empty list works too.
                    list.insert(list.begin() + static_cast<std::ptrdiff_t>(random() % (list.size() + 1)),
                                chance(10) ? nullptr : pool[random() % pool.size()].skeleton.get());
                }
                else if (kind == 1)
                {
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(random() % list.size()));
                }
                else if (kind == 2)
                {
                    std::swap(list[random() % list.size()], list[random() % list.size()]);
                }
                else
                {
                    // May add a skeleton that is already listed, or the other version of a listed
                    // id.
                    list.push_back(pool[random() % pool.size()].skeleton.get());
                }
            }
        }

        system.Update(Tick(tick), list, users);

        // Walks the old model and not the list, so retargeters that stay keep their order however
        // the list is shuffled. With version A1 held and the list {A2, A1}, A1 stays although A2
        // comes first.
        std::vector<Identity> kept;
        for (const Identity& held : model)
        {
            for (const HubraLite::Definitions::Skeleton* skeleton : list)
            {
                if (skeleton != nullptr && identity(*skeleton) == held)
                {
                    kept.push_back(held);
                    break;
                }
            }
        }
        model = kept;
        for (const HubraLite::Definitions::Skeleton* skeleton : list)
        {
            // A null entry counts as known from the start, which also keeps the loop below from
            // reading its id.
            bool known = skeleton == nullptr;
            for (const Identity& held : model)
            {
                // Compares the id alone. In the example above A2 therefore gets no retargeter
                // while A1 is held, although it is another skeleton.
                known = known || held.first == skeleton->GetID();
            }
            if (!known)
            {
                // Added at once, so a second entry with the same id later in the list already
                // finds it.
                model.push_back(identity(*skeleton));
            }
        }

        // Ends the test on a mismatch, since the loop below uses the model's size to index the
        // system's retargeters.
        ASSERT_EQ(system.GetSkeletonRetargeterCount(), model.size());
        for (size_t i = 0; i < model.size(); ++i)
        {
            EXPECT_EQ(identity(*system.GetSkeletonRetargeterAt(i)->GetInfoPtr()), model[i]) << i;
        }
    }
}

TEST(RetargetingSystemTests, GetOutputGivesOnlyTheOutputsOfThisTick)
{
    TargetOptions options;
    TargetHand followed = MakeTargetHand(options);
    options.skeletonID = 2;
    options.targetValue = 1; // no second user
    TargetHand idle = MakeTargetHand(options);
    ProxyHand proxy = MakeProxyHand(50, Side::Right, Tick(1));
    proxy.hand->SetImuWristRotation(RotX(30.0f));
    const std::vector<UserProxyData> users{MakeUser(1, 0, 0x10, nullptr, proxy.data.get())};
    const std::vector<HubraLite::Definitions::Skeleton*> skeletons{followed.skeleton.get(), idle.skeleton.get()};

    RetargetingSystem system;
    system.Update(Tick(1), skeletons, users);
    // With true, only outputs made in this tick are given, so the idle skeleton is absent.
    const RetargetingSystem::OutputList fresh = system.GetOutput(Tick(1), true);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->GetSkeletonID(), 1u);

    // The idle skeleton still has its initial output: the rest pose.
    const RetargetingSystem::OutputList all = system.GetOutput(Tick(1), false);
    ASSERT_EQ(all.size(), 2u);
    // Compares the pointers: both calls hand out the same output and not two equal ones.
    EXPECT_EQ(all[0], fresh[0]);
    EXPECT_EQ(all[1]->GetSkeletonID(), 2u);
    EXPECT_LT(AngleBetween(NodeOf(*all[1], s_WristNodeID).GetWorldTransform().GetRotation(), glm::quat()), 1e-3f);

    // No new glove frame: nothing new, and the last output stays.
    system.Update(Tick(2), skeletons, users);
    EXPECT_TRUE(system.GetOutput(Tick(2), true).empty());
    const RetargetingSystem::OutputList later = system.GetOutput(Tick(2), false);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_LT(AngleBetween(NodeOf(*later[0], s_WristNodeID).GetWorldTransform().GetRotation(), RotX(30.0f)),
              s_AngleToleranceDegrees);
}

TEST(RetargetingSystemTests, OnlyHandAndBothSkeletonsAreAnimated)
{
    // What each skeleton type should lead to: whether the glove moves it, and the warning expected
    // if not, or null for none.
    struct Case
    {
        SkeletonType type;
        bool driven;
        const char* warning;
    };
    const Case cases[] = {
        {SkeletonType::Hand, true, nullptr},
        {SkeletonType::Both, true, nullptr},
        {SkeletonType::Body, false, "Could not set up retargeters for skeleton with type 'Body'"},
        {SkeletonType::Invalid, false, "Could not set up retargeters for skeleton with type 'Invalid'"},
        {static_cast<SkeletonType>(7), false, "Could not set up retargeters for skeleton with type '7'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Created inside the loop, so the count of one warning holds for each case by itself.
        KalvoTest::LogCapture log;
        TargetOptions options;
        options.type = c.type;
        TargetHand target = MakeTargetHand(options);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, Tick(0));
        proxy.hand->SetImuWristRotation(RotX(45.0f));
        const std::vector<UserProxyData> users{MakeUser(1, 0, 0x10, nullptr, proxy.data.get())};

        RetargetingSystem system;
        size_t newOutputs = 0;
        for (int tick = 1; tick <= 100; ++tick)
        {
            // Gives the glove a new frame on each tick. A skeleton that stays still does so
            // because of its type, not for want of data.
            proxy.SetFrame(Tick(tick));
            system.Update(Tick(tick), {target.skeleton.get()}, users);
            newOutputs += system.GetOutput(Tick(tick), true).size();
        }
        // A driven skeleton gives one new output on each of the 100 ticks, the others none.
        EXPECT_EQ(newOutputs, c.driven ? 100u : 0u);
        EXPECT_LT(AngleBetween(OutputWristRotation(system, Tick(100)), c.driven ? RotX(45.0f) : glm::quat()),
                  s_AngleToleranceDegrees);
        // One warning for 100 updates: the type is reported once and not on each tick.
        EXPECT_EQ(log.Count("Could not set up retargeters", 2), c.driven ? 0u : 1u);
        if (c.warning != nullptr)
        {
            EXPECT_EQ(log.Count(std::string("SkeletonRetargeter - ") + c.warning, 2), 1u);
        }
    }
}

TEST(RetargetingSystemTests, LookupFailuresAreLoggedWhenTheyBegin)
{
    struct Case
    {
        SkeletonTargetType target;
        const char* line;
    };
    const Case cases[] = {
        {SkeletonTargetType::None, "FindProxyDataForRetargeter - No target specified"},
        {SkeletonTargetType::Animation, "FindProxyDataForRetargeter - Animation target not supported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        KalvoTest::LogCapture log;
        TargetOptions options;
        options.type = SkeletonType::Both;
        options.target = c.target;
        TargetHand target = MakeTargetHand(options);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, Tick(0));
        const std::vector<UserProxyData> users{MakeUser(1, 0, 0x10, nullptr, proxy.data.get())};

        RetargetingSystem system;
        for (int tick = 1; tick <= 1000; ++tick)
        {
            proxy.SetFrame(Tick(tick));
            system.Update(Tick(tick), {target.skeleton.get()}, users);
            // A failed lookup must never lead to new output, though a fresh and valid glove frame
            // is there on each tick.
            ASSERT_TRUE(system.GetOutput(Tick(tick), true).empty());
        }
        // The failure holds for all 1000 ticks but begins once, so there is one line and not 1000.
        EXPECT_EQ(log.Count(c.line, 3), 1u);

        // Loaded again: a new retargeter, whose condition begins anew.
        target.skeleton->SetInitializedTime(target.skeleton->GetInitializedTime() + std::chrono::seconds(1));
        for (int tick = 1001; tick <= 1100; ++tick)
        {
            system.Update(Tick(tick), {target.skeleton.get()}, users);
        }
        // The capture goes on from the first part, so two means one more line for the new
        // retargeter over its 100 ticks.
        EXPECT_EQ(log.Count(c.line, 3), 2u);
    }
}

TEST(RetargetingSystemTests, ConditionLogGateReportsOnlyBeginnings)
{
    ConditionLogGate gate;
    // Per round: whether condition 1 holds, and whether a line is expected.
    const std::array<std::pair<bool, bool>, 7> rounds{
        {{true, true}, {true, false}, {true, false}, {false, false}, {true, true}, {false, false}, {false, false}}};
    for (size_t round = 0; round < rounds.size(); ++round)
    {
        // Has to come before the round's questions, as it is what separates a condition that still
        // holds from one that begins again after a gap.
        gate.NextRound();
        if (rounds[round].first)
        {
            EXPECT_EQ(gate.Begins(1), rounds[round].second) << "round " << round;
            // Holding twice in one round is still one beginning.
            EXPECT_FALSE(gate.Begins(1)) << "round " << round;
        }
        // Another condition is independent of the first.
        EXPECT_EQ(gate.Begins(2), round == 0) << "round " << round;
    }
}

TEST(RetargetingSystemTests, TargetsSelectTheUsersGloveData)
{
    ProxyHand firstLeft = MakeProxyHand(11, Side::Left, Tick(1));
    ProxyHand firstRight = MakeProxyHand(12, Side::Right, Tick(1));
    ProxyHand secondRight = MakeProxyHand(22, Side::Right, Tick(1));
    // The two right wrists are 60 degrees apart, so following the wrong user cannot pass the angle
    // check.
    firstRight.hand->SetImuWristRotation(RotX(20.0f));
    secondRight.hand->SetImuWristRotation(RotX(-40.0f));
    const std::vector<UserProxyData> users{
        MakeUser(3, 0x21, 0x22, firstLeft.data.get(), firstRight.data.get()),
        MakeUser(9, 0x31, 0x32, nullptr, secondRight.data.get()),
    };

    struct Case
    {
        const char* name;
        SkeletonTargetType target;
        uint32_t value;
        // The hand whose wrist the skeleton must copy, or null where the target finds no usable
        // glove and no new output may appear.
        const ProxyHand* followed;
    };
    // User indices count from zero, so 1 is the second user and 2 is past the end. User ids are
    // compared by value and not by place. The last case names a glove that exists, but it is a
    // left one and the skeleton is a right hand, so nothing comes out.
    const Case cases[] = {
        {"user index 1", SkeletonTargetType::UserIndex, 1, &secondRight},
        {"user index 2", SkeletonTargetType::UserIndex, 2, nullptr},
        {"user id 9", SkeletonTargetType::UserID, 9, &secondRight},
        {"user id 4", SkeletonTargetType::UserID, 4, nullptr},
        {"right glove of user 9", SkeletonTargetType::GloveID, 0x32, &secondRight},
        {"right glove of user 3", SkeletonTargetType::GloveID, 0x22, &firstRight},
        {"left glove of user 3", SkeletonTargetType::GloveID, 0x21, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TargetOptions options;
        options.target = c.target;
        options.targetValue = c.value;
        TargetHand target = MakeTargetHand(options);

        RetargetingSystem system;
        system.Update(Tick(1), {target.skeleton.get()}, users);
        ASSERT_EQ(system.GetOutput(Tick(1), true).size(), c.followed != nullptr ? 1u : 0u);
        if (c.followed != nullptr)
        {
            EXPECT_LT(AngleBetween(OutputWristRotation(system, Tick(1)), c.followed->hand->GetImuWristRotation()),
                      s_AngleToleranceDegrees);
        }
    }
}

TEST(RetargetingSystemTests, AnotherGloveRebuildsTheHandFromItsRestPose)
{
    // Both runs lose the index finger's data at tick 2 and differ only in whether the glove is a
    // new one. This shows that the reset comes from the change of glove and not from the missing
    // data.
    for (bool replaced : {true, false})
    {
        SCOPED_TRACE(replaced ? "glove replaced" : "same glove");
        TargetHand target = MakeTargetHand();
        ProxyHand first = MakeProxyHand(50, Side::Right, Tick(1));
        first.Curl(1, 30.0f);
        RetargetingSystem system;
        system.Update(Tick(1), {target.skeleton.get()},
                      std::vector<UserProxyData>{MakeUser(1, 0, 0x10, nullptr, first.data.get())});

        // The next frame has no usable index finger data; a new glove (same
        // proxy id, new init time) has not filled it yet.
        ProxyHand second = MakeProxyHand(50, Side::Right, Tick(2));
        ProxyHand& next = replaced ? second : first;
        next.fingers[1]->SetValid(false);
        // Needed for the glove that stays: its frame is from Tick(1), and without a later one
        // there would be no new output to look at.
        next.SetFrame(Tick(2));
        system.Update(Tick(2), {target.skeleton.get()},
                      std::vector<UserProxyData>{MakeUser(1, 0, 0x10, nullptr, next.data.get())});

        const RetargetingSystem::OutputList outputs = system.GetOutput(Tick(2), true);
        ASSERT_EQ(outputs.size(), 1u);
        for (size_t i = 0; i < 4; ++i)
        {
            // The same glove leaves the index finger as tick 1 posed it, at 30, 60, 90 and 120
            // degrees. A new glove must leave no trace of that curl, so each node is back at its
            // rest rotation.
            const glm::quat expected = replaced ? glm::quat() : RotX(30.0f * static_cast<float>(i + 1));
            EXPECT_LT(AngleBetween(NodeOf(*outputs[0], FingerNodeID(1, i)).GetWorldTransform().GetRotation(),
                                   expected),
                      s_AngleToleranceDegrees)
                << "index node " << i;
        }
    }
}

TEST(RetargetingSystemTests, EndPointApproximationsRunOnlyWhenTheSkeletonAsksForThem)
{
    // The index tip is pulled onto the thumb tip.
    const auto run = [](bool approximations, bool withData) {
        // Returns the four index finger nodes from base to tip, followed by the thumb tip, so
        // entry 3 is what gets pulled and entry 4 is where it is pulled to.
        TargetOptions options;
        options.approximations = approximations;
        TargetHand target = MakeTargetHand(options);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, Tick(1));
        if (withData)
        {
            proxy.fingers[1]->AddApproximationData(new ApproximationData(
                ChainType::FingerThumb, Side::Right, 1.0f, 1.0f, Transform::Default()));
        }
        RetargetingSystem system;
        system.Update(Tick(1), {target.skeleton.get()},
                      std::vector<UserProxyData>{MakeUser(1, 0, 0x10, nullptr, proxy.data.get())});
        const RetargetingSystem::OutputList outputs = system.GetOutput(Tick(1), true);
        EXPECT_EQ(outputs.size(), 1u);
        std::vector<Transform> index;
        for (size_t i = 0; i < 4 && !outputs.empty(); ++i)
        {
            index.push_back(NodeOf(*outputs[0], FingerNodeID(1, i)).GetWorldTransform());
        }
        index.push_back(NodeOf(*outputs[0], FingerNodeID(0, 3)).GetWorldTransform());
        return index;
    };

    // The first two runs differ only in the data the glove carries, the last two only in whether
    // the skeleton asks for approximations.
    const std::vector<Transform> plain = run(false, false);
    const std::vector<Transform> off = run(false, true);
    const std::vector<Transform> on = run(true, true);
    ASSERT_EQ(on.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
    {
        // Compared exactly and not within a tolerance: when the skeleton does not ask for them,
        // the data must have no effect at all.
        EXPECT_EQ(off[i].GetRotation(), plain[i].GetRotation()) << "index node " << i;
    }
    const glm::vec3 thumbTip = on[4].GetPosition();
    const float restGap = glm::length(plain[3].GetPosition() - thumbTip);
    // If each of the ten passes closed a full 2/9 of what is left, (7/9)^10 or about 8 percent of
    // the gap would remain. The bound of one half allows for the slower start.
    const float pulledGap = glm::length(on[3].GetPosition() - thumbTip);
    // Makes sure there is a real gap to close; with the tips already close together, the ratio
    // below would say little.
    EXPECT_GT(restGap, 0.05f);
    // Ten passes of 2/9 each close most of the gap; a strongly folded finger
    // turns slowly at first, so not all of it.
    EXPECT_LT(pulledGap, 0.5f * restGap);
    for (const Transform& node : on)
    {
        EXPECT_TRUE(IsFinite(node.GetPosition()) && IsFinite(node.GetRotation()));
    }
}

TEST(RetargetingSystemTests, ApproximationPassesPoseLikeFullPassesOnEveryChain)
{
    // The passes of a tick take what the proxies give once and refresh only
    // the snapshots that the pulled fingers move; they turn local copies of
    // the pulled chains when no other chain hangs below one (the first two
    // cases) and the nodes themselves otherwise, with the solves of the
    // local steps left until every chain of the pass has stepped; the pose
    // must be the one that full passes give (every snapshot refreshed,
    // every chain retargeter stepped with its proxy looked up and solved at
    // once), to the bit.
    struct Pull
    {
        // The finger that is pulled, numbered from 0 for the thumb, while towards names the chain
        // it is pulled to.
        size_t finger;
        ChainType towards;
        float percentage;
        float influence;
    };
    struct Case
    {
        const char* name;
        std::vector<Pull> pulls;
        // The middle finger hangs below the index finger's base, so the
        // index finger's steps move the middle finger's snapshot too.
        bool middleBelowIndex;
    };
    const Case cases[] = {
        {"one pinch", {{1, ChainType::FingerThumb, 1.0f, 0.8f}}, false},
        {"fingers pulling each other",
         {{0, ChainType::FingerIndex, 0.9f, 0.6f},
          {1, ChainType::FingerThumb, 1.0f, 0.9f},
          {2, ChainType::FingerThumb, 0.5f, 0.4f}},
         false},
        {"pull towards a chain moved by another",
         {{1, ChainType::FingerThumb, 1.0f, 1.0f}, {3, ChainType::FingerMiddle, 0.8f, 0.7f}},
         true},
    };
    // The reference passes must use the weight that the stepped passes apply, or the two poses
    // could not agree to the bit.
    constexpr float s_Weight = SkeletonRetargeter::s_MaxApproximationInfluencePerIteration;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TargetOptions options;
        options.approximations = true;
        TargetHand target = MakeTargetHand(options);
        if (c.middleBelowIndex)
        {
            // Done before the skeleton is cloned, so that both sides of the comparison get the
            // changed hierarchy.
            ASSERT_TRUE(target.fingers[2][0]->SetParent(target.fingers[1][0]));
        }
        ProxyHand proxy = MakeProxyHand(50, Side::Right, Tick(1));
        proxy.hand->SetImuWristRotation(RotX(15.0f));
        // Curls run from 12 to 36 degrees in steps of 6, so the passes start from bent fingers
        // that all differ.
        for (size_t finger = 0; finger < s_FingerCount; ++finger)
        {
            proxy.Curl(finger, 12.0f + 6.0f * static_cast<float>(finger));
        }
        for (const Pull& pull : c.pulls)
        {
            proxy.fingers[pull.finger]->AddApproximationData(new ApproximationData(
                pull.towards, Side::Right, pull.percentage, pull.influence, Transform::Default()));
        }
        const std::vector<UserProxyData> users{MakeUser(1, 0, 0x10, nullptr, proxy.data.get())};

        // The tick as the retargeting system takes it, the steps' solves
        // left for the end of each pass.
        SkeletonRetargeter retargeter(target.skeleton->Clone());
        PassSolves solves;
        // The passes run only when BeginUpdate reports that there are some to make, while
        // EndUpdate follows in either case.
        if (retargeter.BeginUpdate(Tick(1), users))
        {
            for (int pass = 0; pass < SkeletonRetargeter::s_NumberOfApproximationIterations; ++pass)
            {
                retargeter.StepPass(pass, &solves);
                // Carries out the solves the pass has left. It must finish before the next
                // StepPass, which goes on from the pose they give.
                solves.Run();
            }
        }
        retargeter.EndUpdate(Tick(1));
        const Skeleton* posed = retargeter.GetWorkingSkeletonPtr();
        ASSERT_NE(posed, nullptr);

        // The same tick with full passes, on a working copy made the same way.
        const std::unique_ptr<Skeleton> info = target.skeleton->Clone();
        const std::unique_ptr<Skeleton> working = info->Clone();
        // Holds the snapshots of the working skeleton's chains that the pulls measure against. It
        // is made from the same copy that the reference retargeter poses.
        SkeletonTransforms transforms(working.get());
        std::vector<uint32_t> chainIDs{s_HandChainID};
        for (size_t finger = 0; finger < s_FingerCount; ++finger)
        {
            chainIDs.push_back(FingerChainID(finger));
        }
        Retargeter reference(chainIDs, HubraLite::Definitions::SkeletonType::Hand, Side::Right);
        reference.Setup(working.get(), &transforms, proxy.data.get());
        // Poses the hand from the glove first; the passes then only correct that pose.
        ASSERT_TRUE(reference.Update(Tick(1), proxy.data.get()));
        for (int pass = 0; pass < SkeletonRetargeter::s_NumberOfApproximationIterations; ++pass)
        {
            // Taken again before each pass, so that a pull aims at where the other fingers are
            // after the last pass and not at where they were when the tick began.
            transforms.UpdateTransforms();
            reference.UpdateApproximations(proxy.data.get(), s_Weight);
        }

        // With equal counts, finding each id of one skeleton in the other also means that neither
        // has a node the other lacks.
        ASSERT_EQ(posed->GetNodeCount(), working->GetNodeCount());
        size_t turned = 0;
        for (const Node* node : working->GetNodes())
        {
            const Node* other = posed->GetNode(node->GetID());
            ASSERT_NE(other, nullptr);
            // Position, rotation and scale are compared with EXPECT_EQ and no tolerance, since a
            // difference in the last bit already means that the two ways took different steps.
            const Transform expected = node->GetWorldTransform();
            const Transform actual = other->GetWorldTransform();
            EXPECT_EQ(actual.GetPosition(), expected.GetPosition()) << "node " << node->GetID();
            EXPECT_EQ(actual.GetRotation(), expected.GetRotation()) << "node " << node->GetID();
            EXPECT_EQ(actual.GetScale(), expected.GetScale()) << "node " << node->GetID();
            const glm::quat rest = target.skeleton->GetNode(node->GetID())->GetWorldRotation();
            // Counts nodes more than one degree away from rest. Without this the test would also
            // pass if both sides had left the hand untouched.
            turned += AngleBetween(expected.GetRotation(), rest) > 1.0f ? 1 : 0;
        }
        EXPECT_GT(turned, 0u);
    }
}
} // namespace
} // namespace RetargetingSystemTests
