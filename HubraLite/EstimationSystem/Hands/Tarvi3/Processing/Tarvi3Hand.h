#pragma once

#include <array>
#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/MetacarpalSim.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/OnlineDenoiseFilter.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/ThumbDataProcessing.h"
#include "Math/CoordinateSystem.h"

namespace HubraLite
{
namespace Definitions
{
class Node;
} // namespace Definitions

namespace EstimationSystem
{
namespace Models
{
class Hand;
} // namespace Models

namespace Hands
{
namespace Processing
{
// The arithmetic of the Tarvi3 sensor fusion, free of the hand model, so that
// each step can be checked on its own. Angles are in degrees; positions are in
// metres in the glove frame. Fingers count 0 thumb to 4 pinky; flex channel
// 2k is finger k's first joint and 2k + 1 its second.
namespace Tarvi3Fusion
{
constexpr size_t s_FingerCount = 5;
constexpr size_t s_FlexCount = Definitions::Tarvi3GloveRaw::s_FlexCount;
constexpr size_t s_ImuCount = Definitions::Tarvi3GloveRaw::s_IMUCount;
constexpr size_t s_HandImu = 5;

using FlexArray = std::array<float, s_FlexCount>;
using FingerFloats = std::array<float, s_FingerCount>;
using FingerVectors = std::array<glm::vec3, s_FingerCount>;
using ImuCounters = std::array<uint32_t, s_ImuCount>;
using ImuFlags = std::array<bool, s_ImuCount>;

// Degrees of a full first-joint and second-joint bend of a right hand (a left
// hand bends the other way).
constexpr float s_BendScale = 90.0f;
constexpr float s_DistalBendScale = 110.0f;
// A flex value times this gain is compared with an IMU bend in units of 90.
constexpr float s_FlexToImuGain = 1.2f;
constexpr float s_MergeGain = 2.0f;
constexpr float s_DistalRatio = 0.75f;
constexpr float s_IndexBias = 0.1f;
constexpr float s_PinkyTwistLimit = 10.0f;
constexpr float s_ThumbTrustGain = 4.0f;
constexpr float s_TrustSmoothing = 0.98f;
constexpr float s_TrustBias = 0.0f;
// An IMU repeating its data for more frames than this is stale.
constexpr uint32_t s_StaleLimit = 400;
// The counter an IMU that the settings ignore gets: far above the limit.
constexpr uint32_t s_IgnoredImuCounter = 4294967285u;
constexpr float s_SpreadImuGain = 1.5f;
constexpr float s_SpreadMinimum = -20.0f;
constexpr float s_SpreadMaximum = 20.0f;
constexpr float s_MinimumFingerGap = 0.01f;
constexpr float s_GapSplit = 0.5f;
constexpr float s_CorrectionDecay = 0.99f;
// Calibrated flex values lie within 0 to 1; readings beyond this magnitude
// come from a faulty sensor and are limited so that no product overflows.
constexpr float s_FlexLimit = 10.0f;

// The pinky's first-joint twist from the metacarpal twist rotation: minus its
// signed x Euler angle, limited to the given magnitude.
float PinkyTwistAngle(const glm::quat& twist, float limit) noexcept;
// A flex reading as the fusion uses it: limited to +-s_FlexLimit; a value
// that is not a number gives the previous one.
float SanitizeFlex(float value, float previous) noexcept;

// The same-IMU counters of a sample, with ignored IMUs forced far above the
// limit; an IMU above the limit is stale and its counter stored as the limit.
// The hand IMU (5) is never ignored.
void UpdateStaleFlags(const Definitions::Tarvi3GloveRaw::SameIMUArray& raw, bool ignoreThumbIMU,
                      bool ignoreFingerIMU, ImuCounters& counters, ImuFlags& stale) noexcept;

// One step of the smoothed IMU trust from the bend angles (z of the split
// Euler angles of the previous frame) and the first-joint flex. The weakest
// agreement of the fresh finger IMUs drives every trust; without any such
// finger the trust is left unchanged and false is returned.
bool UpdateImuTrust(bool rightHand, const FingerVectors& splitEuler, const FlexArray& flex,
                    const ImuFlags& stale, const ImuCounters& counters, FingerFloats& trust) noexcept;

// The per-frame trust in the compensated IMU bend of every finger: full for
// a straight finger, falling as it bends, zero for a stale IMU.
void CompensatedImuTrust(bool rightHand, const FingerVectors& compensatedEuler, const FlexArray& flex,
                         const ImuCounters& counters, FingerFloats& trust) noexcept;

// What the merge of one finger reads. Plain value, no lock.
struct FingerMergeInput
{
    size_t finger = 0;
    // The compensated IMU bend in units of a full bend (-1 to 1).
    float imuBend = 0.0f;
    float firstFlex = 0.0f;
    float secondFlex = 0.0f;
    bool stale = false;
    float compensatedTrust = 0.0f;
};

// What the merge of one finger carries between frames and produces. Plain
// value, no lock.
struct FingerMergeState
{
    float firstScale = 1.0f;
    float secondScale = 1.0f;
    float mergedFirst = 0.0f;
    float mergedSecond = 0.0f;
};

// The IMU bend of a finger from its compensated Euler z angle.
float ImuBend(float compensatedEulerZ, float bendScale) noexcept;
// Merges the first-joint flex with the IMU bend, adapts both channel scales
// and gives the merged first joint and the scaled second channel.
void MergeFinger(const FingerMergeInput& input, FingerMergeState& state) noexcept;

// The spread of one finger from its IMU and the side's offset, weighted by
// the trust and fading as the finger bends; within the spread limits.
float FingerSpread(float compensatedEulerY, float offset, float compensatedTrust, float mergedFirst) noexcept;
// Corrections that keep adjacent fingers at least the minimum gap apart at
// their second joints; corrections of open pairs decay. A pair whose geometry
// cannot be solved (a zero bone length, no angle) gets corrections of 0.
void SpreadIntersectionOffsets(const FingerVectors& bone0, const FingerVectors& bone2, const FingerFloats& spreads,
                               FingerFloats& corrections) noexcept;

// The second-joint corrections of the fingers (tipCorrections 1 to 4) and the
// thumb's wrist-side correction from how close the fingertips are to the
// thumb tip (positions of the previous frame). mergedFlex is the previous
// frame's merge; a tight grip switches the wrist correction off.
void FingerTipCorrections(const FingerVectors& bone0, const FingerVectors& tips, const FlexArray& mergedFlex,
                          float sigma, FingerFloats& tipCorrections, glm::vec3& wristCorrection) noexcept;
} // namespace Tarvi3Fusion

// The sensor fusion of one Tarvi3 glove: turns each raw sample (ten flex
// values, six IMUs, six same-IMU counters) into local rotations of the hand
// model's finger joints and the wrist IMU rotation. It keeps its state from
// frame to frame: median filters per flex channel, IMU trust, captured IMU
// compensations, the merged flex values, spreads and corrections, and the
// joint positions of the previous frame.
//
// No lock: owned by one hand target and used only on the coordinator's thread.
// Every buffer is sized at construction; a frame allocates nothing.
class Tarvi3Hand
{
public:
    using FlexArray = Tarvi3Fusion::FlexArray;
    using FingerFloats = Tarvi3Fusion::FingerFloats;
    using FingerVectors = Tarvi3Fusion::FingerVectors;

    static constexpr unsigned int s_FilterWindow = 20;
    static constexpr float s_BlendLow = 0.0f;
    static constexpr float s_BlendHigh = 0.2f;

    static const glm::vec3 s_ThumbOffsetLeft;
    static const glm::vec3 s_ThumbOffsetRight;
    static const FingerFloats s_SpreadOffsetsRight;
    static const FingerFloats s_SpreadOffsetsLeft;

    // The hand model is posed, not owned, and must outlive this object; a
    // null model or missing joints are skipped.
    Tarvi3Hand(Definitions::Side side, Models::Hand* hand);

    Tarvi3Hand(const Tarvi3Hand&) = delete;
    Tarvi3Hand& operator=(const Tarvi3Hand&) = delete;

    // One frame: filters and fuses the sample and poses the hand model.
    void ApplySensorData(const Definitions::Tarvi3GloveRaw& raw, bool ignoreThumbIMU, bool ignoreFingerIMU);
    // The flex stage of one channel: the median, blended towards the raw value
    // as it deviates; a jump beyond the blend range is taken as it is and
    // restarts the channel's filter. Channels past the last return the value.
    float ApplyFlexFiltering(unsigned int index, float value);

    // Read-only views of the fusion state.
    Definitions::Side GetSide() const noexcept { return m_Side; }
    float GetBendScale() const noexcept { return m_BendScale; }
    float GetDistalBendScale() const noexcept { return m_DistalBendScale; }
    const FlexArray& GetFilteredFlex() const noexcept { return m_Flex; }
    const FlexArray& GetMergedFlex() const noexcept { return m_Merged; }
    const FlexArray& GetChannelScales() const noexcept { return m_ChannelScales; }
    const Tarvi3Fusion::ImuCounters& GetSameImuCounters() const noexcept { return m_Counters; }
    const Tarvi3Fusion::ImuFlags& GetStaleFlags() const noexcept { return m_Stale; }
    const FingerFloats& GetImuTrust() const noexcept { return m_Trust; }
    const FingerFloats& GetCompensatedImuTrust() const noexcept { return m_CompensatedTrust; }
    const FingerVectors& GetSplitEuler() const noexcept { return m_SplitEuler; }
    const FingerFloats& GetSpreads() const noexcept { return m_Spreads; }
    const FingerFloats& GetAppliedSpreads() const noexcept { return m_AppliedSpreads; }
    const FingerFloats& GetSpreadCorrections() const noexcept { return m_SpreadCorrections; }
    const FingerFloats& GetTipCorrections() const noexcept { return m_TipCorrections; }
    glm::vec3 GetWristCorrection() const noexcept { return m_WristCorrection; }
    glm::quat GetMetacarpalTwist() const noexcept { return m_MetacarpalTwist; }
    float GetThumbCompensationAngle() const noexcept { return m_Thumb.GetCompensationAngle(); }

private:
    // Sensor input and the first half of the pipeline.
    void UpdateSensorData(const Definitions::Tarvi3GloveRaw& raw, bool ignoreThumbIMU, bool ignoreFingerIMU);
    void UpdatePositionsAndRotations();
    void CalcIMUTrustValue();
    void CalcCompensatedIMUTrustValue();
    void CalcIMUCompensation();
    void CalcLocalImuDeltas();
    void CalcLocalRotations();
    // The second half: joint rotations from the fused values.
    void FingerTipApprox();
    void MergeFlexWithIMU();
    void ApplyFlexRotations();
    void ApplyMetacarpalData();
    void CalculateSpread();
    void CalculateSpreadIntersectionOffsets(const FingerFloats& spreads);
    void ApplyWristIMURotation();
    void ApplyFingerIMURotations();

    // Sets a joint's local rotation from a glove-frame rotation. A rotation
    // that comes out unusable keeps the joint's previous pose.
    void SetJointRotation(Definitions::Node* node, const glm::quat& gloveRotation) const;
    glm::vec3 GloveFramePosition(const Definitions::Node* node) const;

    static constexpr size_t s_BonesPerFinger = 4;

    Definitions::Side m_Side;
    bool m_Right;
    float m_Sigma;
    float m_BendScale;
    float m_DistalBendScale;
    glm::vec3 m_ThumbImuOffset;
    glm::vec3 m_WristImuOffset;
    // The two offsets as rotations, worked out once.
    glm::quat m_ThumbImuTurn;
    glm::quat m_WristImuTurn;
    const FingerFloats* m_SpreadOffsets;
    Models::Hand* m_Hand;
    Math::CoordinateSystem::Converter m_ToEngine;
    Math::CoordinateSystem::Converter m_FromEngine;
    // The two converters' rotations, as every frame converts them.
    Math::CoordinateSystem::RotationConverter m_ToEngineRotations;
    Math::CoordinateSystem::RotationConverter m_FromEngineRotations;

    std::array<OnlineDenoiseFilter, Tarvi3Fusion::s_FlexCount> m_Filters;
    FlexArray m_RawFlex{};
    FlexArray m_Flex{};
    FlexArray m_ChannelScales{};
    FlexArray m_Merged{};

    Tarvi3Fusion::ImuCounters m_Counters{};
    Tarvi3Fusion::ImuFlags m_Stale{};
    std::array<glm::quat, Tarvi3Fusion::s_ImuCount> m_Imus;
    std::array<glm::quat, Tarvi3Fusion::s_FingerCount> m_Compensation;
    std::array<glm::quat, Tarvi3Fusion::s_FingerCount> m_HandImuAtCapture;
    std::array<glm::quat, Tarvi3Fusion::s_FingerCount> m_FusedLocal;
    FingerFloats m_Trust{};
    FingerFloats m_CompensatedTrust{};
    FingerVectors m_SplitEuler{};
    // Read by the trust, merge, spread and thumb steps; nothing measures it
    // yet, so it stays zero.
    FingerVectors m_CompensatedEuler{};

    FingerFloats m_Spreads{};
    FingerFloats m_AppliedSpreads{};
    FingerFloats m_SpreadCorrections{};
    FingerFloats m_TipCorrections{};
    glm::vec3 m_WristCorrection{0.0f};
    glm::quat m_MetacarpalTwist;

    MetacarpalSim m_Metacarpals;
    ThumbDataProcessing m_Thumb;

    // Bones 0 to 3 per finger (null where the model has none) and the ring and
    // pinky metacarpals.
    std::array<std::array<Definitions::Node*, s_BonesPerFinger>, Tarvi3Fusion::s_FingerCount> m_Bones{};
    Definitions::Node* m_RingMetacarpal = nullptr;
    Definitions::Node* m_PinkyMetacarpal = nullptr;
    Definitions::Node* m_Wrist = nullptr;
    // Bone-0 rest rotations and the joint positions of the previous frame, in
    // the glove frame.
    std::array<glm::quat, Tarvi3Fusion::s_FingerCount> m_RestLocal;
    FingerVectors m_Bone0Positions{};
    FingerVectors m_Bone2Positions{};
    FingerVectors m_TipPositions{};
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
