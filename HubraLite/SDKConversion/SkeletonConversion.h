#pragma once

#include <cstdint>

#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkSkeletonTypes.h"

#include "HubraLite/Definitions/Calibration/CalibrationStepData.h"
#include "HubraLite/Definitions/SkeletonOutput.h"

// Conversions of the published skeletons, the raw skeleton descriptions and
// the calibration steps into the public C records. The conventions of
// SDKConversion.h apply: true when every field could be converted; a record
// conversion stops at the first field that fails and what it wrote before
// stays written.
//
// Free functions without state: reentrant. Callers hold the lock of the
// engine stream they read.
namespace HubraLite
{
namespace SDKConversion
{
// The skeleton's id and node count; the publish time is not written.
bool CopySkeletonInfoToWrapper(const Definitions::SkeletonData& engine, ::SkeletonInfo& wrapper);
// The raw skeleton's glove id (the skeleton data's id) and node count; the
// publish time is not written.
bool CopyRawSkeletonInfoToWrapper(const Definitions::SkeletonData& engine, ::RawSkeletonInfo& wrapper);

// Id and transform of the first nodes in order, never more than count and
// never more than the skeleton has. False when the skeleton has fewer nodes
// than count (the rest of the array is left as it was) or when nodes is null
// and count is not 0.
bool CopySkeletonNodesToWrapper(const Definitions::SkeletonData& engine, ::SkeletonNode* nodes, uint32_t count);

// One public record per node description, in order: node id, parent id, chain
// type, side and finger joint type. The first value without a public number
// writes 0 to its field and gives false, leaving the later records unwritten.
// The caller provides one record per description; a null array is refused
// unless there is nothing to write.
bool CopyRawSkeletonNodeInfoToWrapper(const Definitions::RawSkeletonInfo& engine, ::NodeInfo* wrapper);

// Initialises the record; index, title (cut to 63 characters), description
// (cut to 255) and the step's duration in seconds.
bool CopyGloveCalibrationStepDataToWrapper(const Definitions::Calibration::CalibrationStepData& engine,
                                           ::GloveCalibrationStepData& wrapper);
} // namespace SDKConversion
} // namespace HubraLite
