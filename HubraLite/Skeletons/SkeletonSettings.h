#pragma once

#include <memory>

#include "HubraLite/Skeletons/SkeletonTarget.h"

namespace HubraLite
{
namespace Definitions
{
// How a skeleton is retargeted: whether it is scaled to the measured hand,
// whether the end-point approximations run, and whom it follows (a target
// type and an owned target object, which may be null). The type is kept as
// given; nothing compares it with the target object's own kind.
//
// No lock: the settings live inside one skeleton and are used on the thread
// that uses that skeleton.
class SkeletonSettings
{
public:
    // The settings of a new skeleton: both flags off, following the user at
    // an index, no target object.
    SkeletonSettings() noexcept;
    // Keeps a clone of the target (null stays null).
    SkeletonSettings(bool scaleToTarget, bool useEndPointApprox, const SkeletonTarget* target,
                     SkeletonTargetType targetType);
    // Copies the flags and the type and clones the other's target.
    SkeletonSettings(const SkeletonSettings& other);
    SkeletonSettings& operator=(const SkeletonSettings& other);
    ~SkeletonSettings();

    // Copies the flags and the type and replaces the own target by a clone of
    // the other's.
    void CopyFrom(const SkeletonSettings& other);

    bool GetScaleToTarget() const noexcept { return m_ScaleToTarget; }
    void SetScaleToTarget(bool value) noexcept { m_ScaleToTarget = value; }
    bool GetUseEndPointApprox() const noexcept { return m_UseEndPointApprox; }
    void SetUseEndPointApprox(bool value) noexcept { m_UseEndPointApprox = value; }
    SkeletonTargetType GetSkeletonTargetType() const noexcept { return m_TargetType; }
    void SetSkeletonTargetType(SkeletonTargetType type) noexcept { m_TargetType = type; }
    // Owned by the settings; may be null.
    SkeletonTarget* GetSkeletonTarget() const noexcept { return m_Target.get(); }
    // Takes ownership without copying; the different target held before is
    // destroyed.
    void SetSkeletonTarget(SkeletonTarget* target);

private:
    bool m_ScaleToTarget = false;
    bool m_UseEndPointApprox = false;
    SkeletonTargetType m_TargetType = SkeletonTargetType::UserIndex;
    std::unique_ptr<SkeletonTarget> m_Target;
};
} // namespace Definitions
} // namespace HubraLite
