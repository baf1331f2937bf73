/*
 * Checks a scene node: world transforms derived through the parent chain, attaching and detaching,
 * lookups, settings, conversions between spaces, and the ways to copy a subtree. The expected
 * values rest on one rule: a child's world position is P + R (S * p) of its parent, rotations
 * multiply, and scales multiply axis by axis. Several tests read a world value before they change
 * the tree, so that a stale stored result would show up afterwards. A node owns its settings, but
 * its destructor leaves its children alive, so tests that hold a copied subtree on the heap free
 * the children before the copy.
 */
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "Math/Math.h"
#include "tests/HubraLite/Definitions/FakeSkeleton.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using namespace HubraLite::Definitions;
using KalvoTest::FakeSkeleton;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

using KalvoTest::s_Identity;
using KalvoTest::s_X;
using KalvoTest::s_Y;
using KalvoTest::s_Z;
using KalvoTest::Turn;

// Counts its own destruction; a settings kind of any type code.
class TrackedSettings final : public NodeSettings
{
public:
    // The counter belongs to the test and must outlive each object that points to it; the tests
    // declare it before their nodes, which are therefore destroyed first.
    TrackedSettings(NodeSettingsType type, int* destroyed) : m_Type(type), m_Destroyed(destroyed) {}
    ~TrackedSettings() override { ++*m_Destroyed; }
    NodeSettingsType GetType() const override { return m_Type; }
    // A clone shares the counter of its source, so destroying clones is counted too.
    NodeSettings* Clone() const override { return new TrackedSettings(m_Type, m_Destroyed); }

private:
    NodeSettingsType m_Type;
    int* m_Destroyed;
};

void SetLocal(Node& node, glm::vec3 position, glm::quat rotation, glm::vec3 scale)
{
    node.SetLocalPosition(position);
    node.SetLocalRotation(rotation);
    node.SetLocalScale(scale);
}

::testing::AssertionResult SameWorldPose(const Node& actual, const Transform& expected, float tolerance = 1e-5f)
{
    // Position, rotation and scale are compared in that order, and the first mismatch ends the
    // check. The failing comparison is run again to return its message with the name of the part
    // added.
    if (!VecNear(actual.GetWorldPosition(), expected.GetPosition(), tolerance))
    {
        return VecNear(actual.GetWorldPosition(), expected.GetPosition(), tolerance) << " (position)";
    }
    if (!SameRotation(actual.GetWorldRotation(), expected.GetRotation(), tolerance))
    {
        return SameRotation(actual.GetWorldRotation(), expected.GetRotation(), tolerance) << " (rotation)";
    }
    return VecNear(actual.GetWorldScale(), expected.GetScale(), tolerance) << " (scale)";
}

TEST(Node, NewNodeIsAnUnattachedIdentity)
{
    // A node built from a name alone has id 0 and type Invalid, and it is its own root at depth 0.
    // The exact comparisons hold because no arithmetic with rounding is needed for an identity.
    const Node node("wrist");
    EXPECT_EQ(node.GetID(), 0u);
    EXPECT_EQ(node.GetName(), "wrist");
    EXPECT_EQ(node.GetNodeType(), NodeType::Invalid);
    EXPECT_EQ(node.GetParent(), nullptr);
    EXPECT_EQ(node.GetChildCount(), 0u);
    EXPECT_EQ(node.GetRoot(), &node);
    EXPECT_EQ(node.GetDepth(), 0u);
    EXPECT_EQ(node.GetWorldPosition(), glm::vec3(0.0f));
    EXPECT_EQ(node.GetWorldRotation(), s_Identity);
    EXPECT_EQ(node.GetWorldScale(), glm::vec3(1.0f));
}

TEST(Node, RootWorldTransformIsItsLocalTransform)
{
    Node root;
    SetLocal(root, glm::vec3(1, 2, 3), Turn(s_Y, 90.0f), glm::vec3(2, 3, 4));
    EXPECT_TRUE(SameWorldPose(root, root.GetLocalTransform(), 0.0f));
    // (1, 2, 3) + quarter turn about Y of (2, 3, 4): (4, 3, -2).
    EXPECT_TRUE(VecNear(root.TransformPoint(glm::vec3(1.0f)), glm::vec3(5, 5, 1)));
}

TEST(Node, WorldTransformFollowsChangesOfAnyAncestor)
{
    Node grandparent;
    Node parent;
    Node child;
    ASSERT_TRUE(grandparent.AddChild(&parent));
    ASSERT_TRUE(parent.AddChild(&child));
    // The locals are set after attaching, so each of these calls also has to reach the nodes
    // below. The parent's Z scale of 3 and the grandparent's scale of 2 give the factor 6 that
    // turns the child's local 0.5 into 3.
    SetLocal(grandparent, glm::vec3(1, 0, 0), Turn(s_Y, 90.0f), glm::vec3(2.0f));
    SetLocal(parent, glm::vec3(0, 0, 1), s_Identity, glm::vec3(1, 1, 3));
    SetLocal(child, glm::vec3(0, 0, 0.5f), Turn(s_X, 90.0f), glm::vec3(0.5f, 1, 1));

    // parent: (1, 0, 0) + Ry90 (0, 0, 2) = (3, 0, 0); child: (3, 0, 0) + Ry90 (0, 0, 3) = (6, 0, 0).
    EXPECT_TRUE(VecNear(parent.GetWorldPosition(), glm::vec3(3, 0, 0)));
    EXPECT_TRUE(VecNear(child.GetWorldPosition(), glm::vec3(6, 0, 0)));
    EXPECT_TRUE(SameRotation(child.GetWorldRotation(), Turn(s_Y, 90.0f) * Turn(s_X, 90.0f)));
    // Scales multiply axis by axis without regard to the rotations: (2 * 1 * 0.5, 2 * 1 * 1, 2 * 3
    // * 1) = (1, 2, 6).
    EXPECT_TRUE(VecNear(child.GetWorldScale(), glm::vec3(1, 2, 6)));
    EXPECT_EQ(child.GetDepth(), 2u);
    EXPECT_EQ(child.GetRoot(), &grandparent);

    // The child's world data was read just above and is up to date, so this change two levels
    // higher has to invalidate it. Below the grandparent the child sits at (0, 0, 5), which the
    // quarter turn takes to (5, 0, 0); adding (0, 5, 0) gives (5, 5, 0).
    grandparent.SetLocalPosition(glm::vec3(0, 5, 0));
    EXPECT_TRUE(VecNear(child.GetWorldPosition(), glm::vec3(5, 5, 0)));
    grandparent.SetLocalRotation(s_Identity);
    EXPECT_TRUE(VecNear(child.GetWorldPosition(), glm::vec3(0, 5, 5)));
}

TEST(Node, WorldDataAndPoseSettersGiveTheBitsOfTheFormulas)
{
    // A chain of turned, scaled and shifted nodes: each world transform is
    // P + R (S * p), R r and S * s of its parent's with glm's operators, and
    // SetWorldPose gives the local transform the three world setters give.
    std::mt19937 generator(7u);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::uniform_real_distribution<float> positive(0.25f, 3.0f);
    const auto randomPose = [&]() {
        const glm::quat turn =
            glm::normalize(glm::quat(value(generator), value(generator), value(generator), value(generator)));
        // Scales stay at least 0.25 away from zero because the world setters have to undo the
        // parent's scale. The negated Z also covers mirrored nodes.
        return Transform(glm::vec3(value(generator), value(generator), value(generator)), turn,
                         glm::vec3(positive(generator), positive(generator), -positive(generator)));
    };
    const auto sameBits = [](const Transform& a, const Transform& b) {
        // The components are copied out one by one, so the comparison does not depend on how glm
        // or Transform lay out their members. Comparing bytes is stricter than ==: it also tells 0
        // from -0.
        const float left[] = {a.GetPosition().x, a.GetPosition().y, a.GetPosition().z, a.GetRotation().w,
                              a.GetRotation().x, a.GetRotation().y, a.GetRotation().z, a.GetScale().x,
                              a.GetScale().y,    a.GetScale().z};
        const float right[] = {b.GetPosition().x, b.GetPosition().y, b.GetPosition().z, b.GetRotation().w,
                               b.GetRotation().x, b.GetRotation().y, b.GetRotation().z, b.GetScale().x,
                               b.GetScale().y,    b.GetScale().z};
        return std::memcmp(left, right, sizeof(left)) == 0;
    };
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 12; ++i)
    {
        nodes.push_back(std::make_unique<Node>("n" + std::to_string(i)));
        if (i > 0)
        {
            ASSERT_TRUE(nodes[i - 1]->AddChild(nodes.back().get()));
        }
        const Transform local = randomPose();
        SetLocal(*nodes.back(), local.GetPosition(), local.GetRotation(), local.GetScale());
    }
    // The expected transform is carried down the chain on its own and not reread from the nodes.
    // Rounding depends on the order of operations, so regrouping the products, here or in the
    // node, can break the equality of bits.
    Transform expected = nodes[0]->GetLocalTransform();
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (i > 0)
        {
            const Transform local = nodes[i]->GetLocalTransform();
            expected = Transform(expected.GetPosition() +
                                     expected.GetRotation() * (expected.GetScale() * local.GetPosition()),
                                 expected.GetRotation() * local.GetRotation(), expected.GetScale() * local.GetScale());
        }
        ASSERT_TRUE(sameBits(nodes[i]->GetWorldTransform(), expected)) << i;
    }
    // Visits nodes 1, 4, 7 and 10, so that node i + 1 exists for the check of the child below.
    for (size_t i = 1; i < nodes.size(); i += 3)
    {
        const Transform world = randomPose();
        nodes[i]->SetWorldPosition(world.GetPosition());
        nodes[i]->SetWorldRotation(world.GetRotation());
        nodes[i]->SetWorldScale(world.GetScale());
        const Transform bySetters = nodes[i]->GetLocalTransform();
        // Disturbs the result of the three setters, so SetWorldPose has to restore the position
        // and cannot pass by doing nothing.
        nodes[i]->SetLocalPosition(glm::vec3(0.0f));
        nodes[i]->SetWorldPose(world.GetPosition(), world.GetRotation(), world.GetScale());
        EXPECT_TRUE(sameBits(nodes[i]->GetLocalTransform(), bySetters)) << i;
        // The child was not touched itself, yet its world transform must follow the new pose of
        // its parent, again bit for bit.
        EXPECT_TRUE(sameBits(nodes[i + 1]->GetWorldTransform(),
                             Transform(nodes[i]->TransformPoint(nodes[i + 1]->GetLocalPosition()),
                                       nodes[i]->GetWorldRotation() * nodes[i + 1]->GetLocalRotation(),
                                       nodes[i]->GetWorldScale() * nodes[i + 1]->GetLocalScale())))
            << i;
    }
    // The formulas a chain's world data can be carried by outside the nodes
    // give the nodes' own bits: each node's world data from its parent's,
    // and the local rotation SetWorldRotation stores.
    const auto sameLanes = [](Math::Lanes::Float4 a, Math::Lanes::Float4 b) {
        // Covers the whole Float4, so a fourth lane that carries no coordinate has to agree as
        // well.
        return std::memcmp(&a, &b, sizeof(a)) == 0;
    };
    for (size_t i = 1; i < nodes.size(); ++i)
    {
        // Read anew in each round, because the previous round ended by turning this parent with
        // SetWorldRotation.
        const Node::WorldLanes parent = nodes[i - 1]->GetWorldLanes();
        const Node::WorldLanes world = nodes[i]->GetWorldLanes();
        const Transform local = nodes[i]->GetLocalTransform();
        EXPECT_TRUE(sameLanes(Node::ChildWorldPosition(parent, Math::Lanes::FromVec3(local.GetPosition())),
                              world.position))
            << i;
        EXPECT_TRUE(sameLanes(Node::ChildWorldRotation(parent.rotation, Math::Lanes::FromQuat(local.GetRotation())),
                              world.rotation))
            << i;
        const glm::quat turn = randomPose().GetRotation();
        // Calculated before the node is turned. Only the parent's rotation and the wanted world
        // rotation go in, so the node's own state plays no part, and the setter must then store
        // exactly this value.
        const glm::quat below = Node::LocalRotationBelow(parent.rotation, turn);
        nodes[i]->SetWorldRotation(turn);
        EXPECT_TRUE(sameBits(Transform(glm::vec3(0.0f), below, glm::vec3(1.0f)),
                             Transform(glm::vec3(0.0f), nodes[i]->GetLocalRotation(), glm::vec3(1.0f))))
            << i;
    }
    // Children go before their parents.
    for (size_t i = nodes.size(); i > 0; --i)
    {
        nodes[i - 1].reset();
    }
}

TEST(Node, AddChildRefusesNullSelfDuplicatesAndAncestors)
{
    Node root;
    Node child;
    Node grandchild;
    ASSERT_TRUE(root.AddChild(&child));
    ASSERT_TRUE(child.AddChild(&grandchild));

    struct Case
    {
        const char* what;
        Node* parent;
        Node* node;
    };
    // The last two rows would close a loop, which would leave the walks up to the root without an
    // end. "twice" would list one child two times.
    const Case cases[] = {
        {"null", &root, nullptr},         {"itself", &root, &root},       {"twice", &root, &child},
        {"parent", &grandchild, &child}, {"grandparent", &grandchild, &root},
    };
    for (const Case& c : cases)
    {
        // After each refusal the whole tree is compared, both child lists and parent pointers,
        // because a refused call must not leave a half-made link behind.
        EXPECT_FALSE(c.parent->AddChild(c.node)) << c.what;
        EXPECT_EQ(root.GetChildren(), std::vector<Node*>{&child}) << c.what;
        EXPECT_EQ(child.GetChildren(), std::vector<Node*>{&grandchild}) << c.what;
        EXPECT_EQ(grandchild.GetChildCount(), 0u) << c.what;
        EXPECT_EQ(root.GetParent(), nullptr) << c.what;
        EXPECT_EQ(child.GetParent(), &root) << c.what;
        EXPECT_EQ(grandchild.GetParent(), &child) << c.what;
    }
}

TEST(Node, SetParentMovesTheNodeAndKeepsItsWorldPose)
{
    Node first;
    Node second;
    Node node;
    // The two parents differ in position, rotation and scale, so the local transform has to be
    // worked out anew to keep the world pose. This sets SetParent apart from RemoveChild, which
    // keeps the local transform.
    SetLocal(first, glm::vec3(1, 0, 0), Turn(s_X, 30.0f), glm::vec3(1, 2, 1));
    SetLocal(second, glm::vec3(-2, 1, 0), Turn(s_Z, -45.0f), glm::vec3(0.5f, 0.5f, 2));
    ASSERT_TRUE(first.AddChild(&node));
    SetLocal(node, glm::vec3(0, 1, 1), Turn(s_Y, 20.0f), glm::vec3(1, 3, 1));
    const Transform before = node.GetWorldTransform();

    ASSERT_TRUE(node.SetParent(&second));
    EXPECT_EQ(node.GetParent(), &second);
    EXPECT_FALSE(first.HasChild(&node));
    EXPECT_EQ(second.GetChildren(), std::vector<Node*>{&node});
    EXPECT_TRUE(SameWorldPose(node, before));

    // Without a parent local and world are the same, so the old world pose has to turn up in the
    // local values.
    ASSERT_TRUE(node.SetParent(nullptr));
    EXPECT_EQ(node.GetParent(), nullptr);
    EXPECT_EQ(second.GetChildCount(), 0u);
    EXPECT_TRUE(SameWorldPose(node, before));
    EXPECT_TRUE(VecNear(node.GetLocalPosition(), before.GetPosition()));
    EXPECT_TRUE(SameRotation(node.GetLocalRotation(), before.GetRotation()));
    EXPECT_TRUE(VecNear(node.GetLocalScale(), before.GetScale()));
}

TEST(Node, SetParentRefusesItselfTheCurrentParentAndDescendants)
{
    Node root;
    Node child;
    Node grandchild;
    ASSERT_TRUE(root.AddChild(&child));
    ASSERT_TRUE(child.AddChild(&grandchild));
    child.SetLocalPosition(glm::vec3(1, 2, 3));

    // Five refusals: the node itself, a parent it already has, a child, a grandchild, and null for
    // a node that is already a root. A request that would change nothing thus also returns false.
    EXPECT_FALSE(child.SetParent(&child));
    EXPECT_FALSE(child.SetParent(&root));
    EXPECT_FALSE(root.SetParent(&child));
    EXPECT_FALSE(root.SetParent(&grandchild));
    EXPECT_FALSE(root.SetParent(nullptr));
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(child.GetParent(), &root);
    EXPECT_EQ(root.GetChildren(), std::vector<Node*>{&child});
    // Exact equality: a refused move must not recalculate the local transform, which could bring
    // in rounding.
    EXPECT_EQ(child.GetLocalPosition(), glm::vec3(1, 2, 3));
}

TEST(Node, RemoveChildKeepsTheLocalTransformAsTheNewWorldTransform)
{
    Node root;
    Node child;
    root.SetLocalPosition(glm::vec3(10, 0, 0));
    ASSERT_TRUE(root.AddChild(&child));
    child.SetLocalPosition(glm::vec3(1, 0, 0));
    // Reading the world position here brings it up to date at (11, 0, 0). The removal must
    // invalidate it, or the node would still report 11 instead of its local 1.
    EXPECT_TRUE(VecNear(child.GetWorldPosition(), glm::vec3(11, 0, 0)));

    EXPECT_TRUE(root.RemoveChild(&child));
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_EQ(root.GetChildCount(), 0u);
    EXPECT_EQ(child.GetWorldPosition(), glm::vec3(1, 0, 0));
    // The child is no longer in the list, so a second removal returns false, as does null.
    EXPECT_FALSE(root.RemoveChild(&child));
    EXPECT_FALSE(root.RemoveChild(nullptr));
}

TEST(Node, ReleaseChildrenDetachesEveryChildKeepingItsWorldPose)
{
    Node root;
    SetLocal(root, glm::vec3(0, 1, 0), Turn(s_Z, 60.0f), glm::vec3(2, 1, 1));
    Node children[3];
    std::vector<Transform> poses;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(root.AddChild(&children[i]));
        // Each child gets its own position and turn, so poses mixed up between the children would
        // be noticed. The world poses are recorded while attached.
        SetLocal(children[i], glm::vec3(float(i), 1, 0), Turn(s_X, 10.0f * float(i)), glm::vec3(1, 1, 2));
        poses.push_back(children[i].GetWorldTransform());
    }

    // In contrast to RemoveChild, the children stay where they are in the world, so their local
    // transforms take in the parent's turn and scale.
    root.ReleaseChildren();
    EXPECT_EQ(root.GetChildCount(), 0u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(children[i].GetParent(), nullptr) << i;
        EXPECT_TRUE(SameWorldPose(children[i], poses[i])) << i;
    }
}

TEST(Node, LookupsSearchDepthFirstInChildOrder)
{
    Node root(1, "root", NodeType::Joint, {});
    Node first(2, "first", NodeType::Joint, {});
    Node deep(5, "deep", NodeType::Joint, {});
    // Shares id 5 with the deep node on purpose, to show which of two matches a search returns.
    Node second(5, "second", NodeType::Joint, {});
    ASSERT_TRUE(root.AddChild(&first));
    ASSERT_TRUE(first.AddChild(&deep));
    ASSERT_TRUE(root.AddChild(&second));

    // The recursive search starts with the node itself and finishes one branch before the next:
    // root, first, deep, second. Id 5 therefore gives the deep node, while FindChild looks at
    // direct children and gives the second. An index past the end gives null.
    EXPECT_EQ(root.FindChildRecursive(1), &root);
    EXPECT_EQ(root.FindChildRecursive(5), &deep);
    EXPECT_EQ(root.FindChildRecursive(9), nullptr);
    EXPECT_EQ(root.FindChild(5), &second);
    EXPECT_EQ(root.FindChild(1), nullptr);
    EXPECT_EQ(root.GetChildAt(1), &second);
    EXPECT_EQ(root.GetChildAt(2), nullptr);
    EXPECT_TRUE(root.HasChild(&first));
    EXPECT_FALSE(root.HasChild(&deep));
    EXPECT_TRUE(root.HasChildRecursive(&deep));
    EXPECT_FALSE(first.HasChildRecursive(&second));
}

TEST(Node, ExecuteChildrenDestroysTheWholeSubtree)
{
    int destroyed = 0;
    Node root;
    // These nodes must come from new, because ExecuteChildren deletes them. The root stays on the
    // stack: it is emptied, not destroyed.
    Node* child = new Node(1, "child", NodeType::Joint, {new TrackedSettings(NodeSettingsType::IK, &destroyed)});
    Node* grandchild =
        new Node(2, "grandchild", NodeType::Joint, {new TrackedSettings(NodeSettingsType::IK, &destroyed)});
    Node* sibling = new Node(3, "sibling", NodeType::Joint, {new TrackedSettings(NodeSettingsType::IK, &destroyed)});
    ASSERT_TRUE(root.AddChild(child));
    ASSERT_TRUE(child->AddChild(grandchild));
    ASSERT_TRUE(root.AddChild(sibling));

    root.ExecuteChildren();
    // One settings object per node, so a count of 3 shows that child, grandchild and sibling were
    // all destroyed and took their settings with them.
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(root.GetChildCount(), 0u);
}

TEST(Node, DestroyingANodeLeavesItsChildrenAsRoots)
{
    Node root;
    auto* middle = new Node("middle");
    Node child;
    Node grandchild;
    ASSERT_TRUE(root.AddChild(middle));
    ASSERT_TRUE(middle->AddChild(&child));
    ASSERT_TRUE(child.AddChild(&grandchild));
    root.SetLocalPosition(glm::vec3(0, 0, 7));
    child.SetLocalPosition(glm::vec3(1, 0, 0));
    grandchild.SetLocalPosition(glm::vec3(0, 1, 0));
    // Brings the stored world data up to date through all four levels before the middle node goes.
    EXPECT_TRUE(VecNear(grandchild.GetWorldPosition(), glm::vec3(1, 1, 7)));

    delete middle;
    // The destructor removes the node from its parent's list and cuts its direct children loose,
    // while links further down stay. The children keep their local transforms, so the 7 units
    // along Z from the root are lost: (1, 1, 7) becomes (1, 1, 0).
    EXPECT_EQ(root.GetChildCount(), 0u);
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_EQ(grandchild.GetParent(), &child);
    EXPECT_EQ(child.GetWorldPosition(), glm::vec3(1, 0, 0));
    EXPECT_TRUE(VecNear(grandchild.GetWorldPosition(), glm::vec3(1, 1, 0)));
}

TEST(Node, SettingsAreOwnedOnePerKind)
{
    int destroyed = 0;
    // The constructor skips null entries and takes ownership of the others.
    Node node(4, "node", NodeType::Joint,
              {nullptr, new TrackedSettings(NodeSettingsType::RotationOffset, &destroyed)});
    NodeSettings* first = node.GetSettings(NodeSettingsType::RotationOffset);
    ASSERT_NE(first, nullptr);

    auto second = std::make_unique<TrackedSettings>(NodeSettingsType::RotationOffset, &destroyed);
    // A refused object stays with the caller, here with the unique_ptr. To exchange settings of a
    // kind already present, ReplaceSettings is needed.
    EXPECT_FALSE(node.AddSettings(second.get()));
    EXPECT_FALSE(node.AddSettings(nullptr));
    EXPECT_EQ(node.GetSettings(NodeSettingsType::RotationOffset), first);

    EXPECT_TRUE(node.ReplaceSettings(second.get()));
    // After a successful replacement the node owns the object, so the unique_ptr has to let go of
    // it or it would be deleted twice. The count of 1 is the old object, deleted by the node.
    NodeSettings* held = second.release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(node.GetSettings(NodeSettingsType::RotationOffset), held);
    // Replacing an object by itself keeps it.
    EXPECT_TRUE(node.ReplaceSettings(held));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(node.GetSettings(NodeSettingsType::RotationOffset), held);

    auto* leaf = new NodeSettingsLeaf(s_Z, 0.5f);
    EXPECT_TRUE(node.AddSettings(leaf));
    EXPECT_TRUE(node.ContainsSettings(NodeSettingsType::Leaf));
    EXPECT_FALSE(node.ContainsSettings(NodeSettingsType::Foot));

    // The clones belong to the caller and come in the order in which the settings were added.
    // Deleting both raises the count by one only, to 2, because the leaf settings do not count.
    std::vector<NodeSettings*> clones = node.CloneSettings();
    ASSERT_EQ(clones.size(), 2u);
    EXPECT_NE(clones[0], held);
    EXPECT_EQ(clones[0]->GetType(), NodeSettingsType::RotationOffset);
    EXPECT_EQ(clones[1]->GetType(), NodeSettingsType::Leaf);
    EXPECT_EQ(static_cast<NodeSettingsLeaf*>(clones[1])->GetLength(), 0.5f);
    for (NodeSettings* clone : clones)
    {
        delete clone;
    }
    EXPECT_EQ(destroyed, 2);

    EXPECT_TRUE(node.RemoveSettings(leaf));
    EXPECT_FALSE(node.RemoveSettings(leaf));
    // The leaf settings are already gone, so there is nothing to delete and the call returns
    // false.
    EXPECT_FALSE(node.DeleteSettings(NodeSettingsType::Leaf));
    EXPECT_TRUE(node.DeleteSettings(NodeSettingsType::RotationOffset));
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(node.GetSettings(NodeSettingsType::RotationOffset), nullptr);

    node.AddSettings(new TrackedSettings(NodeSettingsType::Foot, &destroyed));
    node.AddSettings(new TrackedSettings(NodeSettingsType::IK, &destroyed));
    // Deletes the foot and IK settings just added, taking the count from 3 to 5.
    node.DeleteAllSettings();
    EXPECT_EQ(destroyed, 5);
    EXPECT_TRUE(node.CloneSettings().empty());
}

TEST(Node, ScaledAxisFollowsTheClosestAxisOfTheTargetFrame)
{
    // With the same rotation as source and target each axis matches itself, so the 7 must appear
    // at index i and the other two stay 1. The tilted frame makes sure that the axes are compared
    // in the frame and not in the world.
    const glm::quat frame = glm::UnityEuler(25.0f, -140.0f, 75.0f);
    const glm::vec3 axes[] = {s_X, s_Y, s_Z};
    for (int i = 0; i < 3; ++i)
    {
        glm::vec3 expected(1.0f);
        expected[i] = 7.0f;
        EXPECT_TRUE(VecNear(Node::GetMostLikeLeeScaledAxis(frame, axes[i], 7.0f, frame), expected)) << i;
    }
    // Ties: X before Y and Z, Y before Z.
    EXPECT_TRUE(VecNear(Node::GetMostLikeLeeScaledAxis(s_Identity, glm::normalize(glm::vec3(1.0f)), 3.0f, s_Identity),
                        glm::vec3(3, 1, 1)));
    EXPECT_TRUE(VecNear(Node::GetMostLikeLeeScaledAxis(s_Identity, glm::vec3(0, 1, 1), 3.0f, s_Identity),
                        glm::vec3(1, 3, 1)));
    EXPECT_TRUE(VecNear(Node::GetMostLikeLeeScaledAxis(s_Identity, glm::vec3(1, 0, -1), 3.0f, s_Identity),
                        glm::vec3(3, 1, 1)));

    // A quarter turn about Z swaps the X and Y scales.
    EXPECT_TRUE(VecNear(Node::RotateScale(glm::vec3(2, 3, 4), s_Identity, Turn(s_Z, 90.0f)), glm::vec3(3, 2, 4)));
}

TEST(Node, RotateTurnsAboutOwnOrWorldAxes)
{
    const glm::vec3 angles(0.0f, 90.0f, 0.0f);
    Node self;
    Node reference;
    self.SetLocalRotation(Turn(s_X, 30.0f));
    // A turn about the node's own axes is multiplied on the right of the local rotation, a world
    // turn on the left of the world rotation. Rotations do not commute, so swapping the sides
    // gives a different pose.
    reference.SetLocalRotation(Turn(s_X, 30.0f) * glm::UnityEuler(angles));
    self.Rotate(angles, Space::Self);
    EXPECT_TRUE(SameRotation(self.GetLocalRotation(), reference.GetLocalRotation()));

    Node world;
    world.Rotate(angles, Space::World);
    EXPECT_TRUE(SameRotation(world.GetLocalRotation(), glm::UnityEuler(angles)));

    // Under a turned parent a world-space turn is applied before the old world rotation.
    Node parent;
    Node child;
    parent.SetLocalRotation(Turn(s_Z, 40.0f));
    ASSERT_TRUE(parent.AddChild(&child));
    child.SetLocalRotation(Turn(s_X, -25.0f));
    // Taken before the call, as the expected rotation is built from the old one.
    const glm::quat before = child.GetWorldRotation();
    child.Rotate(glm::vec3(10.0f, 20.0f, 30.0f), Space::World);
    EXPECT_TRUE(SameRotation(child.GetWorldRotation(), glm::UnityEuler(10.0f, 20.0f, 30.0f) * before));
}

TEST(Node, TranslateMovesInWorldSpaceOrAlongTheLocalRotation)
{
    Node parent;
    Node child;
    SetLocal(parent, glm::vec3(1, 1, 1), Turn(s_Y, 90.0f), glm::vec3(2, 2, 2));
    ASSERT_TRUE(parent.AddChild(&child));
    child.SetLocalRotation(Turn(s_X, 90.0f));
    const glm::vec3 start = child.GetWorldPosition();

    // The world shift arrives unchanged although the parent turns and scales: the local position
    // has to move by (-1.5, 0, 0), which the scale of 2 and the quarter turn about Y take to (0,
    // 0, 3).
    child.Translate(glm::vec3(0, 0, 3), Space::World);
    EXPECT_TRUE(VecNear(child.GetWorldPosition(), start + glm::vec3(0, 0, 3)));

    const glm::vec3 local = child.GetLocalPosition();
    // In Self space the shift is turned by the node's local rotation and added to the local
    // position, without dividing by the parent's scale. In the world this step is therefore 2
    // units long.
    child.Translate(glm::vec3(0, 0, 1), Space::Self);
    // Quarter turn about X takes +Z to -Y.
    EXPECT_TRUE(VecNear(child.GetLocalPosition(), local + glm::vec3(0, -1, 0)));
}

TEST(Node, WorldSettersUnderATurnedScaledParentGiveBackTheirValues)
{
    Node parent;
    Node child;
    SetLocal(parent, glm::vec3(-1, 2, 0.5f), glm::UnityEuler(15.0f, 80.0f, -30.0f), glm::vec3(1.5f, 0.5f, 3));
    ASSERT_TRUE(parent.AddChild(&child));

    const glm::vec3 position(0.3f, -4.0f, 2.0f);
    const glm::quat rotation = glm::UnityEuler(-60.0f, 10.0f, 200.0f);
    const glm::vec3 scale(0.25f, 2.0f, 1.0f);
    // Each setter works out one local part from the parent's world data and leaves the other two
    // alone. For the scale this is a division by axis: (0.25, 2, 1) over (1.5, 0.5, 3) gives about
    // (0.167, 4, 0.333).
    child.SetWorldPosition(position);
    child.SetWorldRotation(rotation);
    child.SetWorldScale(scale);
    EXPECT_TRUE(VecNear(child.GetWorldPosition(), position));
    EXPECT_TRUE(SameRotation(child.GetWorldRotation(), rotation));
    EXPECT_TRUE(VecNear(child.GetWorldScale(), scale));

    child.SetEulerAngles(glm::vec3(30.0f, 45.0f, 60.0f));
    // The tolerance is wider than elsewhere because these values are degrees and pass through a
    // quaternion and back.
    EXPECT_TRUE(VecNear(child.GetEulerAngles(), glm::vec3(30.0f, 45.0f, 60.0f), 1e-3f));
}

TEST(Node, ConversionsMatchTheTranslateRotateScaleMatrix)
{
    Node node;
    const glm::vec3 position(1.0f, -2.0f, 0.5f);
    const glm::quat rotation = glm::UnityEuler(35.0f, -20.0f, 110.0f);
    const glm::vec3 scale(2.0f, 0.5f, 3.0f);
    SetLocal(node, position, rotation, scale);
    // Scale acts first, then rotation, then translation. With an uneven scale and a tilted
    // rotation any other order gives different results, so the matrix is an independent check of
    // the node's arithmetic.
    const glm::mat4 matrix =
        glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) * glm::scale(glm::mat4(1.0f), scale);

    const glm::vec3 point(0.7f, -1.1f, 2.3f);
    // A fourth component of 1 includes the translation, 0 leaves it out. That is the difference
    // between TransformPoint and TransformVector; TransformDirection also leaves out the scale and
    // just rotates.
    const glm::vec3 expectedPoint = glm::vec3(matrix * glm::vec4(point, 1.0f));
    const glm::vec3 expectedVector = glm::vec3(matrix * glm::vec4(point, 0.0f));
    EXPECT_TRUE(VecNear(node.TransformPoint(point), expectedPoint));
    EXPECT_TRUE(VecNear(node.InverseTransformPoint(expectedPoint), point));
    EXPECT_TRUE(VecNear(node.TransformVector(point), expectedVector));
    EXPECT_TRUE(VecNear(node.InverseTransformVector(expectedVector), point));
    EXPECT_TRUE(VecNear(node.TransformDirection(point), rotation * point));
    EXPECT_TRUE(VecNear(node.InverseTransformDirection(rotation * point), point));
    const glm::quat turn = Turn(s_Y, 33.0f);
    EXPECT_TRUE(SameRotation(node.TransformRotation(turn), rotation * turn));
    EXPECT_TRUE(SameRotation(node.InverseTransformRotation(rotation * turn), turn));
}

TEST(Node, DirectionsAreTheTurnedUnitAxes)
{
    Node parent;
    Node node;
    // Two turns of 45 degrees add up to a quarter turn about Y in the world. It takes forward from
    // +Z to +X and right from +X to -Z, while up stays as it is. Directions read from the local
    // rotation alone would be only halfway there.
    parent.SetLocalRotation(Turn(s_Y, 45.0f));
    ASSERT_TRUE(parent.AddChild(&node));
    node.SetLocalRotation(Turn(s_Y, 45.0f));
    EXPECT_TRUE(VecNear(node.GetForward(), s_X));
    EXPECT_TRUE(VecNear(node.GetBack(), -s_X));
    EXPECT_TRUE(VecNear(node.GetRight(), -s_Z));
    EXPECT_TRUE(VecNear(node.GetLeft(), s_Z));
    EXPECT_TRUE(VecNear(node.GetUp(), s_Y));
    EXPECT_TRUE(VecNear(node.GetDown(), -s_Y));
}

// A subtree under a turned, scaled parent: sub (id 10) with children a (11,
// with child a1 12) and b (13).
struct Subtree
{
    // Members are destroyed in reverse order, so with the parent declared first each node goes
    // before the one it hangs from. Keep this order when adding nodes.
    Node parent;
    Node sub{10, "sub", NodeType::Joint, {new NodeSettingsIK(0.5f)}};
    Node a{11, "a", NodeType::Mesh, {}};
    Node a1{12, "a1", NodeType::Leaf, {}};
    Node b{13, "b", NodeType::Joint, {}};

    Subtree()
    {
        // The parent of the copied node is turned and unevenly scaled, so a copy without it looks
        // different unless its pose is worked out anew.
        SetLocal(parent, glm::vec3(2, 0, -1), glm::UnityEuler(0.0f, 70.0f, 20.0f), glm::vec3(1.5f, 1.5f, 0.5f));
        parent.AddChild(&sub);
        SetLocal(sub, glm::vec3(0, 1, 0), Turn(s_X, 30.0f), glm::vec3(1, 2, 1));
        sub.AddChild(&a);
        SetLocal(a, glm::vec3(0.5f, 0, 1), Turn(s_Z, -50.0f), glm::vec3(1.0f));
        a.AddChild(&a1);
        a1.SetLocalPosition(glm::vec3(0, 0, 1));
        sub.AddChild(&b);
        SetLocal(b, glm::vec3(-0.5f, 0, 1), Turn(s_Y, 15.0f), glm::vec3(2, 1, 1));
    }
};

TEST(Node, CloneReproducesEveryWorldPoseAndFeedsTheSkeletonParentFirst)
{
    Subtree tree;
    FakeSkeleton skeleton;
    Node* copy = tree.sub.Clone(&skeleton);

    // The copy starts without a parent, so the world pose of the source has to become its local
    // transform. The looser tolerance below allows for the rounding of that conversion at each
    // level.
    EXPECT_EQ(copy->GetParent(), nullptr);
    const std::vector<Node*>& added = skeleton.AddedNodes();
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0], copy);
    // Parents come before their children, and one branch is finished before the next. A skeleton
    // that receives the nodes in this order already has each parent when its child arrives.
    const uint32_t order[] = {10, 11, 12, 13};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(added[i]->GetID(), order[i]) << i;
        const Node* original = tree.sub.FindChildRecursive(order[i]);
        EXPECT_EQ(added[i]->GetName(), original->GetName());
        EXPECT_EQ(added[i]->GetNodeType(), original->GetNodeType());
        EXPECT_TRUE(SameWorldPose(*added[i], original->GetWorldTransform(), 1e-4f)) << i;
    }
    EXPECT_EQ(added[2]->GetParent(), added[1]);
    EXPECT_EQ(added[3]->GetParent(), added[0]);
    NodeSettings* settings = copy->GetSettings(NodeSettingsType::IK);
    ASSERT_NE(settings, nullptr);
    // Settings are cloned, not shared: both nodes delete their own, so a shared object would be
    // deleted twice.
    EXPECT_NE(settings, tree.sub.GetSettings(NodeSettingsType::IK));
}

TEST(Node, CloneWithoutSkeletonLeavesTheCopyToTheCaller)
{
    Subtree tree;
    Node* copy = tree.sub.Clone(nullptr);
    ASSERT_EQ(copy->GetChildCount(), 2u);
    EXPECT_TRUE(SameWorldPose(*copy->FindChildRecursive(12), tree.a1.GetWorldTransform(), 1e-4f));
    // Deleting the copy alone would leave its children alive as roots with nobody to free them, so
    // the subtree goes first.
    copy->ExecuteChildren();
    delete copy;
}

TEST(Node, CloneAndApplyOffsetTurnsNodesBackByTheirAppliedOffsets)
{
    FakeSkeleton skeleton;
    Node root(1, "root", NodeType::Joint, {new NodeSettingsRotationOffset(Turn(s_Z, 90.0f), true)});
    Node pending(2, "pending", NodeType::Joint, {new NodeSettingsRotationOffset(Turn(s_Z, 90.0f), false)});
    SetLocal(root, glm::vec3(1, 2, 3), s_Identity, glm::vec3(1, 2, 3));
    ASSERT_TRUE(root.AddChild(&pending));
    // Set after attaching, so the values count in the world. Under the root at (1, 2, 3) with
    // scale (1, 2, 3) the local position becomes (-1, -1, 1/3).
    pending.SetWorldPosition(glm::vec3(0, 0, 4));
    pending.SetWorldRotation(Turn(s_X, 20.0f));

    Node* copy = root.CloneAndApplyOffset(&skeleton);
    EXPECT_TRUE(VecNear(copy->GetWorldPosition(), glm::vec3(1, 2, 3)));
    // The original rotation is the identity and its offset counts as applied, so the copy is
    // turned by the inverse, a quarter turn the other way.
    EXPECT_TRUE(SameRotation(copy->GetWorldRotation(), Turn(s_Z, -90.0f)));
    // The X and Y scales follow the axes that turned onto each other.
    EXPECT_TRUE(VecNear(copy->GetWorldScale(), glm::vec3(2, 1, 3)));
    // An offset not applied yet turns nothing back.
    ASSERT_EQ(copy->GetChildCount(), 1u);
    // The child keeps its world pose although its parent in the copy is turned and scaled
    // differently. Its local position has to change for that, from (-1, -1, 1/3) to (1, -1, 1/3).
    const Node* pendingCopy = copy->GetChildAt(0);
    EXPECT_TRUE(VecNear(pendingCopy->GetWorldPosition(), glm::vec3(0, 0, 4), 1e-4f));
    EXPECT_TRUE(SameRotation(pendingCopy->GetWorldRotation(), Turn(s_X, 20.0f)));
}

TEST(Node, CopyConstructorCopiesLocalTransformsForTheCallerToAttach)
{
    Subtree tree;
    Node newParent;
    newParent.SetLocalPosition(glm::vec3(100, 0, 0));
    // The constructor stores the parent pointer but does not enter the copy in the parent's child
    // list. The caller has to call AddChild, which accepts this node even though its parent
    // pointer already names the new parent.
    auto* copy = new Node(tree.sub, true, &newParent);
    EXPECT_EQ(copy->GetParent(), &newParent);
    EXPECT_FALSE(newParent.HasChild(copy));
    ASSERT_TRUE(newParent.AddChild(copy));

    EXPECT_EQ(copy->GetID(), 10u);
    EXPECT_EQ(copy->GetLocalPosition(), tree.sub.GetLocalPosition());
    EXPECT_EQ(copy->GetLocalRotation(), tree.sub.GetLocalRotation());
    EXPECT_EQ(copy->GetLocalScale(), tree.sub.GetLocalScale());
    // Unlike Clone, the constructor copies local transforms, so the copy moves with its new
    // parent: (100, 0, 0) + (0, 1, 0). The turn and scale of the source's parent no longer apply.
    EXPECT_TRUE(VecNear(copy->GetWorldPosition(), glm::vec3(100, 1, 0)));
    EXPECT_NE(copy->GetSettings(NodeSettingsType::IK), nullptr);
    ASSERT_EQ(copy->GetChildCount(), 2u);
    const Node* a1 = copy->FindChildRecursive(12);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->GetParent()->GetID(), 11u);
    EXPECT_EQ(a1->GetLocalPosition(), tree.a1.GetLocalPosition());

    copy->ExecuteChildren();
    delete copy;
    // Deleting the copy takes it out of its parent's list, so no dangling pointer remains there.
    EXPECT_EQ(newParent.GetChildCount(), 0u);
}

TEST(Node, CopyAttachedLaterSeesItsParentsCurrentPose)
{
    Node source;
    source.SetLocalPosition(glm::vec3(0, 1, 0));
    Node parent;
    auto copy = std::make_unique<Node>(source, false, &parent);
    // This read stores world data while the parent is still at the origin.
    EXPECT_TRUE(VecNear(copy->GetWorldPosition(), glm::vec3(0, 1, 0)));

    // The parent does not list the copy yet, so this move cannot reach it through the child list.
    // AddChild therefore has to invalidate what was stored above, or the copy would stay at (0, 1,
    // 0).
    parent.SetLocalPosition(glm::vec3(5, 0, 0));
    ASSERT_TRUE(parent.AddChild(copy.get()));
    EXPECT_TRUE(VecNear(copy->GetWorldPosition(), glm::vec3(5, 1, 0)));
}

TEST(Node, ACopyNotYetAttachedCannotBecomeItsParentsParent)
{
    Node source;
    Node parent;
    auto copy = std::make_unique<Node>(source, false, &parent);
    // The copy already points up to this parent, so either call would close a loop. The parent's
    // child list does not show the link, so a search downwards would miss it; the parent pointers
    // have to be followed upwards, as GetRoot does below.
    EXPECT_FALSE(parent.SetParent(copy.get()));
    EXPECT_FALSE(copy->AddChild(&parent));
    EXPECT_EQ(parent.GetParent(), nullptr);
    EXPECT_EQ(copy->GetRoot(), &parent);
}
} // namespace
