#pragma once

#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3Hand.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/EstimationSystem/Models/HandExtents.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace KalvoTest
{
// The built-in hand skeleton of a side with a Tarvi3 hand model over it, the
// way the Tarvi3 target builds it (wrist at the identity rotation).
struct BuiltInHand
{
    explicit BuiltInHand(HubraLite::Definitions::Side side)
    {
        using HubraLite::EstimationSystem::Files::TarviHandModel;
        KalvoSDK::SkeletonSetup* raw = nullptr;
        const bool left = side == HubraLite::Definitions::Side::Left;
        if (HubraLite::FileLoader::KSKL::FromKSKL(
                left ? TarviHandModel::GetLeftHandFile() : TarviHandModel::GetRightHandFile(), raw))
        {
            std::unique_ptr<KalvoSDK::SkeletonSetup> setup(raw);
            skeleton = std::make_unique<HubraLite::Definitions::Skeleton>(*setup);
            skeleton->PrepareSkeletonForRetargeting(true);
            const HubraLite::EstimationSystem::Models::HandExtents extents(
                HubraLite::Definitions::DeviceFamilyType::Tarvi3);
            hand = std::make_unique<HubraLite::EstimationSystem::Models::Hand>(skeleton.get(), extents);
            hand->GetWristNode()->SetWorldRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        }
        else
        {
            delete raw;
        }
    }

    std::unique_ptr<HubraLite::Definitions::Skeleton> skeleton;
    std::unique_ptr<HubraLite::EstimationSystem::Models::Hand> hand;
};

// A sample with every flex channel at the value, identity IMUs and fresh
// same-IMU counters.
inline HubraLite::Definitions::Tarvi3GloveRaw UniformSample(float flex)
{
    using HubraLite::Definitions::Tarvi3GloveRaw;
    Tarvi3GloveRaw::FlexArray values;
    values.fill(flex);
    Tarvi3GloveRaw::IMUArray imus;
    imus.fill(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    Tarvi3GloveRaw::SameIMUArray counters{};
    return Tarvi3GloveRaw(values, imus, counters);
}
// The same with the thumb IMU turned back by the side's thumb IMU offset, so
// that every IMU reads the identity once the fusion has applied the offset.
inline HubraLite::Definitions::Tarvi3GloveRaw AlignedSample(HubraLite::Definitions::Side side, float flex)
{
    using HubraLite::EstimationSystem::Hands::Processing::Tarvi3Hand;
    HubraLite::Definitions::Tarvi3GloveRaw sample = UniformSample(flex);
    const glm::vec3 offset =
        side == HubraLite::Definitions::Side::Left ? Tarvi3Hand::s_ThumbOffsetLeft : Tarvi3Hand::s_ThumbOffsetRight;
    sample.SetIMUData(0, glm::inverse(glm::UnityEuler(offset)));
    return sample;
}
} // namespace KalvoTest
