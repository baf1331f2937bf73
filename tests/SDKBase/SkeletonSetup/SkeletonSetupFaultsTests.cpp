/*
 * Checks the sentence that explains why a setup's nodes do not form one usable tree, or its
 * absence when they do. Each table row builds a setup from id pairs, applies a change to it and
 * compares the complete text, so the wording is part of what is tested. The rows also fix which
 * fault is reported when a setup has several. A separate test builds one very long cycle to check
 * that the list of ids in the text is shortened.
 */
#include "SDKBase/SkeletonSetup/SkeletonSetupFaults.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/HubraLite/Skeletons/SkeletonShapes.h"

namespace SkeletonSetupFaultsTests
{
namespace
{
using KalvoSDK::DescribeSkeletonSetupNodeFaults;
using KalvoSDK::SkeletonSetup;
namespace Shapes = KalvoTest::SkeletonShapes;

TEST(SkeletonSetupFaults, NameWhatKeepsTheNodesFromOneTree)
{
    struct Row
    {
        const char* description;
        std::vector<std::pair<uint32_t, uint32_t>> nodes; // (id, parent id), in order
        std::function<void(SkeletonSetup&)> change;
        std::string fault;
    };
    const auto none = [](SkeletonSetup&) {};
    // A root may name itself or a missing node, but a further node doing so is a fault. In the row
    // with three nodes in a cycle, 4 names 6, 6 names 5 and 5 names 4; node 7 names 6 and merely
    // hangs off the cycle, so the text leaves it out.
    const std::vector<Row> rows = {
        {"a tree whose root names itself", {{1, 1}, {2, 1}, {3, 2}, {4, 1}}, none, ""},
        {"a tree whose root names a missing node", {{1, 9}, {2, 1}}, none, ""},
        {"no nodes", {}, none, "it has no nodes"},
        {"a node that names itself", {{1, 1}, {2, 2}, {3, 2}}, none, "node 2 names itself as its parent"},
        {"three nodes that name each other", {{1, 1}, {4, 6}, {5, 4}, {6, 5}, {7, 6}}, none,
         "the parents of nodes 4, 5, 6 form a cycle"},
        {"a cycle among missing parents", {{1, 1}, {2, 40}, {3, 4}, {4, 3}}, none,
         "the parents of nodes 3, 4 form a cycle"},
        {"one missing parent", {{1, 1}, {2, 1}, {3, 40}}, none, "the parent id 40 of node 3 names no node"},
        {"several missing parents", {{1, 1}, {2, 40}, {3, 41}, {4, 3}}, none,
         "the parent ids of 2 nodes name no node (node 2 names 40)"},
        {"a node before its parent", {{1, 1}, {2, 3}, {3, 1}}, none, "node 2 comes before its parent 3 in the node list"},
        // The root 0 names itself, as roots do; the cause is the order.
        {"nodes given children first", {{1, 2}, {2, 0}, {0, 0}}, none,
         "node 1 comes before its parent 2 in the node list"},
        {"a root that names a child of its own", {{10, 0}, {0, 10}, {2, 0}}, none, ""},
        {"a second root that names itself", {{1, 1}, {2, 1}, {3, 3}, {4, 3}}, none,
         "node 3 names itself as its parent"},
        {"every rotation zero", {{1, 1}, {2, 1}},
         [](SkeletonSetup& setup) {
             for (auto& node : setup.nodes)
             {
                 node->transform.rotation = {0.0f, 0.0f, 0.0f, 0.0f};
             }
         },
         "every node's rotation is zero"},
        {"every scale zero", {{1, 1}, {2, 1}},
         [](SkeletonSetup& setup) {
             for (auto& node : setup.nodes)
             {
                 node->transform.scale = {0.0f, 0.0f, 0.0f};
             }
         },
         "every node's scale is zero"},
        {"one scale zero", {{1, 1}, {2, 1}},
         [](SkeletonSetup& setup) { setup.nodes[1]->transform.scale = {0.0f, 0.0f, 0.0f}; }, ""},
        {"parents before rotations", {{1, 1}, {2, 40}},
         [](SkeletonSetup& setup) {
             // Both faults are present here, the missing parent 40 and the zero rotations, and the
             // parent fault is the one reported.
             for (auto& node : setup.nodes)
             {
                 node->transform.rotation = {0.0f, 0.0f, 0.0f, 0.0f};
             }
         },
         "the parent id 40 of node 2 names no node"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        SkeletonSetup setup;
        for (const auto& [id, parent] : row.nodes)
        {
            setup.nodes.push_back(std::make_unique<NodeSetup>(Shapes::Node(id, parent, 0.0f, 0.1f, 0.0f)));
        }
        // The change edits nodes through the setup's pointers, so it has to run after the list is
        // filled; on an empty list its loops would do nothing.
        row.change(setup);
        EXPECT_EQ(DescribeSkeletonSetupNodeFaults(setup), row.fault);
    }
}

TEST(SkeletonSetupFaults, ALongCycleIsNamedInPartAndFoundInOnePass)
{
    // 2000 nodes, each naming the next as its parent and the last the first
    // after the root: one cycle of 1999.
    SkeletonSetup setup;
    // The root stays outside the cycle: it names itself and no other node names it.
    setup.nodes.push_back(std::make_unique<NodeSetup>(Shapes::Node(1, 1, 0.0f, 0.0f, 0.0f)));
    for (uint32_t id = 2; id <= 2000; ++id)
    {
        setup.nodes.push_back(std::make_unique<NodeSetup>(Shapes::Node(id, id == 2000 ? 2 : id + 1, 0.0f, 0.0f, 0.0f)));
    }
    // Nodes 2 to 2000 make 1999 members. The text spells out the first eight, 2 to 9, and counts
    // the rest: 1999 - 8 = 1991.
    EXPECT_EQ(DescribeSkeletonSetupNodeFaults(setup),
              "the parents of nodes 2, 3, 4, 5, 6, 7, 8, 9 and 1991 more form a cycle");
}
} // namespace
} // namespace SkeletonSetupFaultsTests
