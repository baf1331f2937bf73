/*
 * Builds small skeletons from bare positions and checks when HasDegenerateGeometry finds that a
 * chain's nodes give no usable direction. Finger and hand chains run through tables in which one
 * row differs from the next by a few coordinates. The order is the same throughout: nodes are
 * placed first, then chains are made from them, then the finished chain is queried. A hand chain
 * reaches its fingers through chain ids, so those ids have to match the finger chains added to the
 * same skeleton.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/ChainGeometry.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "tests/HubraLite/Skeletons/SkeletonTreeBuilder.h"

namespace ChainGeometryTests
{
namespace
{
using HubraLite::Definitions::Chain;
using HubraLite::Definitions::ChainSettingsFinger;
using HubraLite::Definitions::ChainSettingsHand;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::HasDegenerateGeometry;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using KalvoTest::SkeletonTreeBuilder;

// The limit passed to every check, in the units of the positions. The row with a short bone has
// 0.0505 - 0.05 = 0.0005, half of this, while the shortest bone in the straight finger is 0.03.
constexpr float s_Tolerance = 0.001f;

TEST(ChainGeometry, FingersNeedBonesWithLengthAndATipAwayFromTheirBase)
{
    // Joints run from base to tip. The row with the tip on the base has two bones of about 0.028
    // each, well above the tolerance, so only the distance between its first and last joint can
    // make it degenerate. In the last row the bones match the straight finger and only the
    // metacarpal moves, from z 0 to 0.05, onto the first joint.
    const struct
    {
        const char* name;
        std::vector<glm::vec3> joints;
        // Metacarpal position (under the hand, parent of the first joint).
        glm::vec3 metacarpal;
        bool degenerate;
    } cases[] = {
        {"straight", {{0, 0, 0.05f}, {0, 0, 0.09f}, {0, 0, 0.12f}}, {0, 0, 0.0f}, false},
        {"bone of no length", {{0, 0, 0.05f}, {0, 0, 0.05f}, {0, 0, 0.12f}}, {0, 0, 0.0f}, true},
        {"bone shorter than the tolerance", {{0, 0, 0.05f}, {0, 0, 0.0505f}, {0, 0, 0.12f}}, {0, 0, 0.0f}, true},
        {"tip on the base", {{0, 0, 0.05f}, {0, 0.02f, 0.07f}, {0, 0, 0.05f}}, {0, 0, 0.0f}, true},
        {"metacarpal on the base", {{0, 0, 0.05f}, {0, 0, 0.09f}, {0, 0, 0.12f}}, {0, 0, 0.05f}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new skeleton for each row, because every row adds its chain under the fixed id 1.
        Skeleton skeleton;
        SkeletonTreeBuilder builder(skeleton);
        Node* hand = builder.Add("hand", nullptr, {0.0f, 0.0f, -0.02f});
        Node* metacarpal = builder.Add("metacarpal", hand, c.metacarpal);
        const std::vector<Node*> joints = builder.AddRun("j", metacarpal, c.joints);
        // The joint list starts at the finger's base and leaves the metacarpal out. The chain
        // leads to it only through the node id in these settings and through the parent of the
        // first joint.
        const Chain* chain = skeleton.AddChain(
            1, ChainType::FingerRing, 0, Side::Left, joints,
            new ChainSettingsFinger(false, static_cast<int32_t>(metacarpal->GetID()), -1, 0.0f));
        EXPECT_EQ(HasDegenerateGeometry(skeleton, *chain, s_Tolerance), c.degenerate);
    }
}

TEST(ChainGeometry, HandsNeedAForwardAndAnAcrossDirectionFromTheirFingerBases)
{
    // Around the wrist, the five bases add up to zero: x is -0.01 + 0.01, z is -0.04 + 0.02 + 0.02
    // - 0.02 + 0.02. Their mean is the wrist itself, so it points nowhere, although no base lies
    // on the wrist. The rows with shared bases then show which coincidences matter: sharing the
    // index's base is degenerate for the middle or the pinky, while bases shared among the others
    // are accepted.
    const struct
    {
        const char* name;
        // Bases of the thumb, index, middle, ring and pinky chains; the wrist
        // is at 0, the fingers point along +Z. The index is the reference.
        glm::vec3 bases[5];
        bool degenerate;
    } cases[] = {
        {"spread",
         {{-0.03f, 0, 0.02f}, {-0.02f, 0, 0.08f}, {0.0f, 0, 0.08f}, {0.02f, 0, 0.08f}, {0.04f, 0, 0.07f}},
         false},
        {"bases around the wrist",
         {{0, 0, -0.04f}, {-0.01f, 0, 0.02f}, {0.01f, 0, 0.02f}, {0.0f, 0, -0.02f}, {0.0f, 0, 0.02f}},
         true},
        {"the middle on the index's base",
         {{-0.03f, 0, 0.02f}, {-0.02f, 0, 0.08f}, {-0.02f, 0, 0.08f}, {0.02f, 0, 0.08f}, {0.04f, 0, 0.07f}},
         true},
        {"the pinky on the index's base",
         {{-0.03f, 0, 0.02f}, {-0.02f, 0, 0.08f}, {0.0f, 0, 0.08f}, {0.02f, 0, 0.08f}, {-0.02f, 0, 0.08f}},
         true},
        // Only the reference needs a base of its own.
        {"the ring and the pinky on one base",
         {{-0.03f, 0, 0.02f}, {-0.02f, 0, 0.08f}, {0.0f, 0, 0.08f}, {0.03f, 0, 0.08f}, {0.03f, 0, 0.08f}},
         false},
        {"the middle, ring and pinky on one base",
         {{-0.03f, 0, 0.02f}, {-0.02f, 0, 0.08f}, {0.02f, 0, 0.08f}, {0.02f, 0, 0.08f}, {0.02f, 0, 0.08f}},
         false},
        {"the thumb on a finger's base",
         {{0.0f, 0, 0.08f}, {-0.02f, 0, 0.08f}, {0.0f, 0, 0.08f}, {0.02f, 0, 0.08f}, {0.04f, 0, 0.07f}},
         false},
        // Every finger in a row along the forward direction: no across.
        {"the fingers one behind the other",
         {{0.0f, 0, 0.02f}, {0.0f, 0, 0.04f}, {0.0f, 0, 0.06f}, {0.0f, 0, 0.08f}, {0.0f, 0, 0.1f}},
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Skeleton skeleton;
        SkeletonTreeBuilder builder(skeleton);
        Node* wrist = builder.Add("wrist", nullptr, {0.0f, 0.0f, 0.0f});
        const ChainType types[] = {ChainType::FingerThumb, ChainType::FingerIndex, ChainType::FingerMiddle,
                                   ChainType::FingerRing, ChainType::FingerPinky};
        for (uint32_t i = 0; i < 5; ++i)
        {
            Node* base = builder.Add("base" + std::to_string(i), wrist, c.bases[i]);
            // Each finger chain is its base node alone, with no settings, since the rows vary
            // nothing but the bases. The ids run from 2 to 6 and leave 1 for the hand.
            skeleton.AddChain(i + 2, types[i], 0, Side::Left, {base}, nullptr);
        }
        // The ids 2 to 6 are the finger chains added above. No chain has the id 77, so the rows
        // that expect false also require that an unknown finger id does not make the hand
        // degenerate.
        const Chain* hand = skeleton.AddChain(1, ChainType::Hand, 0, Side::Left, {wrist},
                                              new ChainSettingsHand(HandMotion::None, {2, 3, 4, 5, 6, 77}));
        EXPECT_EQ(HasDegenerateGeometry(skeleton, *hand, s_Tolerance), c.degenerate);
    }
}

TEST(ChainGeometry, OtherChainsAndOrientedWristsAreNeverDegenerate)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    // Both nodes sit at the origin, so the spine below has a bone of no length. A finger with such
    // a bone is degenerate; a spine is not.
    Node* a = builder.Add("a", nullptr, {0.0f, 0.0f, 0.0f});
    Node* b = builder.Add("b", a, {0.0f, 0.0f, 0.0f});
    const Chain* spine = skeleton.AddChain(1, ChainType::Spine, 0, Side::Centre, {a, b}, nullptr);
    EXPECT_FALSE(HasDegenerateGeometry(skeleton, *spine, s_Tolerance));

    // The only finger base lies on the wrist, but the wrist is oriented already.
    const Chain* finger = skeleton.AddChain(2, ChainType::FingerIndex, 0, Side::Left, {b}, nullptr);
    const Chain* hand = skeleton.AddChain(3, ChainType::Hand, 0, Side::Left, {a},
                                          new ChainSettingsHand(HandMotion::None, {finger->GetID()}));
    // Asserted before the wrist gets its settings, so that the change to false below can come only
    // from them.
    EXPECT_TRUE(HasDegenerateGeometry(skeleton, *hand, s_Tolerance));
    // The quaternion is the identity (w is 1), so it turns nothing. Having this setting on the
    // wrist is enough to change the answer; the positions stay as they were.
    a->AddSettings(new HubraLite::Definitions::NodeSettingsRotationOffset(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), true));
    EXPECT_FALSE(HasDegenerateGeometry(skeleton, *hand, s_Tolerance));
}
} // namespace
} // namespace ChainGeometryTests
