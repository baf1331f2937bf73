#include "SDKBase/SkeletonSetup/SkeletonSetupFaults.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace KalvoSDK
{
namespace
{
// At most this many ids are named in the line.
constexpr size_t s_MaxNamedIDs = 8;

using FirstWithID = std::unordered_map<uint32_t, size_t>;

// The ids of the first cycle of two or more nodes the parent links run
// into, in the order the links lead; empty when there is none. A node's link
// goes to the first node with its parent id; the first node's, and that of a
// node naming itself, to nothing. Each node is walked once.
std::vector<uint32_t> FindParentCycle(const SkeletonSetup& setup, const FirstWithID& firstWithID)
{
    constexpr size_t s_None = static_cast<size_t>(-1);
    const size_t count = setup.nodes.size();
    std::vector<size_t> parentOf(count, s_None);
    for (size_t i = 1; i < count; ++i)
    {
        const auto parent = firstWithID.find(setup.nodes[i]->parentID);
        // A node that names itself is a root, as roots commonly do: no cycle.
        parentOf[i] = parent != firstWithID.end() && parent->second != i ? parent->second : s_None;
    }
    enum : uint8_t
    {
        Unvisited,
        OnPath,
        Done,
    };
    std::vector<uint8_t> state(count, Unvisited);
    std::vector<size_t> path;
    for (size_t start = 0; start < count; ++start)
    {
        path.clear();
        size_t at = start;
        while (at != s_None && state[at] == Unvisited)
        {
            state[at] = OnPath;
            path.push_back(at);
            at = parentOf[at];
        }
        if (at != s_None && state[at] == OnPath)
        {
            std::vector<uint32_t> cycle;
            for (auto node = std::find(path.begin(), path.end(), at); node != path.end(); ++node)
            {
                cycle.push_back(setup.nodes[*node]->id);
            }
            return cycle;
        }
        for (const size_t node : path)
        {
            state[node] = Done;
        }
    }
    return {};
}

std::string NameIDs(std::vector<uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (size_t i = 0; i < ids.size() && i < s_MaxNamedIDs; ++i)
    {
        text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
    }
    if (ids.size() > s_MaxNamedIDs)
    {
        text += fmt::format(" and {} more", ids.size() - s_MaxNamedIDs);
    }
    return text;
}

bool IsZero(const KalvoQuaternion& q)
{
    return q.w == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
}

bool IsZero(const KalvoVec3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Which nodes hang in the first node's tree as a skeleton is built from the
// setup: each node under the first node before it whose id is its parent id.
std::vector<bool> InFirstNodesTree(const SkeletonSetup& setup)
{
    std::vector<bool> inTree(setup.nodes.size(), false);
    std::unordered_map<uint32_t, size_t> firstBefore;
    firstBefore.reserve(setup.nodes.size());
    for (size_t i = 0; i < setup.nodes.size(); ++i)
    {
        const NodeSetup& node = *setup.nodes[i];
        const auto parent = firstBefore.find(node.parentID);
        inTree[i] = i == 0 || (parent != firstBefore.end() && inTree[parent->second]);
        firstBefore.emplace(node.id, i);
    }
    return inTree;
}

std::string DescribeParentFaults(const SkeletonSetup& setup, const FirstWithID& firstWithID)
{
    const std::vector<uint32_t> cycle = FindParentCycle(setup, firstWithID);
    if (!cycle.empty())
    {
        return fmt::format("the parents of nodes {} form a cycle", NameIDs(cycle));
    }
    size_t unknownParents = 0;
    const NodeSetup* firstUnknown = nullptr;
    const NodeSetup* firstBeforeParent = nullptr;
    const NodeSetup* firstNamingItself = nullptr;
    // The first node is the root, whatever its parent id names, unless that
    // names a later node outside the root's tree: then the nodes were given
    // children first.
    const std::vector<bool> inTree = InFirstNodesTree(setup);
    for (size_t i = 0; i < setup.nodes.size(); ++i)
    {
        const NodeSetup& node = *setup.nodes[i];
        const auto parent = firstWithID.find(node.parentID);
        if (parent == firstWithID.end())
        {
            if (i != 0)
            {
                firstUnknown = unknownParents++ == 0 ? &node : firstUnknown;
            }
        }
        else if (parent->second == i)
        {
            firstNamingItself = i != 0 && firstNamingItself == nullptr ? &node : firstNamingItself;
        }
        else if (parent->second > i && firstBeforeParent == nullptr && (i != 0 || !inTree[parent->second]))
        {
            firstBeforeParent = &node;
        }
    }
    if (unknownParents == 1)
    {
        return fmt::format("the parent id {} of node {} names no node", firstUnknown->parentID, firstUnknown->id);
    }
    if (unknownParents > 1)
    {
        return fmt::format("the parent ids of {} nodes name no node (node {} names {})", unknownParents,
                           firstUnknown->id, firstUnknown->parentID);
    }
    // A node given before its parent explains a root that names itself
    // later in the list: the application meant that one as the root.
    if (firstBeforeParent != nullptr)
    {
        return fmt::format("node {} comes before its parent {} in the node list", firstBeforeParent->id,
                           firstBeforeParent->parentID);
    }
    if (firstNamingItself != nullptr)
    {
        return fmt::format("node {} names itself as its parent", firstNamingItself->id);
    }
    return std::string();
}
} // namespace

std::string DescribeSkeletonSetupNodeFaults(const SkeletonSetup& setup)
{
    if (setup.nodes.empty())
    {
        return "it has no nodes";
    }
    if (std::any_of(setup.nodes.begin(), setup.nodes.end(), [](const auto& node) { return node == nullptr; }))
    {
        // Not a setup of the buffer or of a file, whose nodes always exist.
        return std::string();
    }
    FirstWithID firstWithID;
    firstWithID.reserve(setup.nodes.size());
    for (size_t i = 0; i < setup.nodes.size(); ++i)
    {
        firstWithID.emplace(setup.nodes[i]->id, i);
    }
    std::string parents = DescribeParentFaults(setup, firstWithID);
    if (!parents.empty())
    {
        return parents;
    }
    const auto& nodes = setup.nodes;
    if (std::all_of(nodes.begin(), nodes.end(), [](const auto& node) { return IsZero(node->transform.rotation); }))
    {
        return "every node's rotation is zero";
    }
    if (std::all_of(nodes.begin(), nodes.end(), [](const auto& node) { return IsZero(node->transform.scale); }))
    {
        return "every node's scale is zero";
    }
    return std::string();
}
} // namespace KalvoSDK
