#pragma once

#include <memory>

#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"

namespace HubraLite
{
namespace Definitions
{
class Transform;
} // namespace Definitions

namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
class TarviHand;
} // namespace Processing

// The hand target of the Tarvi1, Tarvi2 and TarviX flex gloves. Poses the
// built-in hand skeleton of the glove's side in two stages: the raw sample
// becomes a normalised TarviHand (NormalizedHand), then every normalised
// value is mapped onto the joint limits of the hand model and the knuckle,
// middle and last joint of each digit are rotated from their rest rotations.
// Frames whose sample cannot be read as a Tarvi sample are skipped: the pose,
// the proxies and the frame time stay as they were.
//
// No lock: created, updated and destroyed by the estimation system on the
// coordinator's thread (see HandTargetData).
class TarviHandTargetData final : public HandTargetData
{
public:
    // Builds the hand from the built-in skeleton right away (Setup); a failed
    // setup leaves a target without hand model whose updates do nothing.
    TarviHandTargetData(unsigned int id, TimePoint time, const Settings::EstimationSystemSettings* settings,
                        const Users::User* user, const Definitions::Glove* glove);
    ~TarviHandTargetData() override;

    bool Setup() override;
    // Poses the hand from the glove's frame of this tick; false when no frame
    // was processed.
    bool Update(const TimePoint& now, const Definitions::Glove* glove, const Definitions::Tracker* tracker,
                const Definitions::TrackerOffset* offset) override;

    // The wrist's pose relative to a tracker; a new transform owned by the
    // caller, null without hand model.
    Definitions::Transform* CalculateLocalWristTransform() const;
    // Normalises the glove's sample and rotates the posed joints of the hand
    // model from it. Does nothing without hand model or glove.
    void AnimateTarviHand(const Definitions::Glove* glove);

    const Processing::TarviHand* GetTarviHand() const noexcept { return m_TarviHand.get(); }

private:
    std::unique_ptr<Processing::TarviHand> m_TarviHand;
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
