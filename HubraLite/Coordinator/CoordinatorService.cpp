/*
 * Turns queued glove, tracker, gesture, profile and landscape input into published streams, one
 * tick at a time. Callers on other threads add to queues that each have their own mutex, and the
 * tick takes a whole queue over in one short lock. Within a tick the order matters: estimation
 * uses the gloves and profiles just taken, retargeting uses the estimated hands, and the streams
 * report both. The landscape comes last and closes the circle, because the one built now decides
 * in the next tick which gloves are handed on.
 */
#include "HubraLite/Coordinator/CoordinatorService.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Callbacks/IStreamPublisher.h"
#include "HubraLite/Coordinator/StreamBuilder.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/EstimationSystem/EstimationSystem.h"
#include "HubraLite/RetargetingSystem/RetargetingSystem.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonCollection.h"
#include "HubraLite/Skeletons/SkeletonSettings.h"
#include "HubraLite/Skeletons/SkeletonTarget.h"
#include "HubraLite/Definitions/User.h"
#include "HubraLite/Users/UserSystem.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Coordinator
{
using Definitions::DeviceFamilyType;
using Definitions::DeviceLandscape;
using Definitions::ErgonomicsData;
using Definitions::ErgonomicsStream;
using Definitions::ExtraData;
using Definitions::ExtraDataStream;
using Definitions::GenericLandscape;
using Definitions::GestureStream;
using Definitions::Glove;
using Definitions::HandMotion;
using Definitions::Landscape;
using Definitions::Node;
using Definitions::OutputNode;
using Definitions::RawDeviceData;
using Definitions::RawDeviceDataStream;
using Definitions::RawSkeletonInfo;
using Definitions::Session;
using Definitions::Side;
using Definitions::Skeleton;
using Definitions::SkeletonData;
using Definitions::SkeletonLandscapeData;
using Definitions::SkeletonNode;
using Definitions::SkeletonOutput;
using Definitions::SkeletonProxyData;
using Definitions::SkeletonSettings;
using Definitions::SkeletonStream;
using Definitions::SkeletonTargetType;
using Definitions::SkeletonTargetUserData;
using Definitions::Timestamp;
using Definitions::Tracker;
using Definitions::TrackerOffsetType;
using Definitions::TrackerType;
using Definitions::Transform;
using Definitions::UserDeviceData;
using Definitions::UserLandscape;
using Definitions::UserProxyData;
namespace Calibration = Definitions::Calibration;

namespace
{

// Estimation settings for a coordinator built without engine settings. Never
// destroyed: the coordinator may still tick while the process ends.
const Settings::EstimationSystemSettings& s_DefaultEstimationSettings = *new const Settings::EstimationSystemSettings();

} // namespace

// Points to the coordinator constructed last and does not own it.
std::atomic<CoordinatorService*> CoordinatorService::s_Singleton{nullptr};

// Settings, callbacks and session may each be null. Without settings the estimation falls back to
// the defaults above; without callbacks or session the streams that need them are skipped.
CoordinatorService::CoordinatorService(IStreamPublisher* callbacks,
                                       Settings::HubraLiteSettings* settings,
                                       const Session* session)
    : Service(s_Name)
    , m_Callbacks(callbacks)
    , m_Settings(settings)
    , m_Session(session)
    , m_SkeletonCollection(std::make_unique<Skeletons::SkeletonCollection>())
    , m_EstimationSystem(std::make_unique<EstimationSystem::EstimationSystem>(
          settings != nullptr && settings->GetEstimationSystemSettingsPtr() != nullptr
              ? settings->GetEstimationSystemSettingsPtr()
              : &s_DefaultEstimationSettings))
    , m_RetargetingSystem(std::make_unique<RetargetingSystem::RetargetingSystem>())
{
    // Stored in the body, after the members are built, so that nobody finds a half-built
    // coordinator through the pointer.
    s_Singleton.store(this);
}

CoordinatorService::~CoordinatorService()
{
    // Has to come first: a tick uses nearly all the members, so the service must have stopped
    // before they are destroyed.
    StopBeforeDestruction();
    CoordinatorService* self = this;
    // Clears the pointer only if it still names this object, so a coordinator made later stays
    // registered. The exchange writes to its first argument on a mismatch, hence the local copy of
    // this.
    s_Singleton.compare_exchange_strong(self, nullptr);
}

// The command queue follows the user system: the old one is detached and the new one attached.
// Null only detaches.
void CoordinatorService::SetUserSystemPtr(Users::UserSystem* userSystem)
{
    if (m_UserSystem != nullptr && m_UserSystem != userSystem)
    {
        // Done while m_UserSystem still names the old system, since its queue is reached through
        // that pointer.
        DetachCommandQueue(m_UserSystem->GetCommandQueue());
    }
    m_UserSystem = userSystem;
    if (m_UserSystem != nullptr)
    {
        AttachCommandQueue(m_UserSystem->GetCommandQueue());
    }
}

// ---- Inputs -------------------------------------------------------------

void CoordinatorService::CloneAndAddGloveData(const Glove* glove)
{
    // Refused while the service is not running, because no tick would empty the queue.
    if (glove == nullptr || !IsRunning())
    {
        return;
    }
    // Cloned before the lock is taken, so that the lock covers no more than the insertion.
    std::unique_ptr<Glove> copy(glove->Clone());
    // Starts the hold that GestureRideEnd computes, during which gesture streams need no wake of
    // their own.
    m_LastGloveQueued.store(KalvoSDK::PlatformSpecific::Clock::DeadlineNow().time_since_epoch().count(),
                            std::memory_order_relaxed);
    bool wasEmpty;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveQueueMutex);
        // Only the frame that finds the queue empty wakes the service. If three frames arrive
        // before the tick, the first wakes it and the other two are taken along, as the tick
        // empties the whole queue.
        wasEmpty = m_GloveQueue.empty();
        m_GloveQueue.push_back(std::move(copy));
    }
    if (wasEmpty)
    {
        Wake();
    }
}

// Does not wake the service: the pieces wait until ProcessLandscape finds the next build due.
void CoordinatorService::CloneAndAddLandscapeData(const GenericLandscape* piece)
{
    if (piece == nullptr || !IsRunning())
    {
        return;
    }
    // Stamped with its arrival here, since the piece may lie in the queue for some time before it
    // is gathered.
    LandscapeAssembler::Piece queued{std::unique_ptr<GenericLandscape>(piece->Clone()),
                                     KalvoSDK::PlatformSpecific::Clock::SteadyNow()};
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeQueueMutex);
    m_LandscapeQueue.push_back(std::move(queued));
}

void CoordinatorService::AddGloveProfile(uint32_t gloveID, Calibration::GloveProfile* profile)
{
    // Takes ownership before the checks, so a profile that is refused is freed as well.
    std::unique_ptr<Calibration::GloveProfile> owned(profile);
    if (owned == nullptr || !IsRunning())
    {
        return;
    }
    // Declared outside the locked block, so a profile that is pushed out gets destroyed after the
    // mutex is released.
    std::unique_ptr<Calibration::GloveProfile> replaced;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ProfileMutex);
        // At most one profile waits per glove: if two arrive for the same id before a tick, the
        // second takes the first one's place.
        replaced = std::exchange(m_PendingGloveProfiles[gloveID], std::move(owned));
    }
    Wake();
}

void CoordinatorService::AddUserGloveProfile(uint32_t userID, Calibration::GloveProfile* profile)
{
    std::unique_ptr<Calibration::GloveProfile> owned(profile);
    if (owned == nullptr || !IsRunning())
    {
        return;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ProfileMutex);
        // Collected in a list, unlike the profiles by glove, because one user can have several
        // that differ in side or kind. UpdateGloveProfiles sorts out which of them stay.
        m_PendingUserGloveProfiles[userID].push_back(std::move(owned));
    }
    Wake();
}

void CoordinatorService::AddTrackerData(Tracker* tracker)
{
    // Ownership passes to the coordinator even when the tracker is refused.
    std::unique_ptr<Tracker> owned(tracker);
    if (owned == nullptr || !IsRunning())
    {
        return;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_TrackerQueueMutex);
        // Older data of the same tracker type may wait here too; UpdateTrackerData lets the last
        // one win.
        m_TrackerQueue.push_back(std::move(owned));
    }
    Wake();
}

void CoordinatorService::AddGestureData(GestureStream* stream)
{
    std::unique_ptr<GestureStream> owned(stream);
    if (owned == nullptr || !IsRunning())
    {
        return;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GestureQueueMutex);
        m_GestureQueue.push_back(std::move(owned));
    }
    // While a glove streams, the tick of its next frame (or the timed duty
    // at the end of the hold) takes the stream; no tick of its own.
    if (KalvoSDK::PlatformSpecific::Clock::DeadlineNow() >= GestureRideEnd())
    {
        Wake();
    }
}

std::chrono::steady_clock::time_point CoordinatorService::GestureRideEnd() const
{
    // Zero stands for no glove frame queued so far. The earliest time point is then returned,
    // which lies in the past, so a gesture stream wakes the service at once.
    const std::chrono::steady_clock::rep last = m_LastGloveQueued.load(std::memory_order_relaxed);
    if (last == 0)
    {
        return std::chrono::steady_clock::time_point::min();
    }
    // The stored count comes from DeadlineNow in CloneAndAddGloveData, so the result may be
    // compared only with that clock.
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last)) + s_GestureRideHold;
}

// ---- Queries ------------------------------------------------------------

void CoordinatorService::SetRawSkeletonHandMotion(HandMotion motion)
{
    // Set by callers while the tick reads it, hence a small mutex of its own that does not wait
    // for a running estimation.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_HandMotionMutex);
    m_RawSkeletonHandMotion = motion;
}

void CoordinatorService::GetRawSkeletonHandMotion(HandMotion& motion) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_HandMotionMutex);
    motion = m_RawSkeletonHandMotion;
}

// The caller shares ownership, so its landscape stays valid after a tick has put a new one in
// place.
std::shared_ptr<Landscape> CoordinatorService::GetCurrentLandscape() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeMutex);
    return m_CurrentLandscape;
}

std::unique_ptr<RawSkeletonInfo> CoordinatorService::GetRawSkeletonInfo(uint32_t gloveID) const
{
    // The same mutex covers the estimation's update, so this call may wait for one to finish but
    // never sees a hand half updated.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_EstimationMutex);
    return m_EstimationSystem->GetRawSkeletonInfo(gloveID);
}

uint32_t CoordinatorService::LoadSkeleton(Skeleton* skeleton, uint32_t& id)
{
    id = m_SkeletonCollection->AddSkeleton(skeleton);
    // An id of 0 means that the skeleton was not added; the return value is then 1, otherwise 0.
    return id != 0 ? 0 : 1;
}

uint32_t CoordinatorService::UnloadSkeleton(uint32_t id)
{
    return m_SkeletonCollection->TryRemoveSkeleton(id) ? 0 : 13;
}

Skeleton* CoordinatorService::GetSkeleton(uint32_t id)
{
    // The skeleton still belongs to the collection: the caller must not delete it or use it after
    // it is unloaded.
    return m_SkeletonCollection->GetSkeletonPtr(id);
}

bool CoordinatorService::GetGloveFromSkeleton(uint32_t skeletonID, Side side, uint32_t& gloveID)
{
    // Preset to 0, the value for no glove, which is also what the return value is derived from.
    gloveID = 0;
    std::vector<const Users::User*> users;
    if (m_UserSystem != nullptr)
    {
        // The users stay valid while the user-system lock is held; the
        // collection takes its own lock after it.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_UserSystem->GetLock());
        for (Users::User* user : m_UserSystem->GetAllUsers())
        {
            users.push_back(user);
        }
        gloveID = m_SkeletonCollection->GetGloveIDFromSkeleton(skeletonID, side, users);
    }
    else
    {
        // Without a user system the collection is asked with an empty list of users.
        gloveID = m_SkeletonCollection->GetGloveIDFromSkeleton(skeletonID, side, users);
    }
    return gloveID != 0;
}

// ---- Tick ---------------------------------------------------------------

void CoordinatorService::Update(double /*deltaSeconds*/)
{
    // The elapsed time is not used; the tick works with points in time.
    Tick(KalvoSDK::PlatformSpecific::Clock::SteadyNow());
}

void CoordinatorService::Tick(TimePoint now)
{
    // This thread alone replaces the current landscape (at the end of the
    // tick), so one reading serves the whole tick.
    m_TickLandscape = GetCurrentLandscape();
    // Needs the landscape read above, as gloves that it no longer lists are dropped here.
    UpdateGloveData(now);
    // Takes all usable gloves, also those without a frame in this tick, because estimation works
    // on the current state of each hand. ProcessGloveStreams refills the same list later with the
    // fresh ones.
    GetGloveData(now, false, m_TickGloves);
    UpdateGloveProfiles();
    UpdateTrackerData();

    {
        // The users are used from their commands to the end of retargeting;
        // automatic assignment changes them on the callbacks thread meanwhile.
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> userLock;
        // Without a user system the list stays empty and the lock holds nothing; estimation and
        // retargeting still run.
        std::vector<Users::User*> users;
        if (m_UserSystem != nullptr)
        {
            userLock = KalvoSDK::UniqueLock<KalvoSDK::Mutex>(m_UserSystem->GetLock());
            // Comes before the users are read, since a command carried out here can change them.
            m_UserSystem->Update();
            users = m_UserSystem->GetAllUsers();
        }
        // Must precede retargeting, which reads the hands estimated in this very tick.
        RunEstimation(now, users);
        RunRetargeting(now, users);
    }

    ProcessRawSkeletonData(now);
    ProcessErgonomics(now);
    ProcessSkeletons(now);
    ProcessGestures();
    ProcessGloveStreams(now);
    // Runs after the user lock was released, because it takes that lock itself.
    ProcessLandscape(now);

    // The streams of one tick are published without waking the callbacks
    // service one by one; one wake hands them over together.
    if (m_Callbacks != nullptr)
    {
        m_Callbacks->WakeIfQueued();
    }
}

// Gives the time until the earliest of three duties: the next landscape build, the expiry of a
// silent glove and the end of the gesture hold. Waiting user commands make it 0.
double CoordinatorService::GetSecondsUntilNextDuty() const
{
    if (m_UserSystem != nullptr && m_UserSystem->GetCommandQueue().HasCommands())
    {
        return 0.0;
    }
    const TimePoint now = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
    TimePoint due = m_LandscapeAssembler.GetNextBuild(now);
    // A hand estimated from a glove that sent nothing for the estimation's
    // time-out is dropped on the first tick after it.
    const auto timeout = std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::duration<double>(EstimationSystem::EstimationSystem::s_TargetTimeout + 0.002));
    // A glove last stamped at time t is due at t plus the time-out plus 2 ms, so the tick falls
    // just after the limit and not just before it.
    for (const std::unique_ptr<Glove>& glove : m_Gloves)
    {
        const TimePoint expiry = glove->GetLastFrameTime() + timeout;
        // A glove that has already expired is passed over. It can stay in m_Gloves while the
        // landscape lists it, and counting it would give a wait of 0 over and over.
        if (expiry > now && expiry < due)
        {
            due = expiry;
        }
    }
    double seconds = due > now ? std::chrono::duration<double>(due - now).count() : 0.0;
    // The end of the hold after the last glove frame: gesture streams handed
    // in meanwhile are taken then at the latest.
    const auto holdEnd = GestureRideEnd();
    // The hold is measured on the deadline clock and the other duties on the steady one, so they
    // are compared as remaining lengths and not as time points.
    const auto realNow = KalvoSDK::PlatformSpecific::Clock::DeadlineNow();
    if (holdEnd > realNow)
    {
        seconds = std::min(seconds, std::chrono::duration<double>(holdEnd - realNow).count());
    }
    return seconds;
}

// Keeps one current glove per device id and drops those that the landscape does not list.
void CoordinatorService::UpdateGloveData(TimePoint now)
{
    {
        // Swapped with a kept list, so that both keep their storage.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveQueueMutex);
        m_TakenGloves.swap(m_GloveQueue);
    }
    for (std::unique_ptr<Glove>& glove : m_TakenGloves)
    {
        // Every frame taken in a tick gets the same time, which is how GetGloveData later
        // recognises the frames of this tick.
        glove->SetFrameTime(now);
        // If one glove sent two frames since the last tick, the second replaces the first and only
        // the newer one is used.
        const size_t* current = m_GlovesByID.Find(glove->GetInfo().GetDeviceID());
        if (current != nullptr)
        {
            m_Gloves[*current] = std::move(glove);
        }
        else
        {
            m_Gloves.push_back(std::move(glove));
            // Rebuilt at once and not after the loop, so that a second frame of the same new glove
            // finds its entry instead of adding another.
            IndexGloves();
        }
    }
    // Leaves an empty list with its storage, ready to become the queue at the next swap.
    m_TakenGloves.clear();

    // Before the first landscape nothing is known about the gloves: they are
    // kept, but handed to nobody (GetGloveData).
    if (m_TickLandscape == nullptr || m_TickLandscape->GetGloveDevices() == nullptr || m_Gloves.empty())
    {
        return;
    }
    const DeviceLandscape::GloveMap& listed = m_TickLandscape->GetGloveDevices()->GetGloves();
    const size_t before = m_Gloves.size();
    m_Gloves.erase(std::remove_if(m_Gloves.begin(), m_Gloves.end(),
                                  [&](const std::unique_ptr<Glove>& glove) {
                                      return listed.find(glove->GetInfo().GetDeviceID()) == listed.end();
                                  }),
                   m_Gloves.end());
    // Removal moves the remaining gloves to other positions, so the stored ones would point to the
    // wrong glove; nothing needs doing when the size is the same.
    if (m_Gloves.size() != before)
    {
        IndexGloves();
    }
}

void CoordinatorService::IndexGloves()
{
    m_GlovesByID.Clear();
    for (size_t position = 0; position < m_Gloves.size(); ++position)
    {
        m_GlovesByID.Add(m_Gloves[position]->GetInfo().GetDeviceID(), position);
    }
    // Done once after the last entry is added and before the index is searched again.
    m_GlovesByID.Sort();
}

// Lists the gloves that may be used, as plain pointers into m_Gloves; they hold until
// UpdateGloveData next replaces or removes a glove. Before the first landscape the list is empty.
void CoordinatorService::GetGloveData(TimePoint now, bool onlyThisTick, std::vector<Glove*>& out) const
{
    out.clear();
    if (m_TickLandscape == nullptr || m_TickLandscape->GetGloveDevices() == nullptr)
    {
        return;
    }
    const DeviceLandscape::GloveMap& listed = m_TickLandscape->GetGloveDevices()->GetGloves();
    for (const std::unique_ptr<Glove>& glove : m_Gloves)
    {
        const auto entry = listed.find(glove->GetInfo().GetDeviceID());
        // An excluded glove is skipped here but remains in m_Gloves, so its latest frame is at
        // hand as soon as the exclusion ends.
        if (entry == listed.end() || entry->second == nullptr || entry->second->GetExcluded())
        {
            continue;
        }
        // An exact comparison works because UpdateGloveData stamped the frames with this same tick
        // time.
        if (!onlyThisTick || glove->GetLastFrameTime() == now)
        {
            out.push_back(glove.get());
        }
    }
}

void CoordinatorService::UpdateGloveProfiles()
{
    std::map<uint32_t, std::unique_ptr<Calibration::GloveProfile>> gloveProfiles;
    std::map<uint32_t, std::vector<std::unique_ptr<Calibration::GloveProfile>>> userProfiles;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ProfileMutex);
        if (m_PendingGloveProfiles.empty() && m_PendingUserGloveProfiles.empty())
        {
            return;
        }
        // Both maps are emptied under the lock and merged after it, so threads that add profiles
        // do not wait for the merging.
        gloveProfiles.swap(m_PendingGloveProfiles);
        userProfiles.swap(m_PendingUserGloveProfiles);
    }
    for (auto& pending : gloveProfiles)
    {
        // Kept by glove id beyond this tick, until a newer profile for the same glove arrives.
        m_GloveProfiles[pending.first] = std::move(pending.second);
    }
    for (auto& pending : userProfiles)
    {
        auto& current = m_UserGloveProfiles[pending.first];
        // Goes through the profiles in order of arrival. If a user holds left and right profiles
        // of one kind and two new left ones come in, the second new left one and the old right one
        // remain.
        for (std::unique_ptr<Calibration::GloveProfile>& profile : pending.second)
        {
            // One profile per side and kind: a newer one replaces the older.
            current.erase(std::remove_if(current.begin(), current.end(),
                                         [&](const std::unique_ptr<Calibration::GloveProfile>& held) {
                                             return held->GetSide() == profile->GetSide() &&
                                                    held->GetProfileType() == profile->GetProfileType();
                                         }),
                          current.end());
            current.push_back(std::move(profile));
        }
    }
}

void CoordinatorService::UpdateTrackerData()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_TrackerQueueMutex);
        if (m_TrackerQueue.empty())
        {
            return;
        }
        // The taken list was cleared at the end of the last use, so the queue gets an empty list
        // in exchange.
        m_TakenTrackers.swap(m_TrackerQueue);
    }
    for (std::unique_ptr<Tracker>& tracker : m_TakenTrackers)
    {
        // One tracker is held per type: of two left-hand trackers taken in one tick, the later one
        // stays.
        const TrackerType type = tracker->GetTrackerType();
        const auto current =
            std::find_if(m_Trackers.begin(), m_Trackers.end(),
                         [type](const std::unique_ptr<Tracker>& held) { return held->GetTrackerType() == type; });
        if (current != m_Trackers.end())
        {
            *current = std::move(tracker);
        }
        else
        {
            m_Trackers.push_back(std::move(tracker));
        }
    }
    m_TakenTrackers.clear();
}

// Gathers for each user the gloves, profiles, trackers and offsets, then updates the estimation
// with them. The caller holds the user lock, because the records refer to data of the users.
void CoordinatorService::RunEstimation(TimePoint now, const std::vector<Users::User*>& users)
{
    // Decides where the profiles come from: by glove id with automatic assignment, otherwise by
    // user id.
    const bool autoAssignment = m_UserSystem != nullptr && m_UserSystem->GetUserAutoAssignment();
    Tracker* leftTracker = nullptr;
    Tracker* rightTracker = nullptr;
    for (const std::unique_ptr<Tracker>& tracker : m_Trackers)
    {
        if (tracker->GetTrackerType() == TrackerType::LeftHand)
        {
            leftTracker = tracker.get();
        }
        else if (tracker->GetTrackerType() == TrackerType::RightHand)
        {
            rightTracker = tracker.get();
        }
    }

    // The tick's gloves have one id each (one current glove per id).
    m_TickGlovesByID.Clear();
    for (Glove* glove : m_TickGloves)
    {
        m_TickGlovesByID.Add(glove->GetInfo().GetDeviceID(), glove);
    }
    m_TickGlovesByID.Sort();

    m_DeviceData.clear();
    for (const Users::User* user : users)
    {
        UserDeviceData data(user);
        // No glove under this id leaves the user's left side unset; the right side is treated
        // alike.
        if (Glove* const* left = m_TickGlovesByID.Find(user->GetLeftGloveID()))
        {
            data.SetLeftGloveDataPtr(*left);
        }
        if (Glove* const* right = m_TickGlovesByID.Find(user->GetRightGloveID()))
        {
            data.SetRightGloveDataPtr(*right);
        }
        if (autoAssignment)
        {
            // The profile belongs to the glove here, so it follows the glove to whichever user it
            // is assigned to.
            for (const uint32_t gloveID : {user->GetLeftGloveID(), user->GetRightGloveID()})
            {
                const auto profile = m_GloveProfiles.find(gloveID);
                if (profile != m_GloveProfiles.end())
                {
                    data.AddGloveProfilePtr(profile->second.get());
                }
            }
        }
        else
        {
            const auto profiles = m_UserGloveProfiles.find(user->GetUserID());
            if (profiles != m_UserGloveProfiles.end())
            {
                for (const auto& profile : profiles->second)
                {
                    data.AddGloveProfilePtr(profile.get());
                }
            }
        }
        // All users get the same two hand trackers, while the offsets below are each user's own.
        data.SetLeftHandTrackerPtr(leftTracker);
        data.SetRightHandTrackerPtr(rightTracker);
        data.SetLeftHandTrackerOffsetPtr(user->GetTrackerOffsetPtr(TrackerOffsetType::LeftHand));
        data.SetRightHandTrackerOffsetPtr(user->GetTrackerOffsetPtr(TrackerOffsetType::RightHand));
        m_DeviceData.push_back(std::move(data));
    }
    // The pointers are collected in a second pass, because m_DeviceData may move its elements
    // while it still grows.
    m_DeviceDataPtrs.clear();
    for (UserDeviceData& data : m_DeviceData)
    {
        m_DeviceDataPtrs.push_back(&data);
    }

    // Taken only for the update itself, so queries for raw skeleton info are not held up by the
    // gathering above.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_EstimationMutex);
    m_EstimationSystem->Update(now, m_DeviceDataPtrs);
}

void CoordinatorService::RunRetargeting(TimePoint now, const std::vector<Users::User*>& users)
{
    m_ProxyData.clear();
    for (const Users::User* user : users)
    {
        UserProxyData proxy(user, user->GetUserID(), user->GetLeftGloveID(), user->GetRightGloveID());
        SkeletonProxyData* hand = nullptr;
        // An id of 0 means no glove and is not looked up. The pointer is used only after a
        // successful lookup, so a hand without an estimate stays unset.
        if (user->GetLeftGloveID() != 0 && m_EstimationSystem->GetHandProxyData(user->GetLeftGloveID(), &hand))
        {
            proxy.SetLeftHandProxyDataPtr(hand);
        }
        if (user->GetRightGloveID() != 0 && m_EstimationSystem->GetHandProxyData(user->GetRightGloveID(), &hand))
        {
            proxy.SetRightHandProxyDataPtr(hand);
        }
        m_ProxyData.push_back(proxy);
    }

    // An unload from an application thread waits until the skeletons are no
    // longer in use.
    const Skeletons::SkeletonCollection::Locked skeletons = m_SkeletonCollection->Access();
    // Plain pointers suffice, because the access object above keeps the collection locked until
    // this function returns.
    m_TickSkeletons.clear();
    for (const std::unique_ptr<Skeleton>& skeleton : skeletons.Skeletons())
    {
        m_TickSkeletons.push_back(skeleton.get());
    }
    m_RetargetingSystem->Update(now, m_TickSkeletons, m_ProxyData);
}

// ---- Streams ------------------------------------------------------------

void CoordinatorService::ProcessRawSkeletonData(TimePoint now)
{
    if (m_Callbacks == nullptr)
    {
        return;
    }
    HandMotion motion = HandMotion::None;
    // Read before the estimation mutex is taken, so that the two locks are never held together
    // here.
    GetRawSkeletonHandMotion(motion);
    size_t filled = 0;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_EstimationMutex);
        // The result says how many entries at the front of m_RawOutputs belong to this tick; the
        // list itself may be longer.
        filled = m_EstimationSystem->GenerateRawSkeleton(now, motion, true, m_RawOutputs);
    }
    if (filled == 0 || m_Session == nullptr)
    {
        return;
    }
    m_TickRawOutputs.clear();
    // Stops at the filled count, so that entries past it are not published.
    for (size_t index = 0; index < filled; ++index)
    {
        m_TickRawOutputs.push_back(m_RawOutputs[index].get());
    }
    m_Callbacks->PublishRawSkeletonStream(StreamBuilder::BuildSkeletonStream(*m_Session, m_TickRawOutputs), false);
}

void CoordinatorService::ProcessErgonomics(TimePoint now)
{
    if (m_Callbacks == nullptr)
    {
        return;
    }
    std::vector<std::unique_ptr<ErgonomicsData>> records = m_EstimationSystem->GenerateErgonomics(now, true);
    if (records.empty())
    {
        return;
    }
    m_Callbacks->PublishErgonomicStream(StreamBuilder::BuildErgonomicsStream(std::move(records)), false);
}

void CoordinatorService::ProcessSkeletons(TimePoint now)
{
    // Fetched before the checks, so the outputs are taken in every tick, even when nobody receives
    // them.
    m_RetargetingSystem->GetOutput(now, true, m_TickOutputs);
    const RetargetingSystem::RetargetingSystem::OutputList& outputs = m_TickOutputs;
    if (outputs.empty() || m_Callbacks == nullptr || m_Session == nullptr)
    {
        return;
    }
    m_Callbacks->PublishSkeletonStream(StreamBuilder::BuildSkeletonStream(*m_Session, outputs), false);
}

void CoordinatorService::ProcessGestures()
{
    if (m_Callbacks == nullptr)
    {
        return;
    }
    std::vector<std::unique_ptr<GestureStream>> taken;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GestureQueueMutex);
        if (m_GestureQueue.empty())
        {
            return;
        }
        // The whole queue leaves under the lock; all but the last stream are freed when this
        // function returns.
        taken.swap(m_GestureQueue);
    }
    // Only the newest stream of the tick is published.
    m_Callbacks->PublishGestureStream(std::shared_ptr<GestureStream>(std::move(taken.back())), false);
}

void CoordinatorService::ProcessGloveStreams(TimePoint now)
{
    if (m_Callbacks == nullptr || m_Session == nullptr)
    {
        return;
    }
    // Both streams carry the gloves with a frame of this tick.
    GetGloveData(now, true, m_TickGloves);
    // Built from the same list as the raw device data below, so both streams describe the same
    // gloves. Estimation is over by now, so the list can be reused.
    m_Callbacks->PublishExtraDataStream(StreamBuilder::BuildExtraDataStream(*m_Session, m_TickGloves), false);
    m_Callbacks->PublishRawDeviceDataStream(StreamBuilder::BuildRawDeviceDataStream(*m_Session, m_TickGloves), false);
}

void CoordinatorService::ProcessLandscape(TimePoint now)
{
    // Between builds the pieces just gather in the queue.
    if (!m_LandscapeAssembler.IsDue(now))
    {
        return;
    }
    std::vector<LandscapeAssembler::Piece> pieces;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeQueueMutex);
        // Taken in one swap, so threads that hand in pieces are not held up by the build.
        pieces.swap(m_LandscapeQueue);
    }
    m_LandscapeAssembler.Gather(pieces);

    std::unique_ptr<UserLandscape> users;
    if (m_UserSystem != nullptr)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_UserSystem->GetLock());
        // Takes ownership of the landscape returned, which is made under the user lock so that the
        // users do not change meanwhile.
        users.reset(m_UserSystem->GetUserLandscape());
    }

    std::vector<SkeletonLandscapeData> skeletons;
    {
        const Skeletons::SkeletonCollection::Locked loaded = m_SkeletonCollection->Access();
        for (const std::unique_ptr<Skeleton>& skeleton : loaded.Skeletons())
        {
            const SkeletonSettings& settings = *skeleton->GetSettings();
            // A user id only for a skeleton that targets a user by id (checked
            // on the target object itself).
            const auto* target = settings.GetSkeletonTargetType() == SkeletonTargetType::UserID
                                     ? dynamic_cast<const SkeletonTargetUserData*>(settings.GetSkeletonTarget())
                                     : nullptr;
            // Stays 0 for a skeleton that targets no user by id, and also when the target object
            // is of another type than its settings say.
            const uint32_t userID = target != nullptr ? target->GetUserID() : 0;
            const Node* root = skeleton->GetRootNode();
            skeletons.emplace_back(skeleton->GetID(), skeleton->GetSessionID(), userID, skeleton->GetType(),
                                   root != nullptr ? root->GetName() : std::string(), settings.GetScaleToTarget());
        }
    }

    std::vector<const Tracker*> trackers;
    for (const std::unique_ptr<Tracker>& tracker : m_Trackers)
    {
        trackers.push_back(tracker.get());
    }
    std::vector<uint32_t> gloveIDs;
    // Uses all gloves held, not the filtered list, so the ids include excluded gloves.
    for (const std::unique_ptr<Glove>& glove : m_Gloves)
    {
        gloveIDs.push_back(glove->GetInfo().GetDeviceID());
    }

    std::shared_ptr<Landscape> landscape =
        m_LandscapeAssembler.Build(now, std::move(users), skeletons, trackers, gloveIDs);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeMutex);
        // The lock covers only the exchange of the pointer. The new landscape takes effect on the
        // gloves from the next tick on, as this one keeps using m_TickLandscape.
        m_CurrentLandscape = landscape;
    }
    if (m_Callbacks != nullptr)
    {
        // The local reference can be given away because m_CurrentLandscape holds its own.
        m_Callbacks->PublishLandscapeStream(std::move(landscape), false);
    }
}
} // namespace Coordinator
} // namespace HubraLite
