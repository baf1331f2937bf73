#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/Broroutine.h"
#include "HubraLite/Calibration/ICalibrationProfileStore.h"
#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/IGloveDataSink.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/ModifiedSettingsSaver.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Service.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Coordinator
{
class ICoordinatorInputs;
}
namespace Devices
{
class DeviceService;
}

namespace Calibration
{
namespace Command
{
class GloveProfileLoad;
class GloveProfileGet;
class GloveProfileLoadForUser;
class GloveProfileGetForUser;
} // namespace Command
namespace Gloves
{
class BaseGloveCalibrator;
}

// The calibration service, named "Calibration": it keeps one calibrator per
// paired glove of the latest device landscape, hands each calibrator its
// glove's latest frame and its wearer's user entry, routes the calibration
// commands to the calibrators and runs the profile commands itself, and keeps
// the glove profiles per glove and per user in its calibration settings
// (saved after every tick that changed them). Every stored profile is copied
// to the coordinator, every stored user profile also to the user-profile
// handler; a finished calibration's profile only once the calibrations file
// holds it.
//
// Threads: the wiring (Set*, Register*) happens before the thread starts. The
// pending glove frames (the latest per glove) and landscape pieces (the
// latest device and user piece) are handed in by other threads under
// m_PendingMutex, and taken by the service's thread in one swap per tick; the
// command queue takes commands from any thread under its own lock.
// Everything else - the calibrators, the current landscapes, the calibration
// settings, the profiles waiting for the file and the handler map - belongs
// to the service's thread once it runs. A profile recomputation works on its own copy on a thread of its own.
class CalibrationService : public Service,
                           public ICalibrationProfileStore,
                           public Definitions::IGloveDataSink,
                           public Definitions::ILandscapeSubscriber
{
public:
    static constexpr const char* s_Name = "Calibration";

    using GloveProfile = Definitions::Calibration::GloveProfile;
    using UserProfileHandler = std::function<void(unsigned int, const GloveProfile*)>;

    // Loads its calibration settings from the location's calibrations file,
    // or creates them there; a file that holds another kind of settings is
    // kept aside for empty calibration settings.
    explicit CalibrationService(const Definitions::Settings::SettingsLocation& location);
    ~CalibrationService() override;

    void SetDeviceServicePtr(Devices::DeviceService* deviceService) { m_DeviceService = deviceService; }
    void SetCoordinatorServicePtr(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator = coordinator; }
    Devices::DeviceService* GetDeviceServicePtr() const { return m_DeviceService; }
    Coordinator::ICoordinatorInputs* GetCoordinatorServicePtr() const { return m_Coordinator; }

    // Called on the service's thread with a user id and the stored profile,
    // valid during the call: at start for every stored user profile (once the
    // Start has returned, before the first tick), and for every user profile
    // stored afterwards.
    void RegisterOnUserProfileUpdated(UserProfileHandler handler);

    // While the service runs, keep a copy for the next tick (replacing the
    // pending frame of the same glove, or the pending piece of the same kind);
    // the caller keeps its record. Otherwise nothing happens. Only device and
    // user pieces are kept.
    void CloneAndAddGloveData(const Definitions::Glove* glove) override;
    void CloneAndAddLandscape(const Definitions::GenericLandscape* piece);
    // A delivered landscape: copies of its glove-device and user pieces, as
    // CloneAndAddLandscape takes them.
    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape) override;

    // Queues the command and returns at once; false when it was refused (the
    // service does not run), in which case the command finishes Failed.
    bool EnqueueCommand(std::shared_ptr<ICommand> command);

    // Queues the command and waits until it has finished; the caller reads the
    // command's result. While the service does not run, the command finishes
    // Failed at once.
    void EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);
    // The same, waiting at most the seconds; the command may still be Pending
    // then, and the service runs it later all the same.
    void EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, double timeoutSeconds);

    // The settings the service loaded or created.
    Definitions::Settings::CalibrationSettings* GetCalibrationSettings() const { return m_CalibrationSettings.get(); }

    // The profile store; service thread only. ------------------------------

    bool HasGloveProfile(uint32_t gloveID) const override;
    // The stored profile (the settings keep it), or null.
    const GloveProfile* GetGloveProfilePtr(uint32_t gloveID) const;
    bool HasUserGloveProfile(uint32_t userID,
                             Definitions::Side side,
                             Definitions::Calibration::GloveProfileType profileType) const override;
    const GloveProfile* GetUserGloveProfilePtr(uint32_t userID,
                                               Definitions::Side side,
                                               Definitions::Calibration::GloveProfileType profileType) const;
    // Stores a valid profile (the store owns it then, true) and hands a copy
    // to the coordinator; an invalid one stays the caller's (false).
    bool AddGloveProfile(uint32_t gloveID, GloveProfile* profile) override;
    // Stores a valid profile in the user's collection (true; a copy goes to
    // the coordinator, and the handler is called); false, the profile staying
    // the caller's, when it is invalid or the user has no collection.
    bool AddUserGloveProfile(uint32_t userID, GloveProfile* profile) override;
    // As the two above, but handed on (copies to the coordinator, the user
    // profile to the handler) only by a write that brings them to the file
    // while the service runs.
    bool AddCalibratedGloveProfile(uint32_t gloveID, GloveProfile* profile) override;
    bool AddCalibratedUserGloveProfile(uint32_t userID, GloveProfile* profile) override;
    // Saves the calibration settings to their file now when they changed
    // since their last save (see ICalibrationProfileStore); when the file
    // holds them and the service runs, the profiles waiting for the file are
    // handed on. On the service's thread, or on any thread once the service's
    // thread has been stopped and joined.
    bool WriteProfiles(std::string& failure) override;

    // The calibrators; service thread only. --------------------------------

    // Index of the first calibrator of the device, -1 when none.
    int FindGloveCalibrator(uint32_t deviceID) const;
    // Index of the first calibrator worn by the user on that side, -1 when none.
    int FindGloveCalibratorForUser(uint32_t userID, Definitions::Side side) const;
    Gloves::BaseGloveCalibrator* GetGloveCalibratorPtr(int index) const;
    size_t GetGloveCalibratorCount() const { return m_GloveCalibrators.size(); }

    // True when the entry says the glove is paired.
    static bool IsGloveLandscapeValidForCalibrator(const Definitions::GloveLandscapeData* glove);

protected:
    // Copies of the stored profiles to the coordinator.
    void OnStart() override;
    // The stored user profiles to the handler (see
    // RegisterOnUserProfileUpdated).
    void OnStarted() override;
    void Update(double deltaSeconds) override;
    // Commands or calibrators: every interval; a modified settings record:
    // its save; otherwise nothing timed.
    double GetSecondsUntilNextDuty() const override;

private:
    class GloveProfileLoad;
    class GloveProfileGet;
    class GloveProfileLoadForUser;
    class GloveProfileGetForUser;

    using HandlerFactory = std::function<YieldInstruction*(const std::shared_ptr<ICommand>&, CalibrationService*)>;

    // Registers the handlers of the profile commands (which the service runs
    // itself) in m_CommandHandlers.
    void AddProfileCommandHandlers();

    void OnGloveProfileUpdated(uint32_t gloveID, const GloveProfile* profile);
    // A copy to the coordinator, then the handler.
    void OnUserProfileUpdated(uint32_t userID, const GloveProfile* profile);
    // A copy to the coordinator alone.
    void HandToCoordinator(uint32_t userID, const GloveProfile* profile);

    // A stored profile not handed on until the file holds it: a glove's
    // (user 0) or a user's of one side and kind.
    struct WaitingProfile
    {
        uint32_t gloveID = 0;
        uint32_t userID = 0;
        Definitions::Side side = Definitions::Side::Invalid;
        Definitions::Calibration::GloveProfileType profileType = Definitions::Calibration::GloveProfileType::Invalid;

        bool operator==(const WaitingProfile& other) const
        {
            return gloveID == other.gloveID && userID == other.userID && side == other.side &&
                   profileType == other.profileType;
        }
    };
    // The stores behind the Add* functions; `tag` names the caller in the
    // line about missing settings.
    bool StoreGloveProfile(uint32_t gloveID, GloveProfile* profile, HandOn handOn, const char* tag);
    bool StoreUserGloveProfile(uint32_t userID, GloveProfile* profile, HandOn handOn, const char* tag);
    static WaitingProfile GloveKey(uint32_t gloveID);
    static WaitingProfile UserKey(uint32_t userID, const GloveProfile& profile);
    void StopWaiting(const WaitingProfile& key);
    bool IsWaitingForFile(const WaitingProfile& key) const;
    // The file holds every stored profile: hands on those that waited for it.
    void HandOnWrittenProfiles();

    void ProcessLandscapeData();
    void UpdateGloveCalibratorsFromLandscape();
    void UpdateUserProfileCollections();
    void ProcessGloveData();
    void ProcessCommandQueue();
    // One service command: advances its handler; true once it is handled.
    bool RunServiceCommand(const std::shared_ptr<ICommand>& command);

    std::unique_ptr<Definitions::Settings::CalibrationSettings> m_CalibrationSettings;
    Devices::DeviceService* m_DeviceService = nullptr;
    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;
    UserProfileHandler m_OnUserProfileUpdated;
    std::vector<WaitingProfile> m_WaitingForFile;

    std::vector<std::unique_ptr<Gloves::BaseGloveCalibrator>> m_GloveCalibrators;
    std::unique_ptr<Definitions::DeviceLandscape> m_DeviceLandscape;
    std::unique_ptr<Definitions::UserLandscape> m_UserLandscape;

    KalvoSDK::Mutex m_PendingMutex;
    std::vector<std::unique_ptr<Definitions::Glove>> m_PendingGloveData;
    std::unique_ptr<Definitions::GenericLandscape> m_PendingDeviceLandscape;
    std::unique_ptr<Definitions::GenericLandscape> m_PendingUserLandscape;

    Definitions::Settings::ModifiedSettingsSaver m_SettingsSaver;

    CommandQueue m_Commands{s_Name};
    std::map<uint32_t, HandlerFactory> m_CommandHandlers;
};
} // namespace Calibration
} // namespace HubraLite
