/*
 * Builds the hand model of one glove and turns its pose into hand and finger proxies frame by
 * frame. Setup reads a built-in skeleton into the proxy data, puts a hand model over it and files
 * one proxy for the wrist and one for each finger. Each frame is framed by two steps: BeginFrame
 * or BeginReadableFrame decides whether there is anything to animate, and FinishFrame places the
 * tracked wrist and then copies the posed model into the proxies. The model and the proxies refer
 * to the same skeleton nodes, so they have to be rebuilt together.
 */
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/EstimationSystem/Models/HandExtents.h"
#include "HubraLite/EstimationSystem/ProxyCast.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"
#include "SDKBase/Log.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Definitions::ChainType;
using Definitions::FingerProxyData;
using Definitions::HandProxyData;
using Definitions::Node;
using Definitions::ProxyDataBase;
using Definitions::Transform;

constexpr const char* s_InitializeTag = "InitializeSkeletonProxyDataFromHandModel";
constexpr size_t s_FingerCount = 5;

using ::Math::IsFinite;

ChainType FingerChainType(unsigned int finger)
{
    // Relies on the finger chain types being consecutive from FingerThumb on, in the model's
    // finger order: finger 2 gives FingerThumb + 2, which has to be FingerMiddle for the hand
    // length to be found. There is no range check here; both loops that call it stay below
    // s_FingerCount.
    return static_cast<ChainType>(static_cast<int32_t>(ChainType::FingerThumb) + static_cast<int32_t>(finger));
}

// The first proxy filed under the type, or null.
ProxyDataBase* FirstProxy(const Definitions::SkeletonProxyData& proxyData, ChainType type)
{
    // A type with nothing filed may show up as a null list or as an empty one; both give null.
    // Further proxies under the same type are ignored.
    const Definitions::SkeletonProxyData::ProxyList* list = proxyData.GetProxyData(type);
    return list != nullptr && !list->empty() ? list->front() : nullptr;
}

// The world position and rotation of the node in the frame of the wrist node.
void ToWristSpace(const Node& wrist, const Node& node, Transform& out)
{
    // Both values are relative to the wrist, so moving or turning the hand as a whole leaves them
    // unchanged.
    out.SetPosition(wrist.InverseTransformPoint(node.GetWorldPosition()));
    out.SetRotation(wrist.InverseTransformRotation(node.GetWorldRotation()));
}
} // namespace

HandTargetData::HandTargetData(unsigned int id, TimePoint time, const Settings::EstimationSystemSettings* settings,
                               const Users::User* user, const Definitions::Glove* glove)
    : TargetData(id, time, settings, user)
{
    // The glove itself is not kept; each frame passes it in again. Without one, the side stays
    // Invalid, so SetupBuiltInHand later finds no skeleton and returns false.
    if (glove != nullptr)
    {
        m_GloveID = glove->GetInfo().GetDeviceID();
        m_FamilyType = glove->GetInfo().GetFamilyType();
        m_Side = glove->GetInfo().GetSide();
    }
}

HandTargetData::~HandTargetData()
{
    // This body runs before the base class destructor, so the model is gone before the proxy data
    // and the skeleton nodes it refers to.
    delete m_Hand;
    m_Hand = nullptr;
}

bool HandTargetData::IsNewGloveDataAvailable(const TimePoint& now, const Definitions::Glove* glove) const noexcept
{
    // The times must be equal, not just recent: a frame stamped with an earlier tick is not picked
    // up by a later one.
    return glove != nullptr && glove->GetLastFrameTime() == now;
}

bool HandTargetData::BeginFrame(const TimePoint& now, const Definitions::Glove* glove)
{
    if (glove == nullptr)
    {
        KalvoSDK::Log::Warn("Update", "GetGloveData nullptr");
        return false;
    }
    if (!IsNewGloveDataAvailable(now, glove))
    {
        return false;
    }
    // Tested after the frame time, so ticks without new glove data do not use up the single
    // report. SetupBuiltInHand re-arms it.
    if (m_Hand == nullptr)
    {
        if (!m_MissingHandReported)
        {
            m_MissingHandReported = true;
            KalvoSDK::Log::Error("Update", "This should never happen!");
        }
        return false;
    }
    return true;
}

bool HandTargetData::AcceptRawSample(bool readable, const char* reason)
{
    // The reason is only read for an unreadable sample, so it may be null when readable is true.
    if (readable)
    {
        m_UnreadableSampleReported = false;
        return true;
    }
    if (!m_UnreadableSampleReported)
    {
        m_UnreadableSampleReported = true;
        KalvoSDK::Log::Warn("Update", fmt::format("Skipping frames of glove {}: {}",
                                                  Definitions::Utils::IDToHexString(m_GloveID), reason));
    }
    return false;
}

bool HandTargetData::BeginReadableFrame(const TimePoint& now, const Definitions::Glove* glove, FindUnreadable find)
{
    if (!BeginFrame(now, glove))
    {
        return false;
    }
    // BeginFrame has ruled out a null glove by now. A tick it rejects does not reach the sample
    // check, so the warning state stays as it was.
    const char* unreadable = find(glove->GetRaw());
    return AcceptRawSample(unreadable == nullptr, unreadable);
}

void HandTargetData::FinishFrame(const TimePoint& now, const Definitions::Tracker* tracker,
                                 const Definitions::TrackerOffset* offset, bool chainApproximations)
{
    // The order matters: GenerateProxyData copies the tracked wrist out of the model, so placing
    // the wrist afterwards would leave the proxies one frame behind. The chain approximations in
    // turn read the refreshed proxies.
    UpdateTrackedWristTransform(tracker, offset);
    GenerateProxyData();
    if (chainApproximations)
    {
        GetChainApproximations(m_SkeletonProxyData);
    }
    SetFrameTime(now);
}

bool HandTargetData::SetupBuiltInHand()
{
    m_MissingHandReported = false;
    ResetSkeletonProxyData();
    delete m_Hand;
    m_Hand = nullptr;
    // If this fails, m_Hand stays null and BeginFrame turns away the frames that follow.
    Definitions::Skeleton* skeleton = LoadBuiltInHandSkeleton();
    if (skeleton == nullptr)
    {
        return false;
    }

    const Models::HandExtents extents(m_FamilyType);
    m_Hand = new Models::Hand(skeleton, extents);
    // The wrist is turned to identity before the local wrist transform is computed, because that
    // computation adds fixed offsets along the world axes to world positions. With the wrist
    // turned otherwise, the offsets would point in other directions relative to the hand.
    if (m_Hand->GetWristNode() != nullptr)
    {
        m_Hand->GetWristNode()->SetWorldRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    m_Hand->SetLocalWristTransform(CalculateFlexGloveLocalWristTransform());
    return InitializeSkeletonProxyDataFromHandModel();
}

const Definitions::LumarGloveRaw* HandTargetData::FindMagneticSample(const Definitions::GloveRaw* raw,
                                                                     const char*& reason)
{
    constexpr size_t sensorCount = 5;
    if (raw == nullptr)
    {
        reason = "the glove has no raw sample";
        return nullptr;
    }
    if (raw->GetType() != Definitions::GloveRawType::LumarGloveRaw)
    {
        reason = "the raw sample is not a magnetic-sensor sample";
        return nullptr;
    }
    // The type tag checked above is what makes this static_cast valid, so that test has to stay
    // first. On success `reason` is left untouched; a caller that tests it must set it to null
    // beforehand.
    const auto* sample = static_cast<const Definitions::LumarGloveRaw*>(raw);
    if (sample->GetSensorData().size() < sensorCount)
    {
        reason = "the raw sample has fewer than 5 sensors";
        return nullptr;
    }
    return sample;
}

bool HandTargetData::HasBuiltInHand() const noexcept
{
    return m_Side == Definitions::Side::Left || m_Side == Definitions::Side::Right;
}

Definitions::Skeleton* HandTargetData::LoadBuiltInHandSkeleton()
{
    if (!HasBuiltInHand())
    {
        return nullptr;
    }
    const std::vector<unsigned char> file = m_Side == Definitions::Side::Left
                                                ? Files::TarviHandModel::GetLeftHandFile()
                                                : Files::TarviHandModel::GetRightHandFile();
    // Starts as null so that the delete on the failure path is harmless even if the loader
    // produced nothing.
    KalvoSDK::SkeletonSetup* rawSetup = nullptr;
    std::string error;
    if (!FileLoader::KSKL::FromKSKL(file, rawSetup, error))
    {
        delete rawSetup;
        KalvoSDK::Log::Error("Setup", error);
        return nullptr;
    }
    // The setup is needed only while the skeleton is constructed from it, so it is freed right
    // after.
    auto* skeleton = new Definitions::Skeleton(*rawSetup);
    delete rawSetup;
    skeleton->PrepareSkeletonForRetargeting(true);
    m_SkeletonProxyData->SetSkeleton(skeleton);
    return skeleton;
}

Transform* HandTargetData::CalculateFlexGloveLocalWristTransform() const
{
    // At least two fingers are needed because finger 0, the thumb, is left out of the mean.
    if (m_Hand == nullptr || m_Hand->GetWristNode() == nullptr || m_Hand->GetFingersSize() < 2)
    {
        return nullptr;
    }
    // The mean of the four finger knuckles (bone 0 of every finger but the thumb).
    glm::vec3 knuckles(0.0f);
    unsigned int count = 0;
    for (unsigned int finger = 1; finger < m_Hand->GetFingersSize(); ++finger)
    {
        const Models::FingerBones* bones = m_Hand->GetFinger(finger);
        if (bones->GetBonesSize() > 0 && bones->GetBonePtrAt(0)->GetNode() != nullptr)
        {
            knuckles += bones->GetBonePtrAt(0)->GetNode()->GetWorldPosition();
            ++count;
        }
    }
    // Fingers without a first bone or node are not counted, so the mean covers only those found;
    // with none there would be a division by zero.
    if (count == 0)
    {
        return nullptr;
    }
    knuckles /= static_cast<float>(count);
    const bool left = m_Side == Definitions::Side::Left;
    const glm::vec3 wrist = m_Hand->GetWristNode()->GetWorldPosition();
    // Uses the offset from the knuckle mean to the wrist, so where the hand stands does not
    // matter. Example: with the wrist at the origin and the knuckle mean at (-0.09, 0, 0), a left
    // hand gives (0.08, -0.05, 0.038) and a right hand (0.10, -0.05, 0.038).
    const glm::vec3 position(wrist.x - knuckles.x + (left ? -0.01f : 0.01f), wrist.y - knuckles.y - 0.05f,
                             wrist.z - knuckles.z + 0.038f);
    const glm::quat rotation = glm::UnityEuler(-10.0f, 0.0f, left ? -10.0f : 10.0f);
    return new Transform(position, rotation, glm::vec3(1.0f));
}

bool HandTargetData::InitializeSkeletonProxyDataFromHandModel()
{
    if (m_SkeletonProxyData == nullptr || m_Hand == nullptr || m_Hand->GetWristNode() == nullptr)
    {
        KalvoSDK::Log::Error(s_InitializeTag, "There is no proxy data, hand model or wrist node to build proxies from");
        return false;
    }
    Node* wrist = m_Hand->GetWristNode();
    // Filed now but completed last: its length depends on the middle finger's proxy, so the
    // pointer is used again after AddProxyData.
    auto* handProxy = new HandProxyData(m_Side);
    handProxy->SetNodePtrs({wrist});
    m_SkeletonProxyData->AddProxyData(ChainType::Hand, handProxy);

    if (m_Hand->GetFingersSize() != s_FingerCount)
    {
        KalvoSDK::Log::Error(s_InitializeTag, "There's something wrong with the amount of fingers");
        return false;
    }

    FingerProxyData* middle = nullptr;
    for (unsigned int k = 0; k < s_FingerCount; ++k)
    {
        const Models::FingerBones* finger = m_Hand->GetFinger(k);
        std::vector<Node*> nodes;
        float length = 0.0f;
        // The length is the sum of the distances between neighbouring nodes. Nodes at x = 0, -0.04
        // and -0.07 give 0.04 + 0.03 = 0.07. A bone without a node is skipped, and the next
        // distance then spans the gap.
        for (const Models::FingerBone* bone : finger->GetBonePtrs())
        {
            Node* node = bone->GetNode();
            if (node == nullptr)
            {
                continue;
            }
            if (!nodes.empty())
            {
                length += glm::length(node->GetWorldPosition() - nodes.back()->GetWorldPosition());
            }
            nodes.push_back(node);
        }
        const ChainType type = FingerChainType(k);
        auto* fingerProxy = new FingerProxyData(type, m_Side);
        fingerProxy->SetNodePtrs(nodes);
        // A length that is not finite is not stored; the proxy keeps the one it was constructed
        // with.
        if (std::isfinite(length))
        {
            fingerProxy->SetLength(length);
        }
        if (finger->GetMetacarpalBonePtr() != nullptr)
        {
            fingerProxy->SetMetacarpalNodePtr(finger->GetMetacarpalBonePtr()->GetNode());
        }
        m_SkeletonProxyData->AddProxyData(type, fingerProxy);
        if (type == ChainType::FingerMiddle)
        {
            middle = fingerProxy;
        }
    }

    if (middle != nullptr && middle->GetNodeCount() > 0)
    {
        // Wrist to the first middle finger node, plus that finger's chain: 0.09 + 0.08 gives a
        // hand length of 0.17.
        const float handLength =
            glm::length(middle->GetNodePtrAt(0)->GetWorldPosition() - wrist->GetWorldPosition()) + middle->GetLength();
        if (std::isfinite(handLength))
        {
            handProxy->SetHandLength(handLength);
        }
    }
    return true;
}

void HandTargetData::GenerateProxyData()
{
    if (m_SkeletonProxyData == nullptr || m_Hand == nullptr)
    {
        return;
    }
    auto* handProxy = ProxyCast<HandProxyData>(FirstProxy(*m_SkeletonProxyData, ChainType::Hand));
    if (handProxy == nullptr)
    {
        return;
    }
    GenerateHandProxyData(handProxy);
    // Bounded by both counts, since the model may hold fewer or more fingers than there are finger
    // chain types.
    const size_t fingers = m_Hand->GetFingersSize() < s_FingerCount ? m_Hand->GetFingersSize() : s_FingerCount;
    for (unsigned int k = 0; k < fingers; ++k)
    {
        auto* fingerProxy = ProxyCast<FingerProxyData>(FirstProxy(*m_SkeletonProxyData, FingerChainType(k)));
        if (fingerProxy == nullptr)
        {
            // Stops at the first missing finger proxy; the fingers after it keep their previous
            // values.
            return;
        }
        GenerateFingerProxyData(handProxy, fingerProxy, m_Hand->GetFinger(k));
    }
}

void HandTargetData::GenerateHandProxyData(HandProxyData* handProxy)
{
    if (handProxy == nullptr || m_Hand == nullptr)
    {
        return;
    }
    handProxy->SetImuWristRotation(m_Hand->GetImuWristRotation());
    // The tracked wrist may be null here, as it is cleared when there is no tracker. The proxy is
    // marked valid all the same.
    handProxy->CopyLocalWristTransform(m_Hand->GetLocalWristTransformPtr());
    handProxy->CopyTrackedWristTransform(m_Hand->GetTrackedWristTransformPtr());
    handProxy->SetValid(true);
}

void HandTargetData::GenerateFingerProxyData(HandProxyData* handProxy, FingerProxyData* fingerProxy,
                                             Models::FingerBones* finger)
{
    // An early return leaves the proxy's previous values and valid flag as they are.
    if (handProxy == nullptr || fingerProxy == nullptr || finger == nullptr || finger->GetBonesSize() == 0)
    {
        return;
    }
    const Node* wrist = handProxy->GetNodePtrAt(0);
    const Node* first = finger->GetBonePtrAt(0)->GetNode();
    const Node* last = finger->GetBonePtrAt(static_cast<unsigned int>(finger->GetBonesSize() - 1))->GetNode();
    if (wrist == nullptr || first == nullptr || last == nullptr)
    {
        return;
    }
    // Start and end are the first and last bone's nodes, written into the proxy's own transforms;
    // a finger with one bone gets the same pose for both.
    ToWristSpace(*wrist, *first, *fingerProxy->GetStartPtr());
    ToWristSpace(*wrist, *last, *fingerProxy->GetEndPtr());
    fingerProxy->SetValid(true);
}

void HandTargetData::UpdateTrackedWristTransform(const Definitions::Tracker* tracker,
                                                 const Definitions::TrackerOffset* offset)
{
    if (m_Hand == nullptr)
    {
        return;
    }
    const Transform* local = m_Hand->GetLocalWristTransformPtr();
    if (tracker == nullptr || offset == nullptr || local == nullptr)
    {
        // Missing input clears the tracked wrist, whereas a result that is not finite, further
        // down, keeps the last one.
        m_Hand->SetTrackedWristTransform(nullptr);
        return;
    }
    const glm::quat trackerRotation = tracker->GetRotation();
    // Chains tracker, offset and local wrist, each turned by the rotations before it. With
    // identity rotations, a tracker at (0, 1, 0), an offset of (0, 0, 0.02) and a local position
    // of (0.08, -0.05, 0.038) give (0.08, 0.95, 0.058).
    const glm::vec3 basePosition = tracker->GetPosition() + trackerRotation * offset->GetTranslation();
    const glm::quat baseRotation = trackerRotation * offset->GetRotation();
    const glm::vec3 position = basePosition + baseRotation * local->GetPosition();
    const glm::quat rotation = baseRotation * local->GetRotation();
    // Checked before anything is written, so position and rotation change together or not at all.
    if (!IsFinite(position) || !IsFinite(rotation))
    {
        return;
    }
    Transform* tracked = m_Hand->GetTrackedWristTransformPtr();
    if (tracked == nullptr)
    {
        m_Hand->SetTrackedWristTransform(new Transform(position, rotation, glm::vec3(1.0f)));
        return;
    }
    // The existing transform is updated in place, which avoids an allocation per frame.
    tracked->SetPosition(position);
    tracked->SetRotation(rotation);
    tracked->SetScale(glm::vec3(1.0f));
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
