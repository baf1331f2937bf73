#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/IdIndex.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Definitions/Streams.h"

namespace HubraLite
{
namespace Definitions
{
class ErgonomicsData;
class Glove;
class Node;
class RawSkeletonInfo;
class SkeletonOutput;
class SkeletonProxyData;
class UserDeviceData;
namespace Calibration
{
class GloveProfile;
}
} // namespace Definitions

namespace Settings
{
class EstimationSystemSettings;
}

namespace Users
{
class User;
}

namespace EstimationSystem
{
namespace Hands
{
class HandTargetData;
}

// Turns every user's glove frames into hand poses: one hand target per glove,
// of the class of the glove's family, fed with the glove's frames of each
// tick and the user's hand tracker and offset. Targets whose glove, user or
// calibration profile went away, or whose glove stopped sending for longer
// than the timeout, are dropped. From the targets it hands out the proxy data
// retargeting reads, raw skeletons (with their descriptions) and ergonomics.
//
// No lock: owned by the coordinator and used only on its thread, inside its
// tick. The settings are the engine's and outlive the system.
class EstimationSystem
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using DeviceDataList = std::vector<Definitions::UserDeviceData*>;

    // Seconds without a frame after which a glove gets no new target and,
    // once its target's last frame is as old, loses its target.
    static constexpr float s_TargetTimeout = 5.0f;

    explicit EstimationSystem(const Settings::EstimationSystemSettings* settings);
    virtual ~EstimationSystem();

    EstimationSystem(const EstimationSystem&) = delete;
    EstimationSystem& operator=(const EstimationSystem&) = delete;

    // One tick: drops the targets nobody keeps, updates the targets whose
    // glove sent a frame stamped with the tick time, then adds targets for new
    // gloves.
    void Update(TimePoint now, const DeviceDataList& list);

    // The proxy data of the glove's target (owned by the target; valid until
    // the target is dropped); null and false when no target has the glove.
    bool GetHandProxyData(uint32_t gloveID, Definitions::SkeletonProxyData** out) const;
    // A new description of the glove's raw hand skeleton for the caller; null
    // when no target has the glove.
    std::unique_ptr<Definitions::RawSkeletonInfo> GetRawSkeletonInfo(uint32_t gloveID) const;
    // One raw skeleton per target (only those updated in this tick when
    // onlyNew), with the wrist placed for the hand motion; skeleton id = glove
    // id. Targets without a hand proxy are left out.
    std::vector<std::unique_ptr<Definitions::SkeletonOutput>> GenerateRawSkeleton(TimePoint now,
                                                                                  Definitions::HandMotion handMotion,
                                                                                  bool onlyNew);
    // The same into outputs the caller keeps from tick to tick: the first
    // entries of `outputs` are refilled in place (more are added when there
    // are too few) and the number filled is returned; the entries after them
    // are spare. Once the list has grown, a tick allocates nothing.
    size_t GenerateRawSkeleton(TimePoint now, Definitions::HandMotion handMotion, bool onlyNew,
                               std::vector<std::unique_ptr<Definitions::SkeletonOutput>>& outputs);
    // The joint angles of every target (only those updated in this tick when
    // onlyNew).
    std::vector<std::unique_ptr<Definitions::ErgonomicsData>> GenerateErgonomics(TimePoint now, bool onlyNew) const;

    size_t GetHandTargetCount() const noexcept { return m_HandTargets.size(); }
    // The target of the glove, or null; owned by the system.
    const Hands::HandTargetData* GetHandTarget(uint32_t gloveID) const noexcept;

    // Whether a time point is more than the timeout before now, in whole
    // milliseconds (5.0009 s is not, 5.001 s is).
    static bool IsTimedOut(TimePoint now, TimePoint then) noexcept;

protected:
    // Makes the target of the glove's family with the next target id; the
    // profile (a clone the target may keep) is given for the families that
    // need one. Null when the family has no target class. The row of the
    // family in Hands/HandTargetFactory.cpp builds it. Tests override it.
    virtual std::unique_ptr<Hands::HandTargetData> CreateHandTarget(
        uint32_t id, TimePoint now, const Users::User* user, const Definitions::Glove* glove,
        std::unique_ptr<Definitions::Calibration::GloveProfile> profile);

    const Settings::EstimationSystemSettings* GetSettings() const noexcept { return m_Settings; }

private:
    // A target with the creation time of the profile it was built on (for the
    // families that need a profile), and the node count of its last raw
    // skeleton, reserved up front for the next one.
    struct Target
    {
        std::unique_ptr<Hands::HandTargetData> data;
        bool hasProfile = false;
        std::chrono::system_clock::time_point profileTime;
        uint32_t rawNodeCount = 0;
    };

    void RemoveOldTargetData(TimePoint now, const DeviceDataList& list);
    void UpdateTargetData(TimePoint now, const DeviceDataList& list);
    void AddNewTargetData(TimePoint now, const DeviceDataList& list);
    bool AddHandTargetData(TimePoint now, const Definitions::UserDeviceData* data, Definitions::Side side);
    // Whether the entry keeps the target (same user, same glove, the profile
    // the target was built on, and not both glove and target silent).
    bool KeepsTarget(TimePoint now, const Definitions::UserDeviceData& data, const Target& target) const;
    const Target* FindTarget(uint32_t gloveID) const noexcept;
    // Rebuilds m_TargetsByGlove after the targets changed.
    void IndexTargets();

    // Gloves whose family could not be estimated are reported once while they
    // stay present, not on every tick.
    bool ReportUnestimatedGlove(uint32_t gloveID);
    void ForgetAbsentUnestimatedGloves(TimePoint now, const DeviceDataList& list);

    const Settings::EstimationSystemSettings* m_Settings;
    std::vector<Target> m_HandTargets;
    // The positions of the targets by glove id, kept while the targets change.
    Definitions::IdIndex<size_t> m_TargetsByGlove;
    // Per tick, refilled by each step that searches the list: the entries by
    // user id, and the entries whose glove on a side has a frame of the tick
    // by side and glove id.
    Definitions::IdIndex<const Definitions::UserDeviceData*> m_EntriesByUser;
    Definitions::IdIndex<const Definitions::UserDeviceData*, uint64_t> m_NewFramesByGlove;
    uint32_t m_NextTargetID = 0;
    std::vector<uint32_t> m_UnestimatedGloves;
};
} // namespace EstimationSystem
} // namespace HubraLite
