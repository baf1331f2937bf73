/*
 * Checks the FABRIK chain solver and the pose snapshots that SkeletonTransforms takes of a
 * skeleton. Small chains with hand-computed results pin down the single passes and CalculateEqual;
 * random and degenerate chains are then compared with a reference solve built from those passes.
 * The lane solvers are compared with each other, a list solved together against the same chains
 * solved alone. These comparisons run once per processor form through a switch in Math::Lanes,
 * which is shared state and is put back afterwards. The last tests look up chain entries by id and
 * check that they change only on an update.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/Definitions/Node.h"
#include "Math/Lanes.h"
#include "tests/HubraLite/Definitions/FakeSkeleton.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using namespace HubraLite::Definitions;
using KalvoTest::FakeSkeleton;
using KalvoTest::VecNear;

// The length at index i belongs to the segment from joint i to joint i + 1, so a chain needs one
// length fewer than it has positions. Joints beyond the end of the lengths get 0: three positions
// with lengths {2, 1} give joints of length 2, 1 and 0.
std::vector<JointData> Joints(const std::vector<glm::vec3>& positions, const std::vector<float>& lengths)
{
    std::vector<JointData> joints;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        joints.emplace_back(positions[i], i < lengths.size() ? lengths[i] : 0.0f);
    }
    return joints;
}

// The pass puts joint 0 on the target and then works outwards, each joint moving along the line
// from the new position of its predecessor to its own old position. Here joint 1 lands at about
// (0.368, 1.897, 0), and joint 2 is measured from there, not from the old (0, 3, 0).
TEST(FABRIK, ForwardPassPlacesEachJointAtItsLengthFromTheOneBefore)
{
    std::vector<JointData> joints = Joints({{0, 0, 0}, {0, 3, 0}, {0, 3, 4}}, {2.0f, 1.0f});
    FABRIK::IKForward(glm::vec3(1, 0, 0), joints);
    EXPECT_TRUE(VecNear(joints[0].GetPosition(), glm::vec3(1, 0, 0)));
    // Direction from (1, 0, 0) to (0, 3, 0), two long.
    const glm::vec3 second = glm::vec3(1, 0, 0) + glm::normalize(glm::vec3(-1, 3, 0)) * 2.0f;
    EXPECT_TRUE(VecNear(joints[1].GetPosition(), second));
    EXPECT_TRUE(VecNear(joints[2].GetPosition(), second + glm::normalize(glm::vec3(0, 3, 4) - second)));
    EXPECT_EQ(joints[2].GetLength(), 0.0f);
}

// The pass runs from the last joint inwards and uses the length stored in the nearer joint. Joint
// 1 ends at about (1.553, 1.106, 0), while joint 0 is not moved, so the first segment may have the
// wrong length until a forward pass follows.
TEST(FABRIK, BackwardPassLeavesTheFirstJointForTheForwardPass)
{
    std::vector<JointData> joints = Joints({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {1.0f, 1.0f});
    FABRIK::IKBackward(glm::vec3(2, 2, 0), joints);
    EXPECT_EQ(joints[0].GetPosition(), glm::vec3(0, 0, 0));
    EXPECT_EQ(joints[2].GetPosition(), glm::vec3(2, 2, 0));
    // One long from the target towards the old joint 1.
    EXPECT_TRUE(VecNear(joints[1].GetPosition(), glm::vec3(2, 2, 0) + glm::normalize(glm::vec3(-1, -2, 0))));
}

// With fewer than two joints there is no segment to fit, so even the target is ignored: the single
// joint is not moved to the origin. An empty list must be accepted too.
TEST(FABRIK, PassesIgnoreListsShorterThanTwo)
{
    std::vector<JointData> one = Joints({{1, 2, 3}}, {5.0f});
    FABRIK::IKForward(glm::vec3(0.0f), one);
    FABRIK::IKBackward(glm::vec3(0.0f), one);
    EXPECT_EQ(one[0].GetPosition(), glm::vec3(1, 2, 3));
    std::vector<JointData> none;
    FABRIK::IKForward(glm::vec3(0.0f), none);
    FABRIK::CalculateEqual(none, 0.1f, 3);
    EXPECT_TRUE(none.empty());
}

TEST(FABRIK, SingleJointStaysWhereItIs)
{
    std::vector<JointData> joints = Joints({{1, 2, 3}}, {0.5f});
    FABRIK::CalculateEqual(joints, 0.01f, 10);
    EXPECT_EQ(joints[0].GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(joints[0].GetLength(), 0.5f);
}

// A limit of 1 shows that a solved chain is a fixed point of one iteration, not merely something
// that later iterations return to.
TEST(FABRIK, ChainAlreadyAtItsLengthStays)
{
    std::vector<JointData> joints = Joints({{0, 0, 0}, {0, 0, 2}}, {2.0f});
    FABRIK::CalculateEqual(joints, 1e-4f, 1);
    EXPECT_TRUE(VecNear(joints[0].GetPosition(), glm::vec3(0, 0, 0)));
    EXPECT_TRUE(VecNear(joints[1].GetPosition(), glm::vec3(0, 0, 2)));
}

TEST(FABRIK, UnreachableEndsFallShortEquallyThenDriftTowardsTheStart)
{
    struct Case
    {
        int limit;
        glm::vec3 first;
        glm::vec3 second;
    };
    const Case cases[] = {
        {1, {1, 0, 0}, {2, 0, 0}},
        // A limit of 0 or less still runs one iteration.
        {0, {1, 0, 0}, {2, 0, 0}},
        {-3, {1, 0, 0}, {2, 0, 0}},
        {2, {0.5f, 0, 0}, {1.5f, 0, 0}},
    };
    for (const Case& c : cases)
    {
        std::vector<JointData> joints = Joints({{0, 0, 0}, {3, 0, 0}}, {1.0f});
        FABRIK::CalculateEqual(joints, 0.5f, c.limit);
        EXPECT_TRUE(VecNear(joints[0].GetPosition(), c.first)) << c.limit;
        EXPECT_TRUE(VecNear(joints[1].GetPosition(), c.second)) << c.limit;
        EXPECT_EQ(joints[0].GetLength(), 1.0f);
    }
}

TEST(FABRIK, TwoBoneChainReachesAPointWithinItsLength)
{
    // Two bones of length 1 from (0, 0, 0) to (1.2, 0, 0): the middle joint
    // lies 0.6 along and 0.8 up (the bend side it started on).
    std::vector<JointData> joints = Joints({{0, 0, 0}, {0.3f, 0.5f, 0}, {1.2f, 0, 0}}, {1.0f, 1.0f});
    // The tolerance bounds the gap between the two solutions, not the distance from the exact
    // answer, so the checks below allow a wider 1e-3.
    FABRIK::CalculateEqual(joints, 1e-5f, 200);
    EXPECT_TRUE(VecNear(joints[0].GetPosition(), glm::vec3(0, 0, 0), 1e-3f));
    EXPECT_TRUE(VecNear(joints[1].GetPosition(), glm::vec3(0.6f, 0.8f, 0), 1e-3f));
    EXPECT_TRUE(VecNear(joints[2].GetPosition(), glm::vec3(1.2f, 0, 0), 1e-3f));
}

// The ends are about 2.51 apart and the segments add up to 3.8, so the chain can meet both ends
// and every length at once. An unreachable pair of ends would pull the end joints away, as in the
// two-joint case above.
TEST(FABRIK, LongerChainsKeepTheirSegmentLengths)
{
    std::vector<JointData> joints =
        Joints({{0, 0, 0}, {0.2f, 0.9f, 0.1f}, {1.0f, 1.4f, 0.0f}, {1.9f, 1.0f, -0.2f}, {2.5f, 0.2f, 0.0f}},
               {1.0f, 0.9f, 1.1f, 0.8f});
    FABRIK::CalculateEqual(joints, 1e-5f, 500);
    for (size_t i = 0; i + 1 < joints.size(); ++i)
    {
        EXPECT_NEAR(glm::length(joints[i + 1].GetPosition() - joints[i].GetPosition()), joints[i].GetLength(), 1e-3f)
            << i;
    }
    EXPECT_TRUE(VecNear(joints.front().GetPosition(), glm::vec3(0, 0, 0), 1e-3f));
    EXPECT_TRUE(VecNear(joints.back().GetPosition(), glm::vec3(2.5f, 0.2f, 0.0f), 1e-3f));
}

// The two-sided solve written out with the public passes on two lists, as
// the solver is described: the reference for the solver's faster forms.
void ReferenceCalculateEqual(std::vector<JointData>& joints, float tolerance, int iterationLimit)
{
    const size_t count = joints.size();
    // This must come before the reads below: with no joints, count - 1 would wrap around, as
    // size_t is unsigned.
    if (count == 0)
    {
        return;
    }
    const glm::vec3 start = joints[0].GetPosition();
    const glm::vec3 end = joints[count - 1].GetPosition();
    std::vector<JointData> reversed(count);
    for (size_t k = 0; k < count; ++k)
    {
        // Reversing the joints shifts the lengths by one, because a length is stored in the joint
        // where its segment begins. For three joints with lengths {p, q, 0} the reversed list
        // carries {q, p, 0}; copying each length along with its position would give {0, q, p}.
        reversed[k] =
            JointData(joints[count - 1 - k].GetPosition(), k + 1 < count ? joints[count - 2 - k].GetLength() : 0.0f);
    }
    int iterations = 0;
    bool converged = false;
    // The test comes last, so one iteration runs even for a limit of 0 or less.
    do
    {
        FABRIK::IKBackward(end, joints);
        FABRIK::IKForward(start, joints);
        FABRIK::IKBackward(start, reversed);
        // The backward pass leaves reversed[0] where it was, so this solution is anchored at the
        // current last joint and not at the saved end. That position is a midpoint after the first
        // iteration, which is what makes unreachable chains drift towards the start.
        FABRIK::IKForward(reversed[0].GetPosition(), reversed);
        converged = true;
        for (size_t j = 0; j < count; ++j)
        {
            const glm::vec3 a = joints[j].GetPosition();
            const glm::vec3 b = reversed[count - 1 - j].GetPosition();
            // Squared distances avoid a root, and a distance equal to the tolerance counts as
            // converged. A comparison with NaN is false, so a NaN distance does not clear the
            // flag; a faster form has to reproduce that to stop at the same iteration.
            if (converged && glm::dot(a - b, a - b) > tolerance * tolerance)
            {
                converged = false;
            }
            // Both lists continue from the same midpoint. This runs for every joint even once
            // convergence is ruled out, so the loop must not be left early. The sum is formed
            // before halving, and another order of operations could round differently and break
            // the bit comparisons.
            joints[j].SetPosition(0.5f * (a + b));
            reversed[count - 1 - j].SetPosition(0.5f * (a + b));
        }
        ++iterations;
    } while (!converged && iterations < iterationLimit);
}

void SolveRandomChains(const char* form)
{
    // Random chains of 1 to 9 joints (the short ones have a solver of their
    // own), reachable or not, with tolerances and limits that end the solve
    // by convergence or by the limit: the results agree to the bit.
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::uniform_real_distribution<float> length(0.05f, 0.6f);
    const float tolerances[] = {1e-2f, 1e-4f, 1e-6f};
    const int limits[] = {1, 3, 35, 150};
    size_t solved = 0;
    for (size_t count = 1; count <= 9; ++count)
    {
        for (int round = 0; round < 12; ++round)
        {
            std::vector<JointData> joints;
            for (size_t i = 0; i < count; ++i)
            {
                joints.emplace_back(glm::vec3(coordinate(random), coordinate(random), coordinate(random)),
                                    i + 1 < count ? length(random) : 0.0f);
            }
            for (const float tolerance : tolerances)
            {
                for (const int limit : limits)
                {
                    // Both solvers work in place, so each combination of tolerance and limit
                    // starts from fresh copies of the unsolved chain.
                    std::vector<JointData> fast = joints;
                    std::vector<JointData> expected = joints;
                    FABRIK::CalculateEqual(fast, tolerance, limit);
                    ReferenceCalculateEqual(expected, tolerance, limit);
                    for (size_t i = 0; i < count; ++i)
                    {
                        ASSERT_EQ(fast[i].GetPosition(), expected[i].GetPosition())
                            << form << ", " << count << " joints, round " << round << ", tolerance " << tolerance
                            << ", limit " << limit << ", joint " << i;
                        ASSERT_EQ(fast[i].GetLength(), expected[i].GetLength());
                    }
                    ++solved;
                }
            }
        }
    }
    // Confirms that no combination was skipped: 9 joint counts, 12 rounds, 3 tolerances and 4
    // limits make 1296 solves.
    EXPECT_EQ(solved, 9u * 12u * 3u * 4u);
}

// Runs the body once in each form the short chains are solved in on this
// processor (plain always, AVX where it has it), then restores the form.
void ForEachForm(const std::function<void(const char*)>& body)
{
    const bool atStart = Math::Lanes::AvxInUse();
    for (const bool avx : {false, true})
    {
        // The switch reports whether the requested form is now in use, so on a processor without
        // AVX the body is skipped instead of running the plain form twice under the wrong name.
        if (Math::Lanes::UseAvx(avx))
        {
            body(avx ? "AVX" : "plain");
        }
    }
    // A failed ASSERT inside a body returns only from the function that contains it, so this line
    // is still reached and later tests see the form they started with.
    Math::Lanes::UseAvx(atStart);
}

TEST(FABRIK, SolvesChainsOfEveryLengthLikeThePassesDo)
{
    ForEachForm([](const char* form) { SolveRandomChains(form); });
}

void SolveDegenerateChains(const char* form)
{
    // Chains the short solvers take on with both solutions side by side:
    // coincident joints (divisions by zero, NaN that must not count as
    // converged early or late), zero lengths, ends on one point, huge and
    // tiny coordinates. The positions agree bit for bit, NaN included.
    struct Case
    {
        const char* name;
        std::vector<glm::vec3> positions;
        std::vector<float> lengths;
        // Kept last with a default so that a row can leave it out; only the final row sets its
        // own.
        float tolerance = 1e-4f;
    };
    const float nan = std::nanf("");
    // The huge row has squares of 1e36, not far below the float maximum of about 3.4e38, and the
    // tiny row has squares of 1e-40, below the smallest normal float. In the final row the
    // solutions are 0 and 1.5 against 0.5 and 2, and both 0.5 and its square 0.25 are exact in
    // binary, so the comparison really meets equality and the joints end at 0.25 and 1.75.
    const Case cases[] = {
        {"two on one point", {{1, 2, 3}, {1, 2, 3}}, {0.5f}},
        {"inner joint on the start", {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, {0.5f, 0.7f}},
        {"inner joint on the end", {{0, 0, 0}, {1, 1, 0}, {1, 1, 0}}, {0.5f, 0.7f}},
        {"ends on one point", {{0, 0, 0}, {0.3f, 0.2f, 0}, {0.1f, 0.5f, 0.2f}, {0, 0, 0}}, {0.4f, 0.3f, 0.5f}},
        {"zero lengths", {{0, 0, 0}, {0.2f, 0.1f, 0}, {0.4f, 0.3f, 0.1f}, {0.6f, 0, 0}}, {0, 0, 0}},
        {"unreachable ends", {{0, 0, 0}, {0.1f, 0.1f, 0}, {0.2f, 0, 0}, {5.0f, 0, 0}}, {0.3f, 0.3f, 0.3f}},
        {"huge coordinates", {{1e18f, 0, 0}, {1e18f, 1e18f, 0}, {0, 1e18f, 1e18f}}, {1e18f, 2e18f}},
        {"tiny coordinates", {{0, 0, 0}, {1e-20f, 2e-20f, 0}, {3e-20f, 0, 1e-20f}}, {1e-20f, 2e-20f}},
        {"a NaN joint", {{0, 0, 0}, {nan, 0, 0}, {0.5f, 0.5f, 0}, {1, 0, 0}}, {0.4f, 0.4f, 0.4f}},
        {"a finger", {{0, 0, 0}, {0.01f, 0.04f, 0.002f}, {0.02f, 0.07f, 0.01f}, {0.01f, 0.09f, 0.03f},
                      {0.0f, 0.1f, 0.04f}}, {0.04f, 0.03f, 0.025f, 0.02f}},
        {"six joints", {{0, 0, 0}, {0.1f, 0, 0}, {0.2f, 0.1f, 0}, {0.3f, 0.1f, 0.1f}, {0.3f, 0.2f, 0.2f},
                        {0.2f, 0.3f, 0.2f}}, {0.12f, 0.1f, 0.15f, 0.11f, 0.13f}},
        // After the first iteration both solutions are exactly 0.5 apart at
        // every joint: with a tolerance of 0.5 that is converged (not above
        // it), and the solve stops there.
        {"distances on the tolerance", {{0, 0, 0}, {2, 0, 0}}, {1.5f}, 0.5f},
    };
    for (const Case& c : cases)
    {
        // A limit of 1 compares a single iteration, while the larger ones also catch a solver that
        // stops at a different iteration.
        for (const int limit : {1, 2, 35, 150})
        {
            std::vector<JointData> fast = Joints(c.positions, c.lengths);
            std::vector<JointData> expected = fast;
            FABRIK::CalculateEqual(fast, c.tolerance, limit);
            ReferenceCalculateEqual(expected, c.tolerance, limit);
            for (size_t i = 0; i < fast.size(); ++i)
            {
                const glm::vec3 a = fast[i].GetPosition();
                const glm::vec3 b = expected[i].GetPosition();
                // Comparing bytes lets a NaN match the same NaN, which == would reject, and tells
                // -0 from +0, which == would treat as equal.
                EXPECT_EQ(std::memcmp(&a, &b, sizeof(glm::vec3)), 0)
                    << form << ", " << c.name << ", limit " << limit << ", joint " << i << ": " << a.x << " " << a.y
                    << " " << a.z << " against " << b.x << " " << b.y << " " << b.z;
            }
        }
    }
}

TEST(FABRIK, SolvesDegenerateChainsLikeThePassesDoToTheBit)
{
    ForEachForm([](const char* form) { SolveDegenerateChains(form); });
}

// A chain for the lane solvers: positions in lanes and the segment lengths.
struct LaneChain
{
    // One entry per joint, with one length fewer than positions. The solver writes its result back
    // into the positions.
    std::vector<Math::Lanes::Float4> positions;
    std::vector<float> lengths;
    float tolerance = 1e-4f;
    int limit = 35;
};

void SolveChainsTogether(const char* form)
{
    // Random chains of 1 to 7 joints mixed with degenerate ones (coincident
    // joints, a NaN, zero lengths, unreachable ends), with tolerances and
    // limits that end some solves early and others at the limit, in
    // shuffled lists of every size: solving a list together gives every
    // chain the same bits as solving it alone, and leaves chains of other
    // lengths than 2 to 6 as they are.
    std::mt19937 random(20261216u);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::uniform_real_distribution<float> length(0.05f, 0.6f);
    const float tolerances[] = {1e-2f, 1e-4f, 1e-6f};
    const int limits[] = {1, 3, 35, 150};
    std::vector<LaneChain> chains;
    for (size_t count = 1; count <= 7; ++count)
    {
        for (int round = 0; round < 10; ++round)
        {
            LaneChain chain;
            for (size_t i = 0; i < count; ++i)
            {
                chain.positions.push_back(
                    Math::Lanes::FromVec3(glm::vec3(coordinate(random), coordinate(random), coordinate(random))));
                if (i + 1 < count)
                {
                    chain.lengths.push_back(length(random));
                }
            }
            chain.tolerance = tolerances[random() % 3];
            chain.limit = limits[random() % 4];
            chains.push_back(chain);
        }
    }
    const float nan = std::nanf("");
    const std::vector<std::vector<glm::vec3>> degenerate{
        {{1, 2, 3}, {1, 2, 3}},
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}},
        {{0, 0, 0}, {nan, 0, 0}, {0.5f, 0.5f, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0.2f, 0.1f, 0}, {0.4f, 0.3f, 0.1f}, {0.6f, 0, 0}},
        {{0, 0, 0}, {0.1f, 0.1f, 0}, {0.2f, 0, 0}, {5.0f, 0, 0}},
    };
    for (const std::vector<glm::vec3>& positions : degenerate)
    {
        LaneChain chain;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            chain.positions.push_back(Math::Lanes::FromVec3(positions[i]));
            if (i + 1 < positions.size())
            {
                chain.lengths.push_back(i == 3 ? 0.0f : 0.3f);
            }
        }
        chains.push_back(chain);
    }

    // The final size takes in every chain: 70 random ones and 5 degenerate ones.
    for (const size_t listSize : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{9}, chains.size()})
    {
        for (int round = 0; round < 8; ++round)
        {
            // Only the front of the list is used, so shuffling gives each round another mix of
            // joint counts, tolerances and limits. The chains here stay unsolved, because the
            // solvers work on the copies made below.
            std::shuffle(chains.begin(), chains.end(), random);
            std::vector<LaneChain> together(chains.begin(), chains.begin() + static_cast<long>(listSize));
            std::vector<LaneChain> alone = together;
            std::vector<FABRIK::LaneSolve> solves;
            for (LaneChain& chain : together)
            {
                // Each entry points into the vectors of a chain in together, so the loop has to go
                // by reference and together must not be resized before the solve. With a copy of
                // the chain the pointers would dangle and the results would be lost.
                solves.push_back(
                    {chain.positions.data(), chain.lengths.data(), chain.positions.size(), chain.tolerance, chain.limit});
            }
            FABRIK::CalculateEqualLanesTogether(solves.data(), solves.size());
            for (size_t c = 0; c < alone.size(); ++c)
            {
                LaneChain& chain = alone[c];
                FABRIK::CalculateEqualLanes(chain.positions.data(), chain.lengths.data(), chain.positions.size(),
                                            chain.tolerance, chain.limit);
                for (size_t i = 0; i < chain.positions.size(); ++i)
                {
                    // Converting back leaves x, y and z, so the contents of a fourth lane play no
                    // part in the comparison.
                    const glm::vec3 a = Math::Lanes::ToVec3(together[c].positions[i]);
                    const glm::vec3 b = Math::Lanes::ToVec3(chain.positions[i]);
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof(glm::vec3)), 0)
                        << form << ", list of " << listSize << ", chain " << c << " of "
                        << chain.positions.size() << " joints, limit " << chain.limit << ", joint " << i << ": "
                        << a.x << " " << a.y << " " << a.z << " against " << b.x << " " << b.y << " " << b.z;
                }
            }
        }
    }
}

TEST(FABRIK, SolvesChainsTogetherToTheBitsOfEachAlone)
{
    ForEachForm([](const char* form) { SolveChainsTogether(form); });
}

// Two chains of id 4 and one of id 2 over a three-node tree.
struct TransformRig
{
    FakeSkeleton skeleton;
    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;

    // The order of the chains matters: the arm is made before the leg that shares its id. They
    // differ in type and node count, so a lookup of 4 shows which one was kept. The scale of 2
    // sits above the nodes of the spine chain, whose entries are expected to report 1.
    TransformRig()
    {
        a = skeleton.MakeNode(1, nullptr, glm::vec3(0, 0, 0));
        b = skeleton.MakeNode(2, a, glm::vec3(0, 1, 0), glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0)));
        c = skeleton.MakeNode(3, b, glm::vec3(0, 2, 0));
        a->SetLocalScale(glm::vec3(2.0f));
        skeleton.MakeChain(4, ChainType::Arm, Side::Left, {a, b}, nullptr);
        skeleton.MakeChain(4, ChainType::Leg, Side::Left, {c}, nullptr);
        skeleton.MakeChain(2, ChainType::Spine, Side::Centre, {b, c}, nullptr);
    }
};

TEST(SkeletonTransforms, FirstChainOfAnIDKeepsTheEntry)
{
    TransformRig rig;
    SkeletonTransforms transforms(&rig.skeleton);
    ChainTransforms* four = transforms.GetChainTransformPtr(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetChainPtr()->GetType(), ChainType::Arm);
    ASSERT_EQ(four->GetTransformPtrs().size(), 2u);
    EXPECT_EQ(transforms.GetChainTransformPtr(9), nullptr);

    // The result follows the order of the request, repeats an id that is asked for twice and drops
    // the unknown 9 without leaving a null in its place.
    const std::vector<ChainTransforms*> found = transforms.GetChainTransformPtrs({4, 9, 4, 2});
    EXPECT_EQ(found, (std::vector<ChainTransforms*>{four, four, transforms.GetChainTransformPtr(2)}));
}

TEST(SkeletonTransforms, SnapshotShowsTheOldPoseUntilUpdated)
{
    TransformRig rig;
    SkeletonTransforms transforms(&rig.skeleton);
    // This reference is held across UpdateTransforms, so the test relies on the entry being
    // refreshed where it is and not replaced by a new one.
    const std::vector<Transform*>& spine = transforms.GetChainTransformPtr(2)->GetTransformPtrs();
    ASSERT_EQ(spine.size(), 2u);
    const glm::vec3 before = rig.c->GetWorldPosition();
    EXPECT_TRUE(VecNear(spine[1]->GetPosition(), before));
    EXPECT_TRUE(KalvoTest::SameRotation(spine[0]->GetRotation(), rig.b->GetWorldRotation()));
    // Scales are not taken from the nodes.
    EXPECT_EQ(spine[0]->GetScale(), glm::vec3(1.0f));

    // Node c is moved only through its ancestors, as its own local position stays (0, 2, 0). The
    // entry must therefore keep the old world position now and pick up the inherited change on the
    // update.
    rig.a->SetLocalPosition(glm::vec3(0, 0, 5));
    rig.b->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(VecNear(spine[1]->GetPosition(), before));

    transforms.UpdateTransforms();
    EXPECT_TRUE(VecNear(spine[1]->GetPosition(), rig.c->GetWorldPosition()));
    // Without this, the check above would also pass if the edits had not moved c at all.
    EXPECT_FALSE(VecNear(spine[1]->GetPosition(), before));
    EXPECT_TRUE(KalvoTest::SameRotation(spine[0]->GetRotation(), rig.b->GetWorldRotation()));
    EXPECT_EQ(spine[0]->GetScale(), glm::vec3(1.0f));
    // The arm entry (same node b) is refreshed as well.
    EXPECT_TRUE(VecNear(transforms.GetChainTransformPtr(4)->GetTransformPtrs()[1]->GetPosition(),
                        rig.b->GetWorldPosition()));
}

// A null skeleton is a valid argument: updating does nothing, a single lookup gives null and a
// lookup of several ids gives an empty list.
TEST(SkeletonTransforms, WithoutSkeletonHoldsNothing)
{
    SkeletonTransforms transforms(nullptr);
    transforms.UpdateTransforms();
    EXPECT_EQ(transforms.GetChainTransformPtr(0), nullptr);
    EXPECT_TRUE(transforms.GetChainTransformPtrs({0, 1}).empty());
}
} // namespace
