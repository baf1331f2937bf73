#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/NormalizedHand.h"

#include <algorithm>
#include <cmath>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/TarviHand.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
namespace
{
using Definitions::TarviGloveRaw;

constexpr size_t s_FlexFingerCount = 5;
constexpr size_t s_IMUCount = 6;
constexpr unsigned int s_WristIMU = 0;
constexpr unsigned int s_ThumbIMU = 1;
constexpr unsigned int s_Thumb = 0;
constexpr unsigned int s_FirstFinger = 1;
constexpr unsigned int s_LastFinger = 4;

// Below this length an IMU reading carries no orientation.
constexpr float s_MinQuaternionLength = 1e-6f;

constexpr const glm::vec3& s_X = glm::s_Vector3UnitX;
constexpr const glm::vec3& s_Y = glm::s_Vector3UnitY;
constexpr const glm::vec3& s_Z = glm::s_Vector3UnitZ;

// A quarter turn about -Y: the wrist IMU's zero pose in the hand's frame.
const glm::quat s_WristCorrection(0.70710677f, 0.0f, -0.70710677f, 0.0f);
// The thumb's pose relative to the wrist that stands in for the thumb IMU
// when it is ignored; the z component's sign follows the side. Used as it is,
// not normalised.
constexpr float s_DefaultThumbW = 0.95371693f;
constexpr float s_DefaultThumbX = -0.13531761f;
constexpr float s_DefaultThumbZ = 0.16538818f;
// The thumb's measured base bend is offset by this many degrees.
constexpr float s_ThumbStretchOffset = 5.0f;
// The knuckle flex value times this is the flex value's weight against the
// finger IMU's bend: below 0.25 the IMU's bend is blended in, from 0.25 on
// the flex value alone counts.
constexpr float s_FlexFullWeightFactor = 4.0f;

const TarviGloveRaw* TarviSample(const Definitions::Glove* glove)
{
    if (glove == nullptr || glove->GetRaw() == nullptr ||
        glove->GetRaw()->GetType() != Definitions::GloveRawType::TarviGloveRaw)
    {
        return nullptr;
    }
    return static_cast<const TarviGloveRaw*>(glove->GetRaw());
}

// -1 for a right hand, +1 otherwise.
float SideSign(const Definitions::Glove& glove)
{
    return glove.GetInfo().GetSide() == Definitions::Side::Right ? -1.0f : 1.0f;
}

float FlexValue(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// The signed angle from a to b about the axis, both first projected onto the
// plane normal to the axis.
float SignedAngleInPlane(const glm::vec3& a, const glm::vec3& b, const glm::vec3& axis)
{
    return glm::UnitySignedAngle(glm::ProjectOnPlane(a, axis), glm::ProjectOnPlane(b, axis), axis);
}

// A flex value mapped onto its joint's sensor span, moved by the excess bend
// of the thumb's base joint, limited to what the joint may reach and
// normalised back over the sensor span.
float ThumbJointStretch(float flex, float excess, const Math::NormalizedValue& flexRange,
                        const Math::NormalizedValue& reachRange)
{
    return flexRange.ToNormalized(reachRange.ClampToRange(flexRange.ToActual(flex) + excess));
}
} // namespace

const Math::CoordinateSystem::Converter& NormalizedHand::s_WristConverter = *new const Math::CoordinateSystem::Converter(
    Math::CoordinateSystem::Settings(Math::CoordinateSystem::Axis::PositiveZ,
                                     Math::CoordinateSystem::AxisView::NegativeY,
                                     Math::CoordinateSystem::Handedness::Right, 1.0f),
    Math::CoordinateSystem::s_Hubra);

const char* NormalizedHand::FindUnreadableReason(const Definitions::GloveRaw* raw) noexcept
{
    if (raw == nullptr)
    {
        return "the glove has no raw sample";
    }
    if (raw->GetType() != Definitions::GloveRawType::TarviGloveRaw)
    {
        return "the raw sample is not a Tarvi sample";
    }
    const auto* sample = static_cast<const TarviGloveRaw*>(raw);
    if (sample->GetFlex().size() < s_FlexFingerCount || sample->GetIMUs().size() < s_IMUCount)
    {
        return "the raw sample has fewer than 5 flex pairs or 6 IMUs";
    }
    for (const Definitions::RawFinger& finger : sample->GetFlex())
    {
        if (!std::isfinite(finger.GetMCPFlex()) || !std::isfinite(finger.GetPIPFlex()))
        {
            return "the raw sample has a flex value that is not finite";
        }
    }
    for (const glm::quat& imu : sample->GetIMUs())
    {
        if (!glm::IsValid(imu))
        {
            return "the raw sample has an IMU value that is not finite";
        }
    }
    return nullptr;
}

void NormalizedHand::NormalizeHandData(const Definitions::Glove* glove, TarviHand* hand, bool ignoreThumbIMU,
                                       bool ignoreFingerIMU)
{
    if (hand == nullptr || TarviSample(glove) == nullptr)
    {
        return;
    }
    ComputeThumb(glove, hand, ignoreThumbIMU);
    ComputeFinger(glove, hand, ignoreFingerIMU);
    ComputeWrist(glove, hand);
}

void NormalizedHand::ComputeWrist(const Definitions::Glove* glove, TarviHand* hand)
{
    const TarviGloveRaw* sample = TarviSample(glove);
    if (hand == nullptr || sample == nullptr || sample->GetIMUs().size() <= s_WristIMU)
    {
        return;
    }
    // Normalised first: the conversion goes through a rotation matrix, which
    // only a unit quaternion gives.
    const glm::quat wrist = ::Math::NormalizeOrIdentity(sample->GetIMUs()[s_WristIMU], s_MinQuaternionLength);
    hand->SetWrist(s_WristCorrection * s_WristConverter.ConvertRotation(wrist));
}

void NormalizedHand::ComputeThumb(const Definitions::Glove* glove, TarviHand* hand, bool ignoreThumbIMU)
{
    const TarviGloveRaw* sample = TarviSample(glove);
    TarviFinger* thumb = hand != nullptr ? hand->GetFinger(s_Thumb) : nullptr;
    if (sample == nullptr || thumb == nullptr || thumb->GetPhalangeSize() < TarviFinger::s_PhalangeCount ||
        sample->GetFlex().empty() || sample->GetIMUs().size() <= s_ThumbIMU)
    {
        return;
    }
    const float side = SideSign(*glove);
    const glm::quat wrist = ::Math::NormalizeOrIdentity(sample->GetIMUs()[s_WristIMU], s_MinQuaternionLength);
    const glm::quat thumbIMU =
        ignoreThumbIMU ? wrist * glm::quat(s_DefaultThumbW, s_DefaultThumbX, 0.0f, -side * s_DefaultThumbZ)
                       : ::Math::NormalizeOrIdentity(sample->GetIMUs()[s_ThumbIMU], s_MinQuaternionLength);

    const glm::vec3 bendAxis = (wrist * s_Z) * side;
    const glm::vec3 sideAxis = wrist * s_X;
    const glm::vec3 reference = wrist * s_Y;
    const glm::vec3 direction = thumbIMU * s_Y;

    const float stretchAngle = SignedAngleInPlane(reference, direction, bendAxis) + s_ThumbStretchOffset;
    const float spreadAngle = SignedAngleInPlane(reference, direction, sideAxis);

    TarviPhalange* cmc = thumb->GetPhalange(0);
    cmc->SetStretch(std::clamp(s_ThumbCMCStretchRange.ToNormalized(stretchAngle), 0.0f, 1.0f));
    cmc->SetSpread(-s_ThumbCMCSpreadRange.ToNormalized(s_ThumbCMCSpreadFullRange.ClampToRange(spreadAngle)));

    // A base joint bent beyond its range takes the two joints after it along.
    const float excess = std::min(0.0f, stretchAngle - s_ThumbCMCStretchRange.GetMin());
    const Definitions::RawFinger& flex = sample->GetFlex()[s_Thumb];
    TarviPhalange* mcp = thumb->GetPhalange(1);
    mcp->SetStretch(ThumbJointStretch(FlexValue(flex.GetMCPFlex()), excess, s_ThumbMCPStretchFlexRange,
                                      s_ThumbMCPStretchRange));
    mcp->SetSpread(0.0f);
    TarviPhalange* ip = thumb->GetPhalange(2);
    ip->SetStretch(ThumbJointStretch(FlexValue(flex.GetPIPFlex()), excess, s_ThumbIPStretchFlexRange,
                                     s_ThumbIPStretchRange));
    ip->SetSpread(0.0f);
}

void NormalizedHand::ComputeFinger(const Definitions::Glove* glove, TarviHand* hand, bool ignoreFingerIMU)
{
    const TarviGloveRaw* sample = TarviSample(glove);
    if (sample == nullptr || hand == nullptr)
    {
        return;
    }
    const std::vector<Definitions::RawFinger>& flex = sample->GetFlex();
    for (unsigned int n = s_FirstFinger; n <= s_LastFinger && n < flex.size(); ++n)
    {
        TarviFinger* finger = hand->GetFinger(n);
        if (finger == nullptr || finger->GetPhalangeSize() < TarviFinger::s_PhalangeCount)
        {
            break;
        }
        const float mcp = FlexValue(flex[n].GetMCPFlex());
        const float pip = FlexValue(flex[n].GetPIPFlex());
        finger->GetPhalange(0)->SetStretch(mcp);
        finger->GetPhalange(0)->SetSpread(0.0f);
        finger->GetPhalange(1)->SetStretch(pip);
        finger->GetPhalange(1)->SetSpread(0.0f);
        finger->GetPhalange(2)->SetStretch(pip);
        finger->GetPhalange(2)->SetSpread(0.0f);
    }

    // The first generation has no finger IMUs.
    const std::vector<glm::quat>& imus = sample->GetIMUs();
    if (ignoreFingerIMU || glove->GetInfo().GetFamilyType() == Definitions::DeviceFamilyType::Tarvi1 ||
        imus.empty())
    {
        return;
    }
    const float side = SideSign(*glove);
    const glm::quat wrist = ::Math::NormalizeOrIdentity(imus[s_WristIMU], s_MinQuaternionLength);
    const glm::vec3 wristRight = wrist * s_X;
    const glm::vec3 wristUp = wrist * s_Y;
    for (unsigned int n = s_FirstFinger; n <= s_LastFinger && n < flex.size() && n + 1 < imus.size(); ++n)
    {
        TarviFinger* finger = hand->GetFinger(n);
        if (finger == nullptr || finger->GetPhalangeSize() < TarviFinger::s_PhalangeCount)
        {
            break;
        }
        const glm::quat fingerIMU = ::Math::NormalizeOrIdentity(imus[n + 1], s_MinQuaternionLength);
        const glm::vec3 fingerUp = fingerIMU * s_Y;
        const float mcp = FlexValue(flex[n].GetMCPFlex());

        // The knuckle bend the IMU sees, about the wrist's right axis.
        const float bend = SignedAngleInPlane(wristUp, fingerUp, wristRight);
        const float imuStretch =
            s_FingerMCPStretchFlexRange.ToNormalized(s_FingerMCPStretchRange.ClampToRange(-bend));

        // The sideways angle, measured in the wrist frame bent along with the
        // finger.
        const glm::quat bent = wrist * glm::angleAxis(bend * glm::s_Deg2Rad, s_X);
        const glm::vec3 spreadAxis = (bent * s_Z) * side;
        const float spread = SignedAngleInPlane(bent * s_Y, fingerUp, spreadAxis);
        const float imuSpread = s_FingerMCPSpreadRange.ToNormalized(-spread);

        // A flex value below the IMU's bend wins outright; otherwise the IMU
        // counts only while the flex value is small.
        const float weight = mcp < imuStretch ? 1.0f : std::clamp(mcp * s_FlexFullWeightFactor, 0.0f, 1.0f);
        TarviPhalange* knuckle = finger->GetPhalange(0);
        knuckle->SetStretch((1.0f - weight) * imuStretch + weight * mcp);
        // The spread fades out as the knuckle bends. A flex value so large
        // that this overflows leaves no meaningful spread.
        const float knuckleSpread = (1.0f - mcp * mcp) * imuSpread;
        knuckle->SetSpread(std::isfinite(knuckleSpread) ? knuckleSpread : 0.0f);
    }
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
