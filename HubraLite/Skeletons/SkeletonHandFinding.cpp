// Automatic hand finding: a hand node and its finger chains found in an
// arbitrary node tree.

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
// A last finger bone bending more than this against the bone before it is no
// part of the finger (degrees).
constexpr float s_MaxLastBoneBend = 40.0f;
// A last finger bone within this angle of straight up is no part of the
// finger (degrees).
constexpr float s_MinLastBoneAngleToUp = 5.0f;

// Listed from the finger nearest the thumb to the farthest, the order in which OrderChains sorts
// them. AssignFingerChains indexes this array by position.
constexpr std::array<ChainType, 4> s_FingerTypes = {ChainType::FingerIndex, ChainType::FingerMiddle,
                                                    ChainType::FingerRing, ChainType::FingerPinky};

// Null both for a null chain and for one whose settings are not finger settings, so callers test a
// single result.
ChainSettingsFinger* FingerSettings(const Chain* chain)
{
    return chain != nullptr ? dynamic_cast<ChainSettingsFinger*>(chain->GetChainSettings()) : nullptr;
}

// The distance from the node's parent to the node; 0 for a root.
float BoneLength(const Node* node)
{
    if (node == nullptr || node->GetParent() == nullptr)
    {
        return 0.0f;
    }
    return glm::length(node->GetWorldPosition() - node->GetParent()->GetWorldPosition());
}

// The summed bone lengths of the chain's nodes, the bone into the first node
// included.
float TotalLength(const Chain* chain)
{
    float total = 0.0f;
    for (const Node* node : chain->GetNodes())
    {
        total += BoneLength(node);
    }
    return total;
}

std::vector<Chain*> WithoutNull(const std::vector<Chain*>& chains)
{
    std::vector<Chain*> result;
    result.reserve(chains.size());
    std::copy_if(chains.begin(), chains.end(), std::back_inserter(result),
                 [](const Chain* chain) { return chain != nullptr; });
    return result;
}

// Right when, looking down along the fingers from above, the first ordered
// finger (the index) lies to the right of the last (the pinky) as seen from
// the hand; otherwise left.
Side DetermineHandSide(const Node* hand, const std::vector<Chain*>& ordered)
{
    // The fingers must already be sorted by distance from the thumb, with any metacarpal taken
    // off. With the hand at the origin, first at (-3,0,4) and last at (3,0,4), direction is
    // (-0.6,0,0.8) and across is (0.8,0,0.6); first - last is (-6,0,0), the dot product is -4.8
    // and the side is Right. Swapping the two gives +4.8 and Left. Height differences between the
    // fingers do not count, as across has no y. A dot product of 0, as with a single finger, gives
    // Left.
    if (ordered.empty() || ordered.front()->GetNodeSize() == 0 || ordered.back()->GetNodeSize() == 0)
    {
        return Side::Left;
    }
    const glm::vec3 first = ordered.front()->GetNode(0)->GetWorldPosition();
    const glm::vec3 last = ordered.back()->GetNode(0)->GetWorldPosition();
    const glm::vec3 direction = UnitOrZero(first - hand->GetWorldPosition());
    const glm::vec3 across(direction.z, 0.0f, -direction.x);
    return glm::dot(first - last, across) < 0.0f ? Side::Right : Side::Left;
}
} // namespace

// Starts hand finding afresh. The tolerance has to be set first, because the position tests and
// the leaf generation below depend on it. Clearing m_GeneratedLeafNodes only forgets which nodes
// were given a leaf; it does not itself delete leaf settings from the nodes.
void Skeleton::AllocateChains()
{
    // A skeleton without vertical extent (a hand lying flat) would make every
    // tolerance comparison fail; it keeps the default tolerance instead.
    const float tolerance = GetVerticalExtent() / m_ReferenceHeight * m_ToleranceFactor;
    // A NaN fails the first comparison and an infinity the second, so both fall back to the
    // default as a zero extent does.
    m_PositionTolerance = tolerance > 0.0f && std::isfinite(tolerance) ? tolerance : s_PositionTolerance;
    m_NextChainID = 1;
    m_GeneratedLeafNodes.clear();
    ClearChains();
    FindAndBuildHands();
}

// Builds at most one hand per call. Candidates keep the order of m_Nodes, and only the first that
// has the shape of a hand and is not yet assigned is tried: if BuildHand rejects it, no later
// candidate takes its place. The cheap child count runs first, so the tree walks are spent on few
// nodes.
void Skeleton::FindAndBuildHands()
{
    std::vector<Node*> candidates;
    GetNodesWithNumberOfChildren(candidates);
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [this](const Node* node) { return !CheckIfNodeIsAPossibleHand(node); }),
                     candidates.end());
    FilterOutAlreadyAssignedNodes(candidates);
    if (!candidates.empty())
    {
        BuildHand(candidates.front());
    }
}

// Builds the hand chain, then a chain per possible finger, and then gives them types, metacarpals,
// leaves and a side. The steps depend on each other in this order. Returns true only when the
// finished hand passes CheckIfHandIsValid; when that check fails, the chains and generated leaves
// are taken back.
bool Skeleton::BuildHand(Node* hand)
{
    if (hand == nullptr)
    {
        return false;
    }
    // Added before the fingers because each finger's settings carry this chain's id. Its list of
    // finger ids stays empty until they are typed and ordered.
    Chain* handChain =
        AddChain(ChainType::Hand, 0, Side::Invalid, {hand}, new ChainSettingsHand(HandMotion::None, {}));

    std::vector<Node*> roots;
    for (Node* child : hand->GetChildren())
    {
        if (CheckIfNodeIsAPossibleFinger(child))
        {
            roots.push_back(child);
        }
    }
    // The empty test matters if m_MinFingerCount is 0: without a finger there is no thumb chain,
    // and the code below dereferences it.
    if (roots.size() < m_MinFingerCount || roots.empty())
    {
        return false;
    }

    std::vector<Chain*> fingers;
    fingers.reserve(roots.size());
    for (Node* root : roots)
    {
        // Type and side are placeholders here. FindThumbChain and AssignFingerChains set the type,
        // and the side follows once the order of the fingers is known.
        fingers.push_back(AddChain(ChainType::Invalid, 0, Side::Invalid, BuildFingerPath(hand, root),
                                   new ChainSettingsFinger(false, -1, static_cast<int32_t>(handChain->GetID()), 0.0f)));
    }

    // The thumb gets its leaf here and is then taken out of the list, since AssignFingerChains
    // handles only the other fingers. It also keeps all its nodes: no metacarpal is split off a
    // thumb.
    Chain* thumb = FindThumbChain(fingers);
    GenerateFingerLeaf(thumb);
    fingers.erase(std::remove(fingers.begin(), fingers.end(), thumb), fingers.end());

    std::vector<Chain*> ordered;
    AssignFingerChains(fingers, thumb, ordered);

    std::vector<uint32_t> ids;
    ids.reserve(ordered.size() + 1);
    for (const Chain* finger : ordered)
    {
        ids.push_back(finger->GetID());
    }
    // The thumb's id goes last, after the fingers in order from the one nearest to it.
    ids.push_back(thumb->GetID());
    static_cast<ChainSettingsHand*>(handChain->GetChainSettings())->SetChainIDs(ids);

    const Side side = DetermineHandSide(hand, ordered);
    handChain->SetSide(side);
    thumb->SetSide(side);
    for (Chain* finger : ordered)
    {
        finger->SetSide(side);
    }

    // Checked this late because the test needs to know the thumb and the recorded metacarpals.
    if (!CheckIfHandIsValid(thumb, ordered))
    {
        DiscardHandChains(handChain, thumb, ordered);
        return false;
    }
    return true;
}

// Walks from the deepest tip up to the root, sorts the nodes by depth and trims both ends. Side
// branches off this path do not enter the chain.
std::vector<Node*> Skeleton::BuildFingerPath(const Node* hand, Node* root) const
{
    uint32_t depth = 0;
    Node* tip = FindMaxDepthNodeRecursive(root, depth, 0);
    std::vector<Node*> path;
    for (Node* node = tip; node != nullptr; node = node->GetParent())
    {
        path.push_back(node);
        if (node == root)
        {
            break;
        }
    }
    std::stable_sort(path.begin(), path.end(), OrderNodesByDepth);

    // The steps below never empty the path: a finger keeps at least its root.
    if (path.size() > 1 && IsPositionOnNode(path.front()->GetWorldPosition(), hand))
    {
        path.erase(path.begin());
    }
    if (path.size() > 1)
    {
        // Both directions are taken from a node's parent, so a path of two nodes compares the bone
        // into the root with the bone after it. A last bone turned 60 degrees from the one before
        // exceeds the limit of 40, and a path of four nodes keeps three. Only one node is ever
        // cut.
        const glm::vec3 last = GetNodeDirectionUsingParent(path.back());
        const glm::vec3 beforeLast = GetNodeDirectionUsingParent(path[path.size() - 2]);
        if (glm::UnityAngle(beforeLast, last) > s_MaxLastBoneBend ||
            glm::UnityAngle(last, glm::s_Vector3UnitY) < s_MinLastBoneAngleToUp)
        {
            path.pop_back();
        }
    }
    return path;
}

// Undoes BuildHand. Leaves go first, because finding them needs each chain's settings and last
// node, which are gone once the chain is deleted. The hand joins the list afterwards, as it has no
// finger leaf.
void Skeleton::DiscardHandChains(Chain* hand, Chain* thumb, const std::vector<Chain*>& fingers)
{
    std::vector<Chain*> discarded = fingers;
    discarded.push_back(thumb);
    for (Chain* chain : discarded)
    {
        RemoveFingerChainLeaf(chain);
    }
    discarded.push_back(hand);
    for (Chain* chain : discarded)
    {
        // A chain is deleted only when RemoveChain reports that it took it out.
        if (RemoveChain(chain))
        {
            delete chain;
        }
    }
}

// Picks the thumb and sets its type. If the first two chains in sorted order have different node
// counts, the first is taken without measuring. If the counts are equal, the shortest total length
// decides among all chains, not just the tied ones. Returns null when there is no chain.
Chain* Skeleton::FindThumbChain(const std::vector<Chain*>& fingers)
{
    std::vector<Chain*> sorted = WithoutNull(fingers);
    if (sorted.empty())
    {
        return nullptr;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Chain* a, const Chain* b) { return *a < *b; });

    Chain* thumb = sorted.front();
    if (sorted.size() > 1 && sorted[0]->GetNodeSize() == sorted[1]->GetNodeSize())
    {
        float shortest = std::numeric_limits<float>::infinity();
        for (Chain* chain : sorted)
        {
            const float total = TotalLength(chain);
            // The strict comparison keeps the earlier chain on equal lengths. A NaN length never
            // wins, so the first sorted chain remains if no length is usable.
            if (total < shortest)
            {
                shortest = total;
                thumb = chain;
            }
        }
    }
    thumb->SetType(ChainType::FingerThumb);
    return thumb;
}

// Orders the fingers by distance from the thumb, types them in that order, then splits off
// metacarpals and adds leaves. The ordering must precede the split, as it measures to each chain's
// first node.
void Skeleton::AssignFingerChains(const std::vector<Chain*>& fingers, const Chain* thumb, std::vector<Chain*>& out)
{
    out.clear();
    if (thumb != nullptr && thumb->GetNodeSize() > 0)
    {
        // Distances are measured from the thumb's middle node: index 1 of three nodes, index 2 of
        // four.
        OrderChains(fingers, thumb->GetNode(thumb->GetNodeSize() / 2)->GetWorldPosition(), out);
    }
    else
    {
        out = WithoutNull(fingers);
    }

    for (size_t i = 0; i < out.size(); ++i)
    {
        // The index wraps, so a fifth finger besides the thumb (i = 4) gets FingerIndex again.
        out[i]->SetType(s_FingerTypes[i % s_FingerTypes.size()]);
    }

    for (Chain* chain : out)
    {
        const size_t count = chain->GetNodeSize();
        ChainSettingsFinger* settings = FingerSettings(chain);
        if (count > 0 && settings != nullptr)
        {
            const Node* first = chain->GetNode(0);
            const float toFirst = BoneLength(first);
            const float toSecond = BoneLength(chain->GetNode(1));
            // The first node is taken as a metacarpal when the chain has more nodes than a finger
            // should, or when the bone into it is shorter than the bone after it and enough nodes
            // would remain. With 0.03 from the hand to the first node and 0.07 on to the second,
            // it is split off if count exceeds m_MinFingerDepth.
            if (count > m_FingerNodeCount || (toFirst < toSecond && count > m_MinFingerDepth))
            {
                // The id is recorded before the node leaves the chain; CheckIfHandIsValid later
                // finds the node through it.
                settings->SetMetacarpalBoneID(static_cast<int32_t>(first->GetID()));
                chain->RemoveNode(0);
            }
        }
        // Runs after the split because it goes by the remaining count: a chain reduced to
        // m_FingerNodeCount nodes gets no leaf, a shorter one may.
        GenerateFingerLeaf(chain);
    }
}

// Sorts by the distance from the point to each chain's first node, nearest first, with ties in
// input order. Null chains are left out, and a chain without a first node goes to the end.
void Skeleton::OrderChains(const std::vector<Chain*>& chains, glm::vec3 point, std::vector<Chain*>& out)
{
    struct Entry
    {
        Chain* chain;
        float distance;
    };
    std::vector<Entry> entries;
    entries.reserve(chains.size());
    for (Chain* chain : WithoutNull(chains))
    {
        const Node* first = chain->GetNode(0);
        const float distance = first != nullptr ? glm::length(first->GetWorldPosition() - point)
                                                : std::numeric_limits<float>::infinity();
        // A NaN would break the strict ordering that stable_sort requires, so it is treated as
        // infinitely far.
        entries.push_back({chain, std::isnan(distance) ? std::numeric_limits<float>::infinity() : distance});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.distance < b.distance; });

    out.clear();
    out.reserve(entries.size());
    for (const Entry& entry : entries)
    {
        out.push_back(entry.chain);
    }
}

// Rejects a hand whose fingers spread more than 90 degrees as seen from the thumb's first node.
// With that node at the origin, bases at (3,0,4) and (-3,0,4) give a dot product of 0.28 and pass;
// (4,0,3) and (-4,0,3) give -0.28 and fail. With fewer than two fingers there is no pair to fail.
bool Skeleton::CheckIfHandIsValid(const Chain* thumb, const std::vector<Chain*>& fingers) const
{
    if (thumb == nullptr || thumb->GetNodeSize() == 0)
    {
        return false;
    }
    const glm::vec3 origin = thumb->GetNode(0)->GetWorldPosition();
    std::vector<glm::vec3> directions;
    for (const Chain* finger : WithoutNull(fingers))
    {
        const ChainSettingsFinger* settings = FingerSettings(finger);
        const Node* base = nullptr;
        // A recorded metacarpal is no longer in the chain but is the finger's true base, so it is
        // looked up by id. A negative id means there is none.
        if (settings != nullptr && settings->GetMetacarpalBoneID() >= 0)
        {
            base = GetNode(static_cast<uint32_t>(settings->GetMetacarpalBoneID()));
        }
        if (base == nullptr)
        {
            base = finger->GetNode(0);
        }
        if (base != nullptr)
        {
            directions.push_back(UnitOrZero(base->GetWorldPosition() - origin));
        }
    }
    for (size_t i = 0; i < directions.size(); ++i)
    {
        for (size_t j = i + 1; j < directions.size(); ++j)
        {
            if (glm::dot(directions[i], directions[j]) < 0.0f)
            {
                return false;
            }
        }
    }
    return true;
}

// Gives a finger that is short of nodes a leaf at its last node, standing in for the missing end
// bone. A finger with m_FingerNodeCount nodes or more is left alone.
void Skeleton::GenerateFingerLeaf(Chain* chain)
{
    if (chain == nullptr || chain->GetNodeSize() == 0 || chain->GetNodeSize() >= m_FingerNodeCount)
    {
        return;
    }
    ChainSettingsFinger* settings = FingerSettings(chain);
    if (settings == nullptr)
    {
        return;
    }
    Node* last = chain->GetNode(chain->GetNodeSize() - 1);

    const auto* held = dynamic_cast<const NodeSettingsLeaf*>(last->GetSettings(NodeSettingsType::Leaf));
    // A usable leaf already on the node is kept and not recorded as generated, so discarding the
    // hand leaves it in place.
    if (held != nullptr && held->GetLength() != 0.0f && std::isfinite(held->GetLength()) &&
        glm::length(held->GetDirection()) > m_PositionTolerance)
    {
        settings->SetUseLeafBoneAtEnd(true);
        return;
    }

    // The leaf continues the last bone, in the last node's own frame. A last
    // bone without length gives no direction: the finger then gets no leaf.
    const glm::vec3 bone = UnitOrZero(last->GetLocalPosition());
    const float length = BoneLength(last);
    // Written as !(length > 0) so that a NaN is refused along with zero.
    if (bone == glm::s_Vector3Zero || !(length > 0.0f) || !std::isfinite(length))
    {
        return;
    }
    settings->SetUseLeafBoneAtEnd(true);
    // Clears out each leaf setting the node still holds, so that the new one is the only one.
    while (last->DeleteSettings(NodeSettingsType::Leaf))
    {
    }
    // The local position lies in the parent's frame, so the inverse local rotation brings it into
    // the node's own. For a bone along (0,0,1) and a node turned 90 degrees about y, the leaf
    // direction is (-1,0,0), which the node's rotation turns back to (0,0,1). The length is the
    // bone's world length.
    last->AddSettings(new NodeSettingsLeaf(glm::inverse(last->GetLocalRotation()) * bone, length));
    m_GeneratedLeafNodes.push_back(last);
}

// Deletes a leaf only if GenerateFingerLeaf recorded it. The chain must still end in the node it
// ended in then, since the record is matched by that node.
void Skeleton::RemoveFingerChainLeaf(Chain* chain)
{
    const ChainSettingsFinger* settings = FingerSettings(chain);
    if (settings == nullptr || !settings->GetUseLeafBoneAtEnd() || chain->GetNodeSize() == 0)
    {
        return;
    }
    Node* last = chain->GetNode(chain->GetNodeSize() - 1);
    const auto generated = std::find(m_GeneratedLeafNodes.begin(), m_GeneratedLeafNodes.end(), last);
    if (generated == m_GeneratedLeafNodes.end())
    {
        return;
    }
    m_GeneratedLeafNodes.erase(generated);
    last->DeleteSettings(NodeSettingsType::Leaf);
}

// A node counts as assigned when it is animated or is held by a hand chain. Belonging to another
// type of chain is not tested here.
bool Skeleton::IsNodeAssigned(const Node* node) const
{
    if (node == nullptr)
    {
        return false;
    }
    if (IsNodeAnimated(node->GetID()))
    {
        return true;
    }
    return std::any_of(m_Chains.begin(), m_Chains.end(), [node](const std::unique_ptr<Chain>& chain) {
        if (chain->GetType() != ChainType::Hand)
        {
            return false;
        }
        const std::vector<Node*> nodes = chain->GetNodes();
        return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
    });
}

void Skeleton::FilterOutAlreadyAssignedNodes(std::vector<Node*>& nodes) const
{
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [this](const Node* node) { return IsNodeAssigned(node); }),
                nodes.end());
}

// Collects, in the order of m_Nodes, the nodes with at least m_MinFingerCount children. These are
// direct children of any shape; whether they look like fingers is tested later.
void Skeleton::GetNodesWithNumberOfChildren(std::vector<Node*>& out) const
{
    out.clear();
    for (const std::unique_ptr<Node>& node : m_Nodes)
    {
        if (node->GetChildCount() >= m_MinFingerCount)
        {
            out.push_back(node.get());
        }
    }
}

// Depth starts at 0 for the hand and at 1 for a finger's root, so both tests measure on one scale:
// a hand whose longest finger has three nodes gives 3 in each. A node with anything deeper below
// it, such as one further up a body, is refused before its children are counted.
bool Skeleton::CheckIfNodeIsAPossibleHand(const Node* node) const
{
    if (node == nullptr || FindMaxDepthBounded(node, 0, m_MaxFingerDepth) > m_MaxFingerDepth)
    {
        return false;
    }
    const std::vector<Node*> children = node->GetChildren();
    const auto fingers = std::count_if(children.begin(), children.end(),
                                       [this](const Node* child) { return CheckIfNodeIsAPossibleFinger(child); });
    return static_cast<size_t>(fingers) >= m_MinFingerCount;
}

bool Skeleton::CheckIfNodeIsAPossibleFinger(const Node* node) const
{
    if (node == nullptr)
    {
        return false;
    }
    const uint32_t depth = FindMaxDepthBounded(node, 1, m_MaxFingerDepth);
    return depth >= m_MinFingerDepth && depth <= m_MaxFingerDepth;
}

// Both tree walks use this test to skip children on their parent's position, so changing it shifts
// the finger depths and the chosen tips together.
bool Skeleton::IsPositionOnNode(glm::vec3 position, const Node* node) const
{
    return glm::ApproxEqual(position, node->GetWorldPosition(), m_PositionTolerance);
}

uint32_t Skeleton::FindMaxDepthRecursive(const Node* node, uint32_t depth) const
{
    // No depth can exceed this limit, so the walk covers the whole tree.
    return FindMaxDepthBounded(node, depth, std::numeric_limits<uint32_t>::max());
}

// Returns the deepest level below the node, counted from depth. A childless node returns depth
// itself.
uint32_t Skeleton::FindMaxDepthBounded(const Node* node, uint32_t depth, uint32_t limit) const
{
    if (node == nullptr)
    {
        return depth;
    }
    // Each node reached counts its own level, or one more when it has
    // children (even if none of them is walked); the children off their
    // parent's position are walked one level further. No recursion: the tree
    // may be deep when no limit is given.
    struct Pending
    {
        const Node* node;
        uint32_t level;
    };
    uint32_t deepest = depth;
    std::vector<Pending> pending{{node, depth}};
    while (!pending.empty())
    {
        const Pending entry = pending.back();
        pending.pop_back();
        const size_t count = entry.node->GetChildCount();
        if (count == 0)
        {
            deepest = std::max(deepest, entry.level);
            continue;
        }
        deepest = std::max(deepest, entry.level + 1);
        if (deepest > limit)
        {
            // Past the limit the result says only that the limit is exceeded, not the true depth.
            // That is enough for callers that compare it with the same limit, and it spares
            // walking a large subtree.
            return deepest;
        }
        for (size_t i = 0; i < count; ++i)
        {
            const Node* child = entry.node->GetChildAt(i);
            if (!IsPositionOnNode(child->GetWorldPosition(), entry.node))
            {
                pending.push_back({child, entry.level + 1});
            }
        }
    }
    return deepest;
}

// Returns the tip that BuildFingerPath climbs from. Here outDepth counts the start node as a
// level, so a lone node at depth 0 gives 1, where FindMaxDepthBounded gives 0.
Node* Skeleton::FindMaxDepthNodeRecursive(Node* node, uint32_t& outDepth, uint32_t depth) const
{
    outDepth = depth + 1;
    if (node == nullptr)
    {
        return nullptr;
    }
    // The first node, depth first in child order, on the deepest level
    // reached through children off their parent's position. No recursion.
    struct Pending
    {
        Node* node;
        uint32_t level;
    };
    Node* deepest = node;
    std::vector<Pending> pending{{node, depth}};
    while (!pending.empty())
    {
        const Pending entry = pending.back();
        pending.pop_back();
        // Strictly greater, so of several tips on the same level the first one reached is kept.
        if (entry.level + 1 > outDepth)
        {
            outDepth = entry.level + 1;
            deepest = entry.node;
        }
        const size_t count = entry.node->GetChildCount();
        // Pushed in reverse because the stack hands back the last entry first: child 0 and its
        // subtree are then walked before child 1, which makes the choice between equal tips follow
        // child order.
        for (size_t i = count; i > 0; --i)
        {
            Node* child = entry.node->GetChildAt(i - 1);
            if (!IsPositionOnNode(child->GetWorldPosition(), entry.node))
            {
                pending.push_back({child, entry.level + 1});
            }
        }
    }
    return deepest;
}
} // namespace Definitions
} // namespace HubraLite
