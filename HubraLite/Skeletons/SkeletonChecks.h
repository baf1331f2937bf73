#pragma once

#include <string>

namespace Math
{
namespace CoordinateSystem
{
class Converter;
} // namespace CoordinateSystem
} // namespace Math

namespace KalvoSDK
{
class SkeletonSetup;
} // namespace KalvoSDK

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

// Empty unless the setup's hand chains name one side, left or right (every
// hand chain with a side names the same one), and the skeleton's hand chains
// all lie on the other side, as when hand finding takes a left hand for a
// right one: a glove of the setup's side then never drives the skeleton.
// Otherwise why, as a clause ("hand finding took its hand for a right hand,
// where the setup's hand chain named a left one").
std::string DescribeSideAgainstSetup(const KalvoSDK::SkeletonSetup& setup, const Skeleton& skeleton);

// Empty unless a hand chain with hand settings and a node names no finger
// chain of some type from thumb to pinky that the skeleton holds, as when
// hand finding takes a ring and a pinky hanging from one base node for one
// finger: the glove's finger of that type then drives nothing. Otherwise
// the first such hand's missing fingers and the nodes below its hand node
// that no chain holds (at most eight named, in ascending order), which
// never appear in the skeleton stream, as a clause ("its hand at node 0
// 'hand_l' (chain 1) has no pinky chain, so the glove's pinky drives
// nothing, and nodes 20, 21, 22, 23, 24 below that hand are in no chain and
// never appear in the skeleton stream").
std::string DescribeFingersNotFound(const Skeleton& skeleton);

// "all its nodes lie at one point" when every node's world position is
// within the skeleton's position tolerance of the first node's; else empty.
std::string DescribeCoincidentNodes(const Skeleton& skeleton);

// Empty when every node's world position, rotation and scale are finite and
// no component of a world position or scale has a magnitude above the bound
// (in the engine's metres); otherwise the first node beyond it, named with
// its values. Positions and scales compound down the tree, so a tree of
// records within a bound can still come out beyond it. The values and the
// position bound are given in the application's units and axes, converted
// back through toApplication (the converter from the engine's system to the
// application's); without one, in the engine's metres and axes.
std::string DescribeWorldMagnitudeBreach(const Skeleton& skeleton, float bound,
                                         const ::Math::CoordinateSystem::Converter* toApplication);
} // namespace Definitions
} // namespace HubraLite
