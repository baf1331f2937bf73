/*
 * Stores glove and user profiles, keeps one calibrator per paired glove, and passes calibration
 * commands to whoever must run them. Other threads leave frames, landscapes and commands in
 * pending slots and a queue; Update picks them up on the service's thread, brings the calibrators
 * in line with the landscape, runs or forwards the commands and saves modified settings. A stored
 * profile goes to the coordinator and the application's handler either at once or, for a fresh
 * calibration, after the settings file has been written. Lookups and stores first check for
 * calibration settings, as the service also runs without any.
 */
#include "HubraLite/Calibration/CalibrationService.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "HubraLite/Calibration/Command/BaseCalibrationCommand.h"
#include "HubraLite/Calibration/Gloves/BaseGloveCalibrator.h"
#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Calibration
{
namespace SettingsFiles = Definitions::Settings;
using Command::BaseCalibrationCommand;
using Command::CalibrationCommandTarget;
using Definitions::Calibration::GloveProfileType;
using Definitions::Side;

namespace
{
void LogNoSettings(const char* tag)
{
    KalvoSDK::Log::Error(tag, "The calibration service has no calibration settings to keep profiles in.");
}

} // namespace

// The service -----------------------------------------------------------------

CalibrationService::CalibrationService(const SettingsFiles::SettingsLocation& location)
    : Service(s_Name)
{
    // A calibrations file of another kind is kept aside for empty calibration
    // settings, so that profiles can be stored and saved all the same.
    std::unique_ptr<SettingsFiles::BaseSettings> loaded(
        SettingsFiles::BaseSettings::LoadOrCreateOwnKind(SettingsFiles::SettingsType::Calibrations, location));
    if (auto* calibrations = dynamic_cast<SettingsFiles::CalibrationSettings*>(loaded.get()))
    {
        // Ownership moves from the base pointer to the typed one: release first, so that only one
        // of them deletes the object. When the cast fails, loaded deletes it at the end of the
        // constructor and m_CalibrationSettings stays null.
        loaded.release();
        m_CalibrationSettings.reset(calibrations);
    }
    else
    {
        KalvoSDK::Log::Error("CalibrationService", "No calibration settings could be made; no glove profile is kept.");
    }
    AttachCommandQueue(m_Commands);
    AddProfileCommandHandlers();
}

CalibrationService::~CalibrationService()
{
    // The stop comes first, because a tick still running would use the calibrators and the
    // settings being torn down.
    StopBeforeDestruction();
    // The calibrators go first, while the store they refer to exists.
    m_GloveCalibrators.clear();
}

void CalibrationService::RegisterOnUserProfileUpdated(UserProfileHandler handler)
{
    // An empty handler is allowed: both places that call it test it first.
    m_OnUserProfileUpdated = std::move(handler);
}

// Inputs from other threads -----------------------------------------------------

void CalibrationService::CloneAndAddGloveData(const Definitions::Glove* glove)
{
    if (glove == nullptr || !IsRunning())
    {
        return;
    }
    // The service is not woken for frames: only a calibrator's commands use
    // them, and those keep it ticking every interval. The latest frame of each
    // glove waits for the next tick, copied over the pending one so that a
    // streaming glove costs no allocation.
    const uint32_t id = glove->GetInfo().GetDeviceID();
    // One lock covers the search and the write, since ProcessGloveData swaps the whole list out
    // under the same mutex. A frame is appended only when its glove has none pending, so the list
    // holds at most one per glove.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_PendingMutex);
    for (const auto& pending : m_PendingGloveData)
    {
        if (pending->GetInfo().GetDeviceID() == id)
        {
            *pending = *glove;
            return;
        }
    }
    m_PendingGloveData.push_back(std::make_unique<Definitions::Glove>(*glove));
}

void CalibrationService::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (landscape == nullptr)
    {
        return;
    }
    // The two pieces are queued independently, and either may be null; a missing one leaves the
    // pending piece of its kind as it was.
    CloneAndAddLandscape(landscape->GetGloveDevices());
    CloneAndAddLandscape(landscape->GetUsers());
}

void CalibrationService::CloneAndAddLandscape(const Definitions::GenericLandscape* piece)
{
    if (piece == nullptr || !IsRunning())
    {
        return;
    }
    const Definitions::GenericLandscapeType type = piece->GetType();
    if (type != Definitions::GenericLandscapeType::Device && type != Definitions::GenericLandscapeType::User)
    {
        return;
    }
    // Declared outside the locked block so that the landscape being replaced is destroyed after
    // the mutex is released, keeping that work out of the lock.
    std::unique_ptr<Definitions::GenericLandscape> replaced;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_PendingMutex);
        auto& pending = type == Definitions::GenericLandscapeType::Device ? m_PendingDeviceLandscape
                                                                          : m_PendingUserLandscape;
        // A landscape the service has not picked up yet is overwritten: only the latest of each
        // kind matters. The caller keeps its own piece, as a clone is stored.
        replaced = std::exchange(pending, std::unique_ptr<Definitions::GenericLandscape>(piece->Clone()));
    }
    // Landscapes come about once a second: the calibrators and the user
    // collections follow them at once.
    Wake();
}

bool CalibrationService::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    return m_Commands.Enqueue(std::move(command));
}

void CalibrationService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    // The command is worked on by the service's tick, so waiting for it from the service's own
    // thread would block the very tick that has to finish it.
    m_Commands.EnqueueAndWaitForCommand(command);
}

void CalibrationService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, double timeoutSeconds)
{
    m_Commands.EnqueueAndWaitForCommand(command, timeoutSeconds);
}

// The profile store -------------------------------------------------------------

bool CalibrationService::HasGloveProfile(uint32_t gloveID) const
{
    return GetGloveProfilePtr(gloveID) != nullptr;
}

// Null stands both for a glove without a profile and for a service without settings. The profile
// remains the settings' property; callers that keep it must clone it, as OnGloveProfileUpdated
// does.
const Definitions::Calibration::GloveProfile* CalibrationService::GetGloveProfilePtr(uint32_t gloveID) const
{
    if (m_CalibrationSettings == nullptr)
    {
        return nullptr;
    }
    const auto& profiles = m_CalibrationSettings->GetGloveProfilePtrs();
    const auto found = profiles.find(gloveID);
    return found != profiles.end() ? found->second : nullptr;
}

bool CalibrationService::HasUserGloveProfile(uint32_t userID, Side side, GloveProfileType profileType) const
{
    return GetUserGloveProfilePtr(userID, side, profileType) != nullptr;
}

const Definitions::Calibration::GloveProfile* CalibrationService::GetUserGloveProfilePtr(
    uint32_t userID,
    Side side,
    GloveProfileType profileType) const
{
    if (m_CalibrationSettings == nullptr)
    {
        return nullptr;
    }
    // A user may be unknown, or known with a collection that lacks this side and type; both end in
    // null.
    const SettingsFiles::UserProfileCollection* collection =
        m_CalibrationSettings->GetUserProfileCollectionPtr(userID);
    return collection != nullptr ? collection->GetGloveProfilePtr(side, profileType) : nullptr;
}

bool CalibrationService::AddGloveProfile(uint32_t gloveID, GloveProfile* profile)
{
    return StoreGloveProfile(gloveID, profile, HandOn::AtOnce, "AddGloveProfile");
}

bool CalibrationService::AddUserGloveProfile(uint32_t userID, GloveProfile* profile)
{
    return StoreUserGloveProfile(userID, profile, HandOn::AtOnce, "AddUserGloveProfile");
}

// Differs from AddGloveProfile only in when the others hear of the profile: it is in the settings
// at once, but is announced after a successful write.
bool CalibrationService::AddCalibratedGloveProfile(uint32_t gloveID, GloveProfile* profile)
{
    return StoreGloveProfile(gloveID, profile, HandOn::OnceWritten, "AddCalibratedGloveProfile");
}

bool CalibrationService::AddCalibratedUserGloveProfile(uint32_t userID, GloveProfile* profile)
{
    return StoreUserGloveProfile(userID, profile, HandOn::OnceWritten, "AddCalibratedUserGloveProfile");
}

// On true the settings own the profile and the caller must let go of it, as the load handlers do
// with release(); on false it still belongs to the caller.
bool CalibrationService::StoreGloveProfile(uint32_t gloveID, GloveProfile* profile, HandOn handOn, const char* tag)
{
    if (!GloveProfile::IsValid(profile))
    {
        return false;
    }
    if (m_CalibrationSettings == nullptr)
    {
        LogNoSettings(tag);
        return false;
    }
    m_CalibrationSettings->AddGloveProfile(gloveID, profile);
    const WaitingProfile key = GloveKey(gloveID);
    // An earlier calibrated profile of the same glove may still be waiting. Its key is dropped
    // first, so that a key is listed at most once and a profile announced at once here is not
    // announced again after the next write.
    StopWaiting(key);
    if (handOn == HandOn::OnceWritten)
    {
        m_WaitingForFile.push_back(key);
    }
    else
    {
        OnGloveProfileUpdated(gloveID, profile);
    }
    return true;
}

// Follows StoreGloveProfile, including the ownership rule, but the key also needs the side and
// type, since one user holds several profiles.
bool CalibrationService::StoreUserGloveProfile(uint32_t userID, GloveProfile* profile, HandOn handOn, const char* tag)
{
    if (!GloveProfile::IsValid(profile))
    {
        return false;
    }
    if (m_CalibrationSettings == nullptr)
    {
        LogNoSettings(tag);
        return false;
    }
    const WaitingProfile key = UserKey(userID, *profile);
    // Unlike the glove store, this one can refuse. Returning here leaves the waiting list alone,
    // so an earlier profile that still waits keeps its place.
    if (!m_CalibrationSettings->AddGloveProfileToUser(userID, profile))
    {
        return false;
    }
    StopWaiting(key);
    if (handOn == HandOn::OnceWritten)
    {
        m_WaitingForFile.push_back(key);
    }
    else
    {
        OnUserProfileUpdated(userID, profile);
    }
    return true;
}

bool CalibrationService::WriteProfiles(std::string& failure)
{
    if (m_CalibrationSettings == nullptr)
    {
        failure = "The calibration service has no calibration settings to keep profiles in.";
        return false;
    }
    // When the write fails, the waiting keys stay listed and a later successful write announces
    // them; failure is left for the caller to report.
    if (!m_SettingsSaver.SaveNow(m_CalibrationSettings.get(), KalvoSDK::PlatformSpecific::Clock::SteadyNow(),
                                 failure))
    {
        return false;
    }
    if (IsRunning())
    {
        HandOnWrittenProfiles();
    }
    return true;
}

// Leaves userID at its default: HandOnWrittenProfiles takes a key with userID 0 for a glove's and
// any other for a user's.
CalibrationService::WaitingProfile CalibrationService::GloveKey(uint32_t gloveID)
{
    WaitingProfile key;
    key.gloveID = gloveID;
    return key;
}

CalibrationService::WaitingProfile CalibrationService::UserKey(uint32_t userID, const GloveProfile& profile)
{
    WaitingProfile key;
    // Side and type belong to the key so that, for example, a user's left and right profiles wait
    // separately and storing one does not cancel the other.
    key.userID = userID;
    key.side = profile.GetSide();
    key.profileType = profile.GetProfileType();
    return key;
}

void CalibrationService::StopWaiting(const WaitingProfile& key)
{
    m_WaitingForFile.erase(std::remove(m_WaitingForFile.begin(), m_WaitingForFile.end(), key), m_WaitingForFile.end());
}

void CalibrationService::HandOnWrittenProfiles()
{
    if (m_WaitingForFile.empty())
    {
        return;
    }
    // The list is moved to a local before anything is called. The application's handler runs
    // inside this loop, and a profile stored from there would otherwise change the list being
    // walked; its key now waits for the next write instead. The clear makes the moved-from vector
    // certainly empty.
    const std::vector<WaitingProfile> written = std::move(m_WaitingForFile);
    m_WaitingForFile.clear();
    for (const WaitingProfile& key : written)
    {
        if (key.userID == 0)
        {
            // Only keys are kept, and the profile is looked up again here, so one removed in the
            // meantime is skipped instead of being reached through a stale pointer.
            if (const GloveProfile* profile = GetGloveProfilePtr(key.gloveID))
            {
                OnGloveProfileUpdated(key.gloveID, profile);
            }
        }
        else if (const GloveProfile* profile = GetUserGloveProfilePtr(key.userID, key.side, key.profileType))
        {
            OnUserProfileUpdated(key.userID, profile);
        }
    }
}

void CalibrationService::OnGloveProfileUpdated(uint32_t gloveID, const GloveProfile* profile)
{
    if (m_Coordinator != nullptr)
    {
        // The coordinator gets a clone, because the original stays with the settings and may be
        // replaced there later.
        m_Coordinator->AddGloveProfile(gloveID, profile->Clone());
    }
}

// Kept apart from OnUserProfileUpdated so that OnStart can supply the coordinator alone; the
// application's handler gets its turn in OnStarted.
void CalibrationService::HandToCoordinator(uint32_t userID, const GloveProfile* profile)
{
    if (m_Coordinator != nullptr)
    {
        m_Coordinator->AddUserGloveProfile(userID, profile->Clone());
    }
}

void CalibrationService::OnUserProfileUpdated(uint32_t userID, const GloveProfile* profile)
{
    HandToCoordinator(userID, profile);
    if (m_OnUserProfileUpdated)
    {
        m_OnUserProfileUpdated(userID, profile);
    }
}

// Calibrators -------------------------------------------------------------------

int CalibrationService::FindGloveCalibrator(uint32_t deviceID) const
{
    // The result is a position in the list, good only until the next landscape update, which may
    // erase or append calibrators. It is -1 when the glove has none.
    for (size_t index = 0; index < m_GloveCalibrators.size(); ++index)
    {
        if (m_GloveCalibrators[index]->GetID() == deviceID)
        {
            return static_cast<int>(index);
        }
    }
    return -1;
}

int CalibrationService::FindGloveCalibratorForUser(uint32_t userID, Side side) const
{
    for (size_t index = 0; index < m_GloveCalibrators.size(); ++index)
    {
        const auto& calibrator = m_GloveCalibrators[index];
        // The user alone is not enough, as one user can wear a glove on each hand.
        if (calibrator->GetUserID() == userID && calibrator->GetSide() == side)
        {
            return static_cast<int>(index);
        }
    }
    return -1;
}

Gloves::BaseGloveCalibrator* CalibrationService::GetGloveCalibratorPtr(int index) const
{
    // Takes the -1 of the find methods and answers null. The sign is tested before the cast, which
    // would turn a negative index into a huge one.
    if (index < 0 || static_cast<size_t>(index) >= m_GloveCalibrators.size())
    {
        return nullptr;
    }
    return m_GloveCalibrators[static_cast<size_t>(index)].get();
}

bool CalibrationService::IsGloveLandscapeValidForCalibrator(const Definitions::GloveLandscapeData* glove)
{
    return glove != nullptr && glove->GetPairedState() == Definitions::PairedState::Paired;
}

// The thread --------------------------------------------------------------------

bool CalibrationService::IsWaitingForFile(const WaitingProfile& key) const
{
    return std::find(m_WaitingForFile.begin(), m_WaitingForFile.end(), key) != m_WaitingForFile.end();
}

void CalibrationService::OnStart()
{
    if (m_CalibrationSettings == nullptr)
    {
        return;
    }
    // Library code only (the start waits for it, and fails when it throws):
    // copies of the stored profiles to the coordinator. A profile still
    // waiting for the file is handed on by the write that brings it there.
    for (const auto& [gloveID, profile] : m_CalibrationSettings->GetGloveProfilePtrs())
    {
        if (!IsWaitingForFile(GloveKey(gloveID)))
        {
            OnGloveProfileUpdated(gloveID, profile);
        }
    }
    for (const auto& [userID, collection] : m_CalibrationSettings->GetUserProfileCollectionsPtr())
    {
        for (const GloveProfile* profile : collection->GetGloveProfilePtrs())
        {
            // The key is built just as StoreUserGloveProfile builds it; otherwise the comparison
            // would miss and an unwritten profile would be handed out.
            if (!IsWaitingForFile(UserKey(userID, *profile)))
            {
                HandToCoordinator(userID, profile);
            }
        }
    }
}

void CalibrationService::OnStarted()
{
    if (m_CalibrationSettings == nullptr || !m_OnUserProfileUpdated)
    {
        return;
    }
    // The application's handler, once the start has returned (the
    // application may hold, around it, a lock the handler takes) and before
    // the first tick, so before any profile stored later. Every one of them,
    // also when a stop came meanwhile (its join waits for them).
    for (const auto& [userID, collection] : m_CalibrationSettings->GetUserProfileCollectionsPtr())
    {
        for (const GloveProfile* profile : collection->GetGloveProfilePtrs())
        {
            if (!IsWaitingForFile(UserKey(userID, *profile)))
            {
                m_OnUserProfileUpdated(userID, profile);
            }
        }
    }
}

double CalibrationService::GetSecondsUntilNextDuty() const
{
    // Commands at work (the service's or a calibrator's: steps waiting for
    // frames or time, a profile being computed) are polled every interval.
    // Otherwise frames only wait for the next tick, and a paired glove that
    // nobody calibrates costs no wake-up.
    if (m_Commands.HasCommands())
    {
        return 0.0;
    }
    // The calibrators' queues are asked separately, because a command forwarded to one no longer
    // counts as the service's own.
    for (const auto& calibrator : m_GloveCalibrators)
    {
        if (calibrator->HasCommands())
        {
            return 0.0;
        }
    }
    if (m_CalibrationSettings != nullptr && m_CalibrationSettings->IsModifiedSinceLastSave())
    {
        const auto wait = m_SettingsSaver.GetNextAttempt() - KalvoSDK::PlatformSpecific::Clock::SteadyNow();
        // The wait is clamped at zero: a next attempt 2.5 s ahead gives 2.5, while one that was
        // due 1 s ago gives -1 and so 0.
        return std::max(std::chrono::duration<double>(wait).count(), 0.0);
    }
    return s_NoTimedDuty;
}

// The order matters. Landscapes come first, so that a new glove has its calibrator before its
// frames and commands are looked up; the command queue comes before the calibrators, so that a
// forwarded command is in their queue for this same tick. Saving comes last, after the steps that
// may store a profile.
void CalibrationService::Update(double deltaSeconds)
{
    ProcessLandscapeData();
    ProcessGloveData();
    ProcessCommandQueue();
    for (const auto& calibrator : m_GloveCalibrators)
    {
        calibrator->Update(static_cast<float>(deltaSeconds));
    }
    if (m_SettingsSaver.SaveIfModified(m_CalibrationSettings.get(), KalvoSDK::PlatformSpecific::Clock::SteadyNow()))
    {
        HandOnWrittenProfiles();
    }
}

void CalibrationService::ProcessLandscapeData()
{
    std::unique_ptr<Definitions::GenericLandscape> devices;
    std::unique_ptr<Definitions::GenericLandscape> users;
    {
        // The lock is held only for the two moves; the slower work on the landscapes is done
        // without it, so that senders are not held up.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_PendingMutex);
        devices = std::move(m_PendingDeviceLandscape);
        users = std::move(m_PendingUserLandscape);
    }
    if (devices == nullptr && users == nullptr)
    {
        return;
    }
    // A piece of the right kind but of another class is dropped.
    if (auto* deviceLandscape = dynamic_cast<Definitions::DeviceLandscape*>(devices.get()))
    {
        devices.release();
        m_DeviceLandscape.reset(deviceLandscape);
    }
    if (auto* userLandscape = dynamic_cast<Definitions::UserLandscape*>(users.get()))
    {
        users.release();
        m_UserLandscape.reset(userLandscape);
    }
    // A user landscape arriving alone also leads here and is applied with the last device
    // landscape. Before the first device landscape it is merely kept.
    if (m_DeviceLandscape != nullptr)
    {
        UpdateGloveCalibratorsFromLandscape();
    }
}

void CalibrationService::UpdateGloveCalibratorsFromLandscape()
{
    const Definitions::DeviceLandscape::GloveMap& gloves = m_DeviceLandscape->GetGloves();

    // Calibrators of gloves that left or are no longer paired go, with
    // whatever calibration they had in progress.
    m_GloveCalibrators.erase(std::remove_if(m_GloveCalibrators.begin(), m_GloveCalibrators.end(),
                                            [&gloves](const std::unique_ptr<Gloves::BaseGloveCalibrator>& calibrator) {
                                                const auto found = gloves.find(calibrator->GetID());
                                                return found == gloves.end() ||
                                                       !IsGloveLandscapeValidForCalibrator(found->second.get());
                                            }),
                             m_GloveCalibrators.end());

    for (const auto& [gloveID, entry] : gloves)
    {
        if (!IsGloveLandscapeValidForCalibrator(entry.get()))
        {
            continue;
        }
        const int index = FindGloveCalibrator(gloveID);
        if (index >= 0)
        {
            // An existing calibrator is refreshed, not rebuilt, so a calibration in progress
            // survives the landscape updates.
            m_GloveCalibrators[static_cast<size_t>(index)]->CloneAndUpdateGloveLandscapeData(*entry);
            continue;
        }
        std::unique_ptr<Gloves::BaseGloveCalibrator> created =
            Gloves::BaseGloveCalibrator::Create(this, m_DeviceService, *entry);
        // No calibrator may come of a glove; it is then left out and tried again at the next
        // landscape.
        if (created != nullptr)
        {
            m_GloveCalibrators.push_back(std::move(created));
        }
    }

    // Runs after the list is complete, so that a calibrator made just now also learns its wearer
    // in this pass.
    UpdateUserProfileCollections();
}

void CalibrationService::UpdateUserProfileCollections()
{
    // With automatic assignment the wearers change on their own: nobody's
    // collection is made or dropped, and the calibrators keep their entries.
    if (m_UserLandscape == nullptr || m_UserLandscape->GetAutoUserAssignment())
    {
        return;
    }
    const Definitions::UserLandscape::UserList& users = m_UserLandscape->GetUserLandscapeData();
    if (m_CalibrationSettings != nullptr)
    {
        for (const auto& user : users)
        {
            if (m_CalibrationSettings->GetUserProfileCollectionPtr(user->GetID()) == nullptr)
            {
                m_CalibrationSettings->CreateUserProfileCollection(user->GetID());
            }
        }
        // The IDs are collected first and removed afterwards, because removing a collection during
        // the loop would disturb the map being iterated. An empty user list makes every stored
        // collection go.
        std::vector<uint32_t> gone;
        for (const auto& [userID, collection] : m_CalibrationSettings->GetUserProfileCollectionsPtr())
        {
            (void)collection;
            const bool listed = std::any_of(users.begin(), users.end(),
                                            [userID = userID](const auto& user) { return user->GetID() == userID; });
            if (!listed)
            {
                gone.push_back(userID);
            }
        }
        for (const uint32_t userID : gone)
        {
            m_CalibrationSettings->RemoveUserProfileCollection(userID);
        }
    }

    for (const auto& calibrator : m_GloveCalibrators)
    {
        const Definitions::UserLandscapeData* wearer = nullptr;
        const Side side = calibrator->GetSide();
        if (side == Side::Left || side == Side::Right)
        {
            for (const auto& user : users)
            {
                // The ID is compared only with the glove on the calibrator's own side: a right
                // calibrator with ID 7 matches the user whose right glove is 7, not one whose left
                // glove is. The first match wins.
                const uint32_t gloveID = side == Side::Right ? user->GetRightGloveID() : user->GetLeftGloveID();
                if (gloveID == calibrator->GetID())
                {
                    wearer = user.get();
                    break;
                }
            }
        }
        // Called without a wearer too: the null tells the calibrator that nobody in the list wears
        // its glove.
        calibrator->CloneAndUpdateUserLandscapeData(wearer);
    }
}

void CalibrationService::ProcessGloveData()
{
    std::vector<std::unique_ptr<Definitions::Glove>> frames;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_PendingMutex);
        // Swapping empties the shared list in one short step; the frames are then handed out
        // without the lock.
        frames.swap(m_PendingGloveData);
    }
    for (auto& frame : frames)
    {
        const int index = FindGloveCalibrator(frame->GetInfo().GetDeviceID());
        // A frame of a glove without a calibrator is dropped here, when the local list goes.
        if (index >= 0)
        {
            m_GloveCalibrators[static_cast<size_t>(index)]->UpdateGloveData(std::move(frame));
        }
    }
}

void CalibrationService::ProcessCommandQueue()
{
    // The batch is a list of its own, so marking commands as handled inside the loop does not
    // disturb the iteration.
    const CommandQueue::CommandList batch = m_Commands.UpdateCurrentCommandBatch();
    for (const auto& command : batch)
    {
        const auto* calibration = dynamic_cast<const BaseCalibrationCommand*>(command.get());
        // The cast gives access to the target and the device ID; a command must pass both tests,
        // by class and by type ID, to go on.
        if (calibration == nullptr || !command->IsTypeID(BaseCalibrationCommand::s_UniqueID))
        {
            KalvoSDK::Log::Error("ProcessCommandQueue", "Commmand type ID {} is not supported in the calibration service!",
                                 command->GetTypeID());
            command->Finish(CommandResult::Failed);
            m_Commands.HandledCurrentCommandBatchCommand(command);
            continue;
        }
        switch (calibration->GetCommandTarget())
        {
        case CalibrationCommandTarget::Service:
            // False means the command still has steps to run. It is then not marked as handled, so
            // that a later tick can carry it on.
            if (RunServiceCommand(command))
            {
                m_Commands.HandledCurrentCommandBatchCommand(command);
            }
            break;
        case CalibrationCommandTarget::Calibrator:
        {
            const int index = FindGloveCalibrator(calibration->GetID());
            if (index < 0)
            {
                KalvoSDK::Log::Error("ProcessCommandQueue", "Device {:X} for Command '{}' does not exist!",
                                     calibration->GetID(), command->GetTypeName());
                command->Finish(CommandResult::Failed);
            }
            else
            {
                // Forwarding ends this queue's part although the command is not finished: from
                // here the calibrator's queue is responsible for its result. Hence it is marked as
                // handled below in both cases.
                m_GloveCalibrators[static_cast<size_t>(index)]->EnqueueCommand(command);
            }
            m_Commands.HandledCurrentCommandBatchCommand(command);
            break;
        }
        default:
            KalvoSDK::Log::Error("ProcessCommandQueue", "Command '{}' does not have a valid command target!",
                                 command->GetTypeName());
            command->Finish(CommandResult::Failed);
            m_Commands.HandledCurrentCommandBatchCommand(command);
            break;
        }
    }
}

// Advances a service command by one tick and returns true once it is over. The first call creates
// its handler; later calls find that handler again through the queue and resume it.
bool CalibrationService::RunServiceCommand(const std::shared_ptr<ICommand>& command)
{
    bool running = false;
    if (YieldInstruction* broroutine = m_Commands.GetBroroutine(command.get()))
    {
        running = broroutine->MoveNext();
    }
    else
    {
        // The table is filled by AddProfileCommandHandlers. Null comes either from a type ID that
        // is not in it or from a Create that rejects the command's class.
        const auto factory = m_CommandHandlers.find(command->GetTypeID());
        YieldInstruction* created = factory != m_CommandHandlers.end() ? factory->second(command, this) : nullptr;
        if (created == nullptr)
        {
            // No handler: the caller must not wait for ever.
            FinishCommandWithoutResult(*command);
            return true;
        }
        running = m_Commands.StartBroroutine(command, created);
    }
    if (running)
    {
        return false;
    }
    // A handler may end without having finished its command; finishing it here keeps a waiting
    // caller from being stuck.
    if (!command->IsFinished())
    {
        FinishCommandWithoutResult(*command);
    }
    return true;
}
} // namespace Calibration
} // namespace HubraLite
