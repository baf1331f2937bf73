/*
 * Builds the six gestures, five of them from tables. A Digit names the joint values of one finger
 * or the thumb, a Pose gives the bounds and weights for them, and Make pairs the two and turns
 * each bound into a GestureErgoConstraint. The tables name left-hand types only, because the
 * constraint itself shifts to the right hand when rating. The grab gesture bypasses the tables
 * with a single constraint of its own.
 */
#include "HubraLite/Gestures/PredefinedGestures.h"

#include <initializer_list>
#include <optional>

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

// Compared like an ordinary bound; the end counts as open only because angles in degrees stay far
// inside it.
constexpr float s_Open = 6969.0f;

// The bounds of one joint value and the weight of that constraint.
struct Bound
{
    float min;
    float max;
    // Counts relative to the gesture's other weights, since the rating is divided by their sum.
    float weight;
};

// The joint values of one digit a gesture may bound.
struct Digit
{
    Type spread;
    Type mcpStretch;
    Type pipStretch;
    Type dipStretch;
};

constexpr Digit s_Thumb{Type::LeftThumbMCPSpread, Type::LeftThumbMCPStretch, Type::LeftThumbPIPStretch,
                        Type::LeftThumbDIPStretch};
constexpr Digit s_Index{Type::LeftIndexSpread, Type::LeftIndexMCPStretch, Type::LeftIndexPIPStretch,
                        Type::LeftIndexDIPStretch};
constexpr Digit s_Middle{Type::LeftMiddleSpread, Type::LeftMiddleMCPStretch, Type::LeftMiddlePIPStretch,
                         Type::LeftMiddleDIPStretch};
constexpr Digit s_Ring{Type::LeftRingSpread, Type::LeftRingMCPStretch, Type::LeftRingPIPStretch,
                       Type::LeftRingDIPStretch};
constexpr Digit s_Pinky{Type::LeftPinkySpread, Type::LeftPinkyMCPStretch, Type::LeftPinkyPIPStretch,
                        Type::LeftPinkyDIPStretch};

// How one digit must be held: the spread only when bounded, then the three
// stretches from the knuckle out.
struct Pose
{
    // Left empty, no constraint is added and the total weight stays smaller. An open bound would
    // differ: it would add weight and rate 0 when the value is missing.
    std::optional<Bound> spread;
    Bound mcpStretch;
    Bound pipStretch;
    Bound dipStretch;
};

// A finger curled into a fist, little spread.
constexpr Pose s_Clenched{Bound{-15.0f, 15.0f, 1.0f}, {65.0f, s_Open, 1.0f}, {75.0f, s_Open, 1.0f},
                          {60.0f, s_Open, 1.0f}};
// A finger straight, whatever its spread.
constexpr Pose s_Straight{std::nullopt, {-15.0f, 15.0f, 1.0f}, {-15.0f, 15.0f, 1.0f}, {-15.0f, 15.0f, 1.0f}};
// A finger pointing: straight, strongly weighted.
constexpr Pose s_Pointing{std::nullopt, {-25.0f, 45.0f, 3.0f}, {-15.0f, 15.0f, 3.0f}, {-15.0f, 15.0f, 3.0f}};
// A finger bent down while another points.
constexpr Pose s_Bent{std::nullopt, {70.0f, s_Open, 0.75f}, {65.0f, s_Open, 0.5f}, {0.0f, s_Open, 0.5f}};

// Holds references, so a thumb pose local to a factory must live until Make returns. The finished
// gesture doesn't depend on it, because AddBound passes the numbers by value.
struct DigitPose
{
    const Digit& digit;
    const Pose& pose;
};

void AddBound(Gesture& gesture, Type type, const Bound& bound)
{
    gesture.AddConstraint(new GestureErgoConstraint(type, bound.min, bound.max, bound.weight));
}

std::unique_ptr<Gesture> Make(uint32_t id, const char* name, std::initializer_list<DigitPose> digits)
{
    auto gesture = std::make_unique<Gesture>(id, name);
    for (const DigitPose& digit : digits)
    {
        if (digit.pose.spread)
        {
            AddBound(*gesture, digit.digit.spread, *digit.pose.spread);
        }
        AddBound(*gesture, digit.digit.mcpStretch, digit.pose.mcpStretch);
        AddBound(*gesture, digit.digit.pipStretch, digit.pose.pipStretch);
        AddBound(*gesture, digit.digit.dipStretch, digit.pose.dipStretch);
    }
    return gesture;
}
} // namespace

// The weights sum to 2.8 for the thumb plus 4 for each finger, 18.8 in all. Four clenched fingers
// with no thumb condition met still rate 16 / 18.8 = 0.85.
std::unique_ptr<Gesture> CreateDefaultFistGesture(uint32_t id)
{
    const Pose thumb{Bound{-10.0f, 50.0f, 0.8f}, {-10.0f, 35.0f, 1.0f}, {0.0f, s_Open, 0.5f}, {0.0f, s_Open, 0.5f}};
    return Make(id, "Fist",
                {{s_Thumb, thumb}, {s_Index, s_Clenched}, {s_Middle, s_Clenched}, {s_Ring, s_Clenched},
                 {s_Pinky, s_Clenched}});
}

// Twelve constraints of weight 1: each finger contributes a quarter, so one bent out of all its
// bounds leaves 0.75.
std::unique_ptr<Gesture> CreateDefaultFlatGesture(uint32_t id)
{
    return Make(id, "Flat",
                {{s_Index, s_Straight}, {s_Middle, s_Straight}, {s_Ring, s_Straight}, {s_Pinky, s_Straight}});
}

// The middle finger carries 9 of the total 17.25, the thumb 3 and each bent finger 1.75. A
// straight middle finger alone therefore rates about 0.52.
std::unique_ptr<Gesture> CreateDefaultFlipBirdGesture(uint32_t id)
{
    const Pose thumb{std::nullopt, {-10.0f, 35.0f, 1.0f}, {-10.0f, 20.0f, 1.0f}, {-10.0f, 20.0f, 1.0f}};
    return Make(id, "Birdie",
                {{s_Thumb, thumb}, {s_Index, s_Bent}, {s_Middle, s_Pointing}, {s_Ring, s_Bent}, {s_Pinky, s_Bent}});
}

// The total is 3.8 for the thumb, 9 for the index finger and 5.25 for the bent ones, 18.05 in all.
std::unique_ptr<Gesture> CreateDefaultIndexGesture(uint32_t id)
{
    const Pose thumb{Bound{-10.0f, 50.0f, 0.8f}, {-10.0f, 35.0f, 1.0f}, {0.0f, s_Open, 1.0f}, {0.0f, s_Open, 1.0f}};
    return Make(id, "Index",
                {{s_Thumb, thumb}, {s_Index, s_Pointing}, {s_Middle, s_Bent}, {s_Ring, s_Bent}, {s_Pinky, s_Bent}});
}

// Only the thumb differs from the index gesture, and it weighs 9 of 23.25 to keep the two apart.
// With the fingers in place and the thumb's three stretches at 20 degrees, this rates 14.25 /
// 23.25 = 0.61, while the index gesture meets all its stretch bounds.
std::unique_ptr<Gesture> CreateDefaultGunGesture(uint32_t id)
{
    const Pose thumb{std::nullopt, {40.0f, s_Open, 3.0f}, {-s_Open, 10.0f, 3.0f}, {-s_Open, 10.0f, 3.0f}};
    return Make(id, "Gun",
                {{s_Thumb, thumb}, {s_Index, s_Pointing}, {s_Middle, s_Bent}, {s_Ring, s_Bent}, {s_Pinky, s_Bent}});
}

std::unique_ptr<Gesture> CreateDefaultGrabGesture(uint32_t id)
{
    auto gesture = std::make_unique<Gesture>(id, "Grab");
    // As the sole constraint its weight cancels out in the mean, so the gesture's rating is the
    // constraint's own. A weight of 0 would make it rate 0 every time.
    gesture->AddConstraint(new GestureGrabConstraint(1.0f));
    return gesture;
}
} // namespace PredefinedGestures
} // namespace Gestures
} // namespace HubraLite
