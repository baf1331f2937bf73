/*
 * Builds, deep-copies, reads and checks the calibrated geometry of one hand, and supplies a
 * built-in set for use before calibration. Ownership forms a tree: the profile owns four finger
 * slots and a thumb, and each finger owns its curve. Constructors take raw pointers and hand them
 * to unique_ptr members, so a caller gives a part up by passing it. Clone and Default both build
 * the parts under unique_ptrs and release them only into the final constructor call. IsValid walks
 * the same tree from the top and stops at the first missing or non-finite value.
 */
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/Veldra/Constants.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
namespace
{
// Built-in geometry of the default profile, per finger and hand.
struct DefaultFinger
{
    // A rounded constant that is not derived from the two points beside it. For the left index the
    // distance from mcpPosition to tipPoint is about 0.1066, while range.y is 0.106, so moving a
    // point means revisiting the range by hand.
    glm::vec2 range;
    // Also the centre of the finger curve.
    glm::vec3 mcpPosition;
    // The curve's only point.
    glm::vec3 tipPoint;
};

// clang-format off
//                    range                     MCP position (= curve centre)                     tip point
constexpr std::array<DefaultFinger, Profile::s_FingerCount> s_LeftDefaultFingers{{
    /* index  */ {glm::vec2(0.017f, 0.106f), glm::vec3( 0.0271f,  -0.03296f, 0.00785f), glm::vec3( 0.0233f, -0.0233f, 0.1139f)},
    /* middle */ {glm::vec2(0.017f, 0.106f), glm::vec3( 0.0271f,  -0.03296f, 0.00785f), glm::vec3( 0.0233f, -0.0233f, 0.1139f)},
    /* ring   */ {glm::vec2(0.02f,  0.103f), glm::vec3( 0.0127f,  -0.022f,   0.0035f),  glm::vec3( 0.0f,    -0.038f,  0.103f)},
    /* pinky  */ {glm::vec2(0.02f,  0.075f), glm::vec3(-0.00476f, -0.037f,   0.0028f),  glm::vec3(-0.0189f, -0.0396f, 0.075f)},
}};
// Not a mirror image of the left table: y and z differ as well as x, so a change to one hand does
// not carry over to the other. In both tables index and middle hold the same values.
constexpr std::array<DefaultFinger, Profile::s_FingerCount> s_RightDefaultFingers{{
    /* index  */ {glm::vec2(0.017f, 0.106f), glm::vec3(-0.013f,   -0.03458f, 0.0088f),  glm::vec3(-0.002f,  -0.0304f, 0.1148f)},
    /* middle */ {glm::vec2(0.017f, 0.106f), glm::vec3(-0.013f,   -0.03458f, 0.0088f),  glm::vec3(-0.002f,  -0.0304f, 0.1148f)},
    /* ring   */ {glm::vec2(0.02f,  0.103f), glm::vec3( 0.0034f,  -0.029f,   0.0043f),  glm::vec3( 0.0279f, -0.028f,  0.104f)},
    /* pinky  */ {glm::vec2(0.02f,  0.075f), glm::vec3( 0.0218f,  -0.027f,   0.0016f),  glm::vec3( 0.0446f, -0.0387f, 0.071f)},
}};
// clang-format on

//                                                    w           x             y              z
constexpr glm::quat s_LeftDefaultWristRotationOffset{0.9860492f, -0.11653567f, 0.013949126f, -0.118029565f};
constexpr glm::quat s_RightDefaultWristRotationOffset{0.99326605f, -0.10726766f, -0.0046997815f, 0.04351785f};

// The thumb of the left hand; the right hand negates x.
constexpr glm::vec3 s_DefaultThumbCmcPosition{0.03f, -0.04f, -0.05f};
constexpr glm::vec3 s_DefaultThumbDefaultPosition{0.06f, -0.07f, 0.025f};

// The thumb is lengthened beyond its base-to-rest distance by this factor.
constexpr float s_ThumbLengthFactor = 1.2f;

// An empty list passes, so missing proportions do not make a digit invalid.
bool AllValid(const std::vector<float>& values)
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

// An empty list passes here too, so a finger can be valid while its curve holds no point;
// GetFingerLength tests for that case itself.
bool AllValid(const std::vector<glm::vec3>& values)
{
    for (const glm::vec3& value : values)
    {
        if (!glm::IsValid(value))
        {
            return false;
        }
    }
    return true;
}

// The null test comes first and short-circuits the rest, so the caller may pass an empty slot
// straight in.
bool IsThumbValid(const ThumbProfile* thumb)
{
    return thumb != nullptr && glm::IsValid(thumb->GetDefaultPosition()) && glm::IsValid(thumb->GetCmcPosition()) &&
           AllValid(thumb->GetProportions());
}

bool IsFingerValid(const FingerProfile* finger)
{
    if (finger == nullptr || !glm::IsValid(finger->GetSensorRotationOffset()) || !glm::IsValid(finger->GetRange()) ||
        !glm::IsValid(finger->GetMcpPosition()))
    {
        return false;
    }
    // The curve is fetched apart from the other values because its own null test must precede the
    // reads of its centre and points.
    const FingerCurve* curve = finger->GetFingerCurvePtr();
    return curve != nullptr && AllValid(finger->GetProportions()) && glm::IsValid(curve->GetCenter()) &&
           AllValid(curve->GetPoints());
}
} // namespace

// The unique_ptr member is declared, and so initialised, before the proportions vector. If copying
// that vector throws, the curve is already owned and is freed.
FingerProfile::FingerProfile(const glm::quat& sensorRotationOffset,
                             FingerCurve* curve,
                             const glm::vec2& range,
                             const glm::vec3& mcpPosition,
                             const std::vector<float>& proportions,
                             float cmcProportion,
                             const glm::vec3& coilToTipOffset)
    : m_SensorRotationOffset(sensorRotationOffset),
      m_FingerCurve(curve),
      m_Range(range),
      m_McpPosition(mcpPosition),
      m_Proportions(proportions),
      m_CmcProportion(cmcProportion),
      m_CoilToTipOffset(coilToTipOffset)
{
}

FingerProfile* FingerProfile::Clone() const
{
    // The copy constructor is deleted, so each field is passed on by hand; a field added to the
    // class must be added here too, or clones lose it.
    return new FingerProfile(m_SensorRotationOffset,
                             m_FingerCurve ? m_FingerCurve->Clone() : nullptr,
                             m_Range,
                             m_McpPosition,
                             m_Proportions,
                             m_CmcProportion,
                             m_CoilToTipOffset);
}

// Measures a straight line to the first curve point only, not along the curve or over the bones.
// The left default index gives about 0.1066.
float FingerProfile::GetFingerLength() const
{
    if (!m_FingerCurve || m_FingerCurve->GetPoints().empty())
    {
        KalvoSDK::Log::Error("GetFingerLength", "The finger has no curve point to measure its length to");
        return 0.0f;
    }
    return glm::distance(m_McpPosition, m_FingerCurve->GetPoints().front());
}

ThumbProfile::ThumbProfile(const glm::vec3& cmcPosition,
                           const glm::vec3& defaultPosition,
                           const std::vector<float>& proportions,
                           const glm::vec3& coilToTipOffset)
    : m_CmcPosition(cmcPosition),
      m_DefaultPosition(defaultPosition),
      m_Proportions(proportions),
      m_CoilToTipOffset(coilToTipOffset)
{
}

ThumbProfile* ThumbProfile::Clone() const
{
    // The thumb owns no pointer, so the implicit copy constructor already copies it in full and
    // picks up new fields without a change here.
    return new ThumbProfile(*this);
}

float ThumbProfile::GetFingerLength() const
{
    // For the default thumb the two points differ by (0.03, -0.03, 0.075), a distance of about
    // 0.0862, which gives a length of about 0.1034. Mirroring x leaves this unchanged.
    return s_ThumbLengthFactor * glm::distance(m_CmcPosition, m_DefaultPosition);
}

Profile::Profile(std::chrono::system_clock::time_point initTimestamp,
                 Side side,
                 glm::quat wristRotationOffset,
                 float palmWidth,
                 const std::array<FingerProfile*, s_FingerCount>& fingers,
                 ThumbProfile* thumb)
    : GloveProfile(GloveProfileType::Veldra, initTimestamp, side),
      m_WristRotationOffset(wristRotationOffset),
      m_PalmWidth(palmWidth),
      m_Thumb(thumb)
{
    // From here on the profile owns the fingers, so the caller must not delete them.
    TakeAll(fingers, m_Fingers);
}

Profile* Profile::Clone() const
{
    // Holding the copies in unique_ptrs frees those already made if a later copy throws.
    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers = CloneAll(m_Fingers);
    std::unique_ptr<ThumbProfile> thumb(CloneOrNull(m_Thumb));
    // The new profile is allocated before the parts are released into it.
    return new Profile(
        GetInitTimestamp(), GetSide(), m_WristRotationOffset, m_PalmWidth, ReleaseAll(fingers), thumb.release());
}

// The array is a fresh copy of borrowed pointers: changing its entries does not alter the profile,
// and the pointers are good only while the profile keeps its fingers.
std::array<const FingerProfile*, Profile::s_FingerCount> Profile::GetFingerPtrs() const noexcept
{
    return PointersOf<const FingerProfile>(m_Fingers);
}

std::array<FingerProfile*, Profile::s_FingerCount> Profile::GetFingerPtrs() noexcept
{
    return PointersOf<FingerProfile>(m_Fingers);
}

// Static so that it can be asked about a null pointer; the null test must stay first because the
// others dereference the profile.
bool Profile::IsValid(const Profile* profile)
{
    if (profile == nullptr || profile->GetSide() == Side::Invalid || !glm::IsValid(profile->m_WristRotationOffset) ||
        !IsThumbValid(profile->m_Thumb.get()))
    {
        return false;
    }
    for (const std::unique_ptr<FingerProfile>& finger : profile->m_Fingers)
    {
        if (!IsFingerValid(finger.get()))
        {
            return false;
        }
    }
    return true;
}

// Side::Invalid also yields a filled profile, but IsValid rejects it because of its side.
Profile* Profile::Default(const Side& side)
{
    const bool left = side == Side::Left;
    const std::array<DefaultFinger, s_FingerCount>& fingerValues = left ? s_LeftDefaultFingers : s_RightDefaultFingers;
    // The table values are rounded floats, so they are normalised to give a true unit rotation.
    const glm::quat wristRotationOffset =
        glm::normalize(left ? s_LeftDefaultWristRotationOffset : s_RightDefaultWristRotationOffset);

    // Only a right hand mirrors the thumb.
    const float thumbSign = side == Side::Right ? -1.0f : 1.0f;
    // Multiplied component by component: on a right hand (0.03, -0.04, -0.05) becomes (-0.03,
    // -0.04, -0.05).
    const glm::vec3 mirror(thumbSign, 1.0f, 1.0f);
    auto thumb = std::make_unique<ThumbProfile>(s_DefaultThumbCmcPosition * mirror,
                                                s_DefaultThumbDefaultPosition * mirror,
                                                HandConstants::GetThumbProportions(),
                                                Constants::GetCoilToTipOffset());

    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        const DefaultFinger& values = fingerValues[i];
        auto curve = std::make_unique<FingerCurve>(values.mcpPosition, std::vector<glm::vec3>{values.tipPoint},
                                                   std::vector<glm::vec3>{});
        // The curve was built with an empty normal list, so this has to run after the points are
        // set and before the curve is handed over.
        curve->CalculateNormalsFromPoints();
        const int fingerIndex = static_cast<int>(i);
        // With an identity offset the fingertip sensor's rotation is used as it comes, until a
        // calibration supplies a real one.
        fingers[i] = std::make_unique<FingerProfile>(glm::s_IdentityQuaternion,
                                                     curve.release(),
                                                     values.range,
                                                     values.mcpPosition,
                                                     HandConstants::GetFingerProportions(fingerIndex, false),
                                                     HandConstants::GetFingerCmcProportion(fingerIndex),
                                                     Constants::GetCoilToTipOffset());
    }

    return new Profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), side, wristRotationOffset, 0.0f,
                       ReleaseAll(fingers), thumb.release());
}
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
