#include "HubraLite/Definitions/Node.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "HubraLite/Definitions/ISkeleton.h"
#include "Math/Lanes.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
Node::Node() = default;

Node::Node(std::string name) : m_Name(std::move(name))
{
}

Node::Node(uint32_t id, std::string name, NodeType type, std::vector<NodeSettings*> settings)
    : m_ID(id), m_Name(std::move(name)), m_Type(type)
{
    m_Settings.reserve(settings.size());
    for (NodeSettings* setting : settings)
    {
        if (setting != nullptr)
        {
            m_Settings.emplace_back(setting);
        }
    }
}

Node::Node(const Node& source, bool deepCopy, Node* parent)
    : Node(source.m_ID, source.m_Name, source.m_Type, source.CloneSettings())
{
    m_LocalTransform = source.m_LocalTransform;
    m_Parent = parent;
    if (!deepCopy)
    {
        return;
    }
    // Depth first without recursion: a copy joins its parent copy's child
    // list as it is made, so siblings keep their order. Every copy is new
    // and dirty, so no check or refresh is needed on the way.
    std::vector<std::pair<const Node*, Node*>> pending;
    pending.emplace_back(&source, this);
    while (!pending.empty())
    {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (auto child = from->m_Children.rbegin(); child != from->m_Children.rend(); ++child)
        {
            pending.emplace_back(*child, nullptr);
        }
        // The children were pushed last to first; their copies are made as
        // they come off the stack, first to last.
        const size_t first = pending.size() - from->m_Children.size();
        for (size_t i = pending.size(); i > first; --i)
        {
            std::pair<const Node*, Node*>& entry = pending[i - 1];
            Node* copy = new Node(*entry.first, false, to);
            to->m_Children.push_back(copy);
            entry.second = copy;
        }
    }
}

Node::~Node()
{
    if (m_Parent != nullptr)
    {
        m_Parent->RemoveFromChildList(this);
        m_Parent = nullptr;
    }
    // The children outlive this node as roots that keep their local transforms.
    for (Node* child : m_Children)
    {
        if (child->m_Parent == this)
        {
            child->m_Parent = nullptr;
            child->MakeSelfAndChildrenDirty();
        }
    }
    m_Children.clear();
}

Node* Node::GetRoot() const noexcept
{
    const Node* node = this;
    while (node->m_Parent != nullptr)
    {
        node = node->m_Parent;
    }
    return const_cast<Node*>(node);
}

uint32_t Node::GetDepth() const noexcept
{
    uint32_t depth = 0;
    for (const Node* node = m_Parent; node != nullptr; node = node->m_Parent)
    {
        ++depth;
    }
    return depth;
}

Node* Node::GetChildAt(size_t index) const noexcept
{
    return index < m_Children.size() ? m_Children[index] : nullptr;
}

Node* Node::FindChild(uint32_t id) const noexcept
{
    for (Node* child : m_Children)
    {
        if (child->m_ID == id)
        {
            return child;
        }
    }
    return nullptr;
}

template <typename Visit>
void Node::VisitPreOrder(const Node* top, Visit&& visit)
{
    // An explicit stack: trees given by applications can be arbitrarily deep.
    std::vector<const Node*> pending{top};
    while (!pending.empty())
    {
        const Node* node = pending.back();
        pending.pop_back();
        if (!visit(node))
        {
            return;
        }
        pending.insert(pending.end(), node->m_Children.rbegin(), node->m_Children.rend());
    }
}

Node* Node::FindChildRecursive(uint32_t id) const noexcept
{
    if (m_ID == id)
    {
        return const_cast<Node*>(this);
    }
    const Node* found = nullptr;
    try
    {
        VisitPreOrder(this, [id, &found](const Node* node) {
            if (node->m_ID == id)
            {
                found = node;
                return false;
            }
            return true;
        });
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return const_cast<Node*>(found);
}

bool Node::HasChild(const Node* node) const noexcept
{
    return std::find(m_Children.begin(), m_Children.end(), node) != m_Children.end();
}

bool Node::HasChildRecursive(const Node* node) const noexcept
{
    if (node == nullptr || m_Children.empty())
    {
        return false;
    }
    bool found = false;
    try
    {
        VisitPreOrder(this, [this, node, &found](const Node* visited) {
            found = visited != this && visited == node;
            return !found;
        });
    }
    catch (const std::bad_alloc&)
    {
        // Without memory to look, the answer that refuses the change is safe.
        return true;
    }
    return found;
}

bool Node::WouldCreateCycle(const Node* parent) const noexcept
{
    if (parent == nullptr)
    {
        return false;
    }
    if (parent == this || HasChildRecursive(parent))
    {
        return true;
    }
    // The parent links are checked as well: a copy made with a parent pointer
    // but not yet appended to that parent's child list is a descendant the
    // child lists do not show.
    for (const Node* node = parent->m_Parent; node != nullptr; node = node->m_Parent)
    {
        if (node == this)
        {
            return true;
        }
    }
    return false;
}

void Node::RemoveFromChildList(const Node* node) noexcept
{
    m_Children.erase(std::remove(m_Children.begin(), m_Children.end(), node), m_Children.end());
}

bool Node::AddChild(Node* node)
{
    if (node == nullptr || node == this || HasChild(node) || node->WouldCreateCycle(this))
    {
        return false;
    }
    m_Children.push_back(node);
    // A copy whose parent pointer already names this node keeps its local
    // transform (SetParent refuses at once); either way its cached world data
    // is stale now.
    if (!node->SetParent(this))
    {
        if (node->m_Parent != this)
        {
            RemoveFromChildList(node);
            return false;
        }
        node->MakeSelfAndChildrenDirty();
    }
    return true;
}

bool Node::SetParent(Node* parent)
{
    if (parent == this || parent == m_Parent || WouldCreateCycle(parent))
    {
        return false;
    }

    const glm::vec3 position = GetWorldPosition();
    const glm::quat rotation = GetWorldRotation();
    const glm::vec3 scale = GetWorldScale();

    if (m_Parent != nullptr)
    {
        m_Parent->RemoveFromChildList(this);
        m_Parent = nullptr;
    }
    m_Parent = parent;
    if (parent != nullptr && !parent->HasChild(this))
    {
        parent->m_Children.push_back(this);
    }
    SetWorldPose(position, rotation, scale);
    return true;
}

bool Node::RemoveChild(Node* node)
{
    if (node == nullptr)
    {
        return false;
    }
    if (node->m_Parent == this)
    {
        node->m_Parent = nullptr;
        node->MakeSelfAndChildrenDirty();
    }
    const size_t before = m_Children.size();
    RemoveFromChildList(node);
    return m_Children.size() != before;
}

void Node::ReleaseChildren()
{
    const std::vector<Node*> children = m_Children;
    for (Node* child : children)
    {
        if (child->m_Parent == this)
        {
            child->SetParent(nullptr);
        }
    }
    m_Children.clear();
}

void Node::ExecuteChildren()
{
    // Every node below is collected first and unlinked, so that no destructor
    // walks a tree that is being taken apart; then they are destroyed, each
    // child before its parent.
    std::vector<Node*> below;
    std::vector<Node*> pending(m_Children.begin(), m_Children.end());
    m_Children.clear();
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        below.push_back(node);
        pending.insert(pending.end(), node->m_Children.begin(), node->m_Children.end());
    }
    for (Node* node : below)
    {
        node->m_Parent = nullptr;
        node->m_Children.clear();
    }
    for (auto node = below.rbegin(); node != below.rend(); ++node)
    {
        delete *node;
    }
}

void Node::SetLocalPosition(glm::vec3 position)
{
    m_LocalTransform.SetPosition(position);
    MakeSelfAndChildrenDirty();
}

void Node::SetLocalRotation(glm::quat rotation)
{
    m_LocalTransform.SetRotation(rotation);
    MakeSelfAndChildrenDirty();
}

void Node::SetLocalScale(glm::vec3 scale)
{
    m_LocalTransform.SetScale(scale);
    MakeSelfAndChildrenDirty();
}

void Node::MakeSelfAndChildrenDirty() noexcept
{
    if (m_Dirty)
    {
        // Every descendant of a dirty node is dirty: a node is refreshed
        // only after its dirty ancestors.
        return;
    }
    m_Dirty = true;
    // A dirty node's descendants are all dirty (a node is refreshed only
    // after its parent), so a subtree whose top is dirty already is skipped.
    // Without recursion (the tree may be deep) and without the heap (this
    // runs on every pose change): the nodes still to visit are kept on the
    // stack, and a subtree that finds the stack full is walked by its links.
    constexpr size_t s_InlinePending = 64;
    Node* pending[s_InlinePending];
    size_t count = 0;
    const auto markChildren = [&pending, &count](const Node* parent) noexcept {
        for (Node* child : parent->m_Children)
        {
            if (child->m_Dirty)
            {
                continue;
            }
            child->m_Dirty = true;
            if (child->m_Children.empty())
            {
                continue;
            }
            if (count < s_InlinePending)
            {
                pending[count++] = child;
            }
            else
            {
                MarkSubtreeDirtyWithoutMemory(child);
            }
        }
    };
    markChildren(this);
    while (count > 0)
    {
        markChildren(pending[--count]);
    }
}

void Node::MarkSubtreeDirtyWithoutMemory(Node* top) noexcept
{
    // A walk by the parent links alone: down to the first child, across to
    // the next sibling, back up when a level is done. Slow (a sibling is found
    // by search) but needs no memory.
    top->m_Dirty = true;
    Node* node = top;
    while (true)
    {
        if (!node->m_Children.empty())
        {
            node = node->m_Children.front();
            node->m_Dirty = true;
            continue;
        }
        while (node != top)
        {
            Node* parent = node->m_Parent;
            const auto at = std::find(parent->m_Children.begin(), parent->m_Children.end(), node);
            if (at != parent->m_Children.end() && at + 1 != parent->m_Children.end())
            {
                node = *(at + 1);
                node->m_Dirty = true;
                break;
            }
            node = parent;
        }
        if (node == top)
        {
            return;
        }
    }
}

void Node::RefreshDirtyPath() const
{
    // The dirty nodes from this one up to the first clean ancestor (or the
    // root) are refreshed top down, without recursion; paths up to the
    // inline length (nearly all) are kept on the stack.
    constexpr size_t s_InlinePath = 32;
    const Node* path[s_InlinePath];
    size_t count = 0;
    const Node* node = this;
    for (; node != nullptr && node->m_Dirty && count < s_InlinePath; node = node->m_Parent)
    {
        path[count++] = node;
    }
    if (node != nullptr && node->m_Dirty)
    {
        // A longer path: its upper part first, from a list.
        std::vector<const Node*> further;
        for (; node != nullptr && node->m_Dirty; node = node->m_Parent)
        {
            further.push_back(node);
        }
        for (auto upper = further.rbegin(); upper != further.rend(); ++upper)
        {
            (*upper)->CalculateWorldTransform();
        }
    }
    for (size_t i = count; i > 0; --i)
    {
        path[i - 1]->CalculateWorldTransform();
    }
}

void Node::CalculateWorldTransform() const
{
    using namespace ::Math::Lanes;
    m_Dirty = false;
    if (m_Parent == nullptr)
    {
        m_WorldPosition = FromVec3(m_LocalTransform.GetPosition());
        m_WorldRotation = FromQuat(m_LocalTransform.GetRotation());
        m_WorldScale = FromVec3(m_LocalTransform.GetScale());
        return;
    }
    // The parent is clean: RefreshWorldTransform refreshes top down. In
    // lanes, to the bit what glm's operators give:
    //   position = P + R (S * p), rotation = R r, scale = S * s.
    const Node& parent = *m_Parent;
    m_WorldPosition = ChildWorldPosition({parent.m_WorldPosition, parent.m_WorldRotation, parent.m_WorldScale},
                                         FromVec3(m_LocalTransform.GetPosition()));
    m_WorldRotation = ChildWorldRotation(parent.m_WorldRotation, FromQuat(m_LocalTransform.GetRotation()));
    m_WorldScale = parent.m_WorldScale * FromVec3(m_LocalTransform.GetScale());
}

glm::vec3 Node::GetEulerAngles() const
{
    return glm::ToUnityEuler(GetWorldRotation());
}

void Node::SetWorldPosition(glm::vec3 position)
{
    if (m_Parent == nullptr)
    {
        m_LocalTransform.SetPosition(position);
    }
    else
    {
        const glm::vec3 local = m_Parent->InverseTransformPoint(position);
        m_LocalTransform.SetPosition(m_Parent->HasNormalWorldScale()
                                         ? local
                                         : DividedOrKept(local, m_LocalTransform.GetPosition()));
    }
    MakeSelfAndChildrenDirty();
}

void Node::SetWorldRotation(glm::quat rotation)
{
    m_LocalTransform.SetRotation(m_Parent == nullptr ? rotation : m_Parent->InverseTransformRotation(rotation));
    MakeSelfAndChildrenDirty();
}

void Node::SetWorldScale(glm::vec3 scale)
{
    if (m_Parent == nullptr)
    {
        m_LocalTransform.SetScale(scale);
    }
    else
    {
        const glm::vec3 local = scale / m_Parent->GetWorldScale();
        m_LocalTransform.SetScale(m_Parent->HasNormalWorldScale() ? local
                                                                  : DividedOrKept(local, m_LocalTransform.GetScale()));
    }
    MakeSelfAndChildrenDirty();
}

void Node::SetEulerAngles(glm::vec3 angles)
{
    SetWorldRotation(glm::UnityEuler(angles));
}

void Node::SetWorldPose(glm::vec3 position, glm::quat rotation, glm::vec3 scale)
{
    // The three setters' conversions, each from the parent's world data,
    // which none of them changes.
    if (m_Parent == nullptr)
    {
        m_LocalTransform = Transform(position, rotation, scale);
    }
    else
    {
        const Node& parent = *m_Parent;
        parent.RefreshWorldTransform();
        const glm::vec3 localPosition = parent.InverseTransformPoint(position);
        const glm::vec3 localScale = scale / ::Math::Lanes::ToVec3(parent.m_WorldScale);
        if (parent.HasNormalWorldScale())
        {
            m_LocalTransform.SetPosition(localPosition);
            m_LocalTransform.SetScale(localScale);
        }
        else
        {
            m_LocalTransform.SetPosition(DividedOrKept(localPosition, m_LocalTransform.GetPosition()));
            m_LocalTransform.SetScale(DividedOrKept(localScale, m_LocalTransform.GetScale()));
        }
        m_LocalTransform.SetRotation(parent.InverseTransformRotation(rotation));
    }
    MakeSelfAndChildrenDirty();
}

glm::vec3 Node::GetUp() const
{
    return TransformDirection(glm::s_Vector3UnitY);
}

glm::vec3 Node::GetDown() const
{
    return TransformDirection(-glm::s_Vector3UnitY);
}

glm::vec3 Node::GetForward() const
{
    return TransformDirection(glm::s_Vector3UnitZ);
}

glm::vec3 Node::GetBack() const
{
    return TransformDirection(-glm::s_Vector3UnitZ);
}

glm::vec3 Node::GetRight() const
{
    return TransformDirection(glm::s_Vector3UnitX);
}

glm::vec3 Node::GetLeft() const
{
    return TransformDirection(-glm::s_Vector3UnitX);
}

glm::vec3 Node::TransformPoint(glm::vec3 point) const
{
    RefreshWorldTransform();
    // In lanes, to the bit P + R (S * point).
    using namespace ::Math::Lanes;
    return ToVec3(m_WorldPosition + ::Math::Lanes::Rotate(m_WorldRotation, m_WorldScale * FromVec3(point)));
}

glm::vec3 Node::InverseTransformPoint(glm::vec3 point) const
{
    RefreshWorldTransform();
    // In lanes, to the bit (inverse(R) * (point - P)) / S.
    using namespace ::Math::Lanes;
    const Float4 scale{m_WorldScale[0], m_WorldScale[1], m_WorldScale[2], 1.0f};
    return ToVec3(::Math::Lanes::Rotate(Inverse(m_WorldRotation), FromVec3(point) - m_WorldPosition) / scale);
}

glm::vec3 Node::TransformVector(glm::vec3 vector) const
{
    RefreshWorldTransform();
    // In lanes, to the bit R (S * vector).
    using namespace ::Math::Lanes;
    return ToVec3(::Math::Lanes::Rotate(m_WorldRotation, m_WorldScale * FromVec3(vector)));
}

glm::vec3 Node::InverseTransformVector(glm::vec3 vector) const
{
    RefreshWorldTransform();
    return (glm::inverse(::Math::Lanes::ToQuat(m_WorldRotation)) * vector) / ::Math::Lanes::ToVec3(m_WorldScale);
}

glm::vec3 Node::TransformDirection(glm::vec3 direction) const
{
    return GetWorldRotation() * direction;
}

glm::vec3 Node::InverseTransformDirection(glm::vec3 direction) const
{
    return glm::inverse(GetWorldRotation()) * direction;
}

glm::quat Node::TransformRotation(glm::quat rotation) const
{
    return GetWorldRotation() * rotation;
}

glm::quat Node::InverseTransformRotation(glm::quat rotation) const
{
    // In lanes, to the bit inverse(R) * rotation.
    return LocalRotationBelow(::Math::Lanes::FromQuat(GetWorldRotation()), rotation);
}

void Node::Rotate(glm::vec3 angles, Space space)
{
    const glm::quat turn = glm::UnityEuler(angles);
    const glm::quat local = m_LocalTransform.GetRotation();
    if (space == Space::Self)
    {
        m_LocalTransform.SetRotation(local * turn);
    }
    else
    {
        const glm::quat world = GetWorldRotation();
        m_LocalTransform.SetRotation(local * glm::inverse(world) * turn * world);
    }
    MakeSelfAndChildrenDirty();
}

void Node::Translate(glm::vec3 offset, Space space)
{
    if (space == Space::World)
    {
        SetWorldPosition(GetWorldPosition() + offset);
        return;
    }
    m_LocalTransform.SetPosition(m_LocalTransform.GetPosition() + m_LocalTransform.GetRotation() * offset);
    MakeSelfAndChildrenDirty();
}

bool Node::AddSettings(NodeSettings* settings)
{
    if (settings == nullptr || ContainsSettings(settings->GetType()))
    {
        return false;
    }
    m_Settings.emplace_back(settings);
    return true;
}

bool Node::ReplaceSettings(NodeSettings* settings)
{
    if (settings == nullptr)
    {
        return false;
    }
    // Replacing an object by itself must not destroy it.
    for (const std::unique_ptr<NodeSettings>& held : m_Settings)
    {
        if (held.get() == settings)
        {
            return true;
        }
    }
    DeleteSettings(settings->GetType());
    m_Settings.emplace_back(settings);
    return true;
}

bool Node::RemoveSettings(NodeSettings* settings)
{
    for (auto it = m_Settings.begin(); it != m_Settings.end(); ++it)
    {
        if (it->get() == settings)
        {
            m_Settings.erase(it);
            return true;
        }
    }
    return false;
}

bool Node::DeleteSettings(NodeSettingsType type)
{
    for (auto it = m_Settings.begin(); it != m_Settings.end(); ++it)
    {
        if ((*it)->GetType() == type)
        {
            m_Settings.erase(it);
            return true;
        }
    }
    return false;
}

void Node::DeleteAllSettings()
{
    m_Settings.clear();
}

bool Node::ContainsSettings(NodeSettingsType type) const noexcept
{
    return GetSettings(type) != nullptr;
}

NodeSettings* Node::GetSettings(NodeSettingsType type) const noexcept
{
    for (const std::unique_ptr<NodeSettings>& settings : m_Settings)
    {
        if (settings->GetType() == type)
        {
            return settings.get();
        }
    }
    return nullptr;
}

std::vector<NodeSettings*> Node::CloneSettings() const
{
    std::vector<NodeSettings*> clones;
    clones.reserve(m_Settings.size());
    for (const std::unique_ptr<NodeSettings>& settings : m_Settings)
    {
        clones.push_back(settings->Clone());
    }
    return clones;
}

Node* Node::Clone(ISkeleton* skeleton) const
{
    return CloneSubtree(skeleton, false);
}

Node* Node::CloneAndApplyOffset(ISkeleton* skeleton) const
{
    return CloneSubtree(skeleton, true);
}

Transform Node::ClonedWorldPose(bool applyOffset) const
{
    const glm::quat rotation = GetWorldRotation();
    const glm::vec3 scale = GetWorldScale();
    Transform pose = Transform::Default();
    pose.SetPosition(GetWorldPosition());
    if (applyOffset)
    {
        const auto* offset =
            dynamic_cast<const NodeSettingsRotationOffset*>(GetSettings(NodeSettingsType::RotationOffset));
        const glm::quat turned =
            rotation * (offset != nullptr ? offset->GetOffsetToOriginalRotation() : glm::s_IdentityQuaternion);
        pose.SetRotation(turned);
        pose.SetScale(RotateScale(scale, rotation, turned));
    }
    else
    {
        pose.SetRotation(rotation);
        pose.SetScale(scale);
    }
    return pose;
}

namespace
{
// value / scale per axis; on an axis where the scale is zero or denormal,
// where the parent's pose maps every local value to (about) one point and the
// division gives NaN or infinity, the node's own local value instead.
glm::vec3 DivideOrKeep(glm::vec3 value, glm::vec3 scale, glm::vec3 kept) noexcept
{
    return Node::DividedOrKept(value / scale, kept);
}
} // namespace

Node* Node::CloneSubtree(ISkeleton* skeleton, bool applyOffset) const
{
    // Depth first without recursion, parents before children and siblings in
    // order. A copy's local transform is its world pose seen from its parent's
    // world pose, computed as SetParent would compute it for a copy made as a
    // root and then hung under its parent copy (still a root itself then;
    // along an axis on which the division by the parent's scale gives no
    // finite number, the copy keeps the node's own local position and scale);
    // the copy is linked directly, which skips SetParent's checks: a new node
    // can close no cycle.
    struct Pending
    {
        const Node* source;
        Node* parentCopy;
        Transform parentPose;
    };
    Node* top = nullptr;
    std::vector<Pending> pending;
    pending.push_back({this, nullptr, Transform::Default()});
    while (!pending.empty())
    {
        const Pending entry = pending.back();
        pending.pop_back();
        const Node* source = entry.source;
        const Transform pose = source->ClonedWorldPose(applyOffset);

        auto copy = std::make_unique<Node>(source->m_ID, source->m_Name, source->m_Type, source->CloneSettings());
        if (entry.parentCopy == nullptr)
        {
            copy->m_LocalTransform = pose;
        }
        else
        {
            const Transform& parent = entry.parentPose;
            const glm::quat toParent = glm::inverse(parent.GetRotation());
            const Transform& kept = source->m_LocalTransform;
            copy->m_LocalTransform.SetPosition(DivideOrKeep(toParent * (pose.GetPosition() - parent.GetPosition()),
                                                            parent.GetScale(), kept.GetPosition()));
            copy->m_LocalTransform.SetRotation(toParent * pose.GetRotation());
            copy->m_LocalTransform.SetScale(DivideOrKeep(pose.GetScale(), parent.GetScale(), kept.GetScale()));
            entry.parentCopy->m_Children.push_back(copy.get());
            copy->m_Parent = entry.parentCopy;
        }
        Node* made = copy.release();
        if (top == nullptr)
        {
            top = made;
        }
        if (skeleton != nullptr)
        {
            skeleton->AddNode(made);
        }
        for (auto child = source->m_Children.rbegin(); child != source->m_Children.rend(); ++child)
        {
            pending.push_back({*child, made, pose});
        }
    }
    return top;
}

glm::vec3 Node::GetMostLikeLeeScaledAxis(glm::quat from, glm::vec3 axis, float value, glm::quat to)
{
    const glm::vec3 direction = from * axis;
    const float dx = std::fabs(glm::dot(to * glm::s_Vector3UnitX, direction));
    const float dy = std::fabs(glm::dot(to * glm::s_Vector3UnitY, direction));
    const float dz = std::fabs(glm::dot(to * glm::s_Vector3UnitZ, direction));

    glm::vec3 result = glm::s_Vector3Ones;
    if (dy > dx)
    {
        result[dz > dy ? 2 : 1] = value;
    }
    else
    {
        result[dz > dx ? 2 : 0] = value;
    }
    return result;
}

glm::vec3 Node::RotateScale(glm::vec3 scale, glm::quat from, glm::quat to)
{
    return GetMostLikeLeeScaledAxis(from, glm::s_Vector3UnitZ, scale.z, to) *
           GetMostLikeLeeScaledAxis(from, glm::s_Vector3UnitY, scale.y, to) *
           GetMostLikeLeeScaledAxis(from, glm::s_Vector3UnitX, scale.x, to);
}
} // namespace Definitions
} // namespace HubraLite
