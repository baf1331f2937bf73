#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HubraLite
{
namespace Definitions
{
class Chain;
class Node;

// What nodes, chains and skeleton transform snapshots need of the skeleton
// that holds them: node and chain lookups, the chain list, the root and the
// name, and a place for the nodes a copy creates. The skeleton model
// implements it; nodes and chains reach their skeleton only through it.
//
// No state of its own; the implementing skeleton says which thread uses it.
class ISkeleton
{
public:
    virtual ~ISkeleton() = default;

    // Appends a node to the skeleton's owned node list.
    virtual void AddNode(Node* node) = 0;
    // The root of the node tree; null for an empty skeleton.
    virtual Node* GetRootNode() const = 0;
    // The first node with the id, or null.
    virtual Node* GetNode(uint32_t id) const = 0;
    // The first chain with the id, or null.
    virtual Chain* GetChain(uint32_t id) const = 0;
    // A copy of the chain list, in chain order.
    virtual std::vector<Chain*> GetChains() const = 0;
    virtual std::string GetName() const = 0;

protected:
    ISkeleton() = default;
    ISkeleton(const ISkeleton&) = default;
    ISkeleton& operator=(const ISkeleton&) = default;
};
} // namespace Definitions
} // namespace HubraLite
