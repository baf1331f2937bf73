#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonChecks.h"
#include "tests/HubraLite/Skeletons/SkeletonTreeBuilder.h"

namespace SkeletonChecksTests
{
namespace
{
using HubraLite::Definitions::DescribeFingersNotFound;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Skeleton;
using KalvoTest::Digit;
using KalvoTest::DigitLayout;
using KalvoTest::HandFrame;
using KalvoTest::SkeletonTreeBuilder;

// The joints of the digit's layout from the given one out.
std::vector<glm::vec3> JointsFrom(const HandFrame& frame, Digit digit, size_t first)
{
    const std::vector<glm::vec3> layout = DigitLayout(frame, digit);
    return std::vector<glm::vec3>(layout.begin() + static_cast<std::ptrdiff_t>(first), layout.end());
}

// Hand finding takes the fingers hanging from one base node for one finger;
// the clause names the finger types it did not find and the nodes left in
// no chain. Node ids follow the order the nodes are added: the wrist is 1,
// the thumb 2 to 4, the index 5 to 8, the middle 9 to 12.
TEST(SkeletonChecks, FingersThatHandFindingDidNotFindAreNamedWithTheNodesInNoChain)
{
    const HandFrame frame = KalvoTest::RightHandFrame();
    struct Case
    {
        const char* name;
        // The digits after the middle finger, on their own bases or on a
        // shared one.
        void (*addRest)(SkeletonTreeBuilder& builder, Node* wrist, Node* middleBase, const HandFrame& frame);
        const char* clause;
    };
    const Case cases[] = {
        {"every finger on its own base",
         [](SkeletonTreeBuilder& builder, Node* wrist, Node*, const HandFrame& frame) {
             builder.AddRun("ring", wrist, DigitLayout(frame, Digit::Ring));
             builder.AddRun("pinky", wrist, DigitLayout(frame, Digit::Pinky));
         },
         ""},
        {"ring and pinky on one base node",
         [](SkeletonTreeBuilder& builder, Node* wrist, Node*, const HandFrame& frame) {
             const std::vector<Node*> ring = builder.AddRun("ring", wrist, DigitLayout(frame, Digit::Ring));
             builder.AddRun("pinky", ring.front(), JointsFrom(frame, Digit::Pinky, 1));
         },
         "its hand at node 1 'wrist' (chain 1) has no pinky chain, so the glove's pinky drives nothing, and nodes "
         "17, 18, 19 below that hand are in no chain and never appear in the skeleton stream"},
        {"middle, ring and pinky on one base node",
         [](SkeletonTreeBuilder& builder, Node*, Node* middleBase, const HandFrame& frame) {
             builder.AddRun("ring", middleBase, JointsFrom(frame, Digit::Ring, 1));
             builder.AddRun("pinky", middleBase, JointsFrom(frame, Digit::Pinky, 1));
         },
         "its hand at node 1 'wrist' (chain 1) has no ring finger or pinky chain, so the glove's ring finger and "
         "pinky drive nothing, and nodes 13, 14, 15, 16, 17, 18 below that hand are in no chain and never appear "
         "in the skeleton stream"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Skeleton skeleton;
        SkeletonTreeBuilder builder(skeleton);
        Node* wrist = builder.Add("wrist", nullptr, frame.wrist);
        builder.AddRun("thumb", wrist, DigitLayout(frame, Digit::Thumb));
        builder.AddRun("index", wrist, DigitLayout(frame, Digit::Index));
        const std::vector<Node*> middle = builder.AddRun("middle", wrist, DigitLayout(frame, Digit::Middle));
        c.addRest(builder, wrist, middle.front(), frame);

        skeleton.AllocateChains();
        ASSERT_FALSE(skeleton.GetAllChainsOfType(HubraLite::Definitions::ChainType::Hand).empty());
        EXPECT_EQ(DescribeFingersNotFound(skeleton), c.clause);
    }
}

TEST(SkeletonChecks, ASkeletonWithoutAHandChainMissesNoFinger)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* root = builder.Add("root", nullptr, {0.0f, 0.0f, 0.0f});
    builder.AddRun("arm", root, {{0.1f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f}});
    skeleton.AllocateChains();
    EXPECT_EQ(skeleton.GetChainSize(), 0u);
    EXPECT_EQ(DescribeFingersNotFound(skeleton), "");
}
} // namespace
} // namespace SkeletonChecksTests
