/*
 * Turns the wrist sources held by a hand proxy into one wrist placement. The setters store the IMU
 * rotation and the two owned transforms as they come; whether they are usable is judged when a
 * placement is calculated. CalculateWristTransform resets the output and passes a definite motion
 * to TryCalculateWristTransform, while for Auto it tries the tracker first and the IMU second.
 */
#include "HubraLite/Definitions/HandProxyData.h"

#include <cmath>

#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr const char* s_HandProxyDataTag = "HandProxyData";

// A rotation shorter than this (squared length) has no usable direction.
constexpr float s_MinRotationLengthSquared = 1.0e-6f;

bool IsUsablePosition(const glm::vec3& position) noexcept
{
    return ::Math::IsFinite(position);
}

bool IsUsableRotation(const glm::quat& rotation) noexcept
{
    // An infinite component gives an infinite squared length, which would pass the comparison
    // below, so finiteness is tested first.
    if (!::Math::IsFinite(rotation))
    {
        return false;
    }
    // The limit on the squared length equals a length of 0.001: a quaternion of length 0.01 gives
    // 0.0001 and passes, one of length 0.0005 gives 0.00000025 and fails. Nothing is normalised
    // here.
    return glm::dot(rotation, rotation) >= s_MinRotationLengthSquared;
}

bool IsUsablePose(const Transform* transform) noexcept
{
    return transform != nullptr && IsUsablePosition(transform->GetPosition()) &&
           IsUsableRotation(transform->GetRotation());
}

void SetPose(Transform& out, const glm::vec3& position, const glm::quat& rotation) noexcept
{
    out.SetPosition(position);
    out.SetRotation(rotation);
}
} // namespace

HandProxyData::HandProxyData(Side side) noexcept : ProxyDataBase(ChainType::Hand, side), m_ImuWristRotation(glm::s_IdentityQuaternion)
{
}

bool HandProxyData::SetHandLength(float length)
{
    // NaN compares false with everything, so the sign test alone would let it through. Zero is
    // accepted.
    if (!std::isfinite(length) || length < 0.0f)
    {
        KalvoSDK::Log::Error(s_HandProxyDataTag, "Refused hand length {}", length);
        return false;
    }
    m_HandLength = length;
    return true;
}

void HandProxyData::SetLocalWristTransform(Transform* transform) noexcept
{
    ReplaceOwned(m_LocalWristTransform, transform);
}

void HandProxyData::SetTrackedWristTransform(Transform* transform) noexcept
{
    ReplaceOwned(m_TrackedWristTransform, transform);
}

void HandProxyData::CopyLocalWristTransform(const Transform* source)
{
    CopyInto(m_LocalWristTransform, source);
}

void HandProxyData::CopyTrackedWristTransform(const Transform* source)
{
    CopyInto(m_TrackedWristTransform, source);
}

void HandProxyData::ReplaceOwned(std::unique_ptr<Transform>& held, Transform* transform) noexcept
{
    // Resetting a unique_ptr to the pointer it already holds would delete the object and leave the
    // proxy with a dangling pointer.
    if (held.get() != transform)
    {
        held.reset(transform);
    }
}

void HandProxyData::CopyInto(std::unique_ptr<Transform>& held, const Transform* source)
{
    // Assigning into a held transform keeps its address, so pointers from the getters survive an
    // update; a null source destroys the transform and ends their validity.
    if (source == nullptr)
    {
        held.reset();
    }
    else if (held)
    {
        *held = *source;
    }
    else
    {
        held = std::make_unique<Transform>(*source);
    }
}

bool HandProxyData::TryCalculateWristTransform(HandMotion motion, Transform& out) const noexcept
{
    out.SetScale(glm::s_Vector3Ones);
    const Transform* tracked = m_TrackedWristTransform.get();
    const Transform* local = m_LocalWristTransform.get();
    switch (motion)
    {
    case HandMotion::None:
        SetPose(out, glm::s_Vector3Zero, glm::s_IdentityQuaternion);
        return true;
    case HandMotion::IMU:
        if (!IsUsableRotation(m_ImuWristRotation))
        {
            return false;
        }
        SetPose(out, glm::s_Vector3Zero, m_ImuWristRotation);
        return true;
    case HandMotion::Tracker:
        if (!IsUsablePose(tracked))
        {
            return false;
        }
        SetPose(out, tracked->GetPosition(), tracked->GetRotation());
        return true;
    case HandMotion::TrackerRotationOnly:
        // Only the rotation is checked, so a tracker with an unusable position can still serve
        // this motion.
        if (tracked == nullptr || !IsUsableRotation(tracked->GetRotation()))
        {
            return false;
        }
        SetPose(out, glm::s_Vector3Zero, tracked->GetRotation());
        return true;
    case HandMotion::LocalWristTransform:
        if (!IsUsablePose(local))
        {
            return false;
        }
        SetPose(out, local->GetPosition(), local->GetRotation());
        return true;
    // Auto is not resolved here; the order of fallback belongs to CalculateWristTransform.
    case HandMotion::Auto:
    default:
        return false;
    }
}

bool HandProxyData::CalculateWristTransform(HandMotion motion, Transform& out) const noexcept
{
    // Resetting first means that a failure of every source leaves the identity in out, not an
    // earlier result.
    out = Transform::Default();
    if (motion != HandMotion::Auto)
    {
        return TryCalculateWristTransform(motion, out);
    }

    // The tracker when it gives a usable pose, else the glove's own IMU.
    return TryCalculateWristTransform(HandMotion::Tracker, out) ||
           TryCalculateWristTransform(HandMotion::IMU, out);
}
} // namespace Definitions
} // namespace HubraLite
