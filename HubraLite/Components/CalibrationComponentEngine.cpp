// The calibration component's engine: the calibration service of the
// component hub, fed with public records, its requests as calibration and
// profile commands, and glove profiles to and from bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Command/GloveProfileCommands.h"
#include "HubraLite/Components/ComponentSlot.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/ProfileConversion.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "SDKBase/Components/CalibrationEngine.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Components
{
namespace
{
namespace CalibrationCommand = Calibration::Command;
using EngineGloveProfile = Definitions::Calibration::GloveProfile;
using KalvoSDK::Components::CalibrationEngine;
using KalvoSDK::Components::CalibrationStep;

// The profile's bytes into bytes; an error (one log line) when there are none.
int ProfileBytes(const char* tag, const EngineGloveProfile* profile, std::vector<unsigned char>& bytes)
{
    // The null test comes first, so ToFile is not called without a profile. The size test needs
    // the bytes ToFile has written, so bytes can be filled even when this fails, and callers go by
    // the return value. The limit matches the uint32_t size that ParseProfile takes, so bytes
    // given out here can be handed back for loading.
    if (profile == nullptr || !FileLoader::GloveProfileLoader::ToFile(profile, bytes) || bytes.size() > UINT32_MAX)
    {
        KalvoSDK::Log::Error(tag, "The glove profile could not be turned into bytes.");
        return SdkResult_Error;
    }
    return SdkResult_Success;
}

// The bytes as a profile, owned by the caller; null (the loader has logged
// why) when they are none.
std::unique_ptr<EngineGloveProfile> ParseProfile(const unsigned char* bytes, uint32_t size)
{
    // The loader reads from a vector, so the range is copied first: bytes must point to at least
    // size readable bytes. A size of 0 gives an empty vector, and the loader decides what to make
    // of it.
    const std::vector<unsigned char> data(bytes, bytes + size);
    EngineGloveProfile* parsed = nullptr;
    if (!FileLoader::GloveProfileLoader::FromFile(data, &parsed))
    {
        return nullptr;
    }
    // Only after a successful load does the raw pointer get an owner; from here the profile is
    // deleted with the returned pointer.
    return std::unique_ptr<EngineGloveProfile>(parsed);
}

// Threads: made and deleted by the component's lifecycle; the requests run on
// application threads while it holds the engine. It keeps no state of its
// own beyond the service.
class CalibrationComponentEngine final : public HubComponentEngine<CalibrationEngine>
{
public:
    explicit CalibrationComponentEngine(Calibration::CalibrationService& service)
        : HubComponentEngine(ComponentHub::Component::Calibration, service)
        , m_Service(service)
    {
    }

    int AddGloveData(const ::Glove& record) override
    {
        // Placeholder values for the conversion to replace: an invalid side and an unknown family,
        // so a glove that was never filled in is not taken for a real one.
        Definitions::Glove glove(
            Definitions::GloveInfo(0, Definitions::Side::Invalid, Definitions::DeviceFamilyType::Unknown), nullptr);
        if (!SDKConversion::GloveFromWrapper(record, glove))
        {
            KalvoSDK::Log::Error("Calibration_AddGloveData", "The glove record could not be converted.");
            return SdkResult_Error;
        }
        // The glove is a local of this call, so the service has to work on its own clone once this
        // returns.
        m_Service.CloneAndAddGloveData(&glove);
        return SdkResult_Success;
    }

    // Succeeds whatever the conversion left out, because its result is not looked at. AddGloveData
    // and AddUserLandscape, in contrast, refuse a record that does not convert and hand nothing to
    // the service.
    int AddDeviceLandscape(const ::DeviceLandscape& record) override
    {
        Definitions::DeviceLandscape landscape("");
        // Gloves the conversion refuses are left out; the others count.
        SDKConversion::DeviceLandscapeFromWrapper(record, landscape);
        m_Service.CloneAndAddLandscape(&landscape);
        return SdkResult_Success;
    }

    int AddUserLandscape(const ::UserLandscape& record) override
    {
        Definitions::UserLandscape* converted = nullptr;
        if (!SDKConversion::UserLandscapeFromWrapper(record, &converted))
        {
            KalvoSDK::Log::Error("Calibration_AddUserLandscape", "The user landscape could not be converted.");
            return SdkResult_Error;
        }
        // The conversion allocates the landscape and leaves it to the caller. The pointer keeps it
        // alive while the service clones it and deletes it on return.
        const std::unique_ptr<Definitions::UserLandscape> landscape(converted);
        m_Service.CloneAndAddLandscape(landscape.get());
        return SdkResult_Success;
    }

    // Each step becomes one command, and the call blocks the application thread until the service
    // has dealt with it. False covers both a command that failed and one that a stopped service
    // refused.
    bool Calibrate(CalibrationStep step, uint32_t gloveId) override
    {
        switch (step)
        {
        case CalibrationStep::Start:
            return Run(std::make_shared<CalibrationCommand::CalibrationStart>(gloveId));
        case CalibrationStep::Stop:
            return Run(std::make_shared<CalibrationCommand::CalibrationStop>(gloveId));
        case CalibrationStep::Finish:
            return Run(std::make_shared<CalibrationCommand::CalibrationFinish>(gloveId));
        }
        // Reached only with a value outside the three enumerators, for example one cast from an
        // integer. No command is queued then, and the caller sees the same false as for a failed
        // one.
        return false;
    }

    bool StartStep(uint32_t gloveId, uint32_t stepIndex) override
    {
        // The index is not checked here; a step the glove does not have is for the command to
        // judge.
        return Run(std::make_shared<CalibrationCommand::CalibrationStartStep>(gloveId, stepIndex));
    }

    bool GetNumberOfSteps(uint32_t gloveId, uint32_t& count) override
    {
        // Kept in a variable, unlike the commands of Calibrate, because the answer is read from
        // the command object after it has run.
        auto command = std::make_shared<CalibrationCommand::CalibrationGetNumberOfSteps>(gloveId);
        if (!Run(command))
        {
            return false;
        }
        // Read only after success, and Run has waited for the command by then. On failure count
        // keeps the value the caller gave it.
        count = command->GetNumberOfSteps();
        return true;
    }

    bool GetStepData(uint32_t gloveId, uint32_t stepIndex, GloveCalibrationStepData& data) override
    {
        auto command = std::make_shared<CalibrationCommand::CalibrationGetStepData>(gloveId, stepIndex);
        if (!Run(command))
        {
            return false;
        }
        // As with the number of steps, data is written only when the command succeeded.
        SDKConversion::CopyGloveCalibrationStepDataToWrapper(command->GetStepData(), data);
        return true;
    }

    int GetGloveProfileBytes(uint32_t gloveId, std::vector<unsigned char>& bytes) override
    {
        return StoredBytes("Calibration_GetGloveCalibrationSize",
                           std::make_shared<CalibrationCommand::GloveProfileGet>(gloveId), bytes);
    }

    int GetGloveProfileBytesForUser(uint32_t userId,
                                    ::Side side,
                                    ::GloveProfileType type,
                                    std::vector<unsigned char>& bytes) override
    {
        Definitions::Side engineSide = Definitions::Side::Invalid;
        Definitions::Calibration::GloveProfileType engineType = Definitions::Calibration::GloveProfileType::Invalid;
        // If the side has no conversion, the type is not tried, so the message gives both raw
        // values instead of naming the one at fault. A refusal here queues no command and returns
        // InvalidArgument, which callers can tell from the Error of a profile that could not be
        // fetched.
        if (!SDKConversion::SideFromWrapper(side, engineSide) ||
            !SDKConversion::GloveProfileTypeFromWrapper(type, engineType))
        {
            KalvoSDK::Log::Error("Calibration_GetGloveCalibrationSizeForUser",
                                 "No conversion for side {} or glove profile type {}.", static_cast<int>(side),
                                 static_cast<int>(type));
            return SdkResult_InvalidArgument;
        }
        return StoredBytes("Calibration_GetGloveCalibrationSizeForUser",
                           std::make_shared<CalibrationCommand::GloveProfileGetForUser>(userId, engineSide, engineType),
                           bytes);
    }

    int LoadGloveProfile(uint32_t gloveId,
                         const unsigned char* bytes,
                         uint32_t size,
                         SetGloveCalibrationReturnCode& code) override
    {
        // Both load functions share Load and differ only in the command type; the first argument
        // is the id that command expects, here a glove's and in LoadGloveProfileForUser a user's.
        return Load<CalibrationCommand::GloveProfileLoad>(gloveId, bytes, size, code);
    }

    int LoadGloveProfileForUser(uint32_t userId,
                                const unsigned char* bytes,
                                uint32_t size,
                                SetGloveCalibrationReturnCode& code) override
    {
        return Load<CalibrationCommand::GloveProfileLoadForUser>(userId, bytes, size, code);
    }

    // The service's thread has ended (EndRequests): profiles stored since
    // the last save that reached the file get one more try.
    bool SaveBeforeDeletion() override
    {
        std::string failure;
        // Called directly and not as a command: with the service's thread ended, a queued command
        // would fail without running. For the same reason no command can be changing the profiles
        // during this write.
        if (m_Service.WriteProfiles(failure))
        {
            return true;
        }
        KalvoSDK::Log::Error("Calibration_ShutDown", "The glove profiles could not be saved: {}", failure);
        return false;
    }

private:
    bool Run(const std::shared_ptr<ICommand>& command) { return RunCommand(m_Service, command); }

    // Runs a profile get command and gives the bytes of the profile it found.
    template <typename Command>
    int StoredBytes(const char* tag, const std::shared_ptr<Command>& command, std::vector<unsigned char>& bytes)
    {
        // A failed command is not logged here; only a profile that was found but does not turn
        // into bytes gets a line, from ProfileBytes under the tag.
        if (!Run(command))
        {
            return SdkResult_Error;
        }
        // The command hands over the profile, which is deleted on return once its bytes are made.
        // A null one passes on to ProfileBytes, which reports it as an error.
        const std::unique_ptr<EngineGloveProfile> profile(command->GetGloveProfile());
        return ProfileBytes(tag, profile.get(), bytes);
    }

    // Loads profile bytes with the load command (for a glove or a user).
    template <typename Command>
    int Load(uint32_t id, const unsigned char* bytes, uint32_t size, SetGloveCalibrationReturnCode& code)
    {
        // Parsing happens on the calling thread before anything is queued, so bytes that are no
        // profile never reach the service. The parsed profile stays alive until Run has returned.
        const std::unique_ptr<EngineGloveProfile> profile = ParseProfile(bytes, size);
        if (profile == nullptr)
        {
            code = SetGloveCalibrationReturnCode_InvalidProfile;
            return SdkResult_Error;
        }
        // The command keeps its own copy.
        if (!Run(std::make_shared<Command>(id, profile.get())))
        {
            // The bytes were a valid profile but the command failed, so code is left as the caller
            // set it. Callers have to give it a value beforehand and check the return value first.
            return SdkResult_Error;
        }
        code = SetGloveCalibrationReturnCode_Success;
        return SdkResult_Success;
    }

    // Belongs to the hub's engine, not to this object. The base's slot removes the component when
    // this object is destroyed, and the service goes with it.
    Calibration::CalibrationService& m_Service;
};
} // namespace
} // namespace Components
} // namespace HubraLite

namespace KalvoSDK
{
namespace Components
{
// The order matters: the hub creates the service without starting its thread, the callback is
// registered next, and only then does the caller get an engine it can start. No profile update can
// therefore come before the callback is in place.
std::unique_ptr<CalibrationEngine> CreateCalibrationEngine(CalibrationUserGloveProfileCallback onUserProfile)
{
    namespace Settings = HubraLite::Definitions::Settings;
    Settings::SettingsLocation location;
    location.SetToDefaultDirectory();
    // Only the calibrations file gets another name; it stays in the default directory set just
    // before.
    location.SetSettingsFileName(Settings::SettingsType::Calibrations,
                                 Settings::BaseSettings::s_StandaloneCalibrationsFileName);
    HubraLite::Calibration::CalibrationService* service =
        HubraLite::Components::ComponentHub::Instance().CreateCalibration(location);
    // The hub allows one calibration component at a time, so a second engine is refused while the
    // first exists or is still being shut down.
    if (service == nullptr)
    {
        return nullptr;
    }
    // The callback is captured by value because the service keeps the function long after this
    // call has returned. It is called without a test, so it must be callable.
    service->RegisterOnUserProfileUpdated(
        [onUserProfile](unsigned int userId, const HubraLite::Components::EngineGloveProfile* profile) {
            if (profile == nullptr)
            {
                return;
            }
            // Handed on whatever the conversion made of it: the host learns at
            // least whose profile of which side changed.
            ::GloveProfile record;
            // Initialised before the conversion, so that fields a failed conversion does not reach
            // still hold defined values when the host reads them.
            GloveProfile_Init(&record);
            HubraLite::SDKConversion::GloveProfileToWrapper(profile, record);
            // The record lives on this stack frame, so the pointer is good only during the
            // callback; a host that needs the profile later has to copy it.
            onUserProfile(userId, &record);
        });
    return std::make_unique<HubraLite::Components::CalibrationComponentEngine>(*service);
}

// Works without a calibration component, since it only converts. A record that does not convert
// gives InvalidArgument; one that converts but yields no bytes gives Error.
int GloveProfileToBytes(const char* tag, const ::GloveProfile& record, std::vector<unsigned char>& bytes)
{
    HubraLite::Components::EngineGloveProfile* converted = nullptr;
    if (!HubraLite::SDKConversion::GloveProfileFromWrapper(record, &converted))
    {
        KalvoSDK::Log::Error(tag, "The glove profile record could not be converted.");
        return SdkResult_InvalidArgument;
    }
    const std::unique_ptr<HubraLite::Components::EngineGloveProfile> profile(converted);
    return HubraLite::Components::ProfileBytes(tag, profile.get(), bytes);
}

// The reverse of GloveProfileToBytes, also without a component. Unlike Load, it sets code on every
// path: InvalidProfile for bytes that do not parse, Unknown for a profile that has no record form,
// Success otherwise.
int GloveProfileFromBytes(const unsigned char* bytes,
                          uint32_t size,
                          SetGloveCalibrationReturnCode& code,
                          ::GloveProfile& record)
{
    const std::unique_ptr<HubraLite::Components::EngineGloveProfile> profile =
        HubraLite::Components::ParseProfile(bytes, size);
    if (profile == nullptr)
    {
        code = SetGloveCalibrationReturnCode_InvalidProfile;
        return SdkResult_Error;
    }
    // Reached only with a parsed profile, so bytes that do not parse leave the caller's record
    // untouched. If the conversion then fails, the record has already been reset and its contents
    // should not be used.
    GloveProfile_Init(&record);
    if (!HubraLite::SDKConversion::GloveProfileToWrapper(profile.get(), record))
    {
        code = SetGloveCalibrationReturnCode_Unknown;
        return SdkResult_Error;
    }
    code = SetGloveCalibrationReturnCode_Success;
    return SdkResult_Success;
}
} // namespace Components

namespace Api
{
// Does not create anything: null until CreateCalibrationEngine has made the component, and null
// again as soon as its end begins, because the hub withdraws the pointer before it joins the
// threads.
HubraLite::Calibration::CalibrationService* GetStandaloneCalibrationService()
{
    return HubraLite::Components::ComponentHub::Instance().GetCalibrationService();
}
} // namespace Api
} // namespace KalvoSDK
