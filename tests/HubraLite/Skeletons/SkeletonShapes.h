#pragma once

// Skeleton setups of chosen shapes and sizes as public records: long chains,
// wide trees, many hands, and the largest setup the skeleton limits allow.
// Shared by the limit tests and the skeleton benchmarks.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HubraSdkSkeletonSetupTypes.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace KalvoTest
{
namespace SkeletonShapes
{
struct Records
{
    SkeletonSetupInfo info;
    std::vector<NodeSetup> nodes;
    std::vector<ChainSetup> chains;
};

// How node names are made.
enum class Names
{
    // "node<id>"
    Short,
    // Printable ASCII filling the record (255 characters).
    Longest,
    // Control characters filling the record: each takes six bytes in a
    // skeleton file.
    Escaped,
};

inline SkeletonSetupInfo Info(const char* name, SkeletonType type = SkeletonType_Hand)
{
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    info.type = type;
    std::strncpy(info.name, name, sizeof(info.name) - 1);
    info.settings.targetType = SkeletonTargetType_UserIndexData;
    info.settings.skeletonTargetUserIndexData.userIndex = 0;
    return info;
}

inline void Name(NodeSetup& node, Names names)
{
    switch (names)
    {
    case Names::Short:
        std::snprintf(node.name, sizeof(node.name), "node%u", node.id);
        break;
    case Names::Longest:
    {
        const int used = std::snprintf(node.name, sizeof(node.name), "node%u_", node.id);
        std::memset(node.name + used, 'a' + static_cast<char>(node.id % 26), sizeof(node.name) - 1 - used);
        node.name[sizeof(node.name) - 1] = '\0';
        break;
    }
    case Names::Escaped:
        std::memset(node.name, '\x01', sizeof(node.name) - 1);
        node.name[sizeof(node.name) - 1] = '\0';
        break;
    }
}

// A joint at the local position, with every node setting in use when `full`.
inline NodeSetup Node(uint32_t id, uint32_t parent, float x, float y, float z, Names names = Names::Short,
                      bool full = false)
{
    NodeSetup node;
    NodeSetup_Init(&node);
    node.id = id;
    node.parentID = parent;
    node.type = NodeType_Joint;
    node.transform.position.x = x;
    node.transform.position.y = y;
    node.transform.position.z = z;
    Name(node, names);
    if (full)
    {
        node.settings.usedSettings = 1 | 2 | 4 | 8;
        node.settings.ik.aimOffset = 0.125f;
        node.settings.foot.heightFromGround = 0.0625f;
        node.settings.rotationOffset.value.w = 1.0f;
        node.settings.leaf.direction.z = 1.0f;
        node.settings.leaf.length = 0.01f;
    }
    return node;
}

// One chain of `count` nodes, each 1 cm above its parent; the first is the
// root (its own parent).
inline Records Chain(uint32_t count, Names names = Names::Short)
{
    Records records{Info("chain"), {}, {}};
    records.nodes.reserve(count);
    for (uint32_t id = 1; id <= count; ++id)
    {
        records.nodes.push_back(Node(id, id == 1 ? 1 : id - 1, 0.0f, id == 1 ? 0.0f : 0.01f, 0.0f, names));
    }
    return records;
}

// A root with count - 1 children spread around it.
inline Records Wide(uint32_t count, Names names = Names::Short)
{
    Records records{Info("wide"), {}, {}};
    records.nodes.reserve(count);
    records.nodes.push_back(Node(1, 1, 0.0f, 0.0f, 0.0f, names));
    for (uint32_t id = 2; id <= count; ++id)
    {
        records.nodes.push_back(
            Node(id, 1, 0.001f * static_cast<float>(id % 100), 0.1f, 0.001f * static_cast<float>(id / 100), names));
    }
    return records;
}

// Appends a hand under the parent: a wrist with a thumb and four fingers of
// four joints each, a hand chain and five finger chains that use a leaf bone
// at their ends (the tips carry leaf settings). 21 nodes and 6 chains.
inline void AddHand(Records& records, uint32_t parent, float x, Side side, Names names = Names::Short,
                    bool full = false)
{
    const uint32_t wrist = static_cast<uint32_t>(records.nodes.size()) + 1;
    records.nodes.push_back(Node(wrist, parent, x, 0.0f, 0.0f, names, full));
    const uint32_t handChain = static_cast<uint32_t>(records.chains.size()) + 1;

    ChainSetup hand;
    ChainSetup_Init(&hand);
    hand.id = handChain;
    hand.type = ChainType_Hand;
    hand.dataType = ChainType_Hand;
    hand.side = side;
    hand.nodeIdsUsed = 1;
    hand.nodeIDs[0] = wrist;
    hand.settings.chainType = ChainType_Hand;
    hand.settings.hand.fingerChainIdsUsed = 5;
    records.chains.push_back(hand);

    const ChainType types[5] = {ChainType_FingerThumb, ChainType_FingerIndex, ChainType_FingerMiddle,
                                ChainType_FingerRing, ChainType_FingerPinky};
    for (uint32_t finger = 0; finger < 5; ++finger)
    {
        ChainSetup chain;
        ChainSetup_Init(&chain);
        chain.id = handChain + 1 + finger;
        chain.type = types[finger];
        chain.dataType = types[finger];
        chain.side = side;
        chain.settings.chainType = types[finger];
        chain.settings.finger.useLeafAtEnd = true;
        chain.settings.finger.metacarpalBoneId = -1;
        chain.settings.finger.handChainId = static_cast<int32_t>(handChain);
        chain.settings.finger.fingerWidth = 0.02f;
        records.chains[handChain - 1].settings.hand.fingerChainIds[finger] = static_cast<int32_t>(chain.id);

        const float across = finger == 0 ? -0.04f : -0.03f + 0.015f * static_cast<float>(finger);
        uint32_t previous = wrist;
        for (uint32_t joint = 0; joint < 4; ++joint)
        {
            const uint32_t id = static_cast<uint32_t>(records.nodes.size()) + 1;
            NodeSetup node = joint == 0 ? Node(id, previous, across, finger == 0 ? -0.01f : 0.0f, 0.04f, names, full)
                                        : Node(id, previous, 0.0f, -0.003f, 0.025f, names, full);
            if (joint == 3)
            {
                node.settings.usedSettings |= 8;
                node.settings.leaf.direction.z = 1.0f;
                node.settings.leaf.length = 0.01f;
            }
            records.nodes.push_back(node);
            chain.nodeIDs[chain.nodeIdsUsed++] = id;
            previous = id;
        }
        records.chains.push_back(chain);
    }
}

// A root with the number of hands side by side under it.
inline Records Hands(uint32_t count, Names names = Names::Short)
{
    Records records{Info("hands"), {}, {}};
    records.nodes.push_back(Node(1, 1, 0.0f, 1.0f, 0.0f, names));
    for (uint32_t hand = 0; hand < count; ++hand)
    {
        AddHand(records, 1, 0.15f * static_cast<float>(hand), hand % 2 == 0 ? Side_Right : Side_Left, names);
    }
    return records;
}

// The largest setup the limits allow: as many hands as the chain limit takes
// (with a few long chains to fill it), a run under the root as deep as the
// depth limit, and the rest of the nodes spread under the root; every node
// with all its settings and a name filling its record.
inline Records Largest(Names names = Names::Longest)
{
    Records records{Info("largest"), {}, {}};
    std::memset(records.info.name, 'L', sizeof(records.info.name) - 1);
    records.info.name[sizeof(records.info.name) - 1] = '\0';
    records.nodes.push_back(Node(1, 1, 0.0f, 1.0f, 0.0f, names, true));
    const uint32_t hands = HUBRASDK_MAX_SKELETON_CHAINS / 6;
    for (uint32_t hand = 0; hand < hands; ++hand)
    {
        AddHand(records, 1, 0.15f * static_cast<float>(hand), hand % 2 == 0 ? Side_Right : Side_Left, names, true);
    }
    // The run: the root plus HUBRASDK_MAX_SKELETON_DEPTH - 1 levels.
    uint32_t previous = 1;
    std::vector<uint32_t> run;
    for (uint32_t level = 1; level < HUBRASDK_MAX_SKELETON_DEPTH; ++level)
    {
        const uint32_t id = static_cast<uint32_t>(records.nodes.size()) + 1;
        records.nodes.push_back(Node(id, previous, 0.0f, 0.0f, -0.01f, names, true));
        run.push_back(id);
        previous = id;
    }
    while (records.nodes.size() < HUBRASDK_MAX_SKELETON_NODES)
    {
        const uint32_t id = static_cast<uint32_t>(records.nodes.size()) + 1;
        records.nodes.push_back(Node(id, 1, 0.001f * static_cast<float>(id % 50), -0.1f,
                                     0.001f * static_cast<float>(id / 50), names, true));
    }
    // Long finger chains along the run (skeleton files keep hand and finger
    // chains), each with as many node ids as a chain holds, until the chain
    // limit is reached.
    for (size_t first = 0; records.chains.size() < HUBRASDK_MAX_SKELETON_CHAINS; first += HUBRASDK_MAX_CHAIN_NODES)
    {
        ChainSetup chain;
        ChainSetup_Init(&chain);
        chain.id = static_cast<uint32_t>(records.chains.size()) + 1;
        chain.type = ChainType_FingerIndex;
        chain.dataType = ChainType_FingerIndex;
        chain.side = Side_Right;
        chain.settings.chainType = ChainType_FingerIndex;
        chain.settings.finger.metacarpalBoneId = -1;
        chain.settings.finger.handChainId = 1;
        chain.settings.finger.fingerWidth = 0.5f;
        for (size_t i = first % run.size(); chain.nodeIdsUsed < HUBRASDK_MAX_CHAIN_NODES; ++i)
        {
            chain.nodeIDs[chain.nodeIdsUsed++] = run[i % run.size()];
        }
        records.chains.push_back(chain);
    }
    return records;
}

// The records as an engine-side setup.
inline std::unique_ptr<KalvoSDK::SkeletonSetup> ToSetup(const Records& records)
{
    auto setup = std::make_unique<KalvoSDK::SkeletonSetup>(records.info);
    setup->nodes.reserve(records.nodes.size());
    for (const NodeSetup& node : records.nodes)
    {
        setup->nodes.push_back(std::make_unique<NodeSetup>(node));
    }
    setup->chains.reserve(records.chains.size());
    for (const ChainSetup& chain : records.chains)
    {
        setup->chains.push_back(std::make_unique<ChainSetup>(chain));
    }
    return setup;
}
} // namespace SkeletonShapes
} // namespace KalvoTest
