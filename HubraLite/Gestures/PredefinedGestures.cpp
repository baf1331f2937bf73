#include "HubraLite/Gestures/PredefinedGestures.h"

#include <initializer_list>

#include "HubraLite/Gestures/GestureErgoConstraint.h"
#include "HubraLite/Gestures/GestureGrabConstraint.h"

namespace HubraLite
{
namespace Gestures
{
namespace PredefinedGestures
{
namespace
{
using Type = Definitions::ErgonomicsDataType;

constexpr float s_Open = 6969.0f;

struct Bound
{
    Type type;
    float min;
    float max;
    float weight;
};

std::unique_ptr<Gesture> Make(uint32_t id, const char* name, std::initializer_list<Bound> bounds)
{
    auto gesture = std::make_unique<Gesture>(id, name);
    for (const Bound& bound : bounds)
    {
        gesture->AddConstraint(new GestureErgoConstraint(bound.type, bound.min, bound.max, bound.weight));
    }
    return gesture;
}
} // namespace

std::unique_ptr<Gesture> CreateDefaultFistGesture(uint32_t id)
{
    return Make(id, "Fist",
                {
                    {Type::LeftThumbMCPSpread, -10.0f, 50.0f, 0.8f},
                    {Type::LeftThumbMCPStretch, -10.0f, 35.0f, 1.0f},
                    {Type::LeftThumbPIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftThumbDIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftIndexSpread, -15.0f, 15.0f, 1.0f},
                    {Type::LeftIndexMCPStretch, 65.0f, s_Open, 1.0f},
                    {Type::LeftIndexPIPStretch, 75.0f, s_Open, 1.0f},
                    {Type::LeftIndexDIPStretch, 60.0f, s_Open, 1.0f},
                    {Type::LeftMiddleSpread, -15.0f, 15.0f, 1.0f},
                    {Type::LeftMiddleMCPStretch, 65.0f, s_Open, 1.0f},
                    {Type::LeftMiddlePIPStretch, 75.0f, s_Open, 1.0f},
                    {Type::LeftMiddleDIPStretch, 60.0f, s_Open, 1.0f},
                    {Type::LeftRingSpread, -15.0f, 15.0f, 1.0f},
                    {Type::LeftRingMCPStretch, 65.0f, s_Open, 1.0f},
                    {Type::LeftRingPIPStretch, 75.0f, s_Open, 1.0f},
                    {Type::LeftRingDIPStretch, 60.0f, s_Open, 1.0f},
                    {Type::LeftPinkySpread, -15.0f, 15.0f, 1.0f},
                    {Type::LeftPinkyMCPStretch, 65.0f, s_Open, 1.0f},
                    {Type::LeftPinkyPIPStretch, 75.0f, s_Open, 1.0f},
                    {Type::LeftPinkyDIPStretch, 60.0f, s_Open, 1.0f},
                });
}

std::unique_ptr<Gesture> CreateDefaultFlatGesture(uint32_t id)
{
    return Make(id, "Flat",
                {
                    {Type::LeftIndexMCPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftIndexPIPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftIndexDIPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftMiddleMCPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftMiddlePIPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftMiddleDIPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftRingMCPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftRingPIPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftRingDIPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftPinkyMCPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftPinkyPIPStretch, -15.0f, 15.0f, 1.0f},
                    {Type::LeftPinkyDIPStretch, -15.0f, 15.0f, 1.0f},
                });
}

std::unique_ptr<Gesture> CreateDefaultFlipBirdGesture(uint32_t id)
{
    return Make(id, "Birdie",
                {
                    {Type::LeftThumbMCPStretch, -10.0f, 35.0f, 1.0f},
                    {Type::LeftThumbPIPStretch, -10.0f, 20.0f, 1.0f},
                    {Type::LeftThumbDIPStretch, -10.0f, 20.0f, 1.0f},
                    {Type::LeftIndexMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftIndexPIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftIndexDIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftMiddleMCPStretch, -25.0f, 45.0f, 3.0f},
                    {Type::LeftMiddlePIPStretch, -15.0f, 15.0f, 3.0f},
                    {Type::LeftMiddleDIPStretch, -15.0f, 15.0f, 3.0f},
                    {Type::LeftRingMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftRingPIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftRingDIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftPinkyMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftPinkyPIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftPinkyDIPStretch, 0.0f, s_Open, 0.5f},
                });
}

std::unique_ptr<Gesture> CreateDefaultIndexGesture(uint32_t id)
{
    return Make(id, "Index",
                {
                    {Type::LeftThumbMCPSpread, -10.0f, 50.0f, 0.8f},
                    {Type::LeftThumbMCPStretch, -10.0f, 35.0f, 1.0f},
                    {Type::LeftThumbPIPStretch, 0.0f, s_Open, 1.0f},
                    {Type::LeftThumbDIPStretch, 0.0f, s_Open, 1.0f},
                    {Type::LeftIndexMCPStretch, -25.0f, 45.0f, 3.0f},
                    {Type::LeftIndexPIPStretch, -15.0f, 15.0f, 3.0f},
                    {Type::LeftIndexDIPStretch, -15.0f, 15.0f, 3.0f},
                    {Type::LeftMiddleMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftMiddlePIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftMiddleDIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftRingMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftRingPIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftRingDIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftPinkyMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftPinkyPIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftPinkyDIPStretch, 0.0f, s_Open, 0.5f},
                });
}

std::unique_ptr<Gesture> CreateDefaultGunGesture(uint32_t id)
{
    return Make(id, "Gun",
                {
                    {Type::LeftThumbMCPStretch, 40.0f, s_Open, 3.0f},
                    {Type::LeftThumbPIPStretch, -s_Open, 10.0f, 3.0f},
                    {Type::LeftThumbDIPStretch, -s_Open, 10.0f, 3.0f},
                    {Type::LeftIndexMCPStretch, -25.0f, 45.0f, 3.0f},
                    {Type::LeftIndexPIPStretch, -15.0f, 15.0f, 3.0f},
                    {Type::LeftIndexDIPStretch, -15.0f, 15.0f, 3.0f},
                    {Type::LeftMiddleMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftMiddlePIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftMiddleDIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftRingMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftRingPIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftRingDIPStretch, 0.0f, s_Open, 0.5f},
                    {Type::LeftPinkyMCPStretch, 70.0f, s_Open, 0.75f},
                    {Type::LeftPinkyPIPStretch, 65.0f, s_Open, 0.5f},
                    {Type::LeftPinkyDIPStretch, 0.0f, s_Open, 0.5f},
                });
}

std::unique_ptr<Gesture> CreateDefaultGrabGesture(uint32_t id)
{
    auto gesture = std::make_unique<Gesture>(id, "Grab");
    gesture->AddConstraint(new GestureGrabConstraint(1.0f));
    return gesture;
}
} // namespace PredefinedGestures
} // namespace Gestures
} // namespace HubraLite
