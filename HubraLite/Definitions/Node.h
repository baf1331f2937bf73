#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Definitions/Transform.h"
#include "Math/Lanes.h"

namespace HubraLite
{
namespace Definitions
{
class ISkeleton;

// The frame in which Node::Rotate and Node::Translate work.
enum class Space : int32_t
{
    Self = 1,
    World = 2,
};

// One bone, joint or marker of a skeleton: id, name, type, a parent and an
// ordered list of children, owned node settings, a local transform and a
// lazily cached world transform.
//
// Nodes are owned by their skeleton only: a node never owns its parent or its
// children, and destroying a node detaches it from both without destroying
// them. Its settings objects are owned and destroyed with it.
//
// The world transform is recomputed on first read after a change: every
// change of the local transform or of the parent marks the node and all its
// descendants dirty, and a read refreshes the dirty nodes on the path up to
// the first clean ancestor. No normalisation is applied after quaternion
// products. A world scale with a zero component maps every local value on
// that axis to one point: the inverse conversions give no finite number
// there. The world setters (SetWorldPosition, SetWorldScale, SetWorldPose,
// SetParent) and the copies keep the node's own local value on an axis where
// the division by the parent's world scale gives no finite number (a zero,
// negative-zero or denormal scale), so that a zero scale is carried down the
// tree as given and never turns into NaN or infinity.
//
// Every walk over a tree (search, copy, marking dirty, refreshing the world
// data, destruction of a subtree) runs without recursion, on an explicit
// stack, so that trees of any depth cost no call stack; marking stops at
// subtrees that are dirty already, which keeps repeated changes linear.
//
// No lock: a node tree is used by one thread at a time (the skeleton
// service's caller for construction and preparation, the coordinator thread
// for retargeting and hand estimation). Reads of world data write the cache,
// so even concurrent readers must be serialised.
class Node
{
public:
    Node();
    explicit Node(std::string name);
    // Takes ownership of the settings objects (null entries are ignored).
    Node(uint32_t id, std::string name, NodeType type, std::vector<NodeSettings*> settings);
    // Copies id, name, type, local transform and (cloned) settings of the
    // source. The parent pointer is set to the given parent without joining
    // its child list: the caller appends the copy with AddChild. With the
    // deep-copy flag every child of the source is copied the same way, in
    // order, and appended to this copy; those copies are owned by no one.
    Node(const Node& source, bool deepCopy, Node* parent);
    // Detaches the node from its parent and its children (which become roots
    // keeping their local transforms) and destroys its settings.
    ~Node();

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    Node(Node&&) = delete;
    Node& operator=(Node&&) = delete;

    // Identity and tree queries.
    uint32_t GetID() const noexcept { return m_ID; }
    const std::string& GetName() const noexcept { return m_Name; }
    NodeType GetNodeType() const noexcept { return m_Type; }
    Node* GetParent() const noexcept { return m_Parent; }
    // The topmost ancestor, or the node itself for a root.
    Node* GetRoot() const noexcept;
    // The number of ancestors.
    uint32_t GetDepth() const noexcept;
    size_t GetChildCount() const noexcept { return m_Children.size(); }
    std::vector<Node*> GetChildren() const { return m_Children; }
    // Null when the index is not below the child count.
    Node* GetChildAt(size_t index) const noexcept;
    // The first direct child with the id, or null.
    Node* FindChild(uint32_t id) const noexcept;
    // This node when its id matches, else the first match depth first in
    // child order (each child before its subtree); null when none.
    Node* FindChildRecursive(uint32_t id) const noexcept;
    bool HasChild(const Node* node) const noexcept;
    // True for any descendant.
    bool HasChildRecursive(const Node* node) const noexcept;

    // Tree changes. Refused changes return false and leave the tree as it was.
    // Appends the node as last child; it keeps its world pose. Refused for
    // null, this node, a child already held and an ancestor of this node.
    bool AddChild(Node* node);
    // Moves the node under a new parent (null: it becomes a root), keeping
    // its world pose. Refused for this node, the current parent and any
    // descendant of this node.
    bool SetParent(Node* parent);
    // Detaches a child; it keeps its local transform, which becomes its world
    // transform. True when the node was in the child list.
    bool RemoveChild(Node* node);
    // Detaches every child as a new root that keeps its world pose.
    void ReleaseChildren();
    // Destroys the whole subtree below this node, deepest nodes first.
    void ExecuteChildren();

    // Local transform (relative to the parent, to the world for a root).
    glm::vec3 GetLocalPosition() const noexcept { return m_LocalTransform.GetPosition(); }
    glm::quat GetLocalRotation() const noexcept { return m_LocalTransform.GetRotation(); }
    glm::vec3 GetLocalScale() const noexcept { return m_LocalTransform.GetScale(); }
    Transform GetLocalTransform() const noexcept { return m_LocalTransform; }
    void SetLocalPosition(glm::vec3 position);
    void SetLocalRotation(glm::quat rotation);
    void SetLocalScale(glm::vec3 scale);

    // World transform, refreshed when dirty.
    glm::vec3 GetWorldPosition() const
    {
        RefreshWorldTransform();
        return ::Math::Lanes::ToVec3(m_WorldPosition);
    }
    glm::quat GetWorldRotation() const
    {
        RefreshWorldTransform();
        return ::Math::Lanes::ToQuat(m_WorldRotation);
    }
    glm::vec3 GetWorldScale() const
    {
        RefreshWorldTransform();
        return ::Math::Lanes::ToVec3(m_WorldScale);
    }
    Transform GetWorldTransform() const
    {
        RefreshWorldTransform();
        return Transform(::Math::Lanes::ToVec3(m_WorldPosition), ::Math::Lanes::ToQuat(m_WorldRotation),
                         ::Math::Lanes::ToVec3(m_WorldScale));
    }
    // The world data in lanes, as the node keeps them (refreshed first).
    struct WorldLanes
    {
        ::Math::Lanes::Float4 position;
        ::Math::Lanes::Float4 rotation;
        ::Math::Lanes::Float4 scale;
    };
    WorldLanes GetWorldLanes() const
    {
        RefreshWorldTransform();
        return {m_WorldPosition, m_WorldRotation, m_WorldScale};
    }
    // What a refresh computes for a child with these local data below a
    // parent with these world data: position P + R (S * p), rotation R r.
    // For code that carries world data along a chain of nodes by itself and
    // must get the nodes' bits.
    static ::Math::Lanes::Float4 ChildWorldPosition(const WorldLanes& parent,
                                                    ::Math::Lanes::Float4 localPosition) noexcept
    {
        return parent.position + ::Math::Lanes::Rotate(parent.rotation, parent.scale * localPosition);
    }
    static ::Math::Lanes::Float4 ChildWorldRotation(::Math::Lanes::Float4 parentRotation,
                                                    ::Math::Lanes::Float4 localRotation) noexcept
    {
        return ::Math::Lanes::Multiply(parentRotation, localRotation);
    }
    // What SetWorldRotation stores as the local rotation of a child of a
    // parent with this world rotation: inverse(R) * rotation.
    static glm::quat LocalRotationBelow(::Math::Lanes::Float4 parentRotation, glm::quat rotation) noexcept
    {
        return ::Math::Lanes::ToQuat(
            ::Math::Lanes::Multiply(::Math::Lanes::Inverse(parentRotation), ::Math::Lanes::FromQuat(rotation)));
    }
    // True when every axis of the world scale (refreshed first) is a normal
    // number (not zero, denormal, infinite or NaN): no axis maps every local
    // value to one point, and the world setters of the children take the
    // plain quotients without DividedOrKept's test per axis.
    bool HasNormalWorldScale() const
    {
        RefreshWorldTransform();
        return ::Math::Lanes::AllNormal(
            ::Math::Lanes::Float4{m_WorldScale[0], m_WorldScale[1], m_WorldScale[2], 1.0f});
    }
    // Per axis the divided value, or the kept one where the division gave no
    // finite number (the parent's world scale is zero or denormal there).
    static glm::vec3 DividedOrKept(glm::vec3 divided, glm::vec3 kept) noexcept
    {
        glm::vec3 result = divided;
        for (int axis = 0; axis < 3; ++axis)
        {
            if (!std::isfinite(result[axis]))
            {
                result[axis] = kept[axis];
            }
        }
        return result;
    }
    // Unity-convention Euler angles of the world rotation, degrees in [0, 360).
    glm::vec3 GetEulerAngles() const;
    void SetWorldPosition(glm::vec3 position);
    void SetWorldRotation(glm::quat rotation);
    void SetWorldScale(glm::vec3 scale);
    // SetWorldPosition, SetWorldRotation and SetWorldScale in one: the same
    // local transform, with one refresh of the parent and one marking.
    void SetWorldPose(glm::vec3 position, glm::quat rotation, glm::vec3 scale);
    // Sets the world rotation from Unity-convention Euler angles in degrees.
    void SetEulerAngles(glm::vec3 angles);

    // The world rotation applied to the unit axes.
    glm::vec3 GetUp() const;
    glm::vec3 GetDown() const;
    glm::vec3 GetForward() const;
    glm::vec3 GetBack() const;
    glm::vec3 GetRight() const;
    glm::vec3 GetLeft() const;

    // Conversions between this node's frame and world space (P, R, S being
    // the world position, rotation and scale). Points: P + R (S * p) and back;
    // vectors: R (S * v) and back; directions and rotations: R only.
    glm::vec3 TransformPoint(glm::vec3 point) const;
    glm::vec3 InverseTransformPoint(glm::vec3 point) const;
    glm::vec3 TransformVector(glm::vec3 vector) const;
    glm::vec3 InverseTransformVector(glm::vec3 vector) const;
    glm::vec3 TransformDirection(glm::vec3 direction) const;
    glm::vec3 InverseTransformDirection(glm::vec3 direction) const;
    glm::quat TransformRotation(glm::quat rotation) const;
    glm::quat InverseTransformRotation(glm::quat rotation) const;

    // Turns the node by Unity-convention Euler angles (degrees) about its own
    // axes (Self) or about the world axes (any other value).
    void Rotate(glm::vec3 angles, Space space = Space::Self);
    // Moves the node by a world-space vector (World) or by a vector along its
    // local rotation's axes (any other value).
    void Translate(glm::vec3 offset, Space space);

    // Settings. The node owns what it holds; pointers it returns stay owned by
    // it.
    // Takes ownership unless a settings object of the same kind is held (or
    // the pointer is null): then false, and the caller keeps the object.
    bool AddSettings(NodeSettings* settings);
    // Takes ownership, destroying the first held object of the same kind.
    // False only for null.
    bool ReplaceSettings(NodeSettings* settings);
    // Destroys the object when it is held.
    bool RemoveSettings(NodeSettings* settings);
    // Destroys the first object of the kind; true when there was one.
    bool DeleteSettings(NodeSettingsType type);
    void DeleteAllSettings();
    bool ContainsSettings(NodeSettingsType type) const noexcept;
    // The first object of the kind, or null.
    NodeSettings* GetSettings(NodeSettingsType type) const noexcept;
    // Clones of every held object, in order; the caller owns them.
    std::vector<NodeSettings*> CloneSettings() const;

    // Copies the subtree as a new tree with the same world poses (local
    // transforms recomputed from them). With a skeleton every new node is
    // added to it, parents before children depth first, and the skeleton owns
    // them; without one the caller owns the whole copied tree.
    Node* Clone(ISkeleton* skeleton) const;
    // As Clone, but each copy is turned back by the node's applied rotation
    // offset (world rotation R x offset-to-original) with its world scale
    // carried over to the turned axes: the skeleton as it was before its
    // rotation offsets were applied.
    Node* CloneAndApplyOffset(ISkeleton* skeleton) const;

    // A vector with the value on the axis of frame `to` that lies closest to
    // `from` x axis, and 1 on the other two. Ties go to X before Y before Z.
    static glm::vec3 GetMostLikeLeeScaledAxis(glm::quat from, glm::vec3 axis, float value, glm::quat to);
    // The per-axis scale of frame `from` carried over to the axes of frame `to`.
    static glm::vec3 RotateScale(glm::vec3 scale, glm::quat from, glm::quat to);

    // Marks this node and every descendant for a refresh of the world data.
    void MakeSelfAndChildrenDirty() noexcept;

private:
    // Calls visit(node) for the top and every node below it, depth first in
    // child order, until visit returns false. May throw std::bad_alloc.
    template <typename Visit>
    static void VisitPreOrder(const Node* top, Visit&& visit);
    // Marks the subtree dirty without allocating (the fallback when the
    // marking stack cannot grow).
    static void MarkSubtreeDirtyWithoutMemory(Node* top) noexcept;
    // Refreshes the dirty nodes from this one up to its first clean ancestor.
    void RefreshWorldTransform() const
    {
        if (m_Dirty)
        {
            RefreshDirtyPath();
        }
    }
    void RefreshDirtyPath() const;
    // Recomputes this node's world data from its parent's, which is clean.
    void CalculateWorldTransform() const;
    // The world pose a clone of this node gets (see CloneAndApplyOffset).
    Transform ClonedWorldPose(bool applyOffset) const;
    // True when making `parent` this node's parent would close a cycle.
    bool WouldCreateCycle(const Node* parent) const noexcept;
    void RemoveFromChildList(const Node* node) noexcept;
    Node* CloneSubtree(ISkeleton* skeleton, bool applyOffset) const;

    uint32_t m_ID = 0;
    std::string m_Name;
    Transform m_LocalTransform = Transform::Default();
    // World cache: valid while m_Dirty is false. Kept in lanes (position and
    // scale x, y, z, 0; rotation w, x, y, z) for the refresh's arithmetic.
    mutable ::Math::Lanes::Float4 m_WorldPosition{0.0f, 0.0f, 0.0f, 0.0f};
    mutable ::Math::Lanes::Float4 m_WorldRotation{1.0f, 0.0f, 0.0f, 0.0f};
    mutable ::Math::Lanes::Float4 m_WorldScale{1.0f, 1.0f, 1.0f, 0.0f};
    mutable bool m_Dirty = true;
    std::vector<Node*> m_Children;
    Node* m_Parent = nullptr;
    NodeType m_Type = NodeType::Invalid;
    std::vector<std::unique_ptr<NodeSettings>> m_Settings;
};
} // namespace Definitions
} // namespace HubraLite
