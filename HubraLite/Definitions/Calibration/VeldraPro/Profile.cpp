/*
 * Builds, copies and checks the hand geometry of a glove profile, and makes one from built-in
 * average values. The constructors store what they are given and take over raw pointers without
 * checking the values; IsValid does that separately, going from the profile down to the thumb and
 * fingers and the checks they share. Clone and Default gather their new parts in unique_ptrs and
 * release them into a constructor at the end. Default first mirrors the right-hand values for a
 * left hand and turns them into the sensor space, and hands out its result only if IsValid accepts
 * it.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"

#include <cmath>
#include <utility>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
namespace
{
// The average hand of the glove line, given for the right hand; the left hand
// negates every x before the positions are turned into the sensor space.
struct DefaultFinger
{
    // In a right hand the thumb's side has negative x: the index knuckle sits at -0.029 and the
    // pinky's at 0.035.
    glm::vec3 mcpPosition;
    glm::vec3 cmcPosition;
    float fingerLength;
};

// clang-format off
//                    MCP position                                              CMC position                                               length
constexpr std::array<DefaultFinger, Profile::s_FingerCount> s_DefaultFingers{{
    /* index  */ {glm::vec3(-0.029097434f, -0.036092378f, 0.024903279f), glm::vec3(-0.029508278f, -0.041988980f, -0.047433224f), 0.081544928f},
    /* middle */ {glm::vec3(-0.008346840f, -0.029938946f, 0.021959286f), glm::vec3(-0.017185800f, -0.038652696f, -0.050096270f), 0.097818434f},
    /* ring   */ {glm::vec3( 0.013457697f, -0.033018615f, 0.015050773f), glm::vec3(-0.003875803f, -0.039717384f, -0.052531607f), 0.088219456f},
    /* pinky  */ {glm::vec3( 0.035262872f, -0.036098175f, 0.008142177f), glm::vec3( 0.009434588f, -0.040782012f, -0.054967027f), 0.064942203f},
}};
// clang-format on
constexpr glm::vec3 s_DefaultWristPosition{-0.014587365f, -0.042419568f, -0.073844314f};
constexpr glm::vec3 s_DefaultThumbCmcPosition{-0.033421248f, -0.048262440f, -0.051263258f};
constexpr float s_DefaultThumbLength = 0.097216725f;

// The hand is tilted by 5 degrees about Y and then about the world Z axis;
// these are the sine and cosine of the half angle.
constexpr float s_DefaultTiltHalfSine = 0.043619387f;
constexpr float s_DefaultTiltHalfCosine = 0.99904823f;

// A rotation by the default tilt about a unit axis, positive or negative.
glm::quat DefaultTilt(float sign, const glm::vec3& axis)
{
    // The vector part of a rotation quaternion is the axis times the sine of the half angle, so a
    // negative sign turns the same 5 degrees the other way. The axis must have length 1, or the
    // result is not a unit quaternion.
    const glm::vec3 v = axis * (sign * s_DefaultTiltHalfSine);
    return glm::quat(s_DefaultTiltHalfCosine, v.x, v.y, v.z);
}

// One bad value fails the whole list; an empty list passes.
bool AllFinite(const std::vector<float>& values)
{
    for (const float value : values)
    {
        if (!glm::IsValid(value))
        {
            return false;
        }
    }
    return true;
}

} // namespace

// The vector is taken by value and moved on, here and in the derived constructors, so passing a
// temporary copies no elements.
DigitProfile::DigitProfile(glm::vec3 cmcPosition,
                           float fingerLength,
                           std::vector<float> proportions,
                           glm::quat sensorRotationOffset,
                           float sensorYOffset,
                           float sensorZOffset)
    : m_CmcPosition(cmcPosition),
      m_FingerLength(fingerLength),
      m_Proportions(std::move(proportions)),
      m_SensorRotationOffset(sensorRotationOffset),
      m_SensorYOffset(sensorYOffset),
      m_SensorZOffset(sensorZOffset)
{
}

bool DigitProfile::IsDigitValid() const
{
    // Only the length has to be above 0; the sensor offsets may be 0 or negative. Proportions are
    // tested one by one, so neither their number nor their sum is checked.
    return glm::IsValid(m_CmcPosition) && glm::IsValid(m_FingerLength) && glm::IsValid(m_SensorRotationOffset) &&
           glm::IsValid(m_SensorYOffset) && glm::IsValid(m_SensorZOffset) && m_FingerLength > 0.0f &&
           AllFinite(m_Proportions);
}

FingerProfile::FingerProfile(glm::vec3 mcpPosition,
                             glm::vec3 cmcPosition,
                             float fingerLength,
                             std::vector<float> proportions,
                             glm::quat sensorRotationOffset,
                             float sensorYOffset,
                             float sensorZOffset)
    : DigitProfile(cmcPosition, fingerLength, std::move(proportions), sensorRotationOffset, sensorYOffset,
                   sensorZOffset),
      m_McpPosition(mcpPosition)
{
}

FingerProfile* FingerProfile::Clone() const
{
    return new FingerProfile(*this);
}

bool FingerProfile::IsValid(const FingerProfile* finger)
{
    // The null test has to come first: && stops there, so a missing finger is not dereferenced.
    return finger != nullptr && glm::IsValid(finger->m_McpPosition) && finger->IsDigitValid();
}

ThumbProfile::ThumbProfile(glm::vec3 cmcPosition,
                           float fingerLength,
                           std::vector<float> proportions,
                           glm::quat sensorRotationOffset,
                           float sensorYOffset,
                           float sensorZOffset)
    : DigitProfile(cmcPosition, fingerLength, std::move(proportions), sensorRotationOffset, sensorYOffset,
                   sensorZOffset)
{
}

ThumbProfile* ThumbProfile::Clone() const
{
    return new ThumbProfile(*this);
}

bool ThumbProfile::IsValid(const ThumbProfile* thumb)
{
    return thumb != nullptr && thumb->IsDigitValid();
}

Profile::Profile(std::chrono::system_clock::time_point initTimestamp,
                 Side side,
                 glm::vec3 wristPosition,
                 glm::quat wristRotationOffset,
                 std::array<FingerProfile*, s_FingerCount> fingers,
                 ThumbProfile* thumb)
    : Profile(initTimestamp, side, wristPosition, wristRotationOffset, fingers, thumb, nullptr, nullptr)
{
}

// The profile deletes these objects, so a caller must not delete them or give them to a second
// profile. A null thumb is stored as it is; IsValid is what rejects it.
Profile::Profile(std::chrono::system_clock::time_point initTimestamp,
                 Side side,
                 glm::vec3 wristPosition,
                 glm::quat wristRotationOffset,
                 std::array<FingerProfile*, s_FingerCount> fingers,
                 ThumbProfile* thumb,
                 Measurements* measurements,
                 CalibrationData* calibrationData)
    : GloveProfile(GloveProfileType::VeldraPro, initTimestamp, side),
      m_WristPosition(wristPosition),
      m_WristRotationOffset(wristRotationOffset),
      m_Thumb(thumb),
      m_Measurements(measurements),
      m_CalibrationData(calibrationData)
{
    // Raw pointers do not convert implicitly to unique_ptr, so m_Fingers starts out empty and is
    // filled here.
    TakeAll(fingers, m_Fingers);
}

Profile* Profile::Clone() const
{
    // Each copy sits in a unique_ptr until all of them exist, so if a later one throws, the
    // earlier ones are freed. Nothing is validated: an invalid profile is copied as it stands.
    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers = CloneAll(m_Fingers);
    std::unique_ptr<ThumbProfile> thumb(CloneOrNull(m_Thumb));
    std::unique_ptr<Measurements> measurements(CloneOrNull(m_Measurements));
    std::unique_ptr<CalibrationData> calibrationData(CloneOrNull(m_CalibrationData));
    // The new profile is allocated before the parts are released into it.
    return new Profile(GetInitTimestamp(),
                       GetSide(),
                       m_WristPosition,
                       m_WristRotationOffset,
                       ReleaseAll(fingers),
                       thumb.release(),
                       measurements.release(),
                       calibrationData.release());
}

std::array<const FingerProfile*, Profile::s_FingerCount> Profile::GetFingerPtrs() const noexcept
{
    // The pointers are borrowed and stay good only while this profile lives.
    return PointersOf<const FingerProfile>(m_Fingers);
}

bool Profile::IsValid(const Profile* profile)
{
    if (profile == nullptr || profile->GetSide() == Side::Invalid || !glm::IsValid(profile->m_WristRotationOffset) ||
        !ThumbProfile::IsValid(profile->m_Thumb.get()))
    {
        return false;
    }
    for (const std::unique_ptr<FingerProfile>& finger : profile->m_Fingers)
    {
        if (!FingerProfile::IsValid(finger.get()))
        {
            return false;
        }
    }
    return true;
}

Profile* Profile::Default(Side side)
{
    const auto initTimestamp = KalvoSDK::PlatformSpecific::Clock::SystemNow();
    const bool left = side == Side::Left;
    const float sign = left ? -1.0f : 1.0f;
    // Multiplying by this changes only x: for side Left the index knuckle's x of -0.029 becomes
    // 0.029.
    const glm::vec3 mirror(sign, 1.0f, 1.0f);

    // Tilt about Y first, then about the world Z axis (expressed in the tilted frame).
    glm::quat wristRotationOffset = DefaultTilt(left ? 1.0f : -1.0f, glm::s_Vector3UnitY);
    // A rotation multiplied on the right acts in the already tilted frame, so Z is first taken
    // into that frame. With q the Y tilt and r the world Z tilt, q * (inverse(q) * r * q) equals r
    // * q, which is Y first and then world Z. Plain Z would tilt about the tilted Z axis instead.
    const glm::vec3 worldZ = glm::inverse(wristRotationOffset) * glm::s_Vector3UnitZ;
    wristRotationOffset = wristRotationOffset * DefaultTilt(left ? -1.0f : 1.0f, worldZ);

    // The defaults are given in the hand's frame; the profile keeps them in the sensor space.
    const glm::quat toSensorSpace = glm::inverse(wristRotationOffset);
    // Mirroring has to come before the rotation: the rotation mixes x with the other components,
    // so negating x afterwards would give a different point. The fingers and the thumb below keep
    // the same order.
    const glm::vec3 wristPosition = toSensorSpace * (s_DefaultWristPosition * mirror);

    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        const DefaultFinger& values = s_DefaultFingers[i];
        const unsigned int finger = static_cast<unsigned int>(i);
        // The identity leaves the rotation of a finger sensor unchanged; only the thumb gets a
        // rotation offset.
        fingers[i] = std::make_unique<FingerProfile>(toSensorSpace * (values.mcpPosition * mirror),
                                                     toSensorSpace * (values.cmcPosition * mirror),
                                                     values.fingerLength,
                                                     HandConstants::GetFingerProportions(static_cast<int>(i), false),
                                                     glm::s_IdentityQuaternion,
                                                     Constants::GetFingerDefaultSensorYOffset(finger),
                                                     Constants::GetFingerDefaultSensorZOffset(finger));
    }

    // A quaternion takes half the rotation angle, in radians: a roll of 30 degrees would give
    // 0.262. The sign mirrors the roll for a left hand, and with only w and z set the turn is
    // about Z.
    const float halfRoll = Constants::GetThumbRollAngle() * sign * glm::s_Deg2Rad * 0.5f;
    auto thumb = std::make_unique<ThumbProfile>(toSensorSpace * (s_DefaultThumbCmcPosition * mirror),
                                                s_DefaultThumbLength,
                                                HandConstants::GetThumbProportions(),
                                                glm::quat(std::cos(halfRoll), 0.0f, 0.0f, std::sin(halfRoll)),
                                                Constants::GetThumbDefaultSensorYOffset(),
                                                Constants::GetThumbDefaultSensorZOffset());

    std::unique_ptr<Profile> profile(new Profile(
        initTimestamp, side, wristPosition, wristRotationOffset, ReleaseAll(fingers), thumb.release()));
    // Side Invalid gets this far with right-hand geometry and is turned down here; the unique_ptr
    // then frees the profile and its parts.
    if (!IsValid(profile.get()))
    {
        return nullptr;
    }
    return profile.release();
}
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
