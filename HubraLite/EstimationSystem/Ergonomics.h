#pragma once

#include <memory>

#include "HubraLite/Definitions/Streams.h"

// The joint angles (ergonomics) of a posed hand target, in degrees, measured
// from the world rotations of the nodes its proxy data refers to: the wrist
// node of the hand proxy and the joint nodes of the five finger proxies. The
// result does not depend on the glove family.
//
// Every value is measured between two rotations (the wrist or a joint and the
// joint after it). A value whose rotations are not usable (a node missing, a
// component that is not finite, or a rotation of (near) zero length) is left
// out of the record, so a broken pose never publishes NaN; usable rotations
// that are not of unit length are normalised first.
//
// Coordinator thread only, inside the estimation system's tick, after the
// targets were updated. No lock: reading the nodes' world rotations writes
// their caches, so calls for one target must not run concurrently. No
// allocation beyond the record and its values, no logging except for a
// target whose side is neither left nor right.
namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
class HandTargetData;
} // namespace Hands

namespace Ergonomics
{
// A new record for the target's glove id (not a user id), owned by the
// caller. Filled by the thumb and then the finger calculation when the target
// has proxy data; empty otherwise.
std::unique_ptr<Definitions::ErgonomicsData> GetErgonomicsData(const Hands::HandTargetData& target);

// The thumb's four values (left 1-4, right 21-24): its first joint's angles
// about the wrist's X axis and about the wrist's Y axis (mirrored for the
// right hand and offset by 5 degrees), then the bends of its second and third
// joints. A side other than left or right logs one warning and adds nothing.
void GetErgonomicsDataForThumb(const Hands::HandTargetData& target, Definitions::ErgonomicsData& data);

// Per finger, index to pinky (left 5-20, right 25-40): the spread of the first
// joint (mirrored for the right hand), then the bends of its three joints,
// each in the frame of the joint before it (the wrist for the first). A side
// other than left or right logs one warning and adds nothing.
void GetErgonomicsDataForFingers(const Hands::HandTargetData& target, Definitions::ErgonomicsData& data);
} // namespace Ergonomics
} // namespace EstimationSystem
} // namespace HubraLite
