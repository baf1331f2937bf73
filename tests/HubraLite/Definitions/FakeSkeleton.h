/*
 * Builds small node trees and chains in memory behind the ISkeleton interface. Nodes enter through
 * AddNode, which MakeNode also uses, and chains through MakeChain or AddChain; the lookups then
 * scan those lists and hand out plain pointers. The pointers stay valid while the skeleton lives,
 * since nothing is removed before the destructor and a growing vector moves the unique_ptrs, not
 * the objects they own.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ISkeleton.h"
#include "HubraLite/Definitions/Node.h"

namespace KalvoTest
{
// A minimal skeleton for the node, chain and transform tests: it owns its
// nodes (the first one added is the root) and its chains, in insertion order.
class FakeSkeleton : public HubraLite::Definitions::ISkeleton
{
public:
    using Chain = HubraLite::Definitions::Chain;
    using Node = HubraLite::Definitions::Node;

    explicit FakeSkeleton(std::string name = "fake") : m_Name(std::move(name)) {}
    ~FakeSkeleton() override
    {
        // Chains were given plain node pointers, so they are destroyed while the nodes still
        // exist.
        m_Chains.clear();
        m_Nodes.clear();
    }

    // A new node with the given world pose, appended to the node list and
    // hung under the parent (when given) keeping that pose.
    Node* MakeNode(uint32_t id, Node* parent, glm::vec3 worldPosition,
                   glm::quat worldRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
    {
        Node* node = new Node(id, "node" + std::to_string(id), HubraLite::Definitions::NodeType::Joint, {});
        node->SetWorldPosition(worldPosition);
        node->SetWorldRotation(worldRotation);
        // The skeleton owns the node from here on, so the caller must not delete the returned
        // pointer.
        AddNode(node);
        if (parent != nullptr)
        {
            parent->AddChild(node);
        }
        return node;
    }

    Chain* MakeChain(uint32_t id, HubraLite::Definitions::ChainType type, HubraLite::Definitions::Side side,
                     const std::vector<Node*>& nodes, HubraLite::Definitions::ChainSettings* settings)
    {
        auto chain = std::make_unique<Chain>(id);
        chain->SetType(type);
        chain->SetSide(side);
        chain->SetNodes(nodes);
        chain->SetChainSettings(settings);
        m_Chains.push_back(std::move(chain));
        return m_Chains.back().get();
    }

    // Takes ownership: the chain must come from new and must not be added twice, or it would be
    // deleted twice.
    void AddChain(Chain* chain) { m_Chains.emplace_back(chain); }
    const std::vector<Node*>& AddedNodes() const { return m_Added; }

    void AddNode(Node* node) override
    {
        // The unique_ptr takes ownership, while m_Added repeats the same pointers in the same
        // order, so that AddedNodes can return a plain list by reference.
        m_Nodes.emplace_back(node);
        m_Added.push_back(node);
    }
    Node* GetRootNode() const override { return m_Nodes.empty() ? nullptr : m_Nodes.front().get(); }
    Node* GetNode(uint32_t id) const override
    {
        // When ids repeat, the node added first wins.
        for (const auto& node : m_Nodes)
        {
            if (node->GetID() == id)
            {
                return node.get();
            }
        }
        return nullptr;
    }
    Chain* GetChain(uint32_t id) const override
    {
        for (const auto& chain : m_Chains)
        {
            if (chain->GetID() == id)
            {
                return chain.get();
            }
        }
        return nullptr;
    }
    std::vector<Chain*> GetChains() const override
    {
        std::vector<Chain*> chains;
        for (const auto& chain : m_Chains)
        {
            chains.push_back(chain.get());
        }
        return chains;
    }
    std::string GetName() const override { return m_Name; }

private:
    std::string m_Name;
    std::vector<std::unique_ptr<Node>> m_Nodes;
    std::vector<Node*> m_Added;
    std::vector<std::unique_ptr<Chain>> m_Chains;
};
} // namespace KalvoTest
