/*
 * Builds, copies and replaces the settings, with one owned target object that two settings objects
 * never come to share through copying: the constructors and CopyFrom clone it, while
 * SetSkeletonTarget adopts the caller's pointer.
 */
#include "HubraLite/Skeletons/SkeletonSettings.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
SkeletonTarget* CloneTarget(const SkeletonTarget* target)
{
    return target != nullptr ? target->Clone() : nullptr;
}
} // namespace

SkeletonSettings::SkeletonSettings() noexcept = default;

SkeletonSettings::SkeletonSettings(bool scaleToTarget, bool useEndPointApprox, const SkeletonTarget* target,
                                   SkeletonTargetType targetType)
    : m_ScaleToTarget(scaleToTarget),
      m_UseEndPointApprox(useEndPointApprox),
      m_TargetType(targetType),
      m_Target(CloneTarget(target))
{
}

SkeletonSettings::SkeletonSettings(const SkeletonSettings& other)
    : m_ScaleToTarget(other.m_ScaleToTarget),
      m_UseEndPointApprox(other.m_UseEndPointApprox),
      m_TargetType(other.m_TargetType),
      m_Target(CloneTarget(other.m_Target.get()))
{
}

SkeletonSettings& SkeletonSettings::operator=(const SkeletonSettings& other)
{
    // CopyFrom also handles assignment to itself.
    CopyFrom(other);
    return *this;
}

SkeletonSettings::~SkeletonSettings() = default;

void SkeletonSettings::CopyFrom(const SkeletonSettings& other)
{
    if (&other == this)
    {
        return;
    }
    m_ScaleToTarget = other.m_ScaleToTarget;
    m_UseEndPointApprox = other.m_UseEndPointApprox;
    m_TargetType = other.m_TargetType;
    // The clone is made before reset destroys the old target, so a Clone that throws leaves the
    // old one in place.
    m_Target.reset(CloneTarget(other.m_Target.get()));
}

void SkeletonSettings::SetSkeletonTarget(SkeletonTarget* target)
{
    // Resetting to the pointer already held would delete the object and keep its dangling address.
    if (target != m_Target.get())
    {
        m_Target.reset(target);
    }
}
} // namespace Definitions
} // namespace HubraLite
