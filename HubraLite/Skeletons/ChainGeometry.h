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
// its first node; a hand when its fingers' bases average out on the wrist or
// two fingers other than the thumb share a base. Other chains never are.
//
// Pure function of the skeleton's current poses; no state, no lock. Reading
// world positions refreshes the nodes' caches, so the caller holds the
// skeleton as for any other read.
bool HasDegenerateGeometry(const ISkeleton& skeleton, const Chain& chain, float tolerance);
} // namespace Definitions
} // namespace HubraLite
