#pragma once

#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/ProxyData.h"

namespace HubraLite
{
namespace Definitions
{
// The wrist of a glove's hand pose: the wrist node of the hand skeleton, the
// hand length, the wrist rotation measured by the glove's IMU and, when they
// exist, the wrist transform estimated inside the hand model and the one
// from a tracker assigned to the glove (both owned). It turns these into the
// wrist placement for a HandMotion.
//
// A wrist source whose position or rotation is not usable (a component that
// is not a number, or a rotation of (near) zero length) counts as missing, so
// a broken sample leaves the wrist where it was instead of spreading NaN.
//
// No lock: see ProxyDataBase.
class HandProxyData : public ProxyDataBase
{
public:
    // Type Hand, the side, hand length 0, identity IMU rotation, no wrist
    // transforms.
    explicit HandProxyData(Side side) noexcept;
    ~HandProxyData() override = default;

    float GetHandLength() const noexcept { return m_HandLength; }
    // Refuses a negative length or one that is not a number (false, one
    // error line, length unchanged): retargeting scales hands by it.
    bool SetHandLength(float length);

    glm::quat GetImuWristRotation() const noexcept { return m_ImuWristRotation; }
    void SetImuWristRotation(glm::quat rotation) noexcept { m_ImuWristRotation = rotation; }

    // Owned by the proxy; null when there is none.
    Transform* GetLocalWristTransformPtr() noexcept { return m_LocalWristTransform.get(); }
    const Transform* GetLocalWristTransformPtr() const noexcept { return m_LocalWristTransform.get(); }
    Transform* GetTrackedWristTransformPtr() noexcept { return m_TrackedWristTransform.get(); }
    const Transform* GetTrackedWristTransformPtr() const noexcept { return m_TrackedWristTransform.get(); }
    // Takes ownership and destroys the transform held before (null: none is
    // held afterwards). Giving back the held transform changes nothing.
    void SetLocalWristTransform(Transform* transform) noexcept;
    void SetTrackedWristTransform(Transform* transform) noexcept;
    // Per-tick forms: hold a copy of the source (none for null), reusing the
    // held transform's storage instead of allocating a new one each tick.
    void CopyLocalWristTransform(const Transform* source);
    void CopyTrackedWristTransform(const Transform* source);

    // Places the wrist for the motion without a fallback. Sets out's scale to
    // one, then: None: origin and identity; IMU: origin and the IMU rotation;
    // Tracker: the tracked position and rotation; TrackerRotationOnly: origin
    // and the tracked rotation; LocalWristTransform: the local position and
    // rotation. False, with out's position and rotation untouched, when the
    // source the motion needs is missing or unusable, and for Auto or an
    // unknown motion.
    bool TryCalculateWristTransform(HandMotion motion, Transform& out) const noexcept;
    // Resets out to the identity, then: Auto takes the tracked position and
    // rotation, else the origin with the IMU rotation (false only when
    // neither is usable); every other motion as TryCalculateWristTransform.
    bool CalculateWristTransform(HandMotion motion, Transform& out) const noexcept;

private:
    static void ReplaceOwned(std::unique_ptr<Transform>& held, Transform* transform) noexcept;
    static void CopyInto(std::unique_ptr<Transform>& held, const Transform* source);

    float m_HandLength = 0.0f;
    glm::quat m_ImuWristRotation;
    std::unique_ptr<Transform> m_LocalWristTransform;
    std::unique_ptr<Transform> m_TrackedWristTransform;
};
} // namespace Definitions
} // namespace HubraLite
