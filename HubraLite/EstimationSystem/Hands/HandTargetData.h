#pragma once

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/EstimationSystem/TargetData.h"

namespace HubraLite
{
namespace Definitions
{
class FingerProxyData;
class Glove;
class GloveRaw;
class HandProxyData;
class LumarGloveRaw;
class Skeleton;
class Tracker;
class TrackerOffset;
} // namespace Definitions

namespace EstimationSystem
{
namespace Models
{
class FingerBones;
class Hand;
} // namespace Models

namespace Hands
{
// The target of one glove: its device id, family and side, and the hand
// model (owned) over the skeleton its proxy data owns. The steps every glove
// family shares live here: building the hand and finger proxies from the
// hand model, refreshing them per frame and placing the tracked wrist. The
// family classes build the hand model in Setup and animate it in Update.
//
// No lock: see TargetData; coordinator's thread only.
class HandTargetData : public TargetData
{
public:
    // A null glove gives glove id 0, family Unknown and side Invalid. No hand
    // model until the family's Setup builds one.
    HandTargetData(unsigned int id, TimePoint time, const Settings::EstimationSystemSettings* settings,
                   const Users::User* user, const Definitions::Glove* glove);
    // Destroys the hand model, then the proxy data.
    ~HandTargetData() override;

    Definitions::SkeletonType GetSkeletonType() const override { return Definitions::SkeletonType::Hand; }
    bool Setup() override = 0;
    // One frame of the glove; false when nothing was processed (a line may
    // answer false always: the estimation system does not use the result).
    virtual bool Update(const TimePoint& now, const Definitions::Glove* glove, const Definitions::Tracker* tracker,
                        const Definitions::TrackerOffset* offset) = 0;

    unsigned int GetGloveID() const noexcept { return m_GloveID; }
    Definitions::DeviceFamilyType GetFamilyType() const noexcept { return m_FamilyType; }
    Definitions::Side GetSide() const noexcept { return m_Side; }
    // Null until Setup built the model.
    Models::Hand* GetHand() const noexcept { return m_Hand; }

    // True when the glove exists and its last frame is of this tick.
    bool IsNewGloveDataAvailable(const TimePoint& now, const Definitions::Glove* glove) const noexcept;

    // The checks every family's Update starts with: a null glove (warning
    // "GetGloveData nullptr"), no frame of this tick (silent) and a missing
    // hand model give false; true when the frame is to be animated. A target
    // whose setup failed reports "This should never happen!" with its first
    // frame only, not with each of them.
    bool BeginFrame(const TimePoint& now, const Definitions::Glove* glove);
    // Whether the family can read the glove's raw sample. An unreadable sample
    // (another kind, or fewer sensors than the family reads) skips the frame;
    // one warning naming the reason is written when such samples begin, none
    // while they go on, and a readable sample re-arms it.
    bool AcceptRawSample(bool readable, const char* reason);
    // Names why a raw sample cannot be read by a family, or null when it can.
    using FindUnreadable = const char* (*)(const Definitions::GloveRaw* raw);
    // BeginFrame, then AcceptRawSample with the reason `find` gives for the
    // glove's raw sample.
    bool BeginReadableFrame(const TimePoint& now, const Definitions::Glove* glove, FindUnreadable find);
    // The steps every family's Update ends with: the tracked wrist, the proxy
    // data (and, when asked for, the chain approximations from it) and the
    // frame time.
    void FinishFrame(const TimePoint& now, const Definitions::Tracker* tracker,
                     const Definitions::TrackerOffset* offset, bool chainApproximations = false);

    // The glove's raw sample when it is a magnetic-sensor sample with at least
    // the five sensors the magnetic-sensor families read; otherwise null, with
    // `reason` naming why.
    static const Definitions::LumarGloveRaw* FindMagneticSample(const Definitions::GloveRaw* raw,
                                                                const char*& reason);

    // The setup of the families that pose the built-in hand skeleton of their
    // side: new proxy data owning the skeleton read from the built-in file and
    // prepared for retargeting, the hand model with the family's joint limits,
    // the wrist at the identity rotation and the local wrist transform of the
    // flex-sensor gloves; then the proxies. False (proxy data reset, no hand
    // model) for a side other than left or right or an unreadable file (one
    // error line with tag "Setup").
    bool SetupBuiltInHand();
    // True for the sides that have a built-in hand skeleton: left and right.
    bool HasBuiltInHand() const noexcept;
    // The built-in hand skeleton of this side, read and prepared for
    // retargeting, handed to the proxy data (which owns it; the proxy data
    // must exist). Null for a side without one (silent) or an unreadable file
    // (one error line with tag "Setup").
    Definitions::Skeleton* LoadBuiltInHandSkeleton();
    // The wrist's pose relative to a tracker for the flex-sensor gloves: below
    // and behind the knuckle line, turned by Euler (-10, 0, -+10) by side. A
    // new transform owned by the caller; null without hand model or wrist.
    Definitions::Transform* CalculateFlexGloveLocalWristTransform() const;

    // Files a hand proxy (the wrist node) and one finger proxy per finger of
    // the hand model into the proxy data, with the chain and hand lengths.
    // False with one error line without proxy data or hand model, or when the
    // model does not have five fingers (the hand proxy stays then).
    bool InitializeSkeletonProxyDataFromHandModel();
    // Refreshes the hand proxy and the finger proxies from the posed model.
    void GenerateProxyData();
    void GenerateHandProxyData(Definitions::HandProxyData* handProxy);
    void GenerateFingerProxyData(Definitions::HandProxyData* handProxy, Definitions::FingerProxyData* fingerProxy,
                                 Models::FingerBones* finger);
    // The hand model's local wrist transform placed on the tracker and its
    // offset; none without tracker, offset or local wrist transform. A
    // tracker pose that is not finite keeps the previous tracked wrist.
    void UpdateTrackedWristTransform(const Definitions::Tracker* tracker, const Definitions::TrackerOffset* offset);

protected:
    uint32_t m_GloveID = 0;
    Definitions::DeviceFamilyType m_FamilyType = Definitions::DeviceFamilyType::Unknown;
    Definitions::Side m_Side = Definitions::Side::Invalid;
    Models::Hand* m_Hand = nullptr;

private:
    bool m_UnreadableSampleReported = false;
    bool m_MissingHandReported = false;
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
