#include "HubraLite/Definitions/Node.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "HubraLite/Definitions/ISkeleton.h"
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
    if (deepCopy)
    {
        for (const Node* child : source.m_Children)
        {
            AddChild(new Node(*child, true, this));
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

Node* Node::FindChildRecursive(uint32_t id) const noexcept
{
    if (m_ID == id)
    {
        return const_cast<Node*>(this);
    }
    for (const Node* child : m_Children)
    {
        if (Node* found = child->FindChildRecursive(id))
        {
            return found;
        }
    }
    return nullptr;
}

bool Node::HasChild(const Node* node) const noexcept
{
    return std::find(m_Children.begin(), m_Children.end(), node) != m_Children.end();
}

bool Node::HasChildRecursive(const Node* node) const noexcept
{
    for (const Node* child : m_Children)
    {
        if (child == node || child->HasChildRecursive(node))
        {
            return true;
        }
    }
    return false;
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
    while (!m_Children.empty())
    {
        Node* child = m_Children.front();
        RemoveFromChildList(child);
        child->ExecuteChildren();
        if (child->m_Parent == this)
        {
            child->m_Parent = nullptr;
        }
        delete child;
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
    m_Dirty = true;
    for (Node* child : m_Children)
    {
        child->MakeSelfAndChildrenDirty();
    }
}

void Node::RefreshWorldTransform() const
{
    if (m_Dirty)
    {
        CalculateWorldTransform();
    }
}

void Node::CalculateWorldTransform() const
{
    m_Dirty = false;
    if (m_Parent == nullptr)
    {
        m_WorldTransform = m_LocalTransform;
        return;
    }
    m_Parent->RefreshWorldTransform();
    const Transform& parent = m_Parent->m_WorldTransform;
    m_WorldTransform.SetPosition(parent.GetPosition() +
                                 parent.GetRotation() * (parent.GetScale() * m_LocalTransform.GetPosition()));
    m_WorldTransform.SetRotation(parent.GetRotation() * m_LocalTransform.GetRotation());
    m_WorldTransform.SetScale(parent.GetScale() * m_LocalTransform.GetScale());
}

glm::vec3 Node::GetWorldPosition() const
{
    RefreshWorldTransform();
    return m_WorldTransform.GetPosition();
}

glm::quat Node::GetWorldRotation() const
{
    RefreshWorldTransform();
    return m_WorldTransform.GetRotation();
}

glm::vec3 Node::GetWorldScale() const
{
    RefreshWorldTransform();
    return m_WorldTransform.GetScale();
}

Transform Node::GetWorldTransform() const
{
    RefreshWorldTransform();
    return m_WorldTransform;
}

glm::vec3 Node::GetEulerAngles() const
{
    return glm::ToUnityEuler(GetWorldRotation());
}

void Node::SetWorldPosition(glm::vec3 position)
{
    m_LocalTransform.SetPosition(m_Parent == nullptr ? position : m_Parent->InverseTransformPoint(position));
    MakeSelfAndChildrenDirty();
}

void Node::SetWorldRotation(glm::quat rotation)
{
    m_LocalTransform.SetRotation(m_Parent == nullptr ? rotation : m_Parent->InverseTransformRotation(rotation));
    MakeSelfAndChildrenDirty();
}

void Node::SetWorldScale(glm::vec3 scale)
{
    m_LocalTransform.SetScale(m_Parent == nullptr ? scale : scale / m_Parent->GetWorldScale());
    MakeSelfAndChildrenDirty();
}

void Node::SetEulerAngles(glm::vec3 angles)
{
    SetWorldRotation(glm::UnityEuler(angles));
}

void Node::SetWorldPose(glm::vec3 position, glm::quat rotation, glm::vec3 scale)
{
    SetWorldPosition(position);
    SetWorldRotation(rotation);
    SetWorldScale(scale);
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
    return m_WorldTransform.GetPosition() + m_WorldTransform.GetRotation() * (m_WorldTransform.GetScale() * point);
}

glm::vec3 Node::InverseTransformPoint(glm::vec3 point) const
{
    RefreshWorldTransform();
    return (glm::inverse(m_WorldTransform.GetRotation()) * (point - m_WorldTransform.GetPosition())) /
           m_WorldTransform.GetScale();
}

glm::vec3 Node::TransformVector(glm::vec3 vector) const
{
    RefreshWorldTransform();
    return m_WorldTransform.GetRotation() * (m_WorldTransform.GetScale() * vector);
}

glm::vec3 Node::InverseTransformVector(glm::vec3 vector) const
{
    RefreshWorldTransform();
    return (glm::inverse(m_WorldTransform.GetRotation()) * vector) / m_WorldTransform.GetScale();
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
    return glm::inverse(GetWorldRotation()) * rotation;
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

Node* Node::CloneSubtree(ISkeleton* skeleton, bool applyOffset) const
{
    Node* copy = new Node(m_ID, m_Name, m_Type, CloneSettings());

    const glm::quat rotation = GetWorldRotation();
    const glm::vec3 scale = GetWorldScale();
    if (applyOffset)
    {
        const auto* offset =
            dynamic_cast<const NodeSettingsRotationOffset*>(GetSettings(NodeSettingsType::RotationOffset));
        const glm::quat turned =
            rotation * (offset != nullptr ? offset->GetOffsetToOriginalRotation() : glm::s_IdentityQuaternion);
        copy->SetWorldPose(GetWorldPosition(), turned, RotateScale(scale, rotation, turned));
    }
    else
    {
        copy->SetWorldPose(GetWorldPosition(), rotation, scale);
    }

    if (skeleton != nullptr)
    {
        skeleton->AddNode(copy);
    }
    for (const Node* child : m_Children)
    {
        copy->AddChild(child->CloneSubtree(skeleton, applyOffset));
    }
    return copy;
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
