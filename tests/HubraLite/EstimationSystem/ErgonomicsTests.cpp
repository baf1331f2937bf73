/*
 * Checks the joint angles, in degrees, that are computed from the world rotations of a hand's
 * nodes. Two target classes supply the hands: one uses the built-in skeleton, the other a flat set
 * of loose nodes. A typical test builds a glove and a target, poses the wrist and digits with
 * PoseHand, runs the calculation and looks up results by side, digit and slot. Setup has to come
 * before posing, because the pose is written to nodes that Setup creates. The later tests cover
 * chain length, unusable or unnormalised rotations, missing proxies and hands of neither side.
 */
#include "HubraLite/EstimationSystem/Ergonomics.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::ErgonomicsData;
using HubraLite::Definitions::ErgonomicsDataType;
using HubraLite::Definitions::FingerProxyData;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::HandProxyData;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeType;
using HubraLite::Definitions::ProxyDataBase;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::Tracker;
using HubraLite::Definitions::TrackerOffset;
using HubraLite::EstimationSystem::Ergonomics::GetErgonomicsData;
using HubraLite::EstimationSystem::Ergonomics::GetErgonomicsDataForFingers;
using HubraLite::EstimationSystem::Ergonomics::GetErgonomicsDataForThumb;
using HubraLite::EstimationSystem::Hands::HandTargetData;
using KalvoTest::s_X;
using KalvoTest::s_Y;
using KalvoTest::Turn;
using TimePoint = std::chrono::steady_clock::time_point;

// The number itself has no meaning to the checks; it only has to come back as the id of the result
// record.
constexpr uint32_t s_GloveID = 42;
constexpr int s_DigitCount = 5;
// Five digits with four values each: 5 * 4 = 20.
constexpr int s_ValuesPerHand = 20;
// Degrees. acos near 1 loses a few hundredths of a degree in float.
constexpr float s_Tolerance = 0.05f;
// Added to the thumb's second value on both sides, so that value reads 5 and not 0 when the hand
// is at rest.
constexpr float s_ThumbOffset = 5.0f;
const float s_NaN = std::numeric_limits<float>::quiet_NaN();
const float s_Infinity = std::numeric_limits<float>::infinity();

// Relative turns of a digit's three measured joints.
using JointTurns = std::array<glm::quat, 3>;

// The targets are given the address of this glove, so each test keeps it in a local variable
// declared before the target.
Glove MakeGlove(Side side)
{
    return Glove(GloveInfo(s_GloveID, side, DeviceFamilyType::Tarvi2), nullptr);
}

// The built-in hand skeleton of the glove's side, set up as the flex-sensor
// families do. Setup is left to the test.
class BuiltInHandTarget : public HandTargetData
{
public:
    explicit BuiltInHandTarget(const Glove& glove) : HandTargetData(1, TimePoint(), nullptr, nullptr, &glove) {}
    bool Setup() override { return SetupBuiltInHand(); }
    // The tests write node rotations directly and never feed glove or tracker data, so there is
    // nothing to update.
    bool Update(const TimePoint&, const Glove*, const Tracker*, const TrackerOffset*) override { return false; }
};

// A hand of unparented nodes, so every node's world rotation is exactly what
// a test sets: a hand proxy with one wrist node (optional) and per digit a
// chain proxy with the given node count (0: no proxy for that digit).
class FlatHandTarget : public HandTargetData
{
public:
    FlatHandTarget(const Glove& glove, std::array<uint32_t, s_DigitCount> nodeCounts, bool withHandProxy = true)
        : HandTargetData(1, TimePoint(), nullptr, nullptr, &glove), m_NodeCounts(nodeCounts),
          m_WithHandProxy(withHandProxy)
    {
        // During construction this call runs the Setup of this class, so a flat hand can be posed
        // as soon as it exists, whereas the built-in hand needs an explicit Setup call.
        Setup();
    }
    // Four nodes is the shortest chain that is measured: nodes 0, 1 and 2 are the joints and node
    // 3 is the tip.
    explicit FlatHandTarget(const Glove& glove) : FlatHandTarget(glove, {4, 4, 4, 4, 4}) {}

    bool Setup() override
    {
        // The reset comes first because all the code below fills m_SkeletonProxyData.
        ResetSkeletonProxyData();
        auto* skeleton = new Skeleton();
        m_SkeletonProxyData->SetSkeleton(skeleton);
        // Ids run on across the whole hand so that no two nodes share one. With a hand proxy and
        // four nodes per digit, the wrist is 1, the thumb 2 to 5 and the index 6 to 9.
        uint32_t nextID = 1;
        auto newNode = [&]() {
            auto* node = new Node(nextID++, "node", NodeType::Joint, {});
            skeleton->AddNode(node);
            return node;
        };
        // Leaving out the hand proxy removes only the wrist; the digits are still created, so a
        // test can show that they yield nothing without it.
        if (m_WithHandProxy)
        {
            auto* hand = new HandProxyData(m_Side);
            hand->SetNodePtrs({newNode()});
            m_SkeletonProxyData->AddProxyData(ChainType::Hand, hand);
        }
        for (int digit = 0; digit < s_DigitCount; ++digit)
        {
            // The digit is skipped entirely and gets no proxy, which DigitProxy later reports as
            // null.
            if (m_NodeCounts[digit] == 0)
            {
                continue;
            }
            // Chain types 5 to 9 stand for thumb to pinky in digit order. DigitProxy uses the same
            // sum, so the two must change together.
            const auto type = static_cast<ChainType>(5 + digit);
            std::vector<Node*> nodes;
            for (uint32_t i = 0; i < m_NodeCounts[digit]; ++i)
            {
                nodes.push_back(newNode());
            }
            auto* proxy = new FingerProxyData(type, m_Side);
            proxy->SetNodePtrs(nodes);
            m_SkeletonProxyData->AddProxyData(type, proxy);
        }
        return true;
    }
    bool Update(const TimePoint&, const Glove*, const Tracker*, const TrackerOffset*) override { return false; }

private:
    std::array<uint32_t, s_DigitCount> m_NodeCounts;
    bool m_WithHandProxy;
};

// Returns the first proxy of the digit's chain, or null if the list is missing or empty. Callers
// that may meet a hand without that digit have to check the result.
const ProxyDataBase* DigitProxy(const HandTargetData& target, int digit)
{
    const auto* list = target.GetSkeletonProxyData()->GetProxyData(static_cast<ChainType>(5 + digit));
    return list != nullptr && !list->empty() ? list->front() : nullptr;
}

// Nothing is checked on the way, so this may only be called on a target that is set up and has a
// hand proxy.
Node* WristNode(const HandTargetData& target)
{
    return target.GetSkeletonProxyData()->GetProxyData(ChainType::Hand)->front()->GetNodePtrAt(0);
}

// Measured joint j of the digit: the j-th of the three nodes before the tip.
Node* JointNode(const HandTargetData& target, int digit, uint32_t joint)
{
    const ProxyDataBase* proxy = DigitProxy(target, digit);
    // Counting back from the end makes the chain length irrelevant: with four nodes the joints are
    // 0, 1 and 2, with six they are 2, 3 and 4. The arithmetic is meant for chains of at least
    // four nodes, so shorter digits must be skipped by the caller.
    return proxy->GetNodePtrAt(proxy->GetNodeCount() - 4 + joint);
}

// The rotation of the hand mirrored through the plane across its X axis:
// turns about X stay, turns about Y and Z reverse.
glm::quat Mirror(const glm::quat& q)
{
    // The glm constructor takes w first. Mirroring a product gives the same result as multiplying
    // the mirrored factors, so it can be applied to a finished world rotation.
    return glm::quat(q.w, q.x, -q.y, -q.z);
}

// The wrist and every proxy node at the wrist rotation (parents first, so
// children of a chain keep what is set), then the measured joints of each
// digit turned relative to the joint before (the wrist for the first).
void PoseHand(const HandTargetData& target, const glm::quat& wrist, const std::array<JointTurns, s_DigitCount>& turns,
              bool mirrored = false)
{
    // Only the rotation written to a node is mirrored. The running product below stays unmirrored,
    // otherwise each joint would be mirrored again on top of the last.
    auto place = [mirrored](const glm::quat& q) { return mirrored ? Mirror(q) : q; };
    WristNode(target)->SetWorldRotation(place(wrist));
    for (int digit = 0; digit < s_DigitCount; ++digit)
    {
        for (Node* node : DigitProxy(target, digit)->GetNodePtrs())
        {
            // Nodes that are not measured, such as the tip, also get a defined rotation here, and
            // the measured ones are overwritten below.
            node->SetWorldRotation(place(wrist));
        }
        glm::quat parent = wrist;
        for (uint32_t joint = 0; joint < 3; ++joint)
        {
            // Multiplying on the right applies each turn in the frame of the joint before it.
            // Turns of 10, 20 and 30 degrees about X leave the joints at 10, 30 and 60 degrees
            // from the wrist.
            parent = parent * turns[digit][joint];
            JointNode(target, digit, joint)->SetWorldRotation(place(parent));
        }
    }
}

std::array<JointTurns, s_DigitCount> SameTurnsForEveryDigit(const JointTurns& turns)
{
    std::array<JointTurns, s_DigitCount> all;
    all.fill(turns);
    return all;
}

// A pose with bends and spreads that differ per digit.
std::array<JointTurns, s_DigitCount> VariedTurns()
{
    std::array<JointTurns, s_DigitCount> all;
    for (int digit = 0; digit < s_DigitCount; ++digit)
    {
        const float d = static_cast<float>(digit);
        // The spreads run 12, 5, -2, -9 and -16 degrees from thumb to pinky, and the first bends
        // 25 to 45. None is near zero, so a value that is lost, swapped between digits or given
        // the wrong sign shows up.
        all[digit] = {Turn(s_Y, 12.0f - 7.0f * d) * Turn(s_X, 25.0f + 5.0f * d), Turn(s_X, 40.0f - 3.0f * d),
                      Turn(s_X, 15.0f + 2.0f * d) * Turn(s_Y, 4.0f)};
    }
    return all;
}

// A turn about a slanted axis. With it, code that read world rotations directly, and not relative
// to the wrist, would fail even in the rest pose.
const glm::quat s_Wrist = Turn(glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)), 50.0f);
const JointTurns s_NoTurns = {KalvoTest::s_Identity, KalvoTest::s_Identity, KalvoTest::s_Identity};

// Left-hand ids are 1 to 20 and right-hand ids 21 to 40.
int32_t SideOffset(Side side)
{
    return side == Side::Right ? 20 : 0;
}

// The value of slot (0 to 3) of a digit (0 thumb to 4 pinky) for the side.
std::optional<float> Value(const ErgonomicsData& data, Side side, int digit, int slot)
{
    // For example, slot 2 of the right index finger is 20 + 1 + 4 * 1 + 2 = 27.
    const auto type = static_cast<ErgonomicsDataType>(SideOffset(side) + 1 + 4 * digit + slot);
    const auto found = data.GetData().find(type);
    // A missing entry becomes nullopt, so tests can tell a value that was left out from one that
    // is zero.
    return found == data.GetData().end() ? std::nullopt : std::optional<float>(found->second);
}

// The factor that turns a left-hand spread into the expected right-hand one. It is meant for left
// and right only.
float SideSign(Side side)
{
    return side == Side::Right ? -1.0f : 1.0f;
}

std::string SideName(Side side)
{
    return side == Side::Left ? "Left" : "Right";
}

class ErgonomicsSideTest : public ::testing::TestWithParam<Side>
{
};

TEST_P(ErgonomicsSideTest, RestPoseGivesZeroAnglesAndTheThumbOffsetUnderTheSidesIDs)
{
    const Side side = GetParam();
    const Glove glove = MakeGlove(side);
    BuiltInHandTarget target(glove);
    ASSERT_TRUE(target.Setup());
    PoseHand(target, s_Wrist, SameTurnsForEveryDigit(s_NoTurns));

    KalvoTest::LogCapture log;
    // The log capture starts after setup and posing, so only messages from the calculation itself
    // can fail the check further down.
    const std::unique_ptr<ErgonomicsData> data = GetErgonomicsData(target);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetID(), s_GloveID);
    EXPECT_FALSE(data->IsUserID());
    ASSERT_EQ(data->GetData().Size(), static_cast<size_t>(s_ValuesPerHand));
    for (const auto& [type, value] : data->GetData())
    {
        const int32_t id = static_cast<int32_t>(type);
        SCOPED_TRACE(id);
        EXPECT_GE(id, SideOffset(side) + 1);
        EXPECT_LE(id, SideOffset(side) + s_ValuesPerHand);
        // This is id 2 on the left and 22 on the right, slot 1 of the thumb, the one value that
        // carries the offset.
        const bool thumbSecond = id == SideOffset(side) + 2;
        EXPECT_NEAR(value, thumbSecond ? s_ThumbOffset : 0.0f, s_Tolerance);
    }
    EXPECT_TRUE(log.Lines().empty());

    // Each calculation fills only its own digits.
    ErgonomicsData thumb(s_GloveID, false);
    GetErgonomicsDataForThumb(target, thumb);
    ASSERT_EQ(thumb.GetData().Size(), 4u);
    EXPECT_EQ(static_cast<int32_t>(thumb.GetData().begin()->first), SideOffset(side) + 1);
    ErgonomicsData fingers(s_GloveID, false);
    GetErgonomicsDataForFingers(target, fingers);
    ASSERT_EQ(fingers.GetData().Size(), 16u);
    // The fingers start right after the thumb's four ids, at 5 on the left and 25 on the right,
    // and their 16 values complete the 20.
    EXPECT_EQ(static_cast<int32_t>(fingers.GetData().begin()->first), SideOffset(side) + 5);
}

// The same rotations read as the other hand: spreads (and the thumb's angle
// about the wrist's Y axis) change sign, bends keep theirs.
TEST_P(ErgonomicsSideTest, OtherSideReadingOfTheSameRotationsNegatesOnlySpreads)
{
    const Side side = GetParam();
    const Side other = side == Side::Left ? Side::Right : Side::Left;
    const Glove glove = MakeGlove(side);
    const Glove otherGlove = MakeGlove(other);
    FlatHandTarget target(glove);
    FlatHandTarget otherTarget(otherGlove);
    PoseHand(target, s_Wrist, VariedTurns());
    // Both hands get identical world rotations, without mirroring, so any difference in the
    // results comes from the side alone.
    PoseHand(otherTarget, s_Wrist, VariedTurns());
    const auto data = GetErgonomicsData(target);
    const auto otherData = GetErgonomicsData(otherTarget);

    for (int digit = 0; digit < s_DigitCount; ++digit)
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            SCOPED_TRACE(::testing::Message() << "digit " << digit << " slot " << slot);
            const std::optional<float> value = Value(*data, side, digit, slot);
            const std::optional<float> otherValue = Value(*otherData, other, digit, slot);
            ASSERT_TRUE(value.has_value() && otherValue.has_value());
            if (digit == 0 && slot == 1)
            {
                // Only the angle changes sign, not the offset, so the offset is removed before
                // comparing. An angle of 12 would read 17 on one side and -7 on the other. The
                // lower bound of one degree matters because a value near zero would pass with
                // either sign.
                EXPECT_GT(std::abs(*value - s_ThumbOffset), 1.0f);
                EXPECT_NEAR(*otherValue - s_ThumbOffset, -(*value - s_ThumbOffset), 1e-4f);
            }
            else if (digit > 0 && slot == 0)
            {
                EXPECT_GT(std::abs(*value), 1.0f);
                EXPECT_NEAR(*otherValue, -*value, 1e-4f);
            }
            else
            {
                EXPECT_GT(std::abs(*value), 1.0f);
                EXPECT_NEAR(*otherValue, *value, 1e-4f);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, ErgonomicsSideTest, ::testing::Values(Side::Left, Side::Right),
                         [](const ::testing::TestParamInfo<Side>& info) { return SideName(info.param); });

// A left hand and the right hand posed as its mirror image report the same
// angles, each under its own side's ids.
TEST(ErgonomicsTest, MirroredHandsReportTheSameAngles)
{
    const Glove leftGlove = MakeGlove(Side::Left);
    const Glove rightGlove = MakeGlove(Side::Right);
    BuiltInHandTarget left(leftGlove);
    BuiltInHandTarget right(rightGlove);
    ASSERT_TRUE(left.Setup());
    ASSERT_TRUE(right.Setup());
    PoseHand(left, s_Wrist, VariedTurns());
    // Mirroring reverses the turns about Y, and reading them as a right hand reverses them again,
    // so the spreads end up equal to the left hand's.
    PoseHand(right, s_Wrist, VariedTurns(), true);
    const auto leftData = GetErgonomicsData(left);
    const auto rightData = GetErgonomicsData(right);
    ASSERT_EQ(leftData->GetData().Size(), static_cast<size_t>(s_ValuesPerHand));
    ASSERT_EQ(rightData->GetData().Size(), static_cast<size_t>(s_ValuesPerHand));
    for (int digit = 0; digit < s_DigitCount; ++digit)
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            SCOPED_TRACE(::testing::Message() << "digit " << digit << " slot " << slot);
            const std::optional<float> leftValue = Value(*leftData, Side::Left, digit, slot);
            const std::optional<float> rightValue = Value(*rightData, Side::Right, digit, slot);
            ASSERT_TRUE(leftValue.has_value() && rightValue.has_value());
            EXPECT_NEAR(*rightValue, *leftValue, 1e-3f);
        }
    }
}

// One row names a single joint, the turn given to it and the values that must result.
struct JointCase
{
    const char* name;
    uint32_t joint;
    glm::quat turn;
    // Expected on the left hand; the right hand's spread is mirrored.
    float spread;
    // The expected bends of the three measured joints, in order from the wrist outwards.
    std::array<float, 3> bends;
};

// The rows with negative angles are needed because an angle taken from acos alone has no sign.
// Turns about X must show up as bends and turns about Y as spreads.
const JointCase s_JointCases[] = {
    {"FirstJointBent30", 0, Turn(s_X, 30.0f), 0.0f, {30.0f, 0.0f, 0.0f}},
    {"FirstJointBentBack15", 0, Turn(s_X, -15.0f), 0.0f, {-15.0f, 0.0f, 0.0f}},
    {"FirstJointSpread20", 0, Turn(s_Y, 20.0f), 20.0f, {0.0f, 0.0f, 0.0f}},
    {"FirstJointSpreadBack10", 0, Turn(s_Y, -10.0f), -10.0f, {0.0f, 0.0f, 0.0f}},
    {"SecondJointBent45", 1, Turn(s_X, 45.0f), 0.0f, {0.0f, 45.0f, 0.0f}},
    {"ThirdJointBent60", 2, Turn(s_X, 60.0f), 0.0f, {0.0f, 0.0f, 60.0f}},
};

class ErgonomicsJointTest : public ::testing::TestWithParam<std::tuple<Side, JointCase>>
{
};

// One joint of every digit of the built-in hand turned away from the wrist's
// rotation; the joints after it follow, so only that joint's values move.
TEST_P(ErgonomicsJointTest, OneTurnedJointMovesOnlyItsOwnValues)
{
    const auto& [side, c] = GetParam();
    const Glove glove = MakeGlove(side);
    BuiltInHandTarget target(glove);
    ASSERT_TRUE(target.Setup());
    JointTurns turns = s_NoTurns;
    // Only this joint has a turn of its own. PoseHand carries it on to the later joints, so their
    // relative rotation stays zero.
    turns[c.joint] = c.turn;
    PoseHand(target, s_Wrist, SameTurnsForEveryDigit(turns));

    const auto data = GetErgonomicsData(target);
    ASSERT_EQ(data->GetData().Size(), static_cast<size_t>(s_ValuesPerHand));
    // For a 20 degree spread of the first joint, a right hand must report -20 in slot 0 of each
    // finger and -20 + 5 = -15 in slot 1 of the thumb.
    const float sign = SideSign(side);
    // Thumb: first joint about the wrist's X and Y axes, then two bends.
    const std::array<float, 4> thumb = {c.bends[0], sign * c.spread + s_ThumbOffset, c.bends[1], c.bends[2]};
    // Fingers: spread, then three bends that do not depend on the side.
    const std::array<float, 4> finger = {sign * c.spread, c.bends[0], c.bends[1], c.bends[2]};
    for (int digit = 0; digit < s_DigitCount; ++digit)
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            SCOPED_TRACE(::testing::Message() << "digit " << digit << " slot " << slot);
            const std::optional<float> value = Value(*data, side, digit, slot);
            ASSERT_TRUE(value.has_value());
            EXPECT_NEAR(*value, digit == 0 ? thumb[slot] : finger[slot], s_Tolerance);
        }
    }
}

// Two sides times six poses give 12 tests, with names such as Left_FirstJointBent30.
INSTANTIATE_TEST_SUITE_P(Poses, ErgonomicsJointTest,
                         ::testing::Combine(::testing::Values(Side::Left, Side::Right),
                                            ::testing::ValuesIn(s_JointCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Side, JointCase>>& info) {
                             return SideName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Only the three nodes before the tip are read: every other node is not a
// number, and a digit with fewer than four nodes (or none) gets no values.
TEST(ErgonomicsTest, ReadsTheThreeJointsBeforeTheTipOfEveryChainLength)
{
    struct Case
    {
        const char* name;
        std::array<uint32_t, s_DigitCount> nodeCounts;
    };
    // The last row mixes lengths in one hand, so a digit that is too short or absent must not
    // shift or suppress the values of its neighbours.
    const Case cases[] = {
        {"four nodes", {4, 4, 4, 4, 4}},
        {"six nodes", {6, 6, 6, 6, 6}},
        {"short index, no ring", {5, 3, 4, 0, 6}},
    };
    // Calculations that use such a node either yield no value or one that fails EXPECT_NEAR, so a
    // wrong choice of joints cannot go unnoticed.
    const glm::quat notANumber(s_NaN, s_NaN, s_NaN, s_NaN);
    const JointTurns turns = {Turn(s_X, 10.0f), Turn(s_X, 20.0f), Turn(s_X, 30.0f)};
    // The expected bends are the relative turns of 10, 20 and 30, not the angles of 10, 30 and 60
    // that the joints have from the wrist.
    const std::array<float, 4> thumb = {10.0f, s_ThumbOffset, 20.0f, 30.0f};
    const std::array<float, 4> finger = {0.0f, 10.0f, 20.0f, 30.0f};
    const Glove glove = MakeGlove(Side::Left);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlatHandTarget target(glove, c.nodeCounts);
        WristNode(target)->SetWorldRotation(s_Wrist);
        for (int digit = 0; digit < s_DigitCount; ++digit)
        {
            const ProxyDataBase* proxy = DigitProxy(target, digit);
            // JointNode needs at least four nodes, so shorter digits are left unposed. They must
            // produce no values anyway.
            if (proxy == nullptr || proxy->GetNodeCount() < 4)
            {
                continue;
            }
            for (Node* node : proxy->GetNodePtrs())
            {
                // The whole chain is spoiled first and the three measured joints are repaired
                // afterwards. The nodes have no parents, so neither step reaches any other node.
                node->SetWorldRotation(notANumber);
            }
            glm::quat parent = s_Wrist;
            for (uint32_t joint = 0; joint < 3; ++joint)
            {
                parent = parent * turns[joint];
                JointNode(target, digit, joint)->SetWorldRotation(parent);
            }
        }

        const auto data = GetErgonomicsData(target);
        for (int digit = 0; digit < s_DigitCount; ++digit)
        {
            // A digit is measured completely or not at all: the index with three nodes must not
            // report even the joints it does have.
            const bool measured = c.nodeCounts[digit] >= 4;
            for (int slot = 0; slot < 4; ++slot)
            {
                SCOPED_TRACE(::testing::Message() << "digit " << digit << " slot " << slot);
                const std::optional<float> value = Value(*data, Side::Left, digit, slot);
                ASSERT_EQ(value.has_value(), measured);
                if (measured)
                {
                    EXPECT_NEAR(*value, digit == 0 ? thumb[slot] : finger[slot], s_Tolerance);
                }
            }
        }
    }
}

struct BrokenRotation
{
    const char* name;
    glm::quat rotation;
};

// Four ways for a rotation to have no usable direction. The near-zero one has a length of about
// 0.00014, so a test for exactly zero would miss it.
const BrokenRotation s_BrokenRotations[] = {
    {"Zero", glm::quat(0.0f, 0.0f, 0.0f, 0.0f)},
    {"NearZero", glm::quat(1e-4f, 0.0f, 1e-4f, 0.0f)},
    {"NotANumber", glm::quat(s_NaN, 0.0f, 0.0f, 0.0f)},
    {"Infinite", glm::quat(1.0f, s_Infinity, 0.0f, 0.0f)},
};

struct BrokenPlace
{
    const char* name;
    // -1 for the wrist, else the measured joint of every digit.
    int joint;
    // Per digit, the slots measured from that rotation (thumb and fingers
    // alike): the wrist feeds slots 0 and 1, joint j slots j to j + 1 ...
    std::array<bool, 4> lost;
};

// Slots 0 and 1 compare the first joint with the wrist, slot 2 the second joint with the first,
// and slot 3 the third with the second. A broken first joint therefore costs slots 0, 1 and 2,
// while a broken third joint costs only slot 3.
const BrokenPlace s_BrokenPlaces[] = {
    {"Wrist", -1, {true, true, false, false}},
    {"FirstJoint", 0, {true, true, true, false}},
    {"SecondJoint", 1, {false, false, true, true}},
    {"ThirdJoint", 2, {false, false, false, true}},
};

class ErgonomicsBrokenRotationTest : public ::testing::TestWithParam<std::tuple<BrokenRotation, BrokenPlace>>
{
};

// A rotation that is not usable leaves out exactly the values measured from
// it; the others keep the values of the intact pose.
TEST_P(ErgonomicsBrokenRotationTest, LeavesOutOnlyTheValuesMeasuredFromIt)
{
    const auto& [broken, place] = GetParam();
    const Glove glove = MakeGlove(Side::Right);
    // The flat hand is used because its nodes have no parents, so a broken rotation stays in the
    // node it was written to and does not spread down the chain.
    FlatHandTarget target(glove);
    PoseHand(target, s_Wrist, VariedTurns());
    // The reference values must be taken before the rotations are broken, since the same target is
    // used for both calculations.
    const auto intact = GetErgonomicsData(target);
    ASSERT_EQ(intact->GetData().Size(), static_cast<size_t>(s_ValuesPerHand));

    for (int digit = 0; digit < s_DigitCount; ++digit)
    {
        // For the wrist, every pass of the loop writes the same node. For a joint, each pass
        // breaks that joint in another digit.
        Node* node = place.joint < 0 ? WristNode(target) : JointNode(target, digit, static_cast<uint32_t>(place.joint));
        node->SetWorldRotation(broken.rotation);
    }
    KalvoTest::LogCapture log;
    const auto data = GetErgonomicsData(target);
    EXPECT_TRUE(log.Lines().empty());
    for (int digit = 0; digit < s_DigitCount; ++digit)
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            SCOPED_TRACE(::testing::Message() << "digit " << digit << " slot " << slot);
            const std::optional<float> value = Value(*data, Side::Right, digit, slot);
            // This checks both directions: a value that depends on the broken rotation must be
            // absent, and one that does not must still be there.
            ASSERT_EQ(value.has_value(), !place.lost[slot]);
            if (value.has_value())
            {
                EXPECT_TRUE(std::isfinite(*value));
                // The remaining values come from untouched rotations, so they are held to float
                // equality and not to the looser angle tolerance.
                EXPECT_FLOAT_EQ(*value, *Value(*intact, Side::Right, digit, slot));
            }
        }
    }
}

// Four rotations in four places give 16 tests, with names such as Zero_Wrist.
INSTANTIATE_TEST_SUITE_P(Rotations, ErgonomicsBrokenRotationTest,
                         ::testing::Combine(::testing::ValuesIn(s_BrokenRotations),
                                            ::testing::ValuesIn(s_BrokenPlaces)),
                         [](const ::testing::TestParamInfo<std::tuple<BrokenRotation, BrokenPlace>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Rotations of another length than one describe the same turns.
TEST(ErgonomicsTest, RotationsThatAreNotOfUnitLengthAreNormalised)
{
    const Glove glove = MakeGlove(Side::Left);
    FlatHandTarget target(glove);
    PoseHand(target, s_Wrist, VariedTurns());
    const auto unit = GetErgonomicsData(target);

    // One scale is below one and one above, and both are far from the near-zero length that counts
    // as unusable.
    const float scales[] = {0.25f, 3.0f};
    for (float scale : scales)
    {
        SCOPED_TRACE(scale);
        const auto* skeleton = dynamic_cast<const Skeleton*>(target.GetSkeletonProxyData()->GetSkeleton());
        ASSERT_NE(skeleton, nullptr);
        // This goes through all nodes of the skeleton, so the wrist is scaled along with the
        // digits.
        for (Node* node : skeleton->GetNodes())
        {
            // Normalising first keeps the scales from adding up: the second pass sets a length of
            // 3, not 0.25 * 3 = 0.75.
            node->SetWorldRotation(glm::normalize(node->GetWorldRotation()) * scale);
        }
        const auto scaled = GetErgonomicsData(target);
        // Equal sizes rule out extra values, because the loop below only visits the ids of the
        // unit-length result.
        ASSERT_EQ(scaled->GetData().Size(), unit->GetData().Size());
        for (const auto& [type, value] : unit->GetData())
        {
            SCOPED_TRACE(static_cast<int32_t>(type));
            EXPECT_NEAR(scaled->GetData().at(type), value, 1e-3f);
        }
    }
}

// Without proxy data or without a hand proxy the record carries the glove id
// and no values, and nothing is logged.
TEST(ErgonomicsTest, TargetWithoutProxyDataOrHandProxyGivesAnEmptyRecord)
{
    const Glove glove = MakeGlove(Side::Left);
    // Setup is deliberately not called on this target, which is what leaves it without proxy data.
    BuiltInHandTarget notSetUp(glove);
    FlatHandTarget withoutHandProxy(glove, {4, 4, 4, 4, 4}, false);
    struct Case
    {
        const char* name;
        const HandTargetData* target;
    };
    const Case cases[] = {{"no proxy data", &notSetUp}, {"no hand proxy", &withoutHandProxy}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KalvoTest::LogCapture log;
        const auto data = GetErgonomicsData(*c.target);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetID(), s_GloveID);
        EXPECT_FALSE(data->IsUserID());
        EXPECT_TRUE(data->GetData().empty());

        // The two calculations are also called directly, so each must cope with such a target by
        // itself and not depend on a check in GetErgonomicsData.
        ErgonomicsData direct(s_GloveID, false);
        GetErgonomicsDataForThumb(*c.target, direct);
        GetErgonomicsDataForFingers(*c.target, direct);
        EXPECT_TRUE(direct.GetData().empty());
        EXPECT_TRUE(log.Lines().empty());
    }
}

// The hand is complete and validly posed, so its side is the only reason for the missing values.
TEST(ErgonomicsTest, HandOfNeitherSideGetsNoValuesAndOneWarningPerCalculation)
{
    const Side sides[] = {Side::Invalid, Side::Centre};
    for (Side side : sides)
    {
        SCOPED_TRACE(static_cast<int>(side));
        const Glove glove = MakeGlove(side);
        FlatHandTarget target(glove);
        PoseHand(target, s_Wrist, VariedTurns());
        KalvoTest::LogCapture log;
        const auto data = GetErgonomicsData(target);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetID(), s_GloveID);
        EXPECT_TRUE(data->GetData().empty());
        // Two lines in total and one match for each message below mean that the thumb and the
        // finger calculation warn once each, and not once per digit.
        EXPECT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Count("GetErgonomicsDataForThumb - Cannot compute ergonomics data for hand with Invalid Side", 2),
                  1u);
        EXPECT_EQ(log.Count("GetErgonomicsDataForFingers - Cannot compute ergonomics data for hand with Invalid Side",
                            2),
                  1u);
    }
}
} // namespace
