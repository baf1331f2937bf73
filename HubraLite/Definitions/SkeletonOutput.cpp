/*
 * Keeps the nodes of skeleton poses in fixed-size blocks, and the heap entries of streams and raw
 * skeleton descriptions in owning lists. Pose nodes enter through AppendSlot, which adds a block
 * only when the existing ones are full, and are read back by position through Slot. Stream and
 * node info entries given as raw pointers go through AppendOwned, which takes them over and
 * refuses null. Readers get pointers that stay owned by the container and must not outlive its
 * entries.
 */
#include "HubraLite/Definitions/SkeletonOutput.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr const char* s_SkeletonOutputTag = "SkeletonOutput";
constexpr const char* s_SkeletonStreamTag = "SkeletonStream";
constexpr const char* s_RawSkeletonInfoTag = "RawSkeletonInfo";

// Appends the entry, which the list owns from then on; a null entry is
// refused with one error line naming what was missing.
template <typename T>
bool AppendOwned(std::vector<std::unique_ptr<T>>& list, T* entry, const char* tag, const char* what)
{
    // Wrapped before the list is touched, so the entry is still deleted when growing the list
    // throws.
    std::unique_ptr<T> owned(entry);
    if (!owned)
    {
        KalvoSDK::Log::Error(tag, "Refused to add a missing {}", what);
        return false;
    }
    list.push_back(std::move(owned));
    return true;
}

// Copies of the pointers of an owning list; the entries stay owned by it.
template <typename Pointer, typename T>
std::vector<Pointer> BorrowAll(const std::vector<std::unique_ptr<T>>& list)
{
    std::vector<Pointer> pointers;
    pointers.reserve(list.size());
    for (const auto& entry : list)
    {
        pointers.push_back(entry.get());
    }
    return pointers;
}
} // namespace

OutputNode::OutputNode() noexcept : m_NodeID(0), m_WorldTransform(Transform::Default()), m_LocalTransform(Transform::Default())
{
}

SkeletonOutput::SkeletonOutput(const SkeletonOutput& other)
    : m_SkeletonID(other.m_SkeletonID), m_SessionID(other.m_SessionID)
{
    // Reserves the block list only; AppendSlot allocates the blocks. A copy of 9 nodes therefore
    // gets 2 blocks, even when the source still holds more from before a Restart.
    ReserveNodes(other.m_NodeCount);
    for (uint32_t index = 0; index < other.m_NodeCount; ++index)
    {
        AppendSlot() = other.Slot(index);
    }
}

SkeletonOutput& SkeletonOutput::operator=(const SkeletonOutput& other)
{
    if (this != &other)
    {
        // The copy is made first, so a failed allocation throws while this output still has its
        // old nodes.
        SkeletonOutput copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SkeletonOutput::SkeletonOutput(SkeletonOutput&& other) noexcept
    : m_SkeletonID(other.m_SkeletonID), m_SessionID(other.m_SessionID),
      m_NodeCount(std::exchange(other.m_NodeCount, 0)), m_Blocks(std::move(other.m_Blocks))
{
    // AppendSlot compares the node count with the number of blocks, so both must be empty together
    // for the moved-from output to take nodes again.
    other.m_Blocks.clear();
}

SkeletonOutput& SkeletonOutput::operator=(SkeletonOutput&& other) noexcept
{
    if (this != &other)
    {
        m_SkeletonID = other.m_SkeletonID;
        m_SessionID = other.m_SessionID;
        m_NodeCount = std::exchange(other.m_NodeCount, 0);
        m_Blocks = std::move(other.m_Blocks);
        other.m_Blocks.clear();
    }
    return *this;
}

OutputNode& SkeletonOutput::AppendSlot()
{
    // Blocks kept by Restart are used up first: with 2 blocks and a count of 0, positions 0 to 15
    // reuse them and the 17th append allocates a third.
    if (m_NodeCount == m_Blocks.size() * s_NodesPerBlock)
    {
        m_Blocks.push_back(std::make_unique<OutputNode[]>(s_NodesPerBlock));
    }
    // The count rises only after the block exists. A reused slot still holds its old node, so
    // callers assign to it at once.
    return Slot(m_NodeCount++);
}

bool SkeletonOutput::SetNode(uint32_t index, const OutputNode& node) noexcept
{
    // Tested against the count, not the blocks, because storage beyond the count can hold nodes
    // from before a Restart.
    if (index >= m_NodeCount)
    {
        return false;
    }
    Slot(index) = node;
    return true;
}

bool SkeletonOutput::AddNode(OutputNode* node)
{
    const std::unique_ptr<OutputNode> owned(node);
    if (!owned)
    {
        KalvoSDK::Log::Error(s_SkeletonOutputTag, "Refused to add a missing {}", "output node");
        return false;
    }
    // Only the value is kept: the passed object is deleted on return, so the caller's pointer is
    // dead afterwards.
    AppendSlot() = *owned;
    return true;
}

void SkeletonOutput::EmplaceNode(uint32_t nodeID, const Transform& worldTransform, const Transform& localTransform)
{
    AppendSlot() = OutputNode(nodeID, worldTransform, localTransform);
}

void SkeletonOutput::ReserveNodes(uint32_t count)
{
    // Rounds up to whole blocks: 9 nodes give (9 + 7) / 8 = 2, and 0 nodes give 0. Widening first
    // keeps a count near the 32-bit limit from wrapping where size_t is larger.
    m_Blocks.reserve((static_cast<size_t>(count) + s_NodesPerBlock - 1) / s_NodesPerBlock);
}

const OutputNode* SkeletonOutput::GetNode(uint32_t index) const noexcept
{
    if (index >= m_NodeCount)
    {
        return nullptr;
    }
    return &Slot(index);
}

SkeletonNode::SkeletonNode() noexcept : m_ID(0), m_Transform(Transform::Default())
{
}

SkeletonStream::SkeletonStream(std::vector<SkeletonData*>* entries) : SkeletonStream(entries, Timestamp())
{
}

SkeletonStream::SkeletonStream(std::vector<SkeletonData*>* entries, Timestamp timestamp) : m_Timestamp(timestamp)
{
    // The list is ours from here on, whatever it holds.
    const std::unique_ptr<std::vector<SkeletonData*>> list(entries);
    if (!list)
    {
        return;
    }
    m_Entries.reserve(list->size());
    for (SkeletonData* entry : *list)
    {
        // The result is ignored, so the stream can end up shorter than the list it was given.
        AddSkeletonData(entry);
    }
}

bool SkeletonStream::AddSkeletonData(SkeletonData* data)
{
    return AppendOwned(m_Entries, data, s_SkeletonStreamTag, "skeleton");
}

const SkeletonData* SkeletonStream::GetSkeletonData(uint32_t index) const
{
    // Unlike SkeletonOutput::GetNode, a bad position throws: with 3 entries, index 3 is already
    // out of range.
    if (index >= m_Entries.size())
    {
        throw std::out_of_range("Skeleton " + std::to_string(index) + " of a stream of " +
                                std::to_string(m_Entries.size()));
    }
    return m_Entries[index].get();
}

bool RawSkeletonInfo::AddNodeInfo(NodeInfo* nodeInfo)
{
    return AppendOwned(m_NodeInfos, nodeInfo, s_RawSkeletonInfoTag, "node info");
}

void RawSkeletonInfo::AddNodeInfo(const NodeInfo& nodeInfo)
{
    m_NodeInfos.push_back(std::make_unique<NodeInfo>(nodeInfo));
}

std::vector<NodeInfo*> RawSkeletonInfo::GetNodeInfo()
{
    // A new list on each call: changing the list leaves the info alone, but changing an entry
    // through its pointer changes the info.
    return BorrowAll<NodeInfo*>(m_NodeInfos);
}

std::vector<const NodeInfo*> RawSkeletonInfo::GetNodeInfo() const
{
    return BorrowAll<const NodeInfo*>(m_NodeInfos);
}
} // namespace Definitions
} // namespace HubraLite
