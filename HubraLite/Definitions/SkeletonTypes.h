#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
// The role of a chain of nodes in a skeleton.
enum class ChainType : int32_t
{
    Invalid = 0,
    Arm = 1,
    Leg = 2,
    Neck = 3,
    Spine = 4,
    FingerThumb = 5,
    FingerIndex = 6,
    FingerMiddle = 7,
    FingerRing = 8,
    FingerPinky = 9,
    Pelvis = 10,
    Head = 11,
    Shoulder = 12,
    Hand = 13,
    Foot = 14,
    Toe = 15,
};

// What a node of a skeleton is.
enum class NodeType : int32_t
{
    Invalid = 0,
    Joint = 1,
    Mesh = 2,
    Leaf = 3,
    Collider = 4,
};

// What a skeleton describes; only Hand and Both are driven by retargeting.
enum class SkeletonType : int32_t
{
    Invalid = 0,
    Hand = 1,
    Body = 2,
    Both = 3,
};

// How the wrist of a hand is placed.
enum class HandMotion : int32_t
{
    None = 0,
    IMU = 1,
    Tracker = 2,
    TrackerRotationOnly = 3,
    Auto = 4,
    // Engine-internal: the wrist keeps its local transform. Never handed to
    // or taken from the application.
    LocalWristTransform = 5,
};

// The joints of a finger from the hand out to the tip. Thumb nodes use
// Metacarpal, Proximal, Distal and Tip.
enum class FingerJointType : int32_t
{
    None = 0,
    Metacarpal = 1,
    Proximal = 2,
    Intermediate = 3,
    Distal = 4,
    Tip = 5,
};
} // namespace Definitions
} // namespace HubraLite
