#pragma once

#include <array>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Definitions
{
class Node;
class Skeleton;
class SkeletonOutput;
} // namespace Definitions

namespace RetargetingSystem
{
// The pose of a skeleton as it is published: a copy of the skeleton with
// every node turned back by its applied rotation offset (the orientation the
// application gave it), and the list of nodes that appear in an output.
//
// The copy is made once; Refresh carries the source's current pose over to
// it in place, which gives the same transforms as a fresh copy with the
// offsets applied without rebuilding the node tree every tick. The source
// skeleton is not owned and must outlive this object, with its node tree
// unchanged.
//
// No lock: owned by a skeleton retargeter and used on the coordinator's
// thread only.
class OutputSkeleton
{
public:
    explicit OutputSkeleton(const Definitions::Skeleton& source);
    ~OutputSkeleton();

    OutputSkeleton(const OutputSkeleton&) = delete;
    OutputSkeleton& operator=(const OutputSkeleton&) = delete;

    // Takes the source's current world poses, turned back by the offsets.
    void Refresh();
    // Writes an output node (id, world and local transform) for each
    // published node, in depth-first order: in place when the output holds
    // one node per published node already, else appended.
    void Fill(Definitions::SkeletonOutput& output) const;
    // The number of published nodes.
    uint32_t GetOutputNodeCount() const { return static_cast<uint32_t>(m_OutputNodes.size()); }

    // Collects, depth first in child order, the nodes of the subtree that the
    // skeleton animates; a leaf node is left out together with everything
    // below it.
    static void GenerateOutputNodesRecursive(const Definitions::Skeleton& skeleton, const Definitions::Node* node,
                                             std::vector<const Definitions::Node*>& out);

private:
    struct NodePair
    {
        const Definitions::Node* source;
        Definitions::Node* copy;
        glm::quat offsetToOriginal;
        // Where the source's x, y and z scale go on the turned axes. Turning
        // by a fixed offset maps the axes the same way whatever the node's
        // rotation, so the mapping is worked out once.
        std::array<int, 3> scaleAxes;
    };

    // The scale on the turned axes, as Node::RotateScale gives it.
    static glm::vec3 TurnScale(glm::vec3 scale, const std::array<int, 3>& axes) noexcept;

    void PairNodesRecursive(const Definitions::Node* source, Definitions::Node* copy);

    std::unique_ptr<Definitions::Skeleton> m_Copy;
    // Parents before children, so that a refresh works top down.
    std::vector<NodePair> m_Pairs;
    std::vector<const Definitions::Node*> m_OutputNodes;
};
} // namespace RetargetingSystem
} // namespace HubraLite
