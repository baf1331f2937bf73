/*
 * Checks the size limits of skeleton setups in three steps: how levels are counted, how a finished
 * setup is judged, and how a setup being filled record by record is cut off. The level test builds
 * bare node lists through WithNodes, while the limit table converts generated records with ToSetup
 * and expects result code, breach description and log to agree. The last test fills one manager
 * slot until it refuses nodes and then chains. A finished setup over a limit gives
 * InvalidArgument, whereas the manager answers ArgumentSizeMismatch for the record that no longer
 * fits.
 */
#include "SDKBase/SkeletonSetup/SkeletonLimits.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "SDKBase/SkeletonSetup/SkeletonSetupManager.h"
#include "tests/HubraLite/Skeletons/SkeletonShapes.h"
#include "tests/support/LogCapture.h"

namespace SkeletonLimitsTests
{
namespace
{
using KalvoSDK::SkeletonSetup;
using KalvoSDK::SkeletonSetupManager;
using KalvoTest::LogCapture;
namespace Shapes = KalvoTest::SkeletonShapes;

constexpr int s_Error = 3;

// A setup of nodes given as (id, parent id) pairs, in order.
SkeletonSetup WithNodes(const std::vector<std::pair<uint32_t, uint32_t>>& nodes)
{
    SkeletonSetup setup;
    for (const auto& [id, parent] : nodes)
    {
        setup.nodes.push_back(std::make_unique<NodeSetup>(Shapes::Node(id, parent, 0.0f, 0.0f, 0.0f)));
    }
    return setup;
}

TEST(SkeletonLimits, LevelsFollowTheFirstEarlierNodeWithTheParentID)
{
    struct Row
    {
        const char* description;
        std::vector<std::pair<uint32_t, uint32_t>> nodes;
        uint32_t levels;
    };
    // In the duplicate row, node 1 is level 1, node 2 hangs under it at level 2, and the second
    // node 1 names 2 and so sits at level 3. Node 4 names id 1 and joins the first of the two at
    // level 2, so the deepest level is 3; hanging under the second one would have given 4.
    const std::vector<Row> rows = {
        {"no nodes", {}, 0},
        {"a root that names itself", {{1, 1}}, 1},
        {"a root that names a missing node", {{1, 9}}, 1},
        {"a run of three", {{1, 1}, {2, 1}, {3, 2}}, 3},
        {"two roots", {{1, 1}, {2, 2}, {3, 2}}, 2},
        // The parent comes after the child: the child stays a root.
        {"parent listed later", {{2, 1}, {1, 1}, {3, 2}}, 2},
        // Two nodes with id 1: children hang under the first.
        {"duplicate ids", {{1, 1}, {2, 1}, {1, 2}, {4, 1}}, 3},
        // A node naming itself after an earlier node of its id hangs under it.
        {"self parent after a duplicate", {{5, 5}, {5, 5}}, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(KalvoSDK::CountSkeletonSetupLevels(WithNodes(row.nodes)), row.levels);
    }
    // Null entries are skipped.
    SkeletonSetup withNull = WithNodes({{1, 1}, {2, 1}});
    // The null lands between parent and child, so the child must still find its parent past the
    // gap and the count stays 2.
    withNull.nodes.insert(withNull.nodes.begin() + 1, nullptr);
    EXPECT_EQ(KalvoSDK::CountSkeletonSetupLevels(withNull), 2u);
}

TEST(SkeletonLimits, SetupsBeyondALimitAreRefusedWithInvalidArgumentAndOneLine)
{
    struct Row
    {
        const char* description;
        Shapes::Records records;
        SdkResult expected;
        std::string fragment;
    };
    Shapes::Records tooManyChains = Shapes::Hands(1);
    // The loop ends at one chain above the limit, 257 for a limit of 256. Copying the last chain
    // adds no nodes, so the chain count is what the row trips over.
    while (tooManyChains.chains.size() <= KalvoSDK::s_MaxSkeletonChains)
    {
        tooManyChains.chains.push_back(tooManyChains.chains.back());
    }
    const std::vector<Row> rows = {
        {"chain of 10", Shapes::Chain(10), SdkResult_Success, ""},
        {"chain as deep as allowed", Shapes::Chain(KalvoSDK::s_MaxSkeletonDepth), SdkResult_Success, ""},
        {"chain one level deeper", Shapes::Chain(KalvoSDK::s_MaxSkeletonDepth + 1), SdkResult_InvalidArgument,
         "257 levels deep, at most 256"},
        {"chain of 1,000", Shapes::Chain(1000), SdkResult_InvalidArgument, "1000 levels deep"},
        {"chain of 100,000", Shapes::Chain(100000), SdkResult_InvalidArgument, "100000 nodes, at most 2048"},
        {"wide tree of the most nodes", Shapes::Wide(KalvoSDK::s_MaxSkeletonNodes), SdkResult_Success, ""},
        {"wide tree of one node more", Shapes::Wide(KalvoSDK::s_MaxSkeletonNodes + 1), SdkResult_InvalidArgument,
         "2049 nodes, at most 2048"},
        {"one chain too many", tooManyChains, SdkResult_InvalidArgument, "257 chains, at most 256"},
        {"largest allowed", Shapes::Largest(), SdkResult_Success, ""},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        log.Clear();
        const std::unique_ptr<SkeletonSetup> setup = Shapes::ToSetup(row.records);
        EXPECT_EQ(KalvoSDK::CheckSkeletonSetupLimits(*setup, "LoadSkeleton"), row.expected);
        // The description and the check must agree: the text is empty exactly when the check
        // returns success, so a caller can use either to decide.
        EXPECT_EQ(KalvoSDK::DescribeSkeletonSetupLimitBreach(*setup).empty(), row.expected == SdkResult_Success);
        if (row.expected == SdkResult_Success)
        {
            EXPECT_TRUE(log.Lines().empty());
            continue;
        }
        // An assertion rather than an expectation, because the failure message below reads the
        // first captured line and needs it to exist.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Count("LoadSkeleton - ", s_Error), 1u);
        EXPECT_EQ(log.Count(row.fragment), 1u) << log.Lines()[0].text;
    }
}

TEST(SkeletonLimits, TheSetupBufferTakesNoNodeOrChainBeyondTheLimits)
{
    SkeletonSetupManager manager;
    uint32_t index = 99;
    ASSERT_EQ(manager.CreateSkeletonSetup(Shapes::Info("full"), index), SdkResult_Success);
    // A chain of 100,000 nodes is cut off at the limit, each refusal at once.
    const Shapes::Records chain = Shapes::Chain(100000);
    LogCapture log;
    size_t added = 0;
    size_t refused = 0;
    for (const NodeSetup& node : chain.nodes)
    {
        const SdkResult result = manager.AddNodeToSkeletonSetup(index, node);
        added += result == SdkResult_Success ? 1 : 0;
        refused += result == SdkResult_ArgumentSizeMismatch ? 1 : 0;
        // Two refusals show that a full setup keeps refusing, and leaving here means 2050 calls
        // instead of 100,000. A result of any other kind is counted in neither total, and the
        // missing addition then shows in the count of added nodes.
        if (refused == 2)
        {
            break;
        }
    }
    EXPECT_EQ(added, KalvoSDK::s_MaxSkeletonNodes);
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(log.Count("AddNodeToSkeletonSetup - The skeleton setup holds 2048 nodes already", s_Error), 2u);

    ChainSetup chainRecord = Shapes::Hands(1).chains[1];
    for (size_t i = 0; i < KalvoSDK::s_MaxSkeletonChains; ++i)
    {
        ASSERT_EQ(manager.AddChainToSkeletonSetup(index, chainRecord), SdkResult_Success) << i;
    }
    log.Clear();
    EXPECT_EQ(manager.AddChainToSkeletonSetup(index, chainRecord), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(log.Count("AddChainToSkeletonSetup - The skeleton setup holds 256 chains already", s_Error), 1u);

    // The stored counts equal the limits, so the refused records left nothing behind.
    SkeletonSetupArraySizes sizes{};
    ASSERT_EQ(manager.GetSkeletonSetupArraySizes(index, sizes), SdkResult_Success);
    EXPECT_EQ(sizes.nodesCount, KalvoSDK::s_MaxSkeletonNodes);
    EXPECT_EQ(sizes.chainsCount, KalvoSDK::s_MaxSkeletonChains);
}
} // namespace
} // namespace SkeletonLimitsTests
