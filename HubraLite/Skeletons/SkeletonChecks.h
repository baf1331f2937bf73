#pragma once

#include <string>

namespace HubraLite
{
namespace Definitions
{
class Skeleton;

// What the skeleton service checks of a skeleton it has built from a setup.
// Pure functions of the skeleton's current poses and chains: no state, no
// lock. Reading world poses refreshes the nodes' caches, so the caller holds
// the skeleton as for any other read. Each takes time linear in the node and
// chain counts.

// Empty when the retargeting system drives the skeleton: a hand skeleton
// (type Hand or Both) with a hand chain that has hand settings, a side and
// nodes. Otherwise why not, as a clause ("it has no hand chain", ...). A
// skeleton it describes never appears in the skeleton stream.
std::string DescribeWhyNotRetargeted(const Skeleton& skeleton);

// "all its nodes lie at one point" when every node's world position is
// within the skeleton's position tolerance of the first node's; else empty.
std::string DescribeCoincidentNodes(const Skeleton& skeleton);

// Empty when every node's world position, rotation and scale are finite and
// no component of a world position or scale has a magnitude above the bound;
// otherwise the first node beyond it, named with its values. Positions and
// scales compound down the tree, so a tree of records within a bound can
// still come out beyond it.
std::string DescribeWorldMagnitudeBreach(const Skeleton& skeleton, float bound);
} // namespace Definitions
} // namespace HubraLite
