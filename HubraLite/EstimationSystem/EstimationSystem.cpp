/*
 * Keeps at most one estimation target per glove in step with the device entries passed in each
 * tick, and turns those targets into skeleton outputs and ergonomics records. Update first drops
 * the targets that no entry supports, then feeds this tick's frames to the rest, then creates
 * targets for gloves that lack one. The targets sit in m_HandTargets, and m_TargetsByGlove maps a
 * glove id to a position in it, so the index has to be rebuilt after every change of that vector.
 * The output calls read the targets afterwards; with onlyNew they need the same time value that
 * Update was given.
 */
#include "HubraLite/EstimationSystem/EstimationSystem.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/DeviceTypeNames.h"
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/EstimationSystem/Ergonomics.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetFactory.h"
#include "HubraLite/EstimationSystem/ProxyCast.h"
#include "HubraLite/Definitions/User.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace
{
using Definitions::DeviceFamilyType;
using Definitions::Glove;
using Definitions::Side;
using Definitions::UserDeviceData;
using Definitions::Calibration::GloveProfileType;

// The profile kind a family's estimation is built on; Invalid for the
// families that need none.
GloveProfileType RequiredProfileType(DeviceFamilyType family) noexcept
{
    // Tested before the general magnetic check, so a family that passes both tests gets the
    // VeldraPro kind.
    if (Definitions::IsProfessionalMagneticFamily(family))
    {
        return GloveProfileType::VeldraPro;
    }
    return Definitions::IsMagneticFamily(family) ? GloveProfileType::Veldra : GloveProfileType::Invalid;
}

const Glove* GloveOfSide(const UserDeviceData& data, Side side) noexcept
{
    // Any side but Left reads the right glove, so callers settle the side first: KeepsTarget folds
    // it to Left or Right, and AddHandTargetData turns other values away.
    return side == Side::Left ? data.GetLeftGloveDataPtr() : data.GetRightGloveDataPtr();
}

uint32_t UserIDOf(const UserDeviceData& data) noexcept
{
    // An entry without user info counts as user 0, so it can only keep a target whose own user id
    // is 0 as well.
    return data.GetInfo() != nullptr ? data.GetInfo()->GetUserID() : 0;
}

const std::string_view s_SensorMarker = "_sensor";

bool IsSensorNode(const Definitions::Node& node)
{
    // The marker may stand anywhere in the name, not just at its end, and the match is
    // case-sensitive.
    return node.GetName().find(s_SensorMarker) != std::string::npos;
}

// A raw skeleton's wrist as placed for the output: the local transform that
// setting the placement as its world position and rotation gives it, and the
// world data a refresh works out from that, to the bit. The proxy skeleton
// itself is left as it is (for retargeting, and without a refresh of the
// whole hand afterwards).
struct PlacedWrist
{
    // Compared by address to recognise the wrist during the walk; it is not owned and must outlive
    // the placement.
    const Definitions::Node* node;
    Definitions::Transform local;
    Definitions::Node::WorldLanes world;
};

// One step down the hierarchy. PlaceWrist and both recursive walks go through it, so a node gets
// the same result whichever of them reaches it.
Definitions::Node::WorldLanes WorldBelow(const Definitions::Node::WorldLanes& parent,
                                         const Definitions::Transform& local)
{
    using namespace Math::Lanes;
    return {Definitions::Node::ChildWorldPosition(parent, FromVec3(local.GetPosition())),
            Definitions::Node::ChildWorldRotation(parent.rotation, FromQuat(local.GetRotation())),
            parent.scale * FromVec3(local.GetScale())};
}

PlacedWrist PlaceWrist(const Definitions::Node& wrist, const Definitions::Transform& placement)
{
    using namespace Math::Lanes;
    // What SetWorldPosition and SetWorldRotation store.
    const Definitions::Node* parent = wrist.GetParent();
    // Starts from a copy of the current local transform so that the wrist keeps its own scale;
    // only position and rotation are replaced below.
    Definitions::Transform local = wrist.GetLocalTransform();
    // The placement is in world space. Under a parent it has to be turned into the parent's space,
    // while without one local and world are the same.
    local.SetPosition(parent == nullptr ? placement.GetPosition()
                                        : parent->InverseTransformPoint(placement.GetPosition()));
    local.SetRotation(parent == nullptr ? placement.GetRotation()
                                        : parent->InverseTransformRotation(placement.GetRotation()));
    // What a refresh of the wrist works out.
    const Definitions::Node::WorldLanes world =
        parent == nullptr
            ? Definitions::Node::WorldLanes{FromVec3(local.GetPosition()), FromQuat(local.GetRotation()),
                                            FromVec3(local.GetScale())}
            : WorldBelow(parent->GetWorldLanes(), local);
    return {&wrist, local, world};
}

// The world data of the node with the wrist placed, when it is the wrist or
// lies below it; false (and nothing written) for any other node.
bool PlacedWorld(const Definitions::Node* node, const PlacedWrist& wrist, Definitions::Node::WorldLanes& world)
{
    // The climb went past the topmost node without meeting the wrist, so the starting node does
    // not lie below it.
    if (node == nullptr)
    {
        return false;
    }
    if (node == wrist.node)
    {
        world = wrist.world;
        return true;
    }
    // Climbs first and composes on the way back. For wrist > A > B, asking for B asks for A, which
    // asks for the wrist; then A is worked out from the wrist's placed data and B from A's.
    Definitions::Node::WorldLanes parent;
    if (!PlacedWorld(node->GetParent(), wrist, parent))
    {
        return false;
    }
    world = WorldBelow(parent, node->GetLocalTransform());
    return true;
}

Definitions::Transform ToTransform(const Definitions::Node::WorldLanes& world)
{
    return Definitions::Transform(Math::Lanes::ToVec3(world.position), Math::Lanes::ToQuat(world.rotation),
                                  Math::Lanes::ToVec3(world.scale));
}

// The raw skeleton's nodes, depth first in child order, sensor nodes left
// out (their children are not): each with its world and local transform as
// they are with the wrist placed. `parentWorld` carries the world data of
// the parent when it is the wrist or lies below it.
void GenerateEstimationOutputNodesRecursive(const Definitions::Node* node, const PlacedWrist& wrist,
                                            const Definitions::Node::WorldLanes* parentWorld,
                                            Definitions::SkeletonOutput& output)
{
    if (node == nullptr)
    {
        return;
    }
    Definitions::Node::WorldLanes world;
    // Stays null for a node that is neither the wrist nor below it. Such a node is written with
    // its own world transform, and its children are told that nothing above them was moved.
    const Definitions::Node::WorldLanes* placed = nullptr;
    if (node == wrist.node)
    {
        // The wrist is tested before parentWorld is considered, because its placed data replaces
        // whatever its parent would give.
        world = wrist.world;
        placed = &world;
    }
    else if (parentWorld != nullptr)
    {
        world = WorldBelow(*parentWorld, node->GetLocalTransform());
        placed = &world;
    }
    // The world data is worked out above even for a sensor node, since its children are still
    // visited and build on it.
    if (!IsSensorNode(*node))
    {
        // Only the wrist's local transform differs from the stored one. Nodes below it move in the
        // world but keep their place relative to their parent.
        output.EmplaceNode(node->GetID(), placed != nullptr ? ToTransform(world) : node->GetWorldTransform(),
                           node == wrist.node ? wrist.local : node->GetLocalTransform());
    }
    for (size_t child = 0; child < node->GetChildCount(); ++child)
    {
        // `placed` points at this call's `world`, which stays alive until all the children have
        // returned.
        GenerateEstimationOutputNodesRecursive(node->GetChildAt(child), wrist, placed, output);
    }
}
} // namespace

// The settings pointer is only stored here and later handed to each target that is created, so the
// settings have to stay alive as long as targets are being made.
EstimationSystem::EstimationSystem(const Settings::EstimationSystemSettings* settings) : m_Settings(settings) {}

EstimationSystem::~EstimationSystem() = default;

bool EstimationSystem::IsTimedOut(TimePoint now, TimePoint then) noexcept
{
    // Whole milliseconds, truncated toward zero, so that 5.0009 s counts as
    // 5.000 s.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - then).count() / 1000000;
    // The comparison is strict, so an age exactly equal to the limit is still in time. A `then`
    // that lies after `now` gives a negative age rather than a huge one.
    return static_cast<float>(milliseconds) / 1000.0f > s_TargetTimeout;
}

void EstimationSystem::Update(TimePoint now, const DeviceDataList& list)
{
    // Removal comes first so that a glove whose target is dropped here, for instance because its
    // profile changed, can get a new one in the last step of the same tick. A target made in that
    // last step gets its first Update call from this class in a later tick.
    RemoveOldTargetData(now, list);
    UpdateTargetData(now, list);
    AddNewTargetData(now, list);
}

// Decides whether one entry supports the target: same user, same glove on the same side, same
// profile where the family needs one, and a recent frame. A single failed test is enough for a no,
// but another entry of the same user may still say yes.
bool EstimationSystem::KeepsTarget(TimePoint now, const UserDeviceData& data, const Target& target) const
{
    const Hands::HandTargetData& hand = *target.data;
    if (UserIDOf(data) != hand.GetUserID())
    {
        return false;
    }
    const Glove* glove = GloveOfSide(data, hand.GetSide() == Side::Left ? Side::Left : Side::Right);
    if (glove == nullptr || glove->GetInfo().GetDeviceID() != hand.GetGloveID())
    {
        return false;
    }
    const GloveProfileType profileType = RequiredProfileType(glove->GetInfo().GetFamilyType());
    if (profileType != GloveProfileType::Invalid)
    {
        const Definitions::Calibration::GloveProfile* profile = data.GetGloveProfilePtr(hand.GetSide(), profileType);
        // The timestamp is tested for being different, not newer, so a switch back to an older
        // profile also ends the target. It is then rebuilt on a clone of the current profile
        // instead of being changed in place.
        if (profile == nullptr || !target.hasProfile || profile->GetInitTimestamp() != target.profileTime)
        {
            return false;
        }
    }
    // One recent time is enough; the target goes only when both its own last frame and the glove's
    // have timed out.
    return !IsTimedOut(now, hand.GetLastFrameTime()) || !IsTimedOut(now, glove->GetLastFrameTime());
}

void EstimationSystem::RemoveOldTargetData(TimePoint now, const DeviceDataList& list)
{
    // Only an entry of the target's user can keep it.
    m_EntriesByUser.Clear();
    for (const UserDeviceData* data : list)
    {
        if (data != nullptr)
        {
            // Several entries may share a user id. All of them are filed, and any one of them can
            // keep the target.
            m_EntriesByUser.Add(UserIDOf(*data), data);
        }
    }
    // The lookups below come after the sort; the other two indexes follow the same order of clear,
    // add, sort and look up.
    m_EntriesByUser.Sort();
    // A target whose user has no entry in the list has nothing to keep it and is removed, so an
    // empty list removes them all.
    auto kept = [&](const Target& target) {
        return m_EntriesByUser.AnyOf(target.data->GetUserID(), [&](const UserDeviceData* data) {
            return KeepsTarget(now, *data, target);
        });
    };
    const size_t before = m_HandTargets.size();
    m_HandTargets.erase(std::remove_if(m_HandTargets.begin(), m_HandTargets.end(),
                                       [&](const Target& target) { return !kept(target); }),
                        m_HandTargets.end());
    if (m_HandTargets.size() != before)
    {
        // Erasing shifts the later targets down: with three targets, dropping position 1 moves the
        // one at 2 to 1. The old index would then point at the wrong target or past the end.
        IndexTargets();
    }
}

void EstimationSystem::UpdateTargetData(TimePoint now, const DeviceDataList& list)
{
    // A target takes the first entry, in list order, whose glove on the
    // target's side is the target's glove with a frame of this tick.
    m_NewFramesByGlove.Clear();
    for (const UserDeviceData* data : list)
    {
        if (data == nullptr)
        {
            continue;
        }
        for (const bool left : {true, false})
        {
            const Glove* glove = left ? data->GetLeftGloveDataPtr() : data->GetRightGloveDataPtr();
            // The frame time must equal `now` exactly, so the caller has to pass the very time
            // value the frames were stamped with.
            if (glove != nullptr && glove->GetLastFrameTime() == now)
            {
                // The side is part of the key, so a glove listed as a left one never feeds a
                // target for the right hand, even when the ids agree.
                m_NewFramesByGlove.Add(Definitions::SidedKey(left, glove->GetInfo().GetDeviceID()), data);
            }
        }
    }
    if (m_NewFramesByGlove.Size() == 0)
    {
        return;
    }
    // That the first entry in list order wins relies on equal keys keeping the order in which they
    // were added.
    m_NewFramesByGlove.Sort();
    for (Target& target : m_HandTargets)
    {
        Hands::HandTargetData& hand = *target.data;
        const bool left = hand.GetSide() == Side::Left;
        const UserDeviceData* const* found =
            m_NewFramesByGlove.Find(Definitions::SidedKey(left, hand.GetGloveID()));
        // No frame this tick: the target is left untouched and its last frame time goes on ageing
        // until KeepsTarget gives it up.
        if (found == nullptr)
        {
            continue;
        }
        const UserDeviceData* data = *found;
        // Glove, tracker and tracker offset are all taken from the same entry and side, so data of
        // two entries is never mixed in one update.
        hand.Update(now, left ? data->GetLeftGloveDataPtr() : data->GetRightGloveDataPtr(),
                    left ? data->GetLeftHandTrackerPtr() : data->GetRightHandTrackerPtr(),
                    left ? data->GetLeftHandTrackerOffsetPtr() : data->GetRightHandTrackerOffsetPtr());
    }
}

void EstimationSystem::AddNewTargetData(TimePoint now, const DeviceDataList& list)
{
    // Done before any creation attempt, so a glove that was away and has come back with an
    // unsupported type is reported again.
    ForgetAbsentUnestimatedGloves(now, list);
    for (const UserDeviceData* data : list)
    {
        if (data == nullptr)
        {
            continue;
        }
        for (const Side side : {Side::Left, Side::Right})
        {
            const Glove* glove = GloveOfSide(*data, side);
            if (glove == nullptr || IsTimedOut(now, glove->GetLastFrameTime()))
            {
                continue;
            }
            // One target per glove, whoever's it is: a glove with a target
            // (the user's own or another's) gets none.
            if (FindTarget(glove->GetInfo().GetDeviceID()) == nullptr)
            {
                // The result is ignored on purpose of the flow: a glove that gets no target now,
                // say for want of a profile, is simply tried again in the next tick.
                AddHandTargetData(now, data, side);
            }
        }
    }
}

bool EstimationSystem::AddHandTargetData(TimePoint now, const UserDeviceData* data, Side side)
{
    if (data == nullptr || (side != Side::Left && side != Side::Right))
    {
        return false;
    }
    const Glove* glove = GloveOfSide(*data, side);
    if (glove == nullptr)
    {
        return false;
    }
    const uint32_t gloveID = glove->GetInfo().GetDeviceID();
    // Checked here as well as in AddNewTargetData, so the one-target rule holds for a direct call
    // too.
    if (FindTarget(gloveID) != nullptr)
    {
        // One target per glove, whoever's it is.
        return false;
    }

    const DeviceFamilyType family = glove->GetInfo().GetFamilyType();
    const GloveProfileType profileType = RequiredProfileType(family);
    std::unique_ptr<Definitions::Calibration::GloveProfile> profile;
    Target target;
    if (profileType != GloveProfileType::Invalid)
    {
        // These families are estimated only once a fitting profile arrived;
        // until then the glove silently has no target.
        const Definitions::Calibration::GloveProfile* source = data->GetGloveProfilePtr(side, profileType);
        // The profile's own type is compared as well, so one filed under the wanted kind but
        // carrying another type is not used.
        if (source == nullptr || source->GetProfileType() != profileType)
        {
            return false;
        }
        // The target works on its own clone, which is handed over to it below, and so does not
        // depend on how long the entry's profile lives.
        profile.reset(source->Clone());
        target.hasProfile = true;
        // Taken from the source, not the clone, because KeepsTarget later compares it with the
        // timestamp of the entry's profile.
        target.profileTime = source->GetInitTimestamp();
    }

    // The next id is passed in but only counted up after success, so failed attempts, which may
    // recur every tick, use up no ids.
    target.data = CreateHandTarget(m_NextTargetID, now, data->GetInfo(), glove, std::move(profile));
    if (target.data == nullptr)
    {
        // Creation is retried each tick, so without this check the same error would be logged each
        // time. It appears once per glove until the glove is forgotten.
        if (ReportUnestimatedGlove(gloveID))
        {
            KalvoSDK::Log::Error("AddHandTargetData",
                                 fmt::format("Hand estimation could not be initialized for glove with type : {}", family));
        }
        return false;
    }
    ++m_NextTargetID;
    // This may reallocate the vector, so Target pointers obtained earlier become invalid. The hand
    // data behind each unique_ptr stays at its address.
    m_HandTargets.push_back(std::move(target));
    IndexTargets();
    return true;
}

std::unique_ptr<Hands::HandTargetData> EstimationSystem::CreateHandTarget(
    uint32_t id, TimePoint now, const Users::User* user, const Glove* glove,
    std::unique_ptr<Definitions::Calibration::GloveProfile> profile)
{
    // The family alone picks the line that builds the target. A family without a line gives null,
    // which the caller treats as an estimation that could not be initialised.
    const Hands::HandTargetLine* line = Hands::FindHandTargetLine(glove->GetInfo().GetFamilyType());
    if (line == nullptr)
    {
        return nullptr;
    }
    return line->create(id, now, m_Settings, user, glove, std::move(profile));
}

// Returns true only the first time a glove is seen here, and remembers it, so the caller can log
// on true.
bool EstimationSystem::ReportUnestimatedGlove(uint32_t gloveID)
{
    if (std::find(m_UnestimatedGloves.begin(), m_UnestimatedGloves.end(), gloveID) != m_UnestimatedGloves.end())
    {
        return false;
    }
    m_UnestimatedGloves.push_back(gloveID);
    return true;
}

void EstimationSystem::ForgetAbsentUnestimatedGloves(TimePoint now, const DeviceDataList& list)
{
    if (m_UnestimatedGloves.empty())
    {
        return;
    }
    // A glove counts as present when some entry holds it on either side with a frame that has not
    // timed out; being listed with an old frame is not enough.
    auto present = [&](uint32_t gloveID) {
        return std::any_of(list.begin(), list.end(), [&](const UserDeviceData* data) {
            if (data == nullptr)
            {
                return false;
            }
            for (const Glove* glove : {data->GetLeftGloveDataPtr(), data->GetRightGloveDataPtr()})
            {
                if (glove != nullptr && glove->GetInfo().GetDeviceID() == gloveID &&
                    !IsTimedOut(now, glove->GetLastFrameTime()))
                {
                    return true;
                }
            }
            return false;
        });
    };
    m_UnestimatedGloves.erase(std::remove_if(m_UnestimatedGloves.begin(), m_UnestimatedGloves.end(),
                                             [&](uint32_t gloveID) { return !present(gloveID); }),
                              m_UnestimatedGloves.end());
}

// The returned pointer is good only until m_HandTargets next changes, as it points into the
// vector.
const EstimationSystem::Target* EstimationSystem::FindTarget(uint32_t gloveID) const noexcept
{
    const size_t* position = m_TargetsByGlove.Find(gloveID);
    return position != nullptr ? &m_HandTargets[*position] : nullptr;
}

// Rebuilds the whole index from the vector. It must run after each insertion or removal, because
// the stored values are positions, not pointers.
void EstimationSystem::IndexTargets()
{
    m_TargetsByGlove.Clear();
    for (size_t position = 0; position < m_HandTargets.size(); ++position)
    {
        m_TargetsByGlove.Add(m_HandTargets[position].data->GetGloveID(), position);
    }
    m_TargetsByGlove.Sort();
}

// The target stays owned by this system; the pointer ends with the target, which a later Update
// may remove.
const Hands::HandTargetData* EstimationSystem::GetHandTarget(uint32_t gloveID) const noexcept
{
    const Target* target = FindTarget(gloveID);
    return target != nullptr ? target->data.get() : nullptr;
}

// False when `out` is null, when the glove has no target, or when the target has no proxy data. In
// the last two cases `*out` has been set to null. The proxy data is lent, not handed over.
bool EstimationSystem::GetHandProxyData(uint32_t gloveID, Definitions::SkeletonProxyData** out) const
{
    if (out == nullptr)
    {
        return false;
    }
    *out = nullptr;
    const Target* target = FindTarget(gloveID);
    if (target != nullptr)
    {
        *out = target->data->GetSkeletonProxyData();
    }
    return *out != nullptr;
}

// Null means that the glove has no target. A target without usable proxy data still gives a
// record, which carries the glove id but gets no root fix-up.
std::unique_ptr<Definitions::RawSkeletonInfo> EstimationSystem::GetRawSkeletonInfo(uint32_t gloveID) const
{
    const Target* target = FindTarget(gloveID);
    if (target == nullptr)
    {
        return nullptr;
    }
    auto info = std::make_unique<Definitions::RawSkeletonInfo>();
    info->SetGloveID(gloveID);
    const Definitions::SkeletonProxyData* proxyData = target->data->GetSkeletonProxyData();
    if (proxyData != nullptr && proxyData->GenerateOutputRawSkeleton(info.get()))
    {
        std::vector<Definitions::NodeInfo*> nodes = info->GetNodeInfo();
        if (!nodes.empty())
        {
            // The first node described is always a root.
            nodes.front()->SetParentID(nodes.front()->GetNodeID());
        }
    }
    return info;
}

std::vector<std::unique_ptr<Definitions::SkeletonOutput>> EstimationSystem::GenerateRawSkeleton(
    TimePoint now, Definitions::HandMotion handMotion, bool onlyNew)
{
    std::vector<std::unique_ptr<Definitions::SkeletonOutput>> outputs;
    outputs.reserve(m_HandTargets.size());
    // The list starts empty, so the other overload appends each output it fills and the returned
    // count already matches the size.
    outputs.resize(GenerateRawSkeleton(now, handMotion, onlyNew, outputs));
    return outputs;
}

// Refills the caller's outputs from the front and adds more only when they run out. Just the first
// `filled` entries belong to this call: with three outputs passed in and two targets used, it
// returns 2 and the third keeps its old content.
size_t EstimationSystem::GenerateRawSkeleton(TimePoint now, Definitions::HandMotion handMotion, bool onlyNew,
                                             std::vector<std::unique_ptr<Definitions::SkeletonOutput>>& outputs)
{
    size_t filled = 0;
    for (Target& target : m_HandTargets)
    {
        const Hands::HandTargetData& hand = *target.data;
        Definitions::SkeletonProxyData* proxyData = hand.GetSkeletonProxyData();
        if ((onlyNew && hand.GetLastFrameTime() != now) || proxyData == nullptr)
        {
            continue;
        }
        const auto* handProxies = proxyData->GetProxyData(Definitions::ChainType::Hand);
        auto* handProxy = handProxies != nullptr && !handProxies->empty()
                              ? ProxyCast<Definitions::HandProxyData>(handProxies->front())
                              : nullptr;
        Definitions::Node* wrist = handProxy != nullptr ? handProxy->GetNodePtrAt(0) : nullptr;
        // Without a wrist node there is nothing to place, so the target gives no output at all
        // rather than an unplaced skeleton.
        if (wrist == nullptr)
        {
            continue;
        }
        Definitions::Transform placement = Definitions::Transform::Default();
        handProxy->CalculateWristTransform(handMotion, placement);
        // The wrist is placed for the output only: the nodes are read as
        // they would be with the wrist placed, and left as they are.
        const PlacedWrist placed = PlaceWrist(*wrist, placement);

        if (filled == outputs.size())
        {
            outputs.push_back(std::make_unique<Definitions::SkeletonOutput>());
        }
        // The count goes up only after all the skips above, so the filled outputs lie next to each
        // other without gaps.
        Definitions::SkeletonOutput& output = *outputs[filled++];
        output.Restart(hand.GetGloveID(), 0);
        // The node count of the target's previous output serves as the size hint; it is brought up
        // to date after the walk.
        output.ReserveNodes(target.rawNodeCount);
        const Definitions::Node* root = proxyData->GetRawSkeletonRootNodePtr();
        // A root below the wrist starts from its placed parent.
        Definitions::Node::WorldLanes rootParent;
        // When the root is the wrist, the walk places it itself. When the root lies above or
        // beside the wrist, PlacedWorld returns false, rootParent stays unset and null is passed
        // on instead.
        const bool rootBelowWrist =
            root != nullptr && root != wrist && PlacedWorld(root->GetParent(), placed, rootParent);
        GenerateEstimationOutputNodesRecursive(root, placed, rootBelowWrist ? &rootParent : nullptr, output);
        target.rawNodeCount = output.GetNumberOfNodes();
    }
    return filled;
}

std::vector<std::unique_ptr<Definitions::ErgonomicsData>> EstimationSystem::GenerateErgonomics(TimePoint now,
                                                                                               bool onlyNew) const
{
    std::vector<std::unique_ptr<Definitions::ErgonomicsData>> records;
    records.reserve(m_HandTargets.size());
    for (const Target& target : m_HandTargets)
    {
        if (!onlyNew || target.data->GetLastFrameTime() == now)
        {
            // A record is added even when the target yields no values, so a caller may meet
            // records that hold nothing but the glove id.
            records.push_back(Ergonomics::GetErgonomicsData(*target.data));
        }
    }
    return records;
}
} // namespace EstimationSystem
} // namespace HubraLite
