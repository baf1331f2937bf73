#pragma once

#include <array>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
class Skeleton;
class SkeletonOutput;
} // namespace Definitions

namespace RetargetingSystem
{
// The pose of a skeleton as it is published: a copy of the skeleton with
// every node turned back by its applied rotation offset (the orientation the
// application gave it), and the list of nodes that appear in an output.
//
// The copy is made once and gives the tree, the ids and the initial pose.
// Refresh carries the source's current pose over: for each copied node, top
// down, it works out the local transform that setting the turned world pose
// on the copied node would store and the world data that the node's refresh
// would then give, with the nodes' own formulas, and keeps both in a table
// instead of writing the node (the same bits, without marking and refreshing
// the copied tree every tick). The source skeleton is not owned and must
// outlive this object, with its node tree unchanged.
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
        glm::quat offsetToOriginal;
        // Where the source's x, y and z scale go on the turned axes. Turning
        // by a fixed offset maps the axes the same way whatever the node's
        // rotation, so the mapping is worked out once.
        std::array<int, 3> scaleAxes;
        // The pair of the copied node's parent; s_NoParent for the root.
        size_t parent;
    };
    // The published pose of a copied node: what the node would hold.
    struct Pose
    {
        Definitions::Transform local;
        Definitions::Node::WorldLanes world;
    };
    static constexpr size_t s_NoParent = static_cast<size_t>(-1);

    // The scale on the turned axes, as Node::RotateScale gives it.
    static glm::vec3 TurnScale(glm::vec3 scale, const std::array<int, 3>& axes) noexcept;

    void PairNodesRecursive(const Definitions::Node* source, Definitions::Node* copy);

    std::unique_ptr<Definitions::Skeleton> m_Copy;
    // Parents before children, so that a refresh works top down; m_Poses
    // holds one entry per pair.
    std::vector<NodePair> m_Pairs;
    std::vector<Pose> m_Poses;
    std::vector<const Definitions::Node*> m_OutputNodes;
    // Per published node, its pair.
    std::vector<size_t> m_OutputPairs;
};
} // namespace RetargetingSystem
} // namespace HubraLite
