#pragma once

#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"

namespace HubraLite
{
namespace Definitions
{
class Tarvi3GloveRaw;
} // namespace Definitions

namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
class Tarvi3Hand;
} // namespace Processing

// The hand target of Tarvi3 gloves (flex sensors and an IMU per finger): the
// built-in hand skeleton of the glove's side, posed on every new frame by the
// glove's sensor fusion model, which is made on the first animated frame and
// kept for the target's life.
//
// No lock: created, updated and destroyed by the estimation system on the
// coordinator's thread (see TargetData).
class Tarvi3HandTargetData : public HandTargetData
{
public:
    // Runs Setup; a failed setup leaves the target without hand model.
    Tarvi3HandTargetData(unsigned int gloveID, TimePoint time, const Settings::EstimationSystemSettings* settings,
                         const Users::User* user, const Definitions::Glove* glove);
    ~Tarvi3HandTargetData() override;

    // The built-in hand of the side with the flex gloves' wrist offset.
    bool Setup() override;
    // Animates the hand when the glove has a frame of this tick with a
    // Tarvi3 sample; a sample of another kind skips the frame.
    bool Update(const TimePoint& now, const Definitions::Glove* glove, const Definitions::Tracker* tracker,
                const Definitions::TrackerOffset* offset) override;

    // A new transform for the hand model to own; null without hand model.
    Definitions::Transform* CalculateLocalWristTransform() const;
    // One frame of animation from the glove's sample; a glove without a
    // Tarvi3 sample or a target without hand model animates nothing.
    void AnimateTarvi3Hand(const Definitions::Glove* glove);

    // Null until the first animated frame.
    const Processing::Tarvi3Hand* GetFusionModel() const noexcept { return m_FusionModel; }

private:
    // The glove's sample when it is a Tarvi3 sample, else null.
    static const Definitions::Tarvi3GloveRaw* Tarvi3Sample(const Definitions::Glove* glove) noexcept;
    // Writes the model's first three joint rotations of every finger into the
    // proxy skeleton's nodes of the same ids, when they are other nodes.
    void CopyJointRotationsToProxySkeleton();

    Processing::Tarvi3Hand* m_FusionModel = nullptr;
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
