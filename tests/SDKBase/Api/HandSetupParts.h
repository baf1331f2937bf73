#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraSdk.h"

namespace KalvoApiTest
{
// A skeleton setup as the application sends it, record by record.
struct SetupParts
{
    SkeletonSetupInfo info{};
    std::vector<NodeSetup> nodes;
    std::vector<ChainSetup> chains;
};

// The built-in left hand (local transforms, chains included, following the
// first user), read back through the exported functions from a setup slot
// that is cleared again. Needs a connected engine with a free slot 0.
inline SetupParts ReadBuiltInLeftHand()
{
    std::vector<unsigned char> file = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
    SetupParts parts;
    EXPECT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(0, 0, file.data(), static_cast<uint32_t>(file.size())),
              SdkResult_Success);
    EXPECT_EQ(HubraSdk_GetSkeletonSetupInfo(0, &parts.info), SdkResult_Success);
    SkeletonSetupArraySizes sizes;
    EXPECT_EQ(HubraSdk_GetSkeletonSetupArraySizes(0, &sizes), SdkResult_Success);
    parts.nodes.resize(sizes.nodesCount);
    parts.chains.resize(sizes.chainsCount);
    EXPECT_EQ(HubraSdk_GetSkeletonSetupNodesArray(0, parts.nodes.data(), sizes.nodesCount), SdkResult_Success);
    EXPECT_EQ(HubraSdk_GetSkeletonSetupChainsArray(0, parts.chains.data(), sizes.chainsCount), SdkResult_Success);
    EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(0, 0), SdkResult_Success);
    return parts;
}

// Sends the parts as a new setup and returns its index. Every node must be
// taken; chains are sent when asked for.
inline uint32_t SendSetup(const SetupParts& parts, bool withChains)
{
    uint32_t index = 0;
    EXPECT_EQ(HubraSdk_CreateSkeletonSetup(parts.info, &index), SdkResult_Success);
    for (const NodeSetup& node : parts.nodes)
    {
        EXPECT_EQ(HubraSdk_AddNodeToSkeletonSetup(index, node), SdkResult_Success) << node.id;
    }
    for (size_t i = 0; withChains && i < parts.chains.size(); ++i)
    {
        EXPECT_EQ(HubraSdk_AddChainToSkeletonSetup(index, parts.chains[i]), SdkResult_Success) << parts.chains[i].id;
    }
    return index;
}

// The first node of the parts with the name; a failure of the test, and the
// first node, when none has it.
inline NodeSetup& NodeNamed(SetupParts& parts, const std::string& name)
{
    for (NodeSetup& node : parts.nodes)
    {
        if (name == node.name)
        {
            return node;
        }
    }
    ADD_FAILURE() << "no node " << name;
    return parts.nodes.front();
}

// Every number of the transform is finite.
inline bool IsFiniteTransform(const KalvoTransform& t)
{
    const float values[] = {t.position.x, t.position.y, t.position.z, t.rotation.w, t.rotation.x,
                            t.rotation.y, t.rotation.z, t.scale.x,    t.scale.y,    t.scale.z};
    for (const float value : values)
    {
        if (!std::isfinite(value))
        {
            return false;
        }
    }
    return true;
}

// The nodes of the setup at the index, as the setup buffer hands them back.
inline std::vector<NodeSetup> NodesOf(uint32_t setupIndex)
{
    SkeletonSetupArraySizes sizes;
    EXPECT_EQ(HubraSdk_GetSkeletonSetupArraySizes(setupIndex, &sizes), SdkResult_Success);
    std::vector<NodeSetup> nodes(sizes.nodesCount);
    if (!nodes.empty())
    {
        EXPECT_EQ(HubraSdk_GetSkeletonSetupNodesArray(setupIndex, nodes.data(), sizes.nodesCount), SdkResult_Success);
    }
    return nodes;
}

// Its chains, the same way.
inline std::vector<ChainSetup> ChainsOf(uint32_t setupIndex)
{
    SkeletonSetupArraySizes sizes;
    EXPECT_EQ(HubraSdk_GetSkeletonSetupArraySizes(setupIndex, &sizes), SdkResult_Success);
    std::vector<ChainSetup> chains(sizes.chainsCount);
    if (!chains.empty())
    {
        EXPECT_EQ(HubraSdk_GetSkeletonSetupChainsArray(setupIndex, chains.data(), sizes.chainsCount),
                  SdkResult_Success);
    }
    return chains;
}

} // namespace KalvoApiTest
