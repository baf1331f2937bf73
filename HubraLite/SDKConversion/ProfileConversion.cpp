/*
 * Translates calibration profiles of two glove lines, Veldra and VeldraPro, between engine objects
 * and flat C records. GloveProfileToWrapper and GloveProfileFromWrapper choose the line by profile
 * type and pass on to its profile, finger and thumb converters. Towards the public side values are
 * written in place, so a false result can leave a record partly filled, and a list too long for
 * its array is refused. Towards the engine an overlong count is cut, and objects are built from
 * the parts up and handed over through an out pointer that is set only on success.
 */
#include "HubraLite/SDKConversion/ProfileConversion.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/WrapperValues.h"

namespace HubraLite
{
namespace SDKConversion
{
using namespace WrapperValues;

namespace
{
namespace Calibration = Definitions::Calibration;

// The first count proportions of a public record, count cut to its array.
template <size_t N>
std::vector<float> ProportionsFromWrapper(const float (&proportions)[N], uint32_t count)
{
    // The cut count keeps the end pointer inside the array: with N 4, a count of 9 copies four
    // floats and a count of 0 gives an empty vector.
    return std::vector<float>(proportions, proportions + Clamp(count, N));
}

// Fails when the engine has more proportions than the public array holds.
template <size_t N>
bool ProportionsToWrapper(const std::vector<float>& engine, float (&proportions)[N], uint32_t& count)
{
    // Tested before anything is written, so a refusal leaves count and array as they were. With N
    // 4, four proportions fit and five fail.
    if (engine.size() > N)
    {
        return false;
    }
    count = static_cast<uint32_t>(engine.size());
    // Slots from count onward keep their previous contents, so a reader has to go by the count.
    std::copy(engine.begin(), engine.end(), proportions);
    return true;
}

// Converts the four fingers and the thumb of a public profile with the line's
// own part conversions, then builds the engine profile from them with `make`.
// Nothing is written to `engine` unless every part converted; the profile
// owns its parts from then on.
template <typename Profile, typename Finger, typename Thumb, typename Wrapper, typename FingerFrom,
          typename ThumbFrom, typename Make>
bool ProfileFromParts(const Wrapper& wrapper, FingerFrom fingerFrom, ThumbFrom thumbFrom, Make make, Profile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    // One index runs over both the engine's parts and wrapper.fingers, so the two finger counts
    // must agree.
    static_assert(Profile::s_FingerCount == HUBRASDK_PROFILE_FINGER_COUNT);
    // Owns the fingers converted so far: if the third one fails, the early return deletes the
    // first two.
    std::array<std::unique_ptr<Finger>, Profile::s_FingerCount> fingers;
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        // The part converters hand over ownership through a raw out pointer, so the result goes
        // into its unique_ptr straight away.
        Finger* finger = nullptr;
        if (!fingerFrom(wrapper.fingers[index], &finger))
        {
            return false;
        }
        fingers[index].reset(finger);
    }
    Thumb* thumbPtr = nullptr;
    // The thumb comes last; when it fails, the finger array's unique_ptrs free the fingers.
    if (!thumbFrom(wrapper.thumb, &thumbPtr))
    {
        return false;
    }
    std::unique_ptr<Thumb> thumb(thumbPtr);

    // Plain pointers in the form the profile constructor takes. Ownership still lies with fingers
    // and thumb at this point.
    std::array<Finger*, Profile::s_FingerCount> parts{};
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        parts[index] = fingers[index].get();
    }
    // The parts stay owned here while make runs, so they are freed if allocating the profile
    // throws.
    std::unique_ptr<Profile> profile = make(parts, thumb.get());
    // Without these releases the unique_ptrs would delete parts that now belong to the profile.
    // release does not throw, so nothing can interrupt the handover halfway.
    for (auto& finger : fingers)
    {
        finger.release();
    }
    thumb.release();
    *engine = profile.release();
    return true;
}
} // namespace

// Glove profiles, engine to public ---------------------------------------------

bool GloveProfileToWrapper(const Calibration::GloveProfile* engine, ::GloveProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    if (!SideToWrapper(engine->GetSide(), wrapper.side))
    {
        return false;
    }
    // Logs an unknown type itself.
    if (!GloveProfileTypeToWrapper(engine->GetProfileType(), wrapper.profileType))
    {
        return false;
    }
    wrapper.timestamp = PackTime(engine->GetInitTimestamp());
    switch (engine->GetProfileType())
    {
    case Calibration::GloveProfileType::Veldra:
        // dynamic_cast gives null when the object is not of the class its type claims. The callee
        // turns null into false, so a mismatch is refused instead of being read as the wrong
        // class.
        return VeldraProfileToWrapper(dynamic_cast<const Calibration::Veldra::Profile*>(engine),
                                      wrapper.veldraProfile);
    case Calibration::GloveProfileType::VeldraPro:
        return VeldraProProfileToWrapper(dynamic_cast<const Calibration::VeldraPro::Profile*>(engine),
                                         wrapper.veldraProProfile);
    // Reached by a type that converted but has no profile record here; side, profileType and
    // timestamp are already written by then.
    default:
        return false;
    }
}

bool VeldraProfileToWrapper(const Calibration::Veldra::Profile* engine, ::VeldraProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    QuaternionToWrapper(engine->GetWristRotationOffset(), wrapper.wristRotationOffset);
    wrapper.palmWidth = engine->GetPalmWidth();
    // Taken by value because decltype in the assertion below must name the array type itself;
    // tuple_size is not defined for a reference.
    const auto fingers = engine->GetFingerPtrs();
    static_assert(std::tuple_size_v<decltype(fingers)> == HUBRASDK_PROFILE_FINGER_COUNT);
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        // A null finger needs no test here, since the finger converter refuses it. A failure at
        // index 2 leaves fingers 0 and 1 converted.
        if (!VeldraFingerProfileToWrapper(fingers[index], wrapper.fingers[index]))
        {
            return false;
        }
    }
    // The thumb decides the final result; the wrist rotation, palm width and fingers have been
    // written by now.
    return VeldraThumbProfileToWrapper(engine->GetThumbPtr(), wrapper.thumb);
}

bool VeldraFingerProfileToWrapper(const Calibration::Veldra::FingerProfile* engine, ::VeldraFingerProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    QuaternionToWrapper(engine->GetSensorRotationOffset(), wrapper.sensorRotationOffset);
    // A missing or overlong curve stops the finger here, before its range, position and
    // proportions are written.
    if (!VeldraFingerCurveToWrapper(engine->GetFingerCurvePtr(), wrapper.fingerCurve))
    {
        return false;
    }
    Vector2ToWrapper(engine->GetRange(), wrapper.minMaxRange);
    Vector3ToWrapper(engine->GetMcpPosition(), wrapper.mcpPosition);
    // Too many proportions leave cmcProportion and coilToTipOffset at their previous values.
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    wrapper.cmcProportion = engine->GetCmcProportion();
    Vector3ToWrapper(engine->GetCoilToTipOffset(), wrapper.coilToTipOffset);
    return true;
}

bool VeldraFingerCurveToWrapper(const Calibration::Veldra::FingerCurve* engine, ::VeldraFingerCurve& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCenter(), wrapper.center);
    const std::vector<glm::vec3>& points = engine->GetPoints();
    const std::vector<glm::vec3>& normals = engine->GetNormals();
    // Only the points are measured, because the loop reads normals solely at point indexes. The
    // center is already written when this fails.
    if (points.size() > ArraySize(wrapper.points))
    {
        return false;
    }
    wrapper.pointCount = static_cast<uint32_t>(points.size());
    for (size_t index = 0; index < points.size(); ++index)
    {
        Vector3ToWrapper(points[index], wrapper.points[index]);
        // A point without a normal gets the zero vector: with three points and two normals, the
        // third normal becomes (0, 0, 0). Normals beyond the last point are dropped.
        const glm::vec3 normal = index < normals.size() ? normals[index] : glm::vec3(0.0f);
        Vector3ToWrapper(normal, wrapper.normals[index]);
    }
    return true;
}

bool VeldraThumbProfileToWrapper(const Calibration::Veldra::ThumbProfile* engine, ::VeldraThumbProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCmcPosition(), wrapper.cmcPosition);
    // The engine's default position is stored in the field named defaultPose, and
    // VeldraThumbProfileFromWrapper reads it back from there.
    Vector3ToWrapper(engine->GetDefaultPosition(), wrapper.defaultPose);
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCoilToTipOffset(), wrapper.coilToTipOffset);
    return true;
}

// Follows the same course as VeldraProfileToWrapper, with a wrist position in place of the palm
// width.
bool VeldraProProfileToWrapper(const Calibration::VeldraPro::Profile* engine, ::VeldraProProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetWristPosition(), wrapper.wristPosition);
    QuaternionToWrapper(engine->GetWristRotationOffset(), wrapper.wristRotationOffset);
    const auto fingers = engine->GetFingerPtrs();
    static_assert(std::tuple_size_v<decltype(fingers)> == HUBRASDK_PROFILE_FINGER_COUNT);
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        if (!VeldraProFingerProfileToWrapper(fingers[index], wrapper.fingers[index]))
        {
            return false;
        }
    }
    return VeldraProThumbProfileToWrapper(engine->GetThumbPtr(), wrapper.thumb);
}

bool VeldraProFingerProfileToWrapper(const Calibration::VeldraPro::FingerProfile* engine,
                                     ::VeldraProFingerProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCmcPosition(), wrapper.cmcPosition);
    Vector3ToWrapper(engine->GetMcpPosition(), wrapper.mcpPosition);
    wrapper.fingerLength = engine->GetFingerLength();
    // On failure both positions and the finger length are written, but the sensor rotation and the
    // two offsets are not.
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    QuaternionToWrapper(engine->GetSensorRotationOffset(), wrapper.sensorRotationOffset);
    wrapper.sensorYOffset = engine->GetSensorYOffset();
    wrapper.sensorZOffset = engine->GetSensorZOffset();
    return true;
}

bool VeldraProThumbProfileToWrapper(const Calibration::VeldraPro::ThumbProfile* engine,
                                    ::VeldraProThumbProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCmcPosition(), wrapper.cmcPosition);
    wrapper.fingerLength = engine->GetFingerLength();
    // The thumb has one position where the finger has two; the proportions again decide whether
    // the sensor fields are written.
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    QuaternionToWrapper(engine->GetSensorRotationOffset(), wrapper.sensorRotationOffset);
    wrapper.sensorYOffset = engine->GetSensorYOffset();
    wrapper.sensorZOffset = engine->GetSensorZOffset();
    return true;
}

// Glove profiles, public to engine ---------------------------------------------

bool GloveProfileFromWrapper(const ::GloveProfile& wrapper, Calibration::GloveProfile** engine)
{
    // Each exit with false leaves the pointer behind engine untouched, so a caller that set it to
    // null still finds null there.
    if (engine == nullptr)
    {
        return false;
    }
    Definitions::Side side = Definitions::Side::Invalid;
    // Side and type are both converted before anything is allocated, so refusing either needs no
    // cleanup.
    if (!SideFromWrapper(wrapper.side, side))
    {
        return false;
    }
    Calibration::GloveProfileType type = Calibration::GloveProfileType::Invalid;
    // Logs an unknown type itself; type 0 passes and is refused below.
    if (!GloveProfileTypeFromWrapper(wrapper.profileType, type))
    {
        return false;
    }
    // The timestamp sits in the outer record while the constructor of either line's profile needs
    // it, so it is unpacked here and passed down.
    const std::chrono::system_clock::time_point time = UnpackTime(wrapper.timestamp);
    switch (type)
    {
    case Calibration::GloveProfileType::Veldra:
    {
        // The out argument needs the line's own pointer type, since a pointer to a derived pointer
        // does not convert to a pointer to a base pointer. The assignment after the call does the
        // ordinary conversion to the base.
        Calibration::Veldra::Profile* profile = nullptr;
        if (!VeldraProfileFromWrapper(wrapper.veldraProfile, time, side, &profile))
        {
            return false;
        }
        *engine = profile;
        return true;
    }
    case Calibration::GloveProfileType::VeldraPro:
    {
        Calibration::VeldraPro::Profile* profile = nullptr;
        // Only veldraProProfile is read for this type; the contents of veldraProfile do not
        // matter.
        if (!VeldraProProfileFromWrapper(wrapper.veldraProProfile, time, side, &profile))
        {
            return false;
        }
        *engine = profile;
        return true;
    }
    default:
        return false;
    }
}

bool VeldraProfileFromWrapper(const ::VeldraProfile& wrapper,
                              std::chrono::system_clock::time_point initTimestamp,
                              Definitions::Side side,
                              Calibration::Veldra::Profile** engine)
{
    using namespace Calibration::Veldra;
    // The finger and thumb types are spelled out because no parameter of ProfileFromParts lets
    // them be deduced. The lambda may capture by reference, since it is called before
    // ProfileFromParts returns.
    return ProfileFromParts<Profile, FingerProfile, ThumbProfile>(
        wrapper, &VeldraFingerProfileFromWrapper, &VeldraThumbProfileFromWrapper,
        [&](const auto& fingers, ThumbProfile* thumb) {
            return std::make_unique<Profile>(initTimestamp, side, QuaternionFrom(wrapper.wristRotationOffset),
                                             wrapper.palmWidth, fingers, thumb);
        },
        engine);
}

bool VeldraFingerCurveFromWrapper(const ::VeldraFingerCurve& wrapper, Calibration::Veldra::FingerCurve** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    // One count serves both arrays, so the engine curve gets a normal for every point. A
    // pointCount of 0 still succeeds and gives a curve with a center and two empty lists.
    const size_t count = Clamp(wrapper.pointCount, ArraySize(wrapper.points));
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> normals;
    points.reserve(count);
    normals.reserve(count);
    for (size_t index = 0; index < count; ++index)
    {
        points.push_back(Vector3From(wrapper.points[index]));
        normals.push_back(Vector3From(wrapper.normals[index]));
    }
    *engine = new Calibration::Veldra::FingerCurve(Vector3From(wrapper.center), std::move(points), std::move(normals));
    return true;
}

bool VeldraFingerProfileFromWrapper(const ::VeldraFingerProfile& wrapper,
                                    Calibration::Veldra::FingerProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    Calibration::Veldra::FingerCurve* curvePtr = nullptr;
    if (!VeldraFingerCurveFromWrapper(wrapper.fingerCurve, &curvePtr))
    {
        return false;
    }
    // Copying the proportions and creating the profile both allocate; if either allocation throws,
    // this unique_ptr frees the curve.
    std::unique_ptr<Calibration::Veldra::FingerCurve> curve(curvePtr);
    const glm::quat rotation = QuaternionFrom(wrapper.sensorRotationOffset);
    const glm::vec2 range = Vector2From(wrapper.minMaxRange);
    const glm::vec3 mcp = Vector3From(wrapper.mcpPosition);
    // A count above the array is cut here, whereas VeldraFingerProfileToWrapper refuses a list
    // that is too long.
    const std::vector<float> proportions = ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount);
    const glm::vec3 coilToTip = Vector3From(wrapper.coilToTipOffset);
    *engine = new Calibration::Veldra::FingerProfile(rotation, curve.get(), range, mcp, proportions,
                                                     wrapper.cmcProportion, coilToTip);
    // Has to follow the constructor, which received the curve as a plain pointer. An earlier
    // release would leak the curve if the profile's allocation threw.
    curve.release();
    return true;
}

bool VeldraThumbProfileFromWrapper(const ::VeldraThumbProfile& wrapper, Calibration::Veldra::ThumbProfile** engine)
{
    // A null out pointer is the one refusal; positions and offset are taken from the record
    // without a range check.
    if (engine == nullptr)
    {
        return false;
    }
    *engine = new Calibration::Veldra::ThumbProfile(Vector3From(wrapper.cmcPosition),
                                                    Vector3From(wrapper.defaultPose),
                                                    ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount),
                                                    Vector3From(wrapper.coilToTipOffset));
    return true;
}

bool VeldraProProfileFromWrapper(const ::VeldraProProfile& wrapper,
                                 std::chrono::system_clock::time_point initTimestamp,
                                 Definitions::Side side,
                                 Calibration::VeldraPro::Profile** engine)
{
    using namespace Calibration::VeldraPro;
    // This constructor takes a wrist position where the Veldra one takes a palm width, hence a
    // separate lambda. Ownership and failure handling stay in ProfileFromParts.
    return ProfileFromParts<Profile, FingerProfile, ThumbProfile>(
        wrapper, &VeldraProFingerProfileFromWrapper, &VeldraProThumbProfileFromWrapper,
        [&](const auto& fingers, ThumbProfile* thumb) {
            return std::make_unique<Profile>(initTimestamp, side, Vector3From(wrapper.wristPosition),
                                             QuaternionFrom(wrapper.wristRotationOffset), fingers, thumb);
        },
        engine);
}

// The constructor takes the MCP position before the CMC position, the reverse of the order in
// which VeldraProFingerProfileToWrapper writes them. Both have the same type, so a swap would
// compile and exchange the two.
bool VeldraProFingerProfileFromWrapper(const ::VeldraProFingerProfile& wrapper,
                                       Calibration::VeldraPro::FingerProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    *engine = new Calibration::VeldraPro::FingerProfile(
        Vector3From(wrapper.mcpPosition), Vector3From(wrapper.cmcPosition), wrapper.fingerLength,
        ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount),
        QuaternionFrom(wrapper.sensorRotationOffset), wrapper.sensorYOffset, wrapper.sensorZOffset);
    return true;
}

// On success the new thumb belongs to the caller; within VeldraProProfileFromWrapper that is
// ProfileFromParts, which keeps it in a unique_ptr until the profile takes it.
bool VeldraProThumbProfileFromWrapper(const ::VeldraProThumbProfile& wrapper,
                                      Calibration::VeldraPro::ThumbProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    *engine = new Calibration::VeldraPro::ThumbProfile(
        Vector3From(wrapper.cmcPosition), wrapper.fingerLength,
        ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount),
        QuaternionFrom(wrapper.sensorRotationOffset), wrapper.sensorYOffset, wrapper.sensorZOffset);
    return true;
}
} // namespace SDKConversion
} // namespace HubraLite
