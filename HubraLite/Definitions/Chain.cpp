/*
 * Holds an ordered run of skeleton nodes and turns them so that forward follows the bones. Copies
 * clone the settings but look their nodes up by ID in the target tree. FixChainNodeRotations first
 * applies pending rotation offsets, then hands over to the finger or the hand routine, and every
 * turn goes through SetNewNodeRotation, which leaves the children where they were in the world. An
 * applied offset on a node blocks further turns. Fingers read the hand node's rotation as it
 * stands at that moment, so the order in which chains are fixed can affect the result.
 */
#include "HubraLite/Definitions/Chain.h"

#include <string>

#include "HubraLite/Definitions/ISkeleton.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Definitions/Transform.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr const char* s_LogTag = "FixChainNodeRotations";
// A finger whose segments turn by more than this in total (degrees) defines
// its up direction by its own bend.
constexpr float s_StraightFingerMaxBend = 5.0f;
constexpr float s_HalfSqrt2 = 0.70710677f;

bool IsFingerType(ChainType type) noexcept
{
    // A range test: it relies on the finger types lying together in the enumeration, thumb first
    // and pinky last.
    return type >= ChainType::FingerThumb && type <= ChainType::FingerPinky;
}

NodeSettingsRotationOffset* GetRotationOffset(const Node* node)
{
    return dynamic_cast<NodeSettingsRotationOffset*>(node->GetSettings(NodeSettingsType::RotationOffset));
}

// Turns the node by a rotation offset that is still pending and marks it applied.
void ApplyPendingRotationOffset(Node* node, NodeSettingsRotationOffset* offset)
{
    if (offset == nullptr || offset->GetIsApplied())
    {
        return;
    }
    // No new offset is recorded, since the node already holds this one. The flag must be set after
    // the turn, because SetNewNodeRotation returns early for a node whose offset is applied.
    Chain::SetNewNodeRotation(node, node->GetWorldRotation() * offset->GetOffsetToFixedRotation(), false);
    offset->SetIsApplied(true);
}

// The first node of the finger's hand chain; null when the finger names no
// hand chain or the skeleton has none (with nodes) under that id.
const Node* FindHandNode(const ISkeleton* skeleton, const ChainSettingsFinger* finger)
{
    // The sign is tested before the cast to unsigned, which would turn -1 into a huge ID.
    if (skeleton == nullptr || finger == nullptr || finger->GetHandChainID() < 0)
    {
        return nullptr;
    }
    const Chain* hand = skeleton->GetChain(static_cast<uint32_t>(finger->GetHandChainID()));
    return hand != nullptr ? hand->GetNode(0) : nullptr;
}

// A quarter turn about the hand's Z axis: the thumb's frame on the hand.
glm::quat ThumbQuarterTurn(Side side) noexcept
{
    const float sign = side == Side::Left ? -1.0f : 1.0f;
    // In w, x, y, z order this is 90 degrees about Z. It carries the hand's Y axis to its -X for a
    // right hand and to +X for a left one.
    return glm::quat(s_HalfSqrt2, 0.0f, 0.0f, s_HalfSqrt2 * sign);
}
} // namespace

Chain::Chain(uint32_t id) : m_ID(id)
{
}

// Nodes with no match in the skeleton are left out, so the copy can be shorter than the source and
// its indices can shift. Without a root node it has settings but no nodes.
Chain::Chain(const Chain& source, ISkeleton* skeleton)
    : m_ID(source.m_ID),
      m_Type(source.m_Type),
      m_DataType(source.m_DataType),
      m_DataIndex(source.m_DataIndex),
      m_Side(source.m_Side),
      m_Settings(source.m_Settings != nullptr ? source.m_Settings->Clone() : nullptr)
{
    const Node* root = skeleton != nullptr ? skeleton->GetRootNode() : nullptr;
    if (root == nullptr)
    {
        return;
    }
    m_Nodes.reserve(source.m_Nodes.size());
    for (const Node* node : source.m_Nodes)
    {
        if (node == nullptr)
        {
            continue;
        }
        if (Node* found = root->FindChildRecursive(node->GetID()))
        {
            m_Nodes.push_back(found);
        }
    }
}

// Same result rules as the skeleton copy, but each node is found by a map lookup instead of a
// search through the tree.
Chain::Chain(const Chain& source, const std::unordered_map<uint32_t, Node*>& treeNodesByID)
    : m_ID(source.m_ID),
      m_Type(source.m_Type),
      m_DataType(source.m_DataType),
      m_DataIndex(source.m_DataIndex),
      m_Side(source.m_Side),
      m_Settings(source.m_Settings != nullptr ? source.m_Settings->Clone() : nullptr)
{
    m_Nodes.reserve(source.m_Nodes.size());
    for (const Node* node : source.m_Nodes)
    {
        if (node == nullptr)
        {
            continue;
        }
        const auto found = treeNodesByID.find(node->GetID());
        if (found != treeNodesByID.end())
        {
            m_Nodes.push_back(found->second);
        }
    }
}

Chain::~Chain() = default;

Chain* Chain::Clone(ISkeleton* skeleton) const
{
    return new Chain(*this, skeleton);
}

// The data type is overwritten as well, so a different one set earlier is lost.
void Chain::SetType(ChainType type) noexcept
{
    m_Type = type;
    m_DataType = type;
}

void Chain::SetChainSettings(ChainSettings* settings)
{
    // Takes ownership. Resetting to the pointer already held would delete the object and keep a
    // dangling pointer, hence the test.
    if (settings != m_Settings.get())
    {
        m_Settings.reset(settings);
    }
}

void Chain::RemoveNode(size_t index)
{
    // An index past the end is ignored. Only the list entry goes, the node itself is not deleted,
    // and later nodes move down by one.
    if (index < m_Nodes.size())
    {
        m_Nodes.erase(m_Nodes.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

std::vector<uint32_t> Chain::GetNodeIds() const
{
    std::vector<uint32_t> ids;
    ids.reserve(m_Nodes.size());
    for (const Node* node : m_Nodes)
    {
        ids.push_back(node->GetID());
    }
    return ids;
}

bool Chain::CheckNodeCount(const Chain* chain, const ISkeleton* /*skeleton*/, uint32_t count) noexcept
{
    return chain != nullptr && chain->m_Nodes.size() >= count;
}

void Chain::SetNewNodeRotation(Node* node, glm::quat rotation, bool recordOffset)
{
    if (node == nullptr)
    {
        return;
    }
    const NodeSettingsRotationOffset* held = GetRotationOffset(node);
    // Stops a node from being turned a second time. A pending offset does not stop the call.
    if (held != nullptr && held->GetIsApplied())
    {
        return;
    }
    if (recordOffset)
    {
        // The offset is the turn in the node's own frame: old world rotation times offset gives
        // the new one. It has to be computed before the node is turned.
        auto offset = std::make_unique<NodeSettingsRotationOffset>(glm::inverse(node->GetWorldRotation()) * rotation,
                                                                   true);
        // Ownership passes on only when the node accepts the settings; otherwise the unique_ptr
        // deletes them. The turn goes ahead in both cases.
        if (node->AddSettings(offset.get()))
        {
            offset.release();
        }
    }

    // World poses of the direct children are saved before the turn, since they would otherwise
    // swing with their parent. Deeper descendants need no saving: they keep their place relative
    // to the restored children.
    const std::vector<Node*> children = node->GetChildren();
    std::vector<Transform> childPoses;
    childPoses.reserve(children.size());
    for (const Node* child : children)
    {
        childPoses.push_back(child->GetWorldTransform());
    }

    const glm::quat before = node->GetWorldRotation();
    node->SetWorldRotation(rotation);
    // The rotation is read back from the node rather than taken from the argument, so the scale is
    // converted for the rotation the node really has.
    const glm::quat after = node->GetWorldRotation();
    node->SetWorldScale(Node::RotateScale(node->GetWorldScale(), before, after));

    for (size_t i = 0; i < children.size(); ++i)
    {
        children[i]->SetWorldPosition(childPoses[i].GetPosition());
        children[i]->SetWorldRotation(childPoses[i].GetRotation());
        children[i]->SetWorldScale(childPoses[i].GetScale());
    }
}

bool Chain::FixChainNodeRotations(ISkeleton* skeleton)
{
    // The finger and hand routines index the first node without a check of their own.
    if (m_Nodes.empty())
    {
        return false;
    }
    // Offsets already held by the nodes take effect first, so the directions computed afterwards
    // leave those nodes alone. This happens for chains of any type, even where the result is then
    // false.
    ApplyPendingRotationOffsets();
    if (IsFingerType(m_Type))
    {
        return FixFingerNodeRotations(skeleton);
    }
    if (m_Type == ChainType::Hand)
    {
        return FixHandNodeRotation(skeleton);
    }
    return false;
}

void Chain::ApplyPendingRotationOffsets()
{
    for (Node* node : m_Nodes)
    {
        ApplyPendingRotationOffset(node, GetRotationOffset(node));
    }
}

bool Chain::FixFingerNodeRotations(ISkeleton* skeleton)
{
    const size_t count = m_Nodes.size();
    // At least three nodes are needed: the bend is measured at inner joints, and the average
    // further down divides by count - 2.
    if (count <= 2)
    {
        return false;
    }

    // The positions do not change below: every turn keeps the children's world poses.
    std::vector<glm::vec3> positions;
    positions.reserve(count);
    for (const Node* node : m_Nodes)
    {
        positions.push_back(node->GetWorldPosition());
    }
    glm::vec3 forward = glm::normalize(positions[count - 1] - positions[0]);

    const auto* finger = dynamic_cast<const ChainSettingsFinger*>(m_Settings.get());
    const Node* handNode = FindHandNode(skeleton, finger);
    glm::vec3 up = glm::s_Vector3UnitY;
    if (handNode != nullptr)
    {
        glm::quat hand = handNode->GetWorldRotation();
        // The thumb's up axis is taken from the hand's frame after a quarter turn; the other
        // fingers use the hand's Y directly. Without a hand node, world Y stands in.
        if (m_Type == ChainType::FingerThumb)
        {
            hand = hand * ThumbQuarterTurn(m_Side);
        }
        up = hand * glm::s_Vector3UnitY;
    }

    // Sums the angles between successive bones at the inner joints. Four nodes with angles of 3
    // and 4 degrees give 7, which is over the limit.
    float bend = 0.0f;
    for (size_t j = 1; j + 1 < count; ++j)
    {
        bend += glm::Angle(glm::normalize(positions[j] - positions[j - 1]),
                           glm::normalize(positions[j + 1] - positions[j]));
    }
    if (bend > s_StraightFingerMaxBend)
    {
        // Up becomes the mean offset of the inner joints from the midpoint between base and tip,
        // so it points to the outer side of the bend. For (0, 0, 0), (0, 0.01, 0.03), (0, 0, 0.06)
        // the bend is about 37 degrees, the midpoint is (0, 0, 0.03) and up comes out along +Y. In
        // a nearly straight finger these offsets are too small to give a reliable direction.
        const glm::vec3 middle = 0.5f * (positions[0] + positions[count - 1]);
        glm::vec3 sum = glm::s_Vector3Zero;
        for (size_t j = 1; j + 1 < count; ++j)
        {
            sum += positions[j] - middle;
        }
        up = sum / static_cast<float>(count - 2);
    }

    up = glm::normalize(up);
    forward = glm::normalize(forward);
    // One sideways axis serves the whole finger, so that its bones share a hinge direction.
    const glm::vec3 side = glm::cross(up, forward);

    // The metacarpal bone (0 counts as none here) is not in the node list.
    if (finger != nullptr && finger->GetMetacarpalBoneID() > 0 && skeleton != nullptr)
    {
        Node* metacarpal = skeleton->GetNode(static_cast<uint32_t>(finger->GetMetacarpalBoneID()));
        if (metacarpal != nullptr)
        {
            // An offset already on the metacarpal takes precedence over the direction computed
            // below, whether pending or applied.
            if (NodeSettingsRotationOffset* offset = GetRotationOffset(metacarpal))
            {
                ApplyPendingRotationOffset(metacarpal, offset);
            }
            else if (metacarpal != m_Nodes[0])
            {
                // This is the hand's plain Y axis, without the quarter turn used for the thumb.
                const glm::vec3 handUp =
                    handNode != nullptr ? handNode->GetWorldRotation() * glm::s_Vector3UnitY : glm::s_Vector3UnitY;
                const glm::vec3 direction = glm::normalize(positions[0] - metacarpal->GetWorldPosition());
                SetNewNodeRotation(metacarpal, glm::LookRotation(direction, handUp), true);
            }
        }
    }

    for (size_t j = 0; j + 1 < count; ++j)
    {
        // Each node looks at the next one. Crossing the bone direction with the shared side axis
        // gives an up axis perpendicular to the bone, tilted along with it as the finger curls.
        const glm::vec3 direction = glm::normalize(positions[j + 1] - positions[j]);
        SetNewNodeRotation(m_Nodes[j], glm::LookRotation(direction, glm::cross(direction, side)), true);
    }
    // The last node has no successor to aim at and copies the one before it, so this must follow
    // the loop.
    SetNewNodeRotation(m_Nodes[count - 1], m_Nodes[count - 2]->GetWorldRotation(), true);
    return true;
}

bool Chain::FixHandNodeRotation(ISkeleton* skeleton)
{
    Node* wrist = m_Nodes[0];
    // Any pending offset was applied before this call, so a wrist holding one already has its
    // final rotation.
    if (GetRotationOffset(wrist) != nullptr)
    {
        return true;
    }

    // Finger chains without nodes have no base to measure from and are skipped.
    std::vector<const Chain*> fingers;
    const auto* hand = dynamic_cast<const ChainSettingsHand*>(m_Settings.get());
    if (hand != nullptr && skeleton != nullptr)
    {
        for (size_t i = 0; i < hand->GetFingerChainIDsSize(); ++i)
        {
            const Chain* finger = skeleton->GetChain(hand->GetFingerChainID(i));
            if (finger != nullptr && finger->GetNodeSize() > 0)
            {
                fingers.push_back(finger);
            }
        }
    }
    if (fingers.empty())
    {
        KalvoSDK::Log::Warn(s_LogTag, "{} - hand chain has no fingers",
                            skeleton != nullptr ? skeleton->GetName() : std::string());
        return false;
    }

    const glm::vec3 wristPosition = wrist->GetWorldPosition();
    glm::vec3 forward = glm::s_Vector3Zero;
    const Chain* reference = nullptr;
    for (const Chain* finger : fingers)
    {
        // Forward is the mean direction from the wrist to all finger bases, the thumb included.
        // The reference is the finger with the lowest type from index to pinky, whatever the order
        // in the settings.
        forward += finger->GetNode(0)->GetWorldPosition() - wristPosition;
        const ChainType type = finger->GetType();
        if (type >= ChainType::FingerIndex && type <= ChainType::FingerPinky &&
            (reference == nullptr || type < reference->GetType()))
        {
            reference = finger;
        }
    }
    forward = glm::normalize(forward / static_cast<float>(fingers.size()));
    if (reference == nullptr)
    {
        KalvoSDK::Log::Warn(s_LogTag, "No fingers found");
        return false;
    }

    const glm::vec3 referencePosition = reference->GetNode(0)->GetWorldPosition();
    glm::vec3 across = glm::s_Vector3Zero;
    size_t acrossCount = 0;
    for (const Chain* finger : fingers)
    {
        if (finger == reference || finger->GetType() == ChainType::FingerThumb)
        {
            continue;
        }
        // Each direction is normalised before summing, so a distant finger base counts no more
        // than a near one. The thumb is left out.
        across += glm::normalize(finger->GetNode(0)->GetWorldPosition() - referencePosition);
        ++acrossCount;
    }
    if (acrossCount > 0)
    {
        across /= static_cast<float>(acrossCount);
    }

    // World Y remains when there is no finger besides the reference and the thumb.
    glm::vec3 up = glm::s_Vector3UnitY;
    if (across != glm::s_Vector3Zero)
    {
        up = glm::normalize(glm::cross(forward, glm::normalize(across)));
        // Across runs the opposite way on a left hand. With forward +Z, a right hand's across of
        // +X gives up +Y; a left hand's -X gives -Y, which the sign change turns back to +Y.
        if (m_Side == Side::Left)
        {
            up = -up;
        }
    }
    SetNewNodeRotation(wrist, glm::LookRotation(forward, up), true);
    return true;
}
} // namespace Definitions
} // namespace HubraLite
