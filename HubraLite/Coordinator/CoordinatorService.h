#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/Coordinator/LandscapeAssembler.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/IdIndex.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/Definitions/UserProxyData.h"
#include "HubraLite/Service.h"
#include "linux/Lock.h"

namespace HubraLite
{
class IStreamPublisher;

namespace Settings
{
class HubraLiteSettings;
}
namespace Devices
{
class DeviceService;
}
namespace Users
{
class User;
class UserSystem;
}
namespace Definitions
{
class GestureStream;
class Session;
class RawSkeletonInfo;
class Skeleton;
class SkeletonOutput;
namespace Calibration
{
class GloveProfile;
}
} // namespace Definitions
namespace Skeletons
{
class SkeletonCollection;
}
namespace EstimationSystem
{
class EstimationSystem;
}
namespace RetargetingSystem
{
class RetargetingSystem;
}

namespace Coordinator
{
// The engine's central pipeline, named "Coordinator". Other services hand it
// glove frames, glove profiles, trackers, landscape pieces and gesture
// streams from their own threads; each of them but the landscape pieces
// (taken at the next landscape build) wakes it. Each tick it takes them in, runs the user
// commands, hand estimation and retargeting for every user, and publishes the
// raw skeleton, ergonomics, skeleton, gesture, extra data and raw device data
// streams and, about once a second, the landscape through the callbacks
// service.
//
// Threads: the wiring (Set*Ptr) happens before the thread starts, and the
// session is fixed at construction (the engine's owner makes it before the
// coordinator and deletes it after; the thread only reads it). Each input
// queue has its own mutex, held for one append or one swap, never two at a
// time and never around a call into another service. m_LandscapeMutex guards
// the current landscape and m_HandMotionMutex the raw skeleton hand motion;
// both are read by application threads. m_EstimationMutex guards the hand
// targets against the raw skeleton description asked for by application
// threads: the tick holds it while it changes them. The tick holds the user system's lock
// from the user commands to the end of retargeting, and the skeleton
// collection's lock (taken after it) while it retargets the loaded skeletons.
// Everything else (current gloves, profiles, trackers, the estimation and
// retargeting systems, the landscape assembler) belongs to the coordinator's
// thread.
class CoordinatorService : public Service, public ICoordinatorInputs
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr const char* s_Name = "Coordinator";
    // How long after a glove frame a gesture stream may wait for the tick of
    // the next one instead of waking the service.
    static constexpr std::chrono::milliseconds s_GestureRideHold{100};

    // Publishes to the callbacks service, builds hand estimation on the engine
    // settings' estimation section and converts the streams for the session.
    // None is owned, and the session outlives the service. Each may be null:
    // without callbacks nothing is published; without settings estimation
    // uses the defaults; without a session the skeleton, raw skeleton, extra
    // data and raw device data streams are not built.
    CoordinatorService(IStreamPublisher* callbacks,
                       Settings::HubraLiteSettings* settings,
                       const Definitions::Session* session = nullptr);
    ~CoordinatorService() override;

    // The coordinator created last that still exists, or null.
    static CoordinatorService* GetSingleton() noexcept { return s_Singleton.load(); }

    void SetDeviceServicePtr(Devices::DeviceService* deviceService) { m_DeviceService = deviceService; }
    // The user system's commands run on this service's thread from now on.
    void SetUserSystemPtr(Users::UserSystem* userSystem);

    Devices::DeviceService* GetDeviceServicePtr() const { return m_DeviceService; }
    Users::UserSystem* GetUserSystemPtr() const { return m_UserSystem; }
    IStreamPublisher* GetCallbacks() const { return m_Callbacks; }
    Settings::HubraLiteSettings* GetSettings() const { return m_Settings; }
    // The session the streams are converted for, or null.
    const Definitions::Session* GetSession() const { return m_Session; }

    // Inputs, from any thread. While the service does not run, copies are not
    // made and owned inputs are destroyed, so nothing piles up. The Clone*
    // operations copy their argument, which stays the caller's; the others
    // take ownership.
    void CloneAndAddGloveData(const Definitions::Glove* glove) override;
    void CloneAndAddLandscapeData(const Definitions::GenericLandscape* piece) override;
    // A later profile for the same glove before the next tick replaces the
    // earlier one.
    void AddGloveProfile(uint32_t gloveID, Definitions::Calibration::GloveProfile* profile) override;
    // Several profiles of one user wait together, in call order.
    void AddUserGloveProfile(uint32_t userID, Definitions::Calibration::GloveProfile* profile) override;
    void AddTrackerData(Definitions::Tracker* tracker) override;
    void AddGestureData(Definitions::GestureStream* stream) override;

    // The wrist placement of the raw skeleton stream.
    void SetRawSkeletonHandMotion(Definitions::HandMotion motion);
    void GetRawSkeletonHandMotion(Definitions::HandMotion& motion) const;

    // The latest landscape built; empty before the first.
    std::shared_ptr<Definitions::Landscape> GetCurrentLandscape() const;

    // Adds the skeleton to the loaded skeletons: 0 with its new id, or 1 (id
    // 0) when the collection refused it, which the caller then still owns.
    uint32_t LoadSkeleton(Definitions::Skeleton* skeleton, uint32_t& id) override;
    // 0 when the skeleton with the id was removed and destroyed, 13 when none
    // has the id.
    uint32_t UnloadSkeleton(uint32_t id) override;
    // The loaded skeleton with the id, or null; valid until it is unloaded.
    Definitions::Skeleton* GetSkeleton(uint32_t id);
    Skeletons::SkeletonCollection& GetSkeletonCollection() { return *m_SkeletonCollection; }
    // The glove that drives the skeleton on the side; false (0) when none.
    bool GetGloveFromSkeleton(uint32_t skeletonID, Definitions::Side side, uint32_t& gloveID);

    // A new description of the glove's raw hand skeleton, or null when the
    // glove is not estimated.
    std::unique_ptr<Definitions::RawSkeletonInfo> GetRawSkeletonInfo(uint32_t gloveID) const;

protected:
    void Update(double deltaSeconds) override;
    // User commands running: every interval; otherwise the next landscape
    // build or the time-out of a glove's hand estimation, whichever is first.
    double GetSecondsUntilNextDuty() const override;
    // Until when a gesture stream may wait for a glove frame's tick (on the
    // real steady clock); the clock's minimum before any glove frame.
    std::chrono::steady_clock::time_point GestureRideEnd() const;

private:
    void Tick(TimePoint now);
    void UpdateGloveData(TimePoint now);
    // Rebuilds m_GlovesByID after m_Gloves changed.
    void IndexGloves();
    // The current gloves the landscape lists and does not exclude (with
    // onlyThisTick, those with a frame of this tick); none before the first
    // landscape.
    void GetGloveData(TimePoint now, bool onlyThisTick, std::vector<Definitions::Glove*>& out) const;
    void UpdateGloveProfiles();
    void UpdateTrackerData();
    void RunEstimation(TimePoint now, const std::vector<Users::User*>& users);
    void RunRetargeting(TimePoint now, const std::vector<Users::User*>& users);

    void ProcessRawSkeletonData(TimePoint now);
    void ProcessErgonomics(TimePoint now);
    void ProcessSkeletons(TimePoint now);
    void ProcessGestures();
    // The extra data and the raw device data streams, in that order.
    void ProcessGloveStreams(TimePoint now);
    void ProcessLandscape(TimePoint now);

    static std::atomic<CoordinatorService*> s_Singleton;

    IStreamPublisher* const m_Callbacks;
    Settings::HubraLiteSettings* const m_Settings;
    const Definitions::Session* const m_Session;
    Devices::DeviceService* m_DeviceService = nullptr;
    Users::UserSystem* m_UserSystem = nullptr;

    mutable KalvoSDK::Mutex m_HandMotionMutex;
    Definitions::HandMotion m_RawSkeletonHandMotion = Definitions::HandMotion::None;

    KalvoSDK::Mutex m_GloveQueueMutex;
    std::vector<std::unique_ptr<Definitions::Glove>> m_GloveQueue;
    std::vector<std::unique_ptr<Definitions::Glove>> m_Gloves;
    // The positions in m_Gloves by glove id, kept while the list changes.
    Definitions::IdIndex<size_t> m_GlovesByID;

    KalvoSDK::Mutex m_ProfileMutex;
    std::map<uint32_t, std::unique_ptr<Definitions::Calibration::GloveProfile>> m_PendingGloveProfiles;
    std::map<uint32_t, std::vector<std::unique_ptr<Definitions::Calibration::GloveProfile>>>
        m_PendingUserGloveProfiles;
    std::map<uint32_t, std::unique_ptr<Definitions::Calibration::GloveProfile>> m_GloveProfiles;
    std::map<uint32_t, std::vector<std::unique_ptr<Definitions::Calibration::GloveProfile>>> m_UserGloveProfiles;

    KalvoSDK::Mutex m_TrackerQueueMutex;
    std::vector<std::unique_ptr<Definitions::Tracker>> m_TrackerQueue;
    std::vector<std::unique_ptr<Definitions::Tracker>> m_Trackers;

    KalvoSDK::Mutex m_LandscapeQueueMutex;
    std::vector<LandscapeAssembler::Piece> m_LandscapeQueue;
    LandscapeAssembler m_LandscapeAssembler;

    mutable KalvoSDK::Mutex m_LandscapeMutex;
    std::shared_ptr<Definitions::Landscape> m_CurrentLandscape;

    KalvoSDK::Mutex m_GestureQueueMutex;
    std::vector<std::unique_ptr<Definitions::GestureStream>> m_GestureQueue;
    // When the last glove frame was handed in (the real steady clock's count,
    // 0 for none), from any thread. While a glove streams, a gesture stream
    // does not wake the service: it goes out with the tick of the next glove
    // frame, or at the latest s_GestureRideHold after the last one.
    std::atomic<std::chrono::steady_clock::rep> m_LastGloveQueued{0};

    std::unique_ptr<Skeletons::SkeletonCollection> m_SkeletonCollection;
    mutable KalvoSDK::Mutex m_EstimationMutex;
    std::unique_ptr<EstimationSystem::EstimationSystem> m_EstimationSystem;
    std::unique_ptr<RetargetingSystem::RetargetingSystem> m_RetargetingSystem;

    // Per-tick working state, kept to reuse its storage.
    std::shared_ptr<Definitions::Landscape> m_TickLandscape;
    std::vector<std::unique_ptr<Definitions::Glove>> m_TakenGloves;
    std::vector<std::unique_ptr<Definitions::Tracker>> m_TakenTrackers;
    std::vector<const Definitions::SkeletonOutput*> m_TickOutputs;
    // The raw skeletons, refilled every tick (see GenerateRawSkeleton).
    std::vector<std::unique_ptr<Definitions::SkeletonOutput>> m_RawOutputs;
    std::vector<const Definitions::SkeletonOutput*> m_TickRawOutputs;
    std::vector<Definitions::Glove*> m_TickGloves;
    // m_TickGloves by glove id, for matching them with the users.
    Definitions::IdIndex<Definitions::Glove*> m_TickGlovesByID;
    std::vector<Definitions::UserDeviceData> m_DeviceData;
    std::vector<Definitions::UserDeviceData*> m_DeviceDataPtrs;
    std::vector<Definitions::UserProxyData> m_ProxyData;
    std::vector<Definitions::Skeleton*> m_TickSkeletons;
};
} // namespace Coordinator
} // namespace HubraLite
