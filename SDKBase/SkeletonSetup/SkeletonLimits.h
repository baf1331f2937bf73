#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "HubraSdkResult.h"
#include "HubraSdkSkeletonSetupTypes.h"

namespace KalvoSDK
{
class SkeletonSetup;

// The limits every skeleton setup and skeleton file keeps, one set for the
// setup buffer, the skeleton service and the skeleton file reader and writer.
// They keep every walk over an application's skeleton short and every setup
// within them writable as a file that reads back.
inline constexpr std::size_t s_MaxSkeletonNodes = HUBRASDK_MAX_SKELETON_NODES;
inline constexpr std::size_t s_MaxSkeletonChains = HUBRASDK_MAX_SKELETON_CHAINS;
inline constexpr uint32_t s_MaxSkeletonDepth = HUBRASDK_MAX_SKELETON_DEPTH;
inline constexpr std::size_t s_MaxSkeletonFileSize = HUBRASDK_MAX_SKELETON_FILE_SIZE;
// The largest magnitude of a position, scale or leaf component of a node
// record, and of a world position or scale of a skeleton built from a setup.
inline constexpr float s_MaxSkeletonCoordinate = HUBRASDK_MAX_SKELETON_COORDINATE;

// The number of levels of the setup's node tree as a skeleton is built from
// it: each node hangs under the first node before it in the list whose id is
// its parent id, and is a root otherwise. 0 without nodes. One pass over the
// list with an index by id; null entries are skipped.
uint32_t CountSkeletonSetupLevels(const SkeletonSetup& setup);

// Empty when the setup keeps the node, chain and depth limits; otherwise the
// reason, naming the limit.
std::string DescribeSkeletonSetupLimitBreach(const SkeletonSetup& setup);

// Empty when every number of the node record that a skeleton reads is
// finite and no position, scale or leaf component has a magnitude above
// s_MaxSkeletonCoordinate; otherwise the reason. The settings parts that
// usedSettings leaves out are not read, whatever they hold.
std::string DescribeNodeSetupNumbersBreach(const NodeSetup& node);

// Empty when every float of the settings part that the chain record's
// settings.chainType selects is finite (the part a skeleton reads: pelvis,
// leg, spine, neck, head, arm, shoulder or finger); otherwise the reason,
// naming the chain. The other parts are not read, whatever they hold.
std::string DescribeChainSetupNumbersBreach(const ChainSetup& chain);

// SdkResult_Success when the setup keeps the limits; otherwise
// SdkResult_InvalidArgument with one error line under the tag.
SdkResult CheckSkeletonSetupLimits(const SkeletonSetup& setup, std::string_view tag);
} // namespace KalvoSDK
