#pragma once

#include <string>

namespace KalvoSDK
{
class SkeletonSetup;

// What in a setup's nodes keeps the skeleton built from it from having a
// usable node tree, for the line that says why a skeleton is not retargeted:
// nodes whose parents form a cycle, a parent id that names no node, a node
// listed before its parent (each such node hangs under no node, see
// CountSkeletonSetupLevels; the first node counts when its parent id names a
// later node outside its tree, as when nodes are given children first), a
// node other than the first that names itself as its parent (a second
// root), no nodes at all, every rotation zero, or every scale zero. Empty
// when none of these holds. One fault is described, in that order: a cycle
// of two or more nodes first, then parent ids that name no node, then a node
// before its parent, then a second root, then rotations and scales.
//
// Pure function of the setup: no state, no lock; the caller holds the setup
// as for any other read. Time linear in the node count: an index by id, and
// each node's parent links walked once.
std::string DescribeSkeletonSetupNodeFaults(const SkeletonSetup& setup);
} // namespace KalvoSDK
