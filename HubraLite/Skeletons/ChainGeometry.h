#pragma once

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ISkeleton.h"

namespace HubraLite
{
namespace Definitions
{
// True when the nodes of a finger or hand chain cannot give the fixing of its
// rest rotations (Chain::FixChainNodeRotations) the directions it needs:
// positions closer than the tolerance count as one. A finger is degenerate
// with a bone of no length, its tip on its first node, or its metacarpal on
// its first node. A hand is degenerate when its fingers' bases average out on
// the wrist (no forward direction), when a finger other than the thumb has
// its base on the base of the reference finger (the lowest of index to
// pinky), or when the fingers' bases give a direction across the hand that
// is parallel to the forward one: the wrist's up direction needs a direction
// from the reference finger to every other finger and an across direction
// off the forward one. Two fingers other than the reference may share a base.
// Other chains never are degenerate.
//
// Pure function of the skeleton's current poses; no state, no lock. Reading
// world positions refreshes the nodes' caches, so the caller holds the
// skeleton as for any other read.
bool HasDegenerateGeometry(const ISkeleton& skeleton, const Chain& chain, float tolerance);
} // namespace Definitions
} // namespace HubraLite
