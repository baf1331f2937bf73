// Walks over very deep and very wide node trees: every one runs without
// recursion, shown on a thread whose stack is far too small for one call
// frame per level.
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Node.h"
#include "tests/HubraLite/Definitions/FakeSkeleton.h"

namespace
{
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeType;
using KalvoTest::FakeSkeleton;

// Levels of the deep chain: one frame of a few dozen bytes per level is more
// than the small stack below holds.
constexpr uint32_t s_Levels = 10000;
constexpr size_t s_SmallStack = 128 * 1024;

// Runs the work on a thread with a small stack and waits for it.
void RunOnSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, s_SmallStack), 0);
    pthread_t thread;
    auto call = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, call, const_cast<std::function<void()>*>(&work)), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A chain of nodes with ids 1..count, each 1 cm above its parent and turned a
// little, owned by the vector.
std::vector<std::unique_ptr<Node>> MakeChain(uint32_t count)
{
    std::vector<std::unique_ptr<Node>> nodes;
    nodes.reserve(count);
    for (uint32_t id = 1; id <= count; ++id)
    {
        nodes.push_back(std::make_unique<Node>(id, "n", NodeType::Joint, std::vector<HubraLite::Definitions::NodeSettings*>()));
        if (id > 1)
        {
            EXPECT_TRUE(nodes[id - 2]->AddChild(nodes[id - 1].get()));
            nodes[id - 1]->SetLocalPosition(glm::vec3(0.0f, 0.01f, 0.0f));
        }
    }
    return nodes;
}

// The owner's nodes are destroyed leaves first, so that no destructor walks.
void DestroyLeavesFirst(std::vector<std::unique_ptr<Node>>& nodes)
{
    while (!nodes.empty())
    {
        nodes.pop_back();
    }
}

TEST(NodeDeepTree, EveryWalkOverATenThousandLevelChainRunsOnASmallStack)
{
    std::vector<std::unique_ptr<Node>> chain = MakeChain(s_Levels);
    Node* root = chain.front().get();
    Node* tip = chain.back().get();

    RunOnSmallStack([&] {
        // The world data of the tip is refreshed through every level.
        EXPECT_NEAR(tip->GetWorldPosition().y, 0.01f * static_cast<float>(s_Levels - 1), 0.05f);
        EXPECT_EQ(root->FindChildRecursive(s_Levels), tip);
        EXPECT_EQ(root->FindChildRecursive(s_Levels + 1), nullptr);
        EXPECT_TRUE(root->HasChildRecursive(tip));
        EXPECT_FALSE(tip->HasChildRecursive(root));
        // A cycle is refused after a search of the whole chain.
        EXPECT_FALSE(tip->AddChild(root));
        EXPECT_EQ(tip->GetDepth(), s_Levels - 1);

        // Moving the root marks every level dirty; the tip follows.
        root->SetLocalPosition(glm::vec3(5.0f, 0.0f, 0.0f));
        EXPECT_NEAR(tip->GetWorldPosition().x, 5.0f, 1e-4f);

        // Copies: as a new tree owned by the caller, into a skeleton, and by
        // the deep copy constructor.
        Node* copy = root->Clone(nullptr);
        Node* copyTip = copy->FindChildRecursive(s_Levels);
        ASSERT_NE(copyTip, nullptr);
        EXPECT_NEAR(glm::length(copyTip->GetWorldPosition() - tip->GetWorldPosition()), 0.0f, 1e-3f);
        copy->ExecuteChildren();
        delete copy;

        FakeSkeleton skeleton;
        Node* owned = root->CloneAndApplyOffset(&skeleton);
        ASSERT_EQ(skeleton.AddedNodes().size(), s_Levels);
        EXPECT_EQ(skeleton.AddedNodes().front(), owned);
        EXPECT_EQ(skeleton.AddedNodes().back()->GetID(), s_Levels);
        EXPECT_EQ(skeleton.AddedNodes().back()->GetDepth(), s_Levels - 1);

        auto* deepCopy = new Node(*root, true, nullptr);
        Node* deepTip = deepCopy->FindChildRecursive(s_Levels);
        ASSERT_NE(deepTip, nullptr);
        EXPECT_EQ(deepTip->GetLocalPosition(), tip->GetLocalPosition());
        EXPECT_NEAR(deepTip->GetWorldPosition().x, 5.0f, 1e-4f);
        deepCopy->ExecuteChildren();
        EXPECT_EQ(deepCopy->GetChildCount(), 0u);
        delete deepCopy;

        // The chain taken apart from the root: every node detaches.
        chain[1]->ReleaseChildren();
        EXPECT_EQ(chain[2]->GetParent(), nullptr);
    });
    DestroyLeavesFirst(chain);
}

TEST(NodeDeepTree, MarkingAWideTreeDirtyOverAndOverStaysCheap)
{
    // A root with many children whose world data is read after every change
    // of the root: each change marks each child once.
    constexpr uint32_t s_Children = 5000;
    Node root(1, "root", NodeType::Joint, {});
    std::vector<std::unique_ptr<Node>> children;
    children.reserve(s_Children);
    for (uint32_t id = 2; id < s_Children + 2; ++id)
    {
        children.push_back(std::make_unique<Node>(id, "c", NodeType::Joint, std::vector<HubraLite::Definitions::NodeSettings*>()));
        ASSERT_TRUE(root.AddChild(children.back().get()));
    }
    for (int step = 1; step <= 3; ++step)
    {
        root.SetLocalPosition(glm::vec3(static_cast<float>(step), 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(children.back()->GetWorldPosition().x, static_cast<float>(step));
        EXPECT_FLOAT_EQ(children.front()->GetWorldPosition().x, static_cast<float>(step));
    }
    DestroyLeavesFirst(children);
    EXPECT_EQ(root.GetChildCount(), 0u);
}

TEST(NodeDeepTree, MarkingDirtyReachesEveryGrandchildOfAWideTree)
{
    // Far more children with children of their own than the marking keeps
    // in hand at once: every grandchild still follows each change of the
    // root, also after some were read clean in between.
    constexpr uint32_t s_Children = 300;
    Node root(1, "root", NodeType::Joint, {});
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Node*> grandchildren;
    for (uint32_t i = 0; i < s_Children; ++i)
    {
        nodes.push_back(std::make_unique<Node>(2 + 2 * i, "c", NodeType::Joint, std::vector<HubraLite::Definitions::NodeSettings*>()));
        Node* child = nodes.back().get();
        ASSERT_TRUE(root.AddChild(child));
        nodes.push_back(std::make_unique<Node>(3 + 2 * i, "g", NodeType::Joint, std::vector<HubraLite::Definitions::NodeSettings*>()));
        ASSERT_TRUE(child->AddChild(nodes.back().get()));
        nodes.back()->SetLocalPosition(glm::vec3(0.0f, 1.0f, 0.0f));
        grandchildren.push_back(nodes.back().get());
    }
    for (int step = 1; step <= 3; ++step)
    {
        root.SetLocalPosition(glm::vec3(static_cast<float>(step), 0.0f, 0.0f));
        for (size_t i = 0; i < grandchildren.size(); i += 1 + static_cast<size_t>(step))
        {
            ASSERT_FLOAT_EQ(grandchildren[i]->GetWorldPosition().x, static_cast<float>(step)) << i;
        }
        root.SetLocalPosition(glm::vec3(static_cast<float>(-step), 0.0f, 0.0f));
        for (size_t i = 0; i < grandchildren.size(); ++i)
        {
            ASSERT_FLOAT_EQ(grandchildren[i]->GetWorldPosition().x, static_cast<float>(-step)) << i;
        }
    }
    DestroyLeavesFirst(nodes);
}
} // namespace
