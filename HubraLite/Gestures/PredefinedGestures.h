#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/Gestures/Gesture.h"

namespace HubraLite
{
namespace Gestures
{
// The built-in gestures, each a new gesture with the given id, its fixed name
// and constraints. All bounds are degrees and exclusive; 6969 and -6969 stand
// for an open end.
namespace PredefinedGestures
{
// "Fist": all four fingers bent with little spread, the thumb tucked.
std::unique_ptr<Gesture> CreateDefaultFistGesture(uint32_t id);
// "Flat": all four fingers straight, whatever the spreads and the thumb.
std::unique_ptr<Gesture> CreateDefaultFlatGesture(uint32_t id);
// "Birdie": the middle finger straight, index, ring and pinky bent.
std::unique_ptr<Gesture> CreateDefaultFlipBirdGesture(uint32_t id);
// "Index": the index finger straight, the other three bent.
std::unique_ptr<Gesture> CreateDefaultIndexGesture(uint32_t id);
// "Gun": as "Index", with the thumb raised.
std::unique_ptr<Gesture> CreateDefaultGunGesture(uint32_t id);
// "Grab": most digits curled (one grab constraint).
std::unique_ptr<Gesture> CreateDefaultGrabGesture(uint32_t id);
} // namespace PredefinedGestures
} // namespace Gestures
} // namespace HubraLite
