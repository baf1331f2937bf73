/*
 * Copies skeleton summaries, node arrays and calibration step data from the engine into public C
 * records. The two array functions write into memory the caller provides: one is bounded by a
 * count, the other writes an entry for every engine node.
 */
#include "HubraLite/SDKConversion/SkeletonConversion.h"

#include <algorithm>
#include <vector>

#include "HubraLite/SDKConversion/SDKConversion.h"
#include "SDKBase/Records/RecordText.h"

namespace HubraLite
{
namespace SDKConversion
{
bool CopySkeletonInfoToWrapper(const Definitions::SkeletonData& engine, ::SkeletonInfo& wrapper)
{
    wrapper.id = engine.GetID();
    wrapper.nodesCount = engine.GetNumberOfNodes();
    return true;
}

bool CopyRawSkeletonInfoToWrapper(const Definitions::SkeletonData& engine, ::RawSkeletonInfo& wrapper)
{
    wrapper.gloveId = engine.GetID();
    wrapper.nodesCount = engine.GetNumberOfNodes();
    return true;
}

bool CopySkeletonNodesToWrapper(const Definitions::SkeletonData& engine, ::SkeletonNode* nodes, uint32_t count)
{
    // Without an array, only a request for zero nodes counts as fulfilled.
    if (nodes == nullptr)
    {
        return count == 0;
    }
    const std::vector<Definitions::SkeletonNode>& engineNodes = engine.GetSkeletonNodes();
    // With 7 engine nodes, a count of 10 writes 7, leaves the last 3 entries untouched and gives
    // false; a count of 5 writes the first 5 and gives true.
    const size_t written = std::min<size_t>(count, engineNodes.size());
    for (size_t index = 0; index < written; ++index)
    {
        nodes[index].id = engineNodes[index].GetID();
        TransformToWrapper(engineNodes[index].GetTransform(), nodes[index].transform);
    }
    return written == count;
}

bool CopyRawSkeletonNodeInfoToWrapper(const Definitions::RawSkeletonInfo& engine, ::NodeInfo* wrapper)
{
    const std::vector<const Definitions::NodeInfo*> infos = engine.GetNodeInfo();
    if (wrapper == nullptr)
    {
        return infos.empty();
    }
    // No count is passed in, so the caller's array must have room for every engine node.
    for (size_t index = 0; index < infos.size(); ++index)
    {
        const Definitions::NodeInfo& info = *infos[index];
        ::NodeInfo& out = wrapper[index];
        out.nodeId = info.GetNodeID();
        out.parentId = info.GetParentID();
        // Evaluation stops at the first failing conversion, which has already written its
        // fallback; the fields after it and the later nodes keep their old contents.
        if (!ChainTypeToWrapper(info.GetChainType(), out.chainType) || !SideToWrapper(info.GetSide(), out.side) ||
            !FingerJointTypeToWrapper(info.GetFingerJointType(), out.fingerJointType))
        {
            return false;
        }
    }
    return true;
}

bool CopyGloveCalibrationStepDataToWrapper(const Definitions::Calibration::CalibrationStepData& engine,
                                           ::GloveCalibrationStepData& wrapper)
{
    // Must come before the assignments, or whatever it sets could overwrite the copied values.
    GloveCalibrationStepData_Init(&wrapper);
    wrapper.index = engine.GetIndex();
    StringToCharPtr(engine.GetTitle(), wrapper.title, sizeof(wrapper.title));
    StringToCharPtr(engine.GetDescription(), wrapper.description, sizeof(wrapper.description));
    wrapper.time = engine.GetDuration();
    return true;
}
} // namespace SDKConversion
} // namespace HubraLite
