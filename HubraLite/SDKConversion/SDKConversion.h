#pragma once

#include <cstddef>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraSdkTypes.h"

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/ErgonomicsDataType.h"
#include "HubraLite/Definitions/GloveRawType.h"
#include "HubraLite/Definitions/ProfileType.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/Definitions/Version.h"
#include "SDKBase/Records/RecordNumbers.h"
#include "SDKBase/Records/RecordText.h"

namespace HubraLite
{
// Translation between the engine's types and the public C records. Functions
// ending in ToWrapper fill a public value from an engine value, those ending
// in FromWrapper fill an engine value from a public one. Each returns true when
// every field could be converted.
//
// An enumeration value outside its conversion table writes the conversion's
// fallback value and returns false; only the glove profile type conversions log
// when they do so. Free functions without state: reentrant, callable from any
// thread.
namespace SDKConversion
{
// Enumerations ----------------------------------------------------------------

// Engine 0..3 as they are; anything else gives public 0.
bool SideToWrapper(const Definitions::Side& engine, ::Side& wrapper);
// Public 1..3 as they are; anything else, 0 included, gives engine 0.
bool SideFromWrapper(const ::Side& wrapper, Definitions::Side& engine);

bool DeviceClassTypeToWrapper(const Definitions::DeviceClassType& engine, ::DeviceClassType& wrapper);
bool DeviceClassTypeFromWrapper(const ::DeviceClassType& wrapper, Definitions::DeviceClassType& engine);

// The public numbering swaps Tarvi3 and Veldra and leaves out 6.
bool DeviceFamilyTypeToWrapper(const Definitions::DeviceFamilyType& engine, ::DeviceFamilyType& wrapper);
bool DeviceFamilyTypeFromWrapper(const ::DeviceFamilyType& wrapper, Definitions::DeviceFamilyType& engine);

bool DevicePairedStateToWrapper(const Definitions::PairedState& engine, ::DevicePairedState& wrapper);
bool DevicePairedStateFromWrapper(const ::DevicePairedState& wrapper, Definitions::PairedState& engine);

bool DeviceUpdateStatusToWrapper(const Definitions::DeviceUpdateStatus& engine, ::UpdateStatusEnum& wrapper);
bool DeviceUpdateStatusFromWrapper(const ::UpdateStatusEnum& wrapper, Definitions::DeviceUpdateStatus& engine);

// Engine 1..40 become public 0..39; anything else gives public 40 (no value).
bool ErgonomicsDataTypeToWrapper(const Definitions::ErgonomicsDataType& engine, ::ErgonomicsDataType& wrapper);

bool ChainTypeToWrapper(const Definitions::ChainType& engine, ::ChainType& wrapper);
// Public 1..15; public 0 is refused.
bool ChainTypeFromWrapper(const ::ChainType& wrapper, Definitions::ChainType& engine);

bool FingerJointTypeToWrapper(const Definitions::FingerJointType& engine, ::FingerJointType& wrapper);

bool NodeTypeToWrapper(const Definitions::NodeType& engine, ::NodeType& wrapper);
bool NodeTypeFromWrapper(const ::NodeType& wrapper, Definitions::NodeType& engine);

// The engine-internal hand motion (5) has no public value.
bool HandMotionToWrapper(const Definitions::HandMotion& engine, ::HandMotion& wrapper);
bool HandMotionFromWrapper(const ::HandMotion& wrapper, Definitions::HandMotion& engine);

bool SkeletonTypeToWrapper(const Definitions::SkeletonType& engine, ::SkeletonType& wrapper);
bool SkeletonTypeFromWrapper(const ::SkeletonType& wrapper, Definitions::SkeletonType& engine);

// Engine left hand (1) and right hand (2) are public 3 and 4.
bool TrackerTypeToWrapper(const Definitions::TrackerType& engine, ::TrackerType& wrapper);
bool TrackerTypeFromWrapper(const ::TrackerType& wrapper, Definitions::TrackerType& engine);

bool GloveRawTypeToWrapper(const Definitions::GloveRawType& engine, ::GloveRawType& wrapper);

// Anything outside the two kinds gives public 2 (no valid kind).
bool ProfileTypeToWrapper(const Definitions::ProfileType& engine, ::ProfileType& wrapper);
// Anything outside public 0 and 1 leaves the engine value as it was.
bool ProfileTypeFromWrapper(const ::ProfileType& wrapper, Definitions::ProfileType& engine);

// Both log an error when the value is outside the table.
bool GloveProfileTypeToWrapper(const Definitions::Calibration::GloveProfileType& engine, ::GloveProfileType& wrapper);
bool GloveProfileTypeFromWrapper(const ::GloveProfileType& wrapper, Definitions::Calibration::GloveProfileType& engine);

// Values ----------------------------------------------------------------------

// True when every component is a finite number (no NaN, no infinity): the
// check of the public records' numbers, RecordNumbers.h.
using HubraLite::IsFinite;

bool Vector2ToWrapper(const glm::vec2& engine, KalvoVec2& wrapper);
bool Vector2FromWrapper(const KalvoVec2& wrapper, glm::vec2& engine);
bool Vector3ToWrapper(const glm::vec3& engine, KalvoVec3& wrapper);
bool Vector3FromWrapper(const KalvoVec3& wrapper, glm::vec3& engine);
bool QuaternionToWrapper(const glm::quat& engine, KalvoQuaternion& wrapper);
bool QuaternionFromWrapper(const KalvoQuaternion& wrapper, glm::quat& engine);
bool TransformToWrapper(const Definitions::Transform& engine, KalvoTransform& wrapper);
bool TransformFromWrapper(const KalvoTransform& wrapper, Definitions::Transform& engine);
bool TimestampToWrapper(const Definitions::Timestamp& engine, KalvoTimestamp& wrapper);
bool TimestampFromWrapper(const KalvoTimestamp& wrapper, Definitions::Timestamp& engine);
// The label, SHA and tag texts arrive cut to the public buffers.
bool VersionToWrapper(const Definitions::Version& engine, ::Version& wrapper);
// Through the engine version's own constructor, so the major 0xFFFFFFFF gives
// an invalid version.
bool VersionFromWrapper(const ::Version& wrapper, Definitions::Version& engine);
bool FirmwareVersionToWrapper(const Definitions::FirmwareVersion& engine, ::FirmwareVersion& wrapper);
} // namespace SDKConversion
} // namespace HubraLite
