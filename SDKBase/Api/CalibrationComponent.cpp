// The calibration component's exports: the calibration service on its own,
// fed with the host program's landscapes and glove data, its calibration and
// profile requests as commands the caller waits for, the user profiles it
// stores handed to the host's callback, and glove profiles to and from bytes.
#include "SDKBase/Api/CalibrationComponent.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Command/GloveProfileCommands.h"
#include "HubraLite/Components/ComponentHub.h"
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
#include "HubraSdkCalibration.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/Log.h"

namespace
{
namespace Calibration = HubraLite::Calibration;
namespace CalibrationCommand = HubraLite::Calibration::Command;
namespace Definitions = HubraLite::Definitions;
using EngineGloveProfile = HubraLite::Definitions::Calibration::GloveProfile;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::DispatchOn;
using KalvoSDK::Api::DispatchResults;

// The component's process-wide state; the service itself is the component
// hub's, which links it to the other components running in the process.
//
// Threads: s_CalibrationMutex (recursive) guards the callback, the
// initialisation and every callback invocation, which runs on the service's
// thread. The request functions and Calibration_Start read the service
// pointer without the lock: the host must not shut the component down while
// one of them runs. s_GloveProfileBytesMutex guards the prepared bytes, which
// any thread may prepare and read.
std::recursive_mutex s_CalibrationMutex;
CalibrationUserGloveProfileCallback m_RegisteredUserProfileCallback = nullptr;

std::mutex s_GloveProfileMutex;
std::vector<unsigned char> s_RequestedGloveProfileBytes;

constexpr DispatchResults<int> s_CalibrationResults{
    SdkResult_SdkNotInitialized, SdkResult_NullPointer, SdkResult_Error,
    "The calibration component is not initialized; call Calibration_Initialize first."};

HubraLite::Components::ComponentHub& Hub()
{
    return HubraLite::Components::ComponentHub::Instance();
}

Calibration::CalibrationService* ComponentService()
{
    return Hub().GetCalibrationService();
}

void Calibration_OnUserProfileCallback(unsigned int userId, const EngineGloveProfile* profile)
{
    if (profile == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(s_CalibrationMutex);
    if (m_RegisteredUserProfileCallback == nullptr)
    {
        return;
    }
    // Handed on whatever the conversion made of it: the host learns at least
    // whose profile of which side changed.
    ::GloveProfile record;
    GloveProfile_Init(&record);
    HubraLite::SDKConversion::GloveProfileToWrapper(profile, record);
    m_RegisteredUserProfileCallback(userId, &record);
}

// Runs the command on the service and waits for it; true when it succeeded.
bool RunCommand(Calibration::CalibrationService& service, const std::shared_ptr<HubraLite::ICommand>& command)
{
    service.EnqueueAndWaitForCommand(command);
    return command->GetResult() == HubraLite::CommandResult::Succeeded;
}

// A step request with an out flag: the flag is cleared first; true and 0 when
// the command succeeded, else 1.
template <typename MakeCommand>
int FlagRequest(const char* tag, bool* success, MakeCommand&& make)
{
    if (success != nullptr)
    {
        *success = false;
    }
    return DispatchOn(
        tag, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            *success = RunCommand(service, make());
            return static_cast<int>(*success ? SdkResult_Success : SdkResult_Error);
        },
        success);
}

// Turns the profile into its bytes and keeps them for
// Calibration_GetGloveCalibrationBytes; the count goes to size.
int PrepareBytes(const char* tag, const EngineGloveProfile* profile, uint32_t& size)
{
    std::vector<unsigned char> bytes;
    if (profile == nullptr || !HubraLite::FileLoader::GloveProfileLoader::ToFile(profile, bytes) ||
        bytes.size() > UINT32_MAX)
    {
        KalvoSDK::Log::Error(tag, "The glove profile could not be turned into bytes.");
        return SdkResult_Error;
    }
    size = static_cast<uint32_t>(bytes.size());
    std::lock_guard<std::mutex> lock(s_GloveProfileMutex);
    s_RequestedGloveProfileBytes = std::move(bytes);
    return SdkResult_Success;
}

// Runs a profile get command and prepares the bytes of the profile it found.
template <typename Command>
int PrepareStoredBytes(const char* tag,
                       Calibration::CalibrationService& service,
                       const std::shared_ptr<Command>& command,
                       uint32_t& size)
{
    if (!RunCommand(service, command))
    {
        return SdkResult_Error;
    }
    const std::unique_ptr<EngineGloveProfile> profile(command->GetGloveProfile());
    return PrepareBytes(tag, profile.get(), size);
}

// The bytes as a profile, owned by the caller; null (the loader has logged
// why) when they are none.
std::unique_ptr<EngineGloveProfile> ParseProfile(const unsigned char* bytes, uint32_t size)
{
    const std::vector<unsigned char> data(bytes, bytes + size);
    EngineGloveProfile* parsed = nullptr;
    if (!HubraLite::FileLoader::GloveProfileLoader::FromFile(data, &parsed))
    {
        return nullptr;
    }
    return std::unique_ptr<EngineGloveProfile>(parsed);
}

// Loads profile bytes with the load command (for a glove or a user).
template <typename Command>
int LoadBytes(const char* tag,
              uint32_t id,
              const unsigned char* bytes,
              uint32_t size,
              SetGloveCalibrationReturnCode* code)
{
    return DispatchOn(
        tag, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            const std::unique_ptr<EngineGloveProfile> profile = ParseProfile(bytes, size);
            if (profile == nullptr)
            {
                *code = SetGloveCalibrationReturnCode_InvalidProfile;
                return static_cast<int>(SdkResult_Error);
            }
            // The command keeps its own copy.
            if (!RunCommand(service, std::make_shared<Command>(id, profile.get())))
            {
                return static_cast<int>(SdkResult_Error);
            }
            *code = SetGloveCalibrationReturnCode_Success;
            return static_cast<int>(SdkResult_Success);
        },
        Array(bytes, size), code);
}
} // namespace

namespace KalvoSDK
{
namespace Api
{
HubraLite::Calibration::CalibrationService* GetStandaloneCalibrationService()
{
    return ComponentService();
}
} // namespace Api
} // namespace KalvoSDK

// Lifecycle, callback and inputs ------------------------------------------------

HUBRASDK_API int Calibration_Initialize(void)
{
    return DispatchOn(__func__, s_CalibrationResults, static_cast<Calibration::CalibrationService*>(nullptr), []() {
        std::lock_guard<std::recursive_mutex> lock(s_CalibrationMutex);
        namespace Settings = HubraLite::Definitions::Settings;
        Settings::SettingsLocation location;
        location.SetToDefaultDirectory();
        location.SetSettingsFileName(Settings::SettingsType::Calibrations,
                                     Settings::BaseSettings::s_StandaloneCalibrationsFileName);
        Calibration::CalibrationService* service = Hub().CreateCalibration(location);
        if (service == nullptr)
        {
            KalvoSDK::Log::Error("Calibration_Initialize",
                                 "The calibration component is initialized already; call Calibration_ShutDown first.");
            return static_cast<int>(SdkResult_FunctionCalledAtWrongTime);
        }
        service->RegisterOnUserProfileUpdated(&Calibration_OnUserProfileCallback);
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int Calibration_Start(void)
{
    return DispatchOn(__func__, s_CalibrationResults, ComponentService(),
                      [](Calibration::CalibrationService& service) {
                          service.Start();
                          return static_cast<int>(SdkResult_Success);
                      });
}

HUBRASDK_API int Calibration_ShutDown(void)
{
    return DispatchOn(__func__, s_CalibrationResults, ComponentService(),
                      [](Calibration::CalibrationService&) {
                          // Without the lock: the thread may be inside the callback, which takes it.
                          // Unlinked first, so the other components stop reaching it.
                          const bool shutDown =
                              Hub().ShutDown(HubraLite::Components::ComponentHub::Component::Calibration);
                          return static_cast<int>(shutDown ? SdkResult_Success : SdkResult_SdkNotInitialized);
                      });
}

HUBRASDK_API int Calibration_RegisterCallbackForUserGloveProfile(CalibrationUserGloveProfileCallback p_Callback)
{
    return DispatchOn(__func__, s_CalibrationResults, static_cast<Calibration::CalibrationService*>(nullptr), [&]() {
        std::lock_guard<std::recursive_mutex> lock(s_CalibrationMutex);
        m_RegisteredUserProfileCallback = p_Callback;
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int Calibration_AddGloveData(const Glove* p_Glove)
{
    return DispatchOn(
        __func__, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            Definitions::Glove glove(
                Definitions::GloveInfo(0, Definitions::Side::Invalid, Definitions::DeviceFamilyType::Unknown), nullptr);
            if (!HubraLite::SDKConversion::GloveFromWrapper(*p_Glove, glove))
            {
                KalvoSDK::Log::Error("Calibration_AddGloveData", "The glove record could not be converted.");
                return static_cast<int>(SdkResult_Error);
            }
            service.CloneAndAddGloveData(&glove);
            return static_cast<int>(SdkResult_Success);
        },
        p_Glove);
}

HUBRASDK_API int Calibration_AddDeviceLandscape(const DeviceLandscape* p_Landscape)
{
    return DispatchOn(
        __func__, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            Definitions::DeviceLandscape landscape("");
            // Gloves the conversion refuses are left out; the others count.
            HubraLite::SDKConversion::DeviceLandscapeFromWrapper(*p_Landscape, landscape);
            service.CloneAndAddLandscape(&landscape);
            return static_cast<int>(SdkResult_Success);
        },
        p_Landscape);
}

HUBRASDK_API int Calibration_AddUserLandscape(const UserLandscape* p_Landscape)
{
    return DispatchOn(
        __func__, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            Definitions::UserLandscape* converted = nullptr;
            if (!HubraLite::SDKConversion::UserLandscapeFromWrapper(*p_Landscape, &converted))
            {
                KalvoSDK::Log::Error("Calibration_AddUserLandscape", "The user landscape could not be converted.");
                return static_cast<int>(SdkResult_Error);
            }
            const std::unique_ptr<Definitions::UserLandscape> landscape(converted);
            service.CloneAndAddLandscape(landscape.get());
            return static_cast<int>(SdkResult_Success);
        },
        p_Landscape);
}

// Calibration steps -------------------------------------------------------------

HUBRASDK_API int Calibration_GloveCalibrationStart(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<CalibrationCommand::CalibrationStart>(p_Args.gloveId); });
}

HUBRASDK_API int Calibration_GloveCalibrationStop(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<CalibrationCommand::CalibrationStop>(p_Args.gloveId); });
}

HUBRASDK_API int Calibration_GloveCalibrationFinish(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<CalibrationCommand::CalibrationFinish>(p_Args.gloveId); });
}

HUBRASDK_API int Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs p_Args, uint32_t* p_NumberOfSteps)
{
    if (p_NumberOfSteps != nullptr)
    {
        *p_NumberOfSteps = 0;
    }
    return DispatchOn(
        __func__, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            auto command = std::make_shared<CalibrationCommand::CalibrationGetNumberOfSteps>(p_Args.gloveId);
            if (!RunCommand(service, command))
            {
                return static_cast<int>(SdkResult_Error);
            }
            *p_NumberOfSteps = command->GetNumberOfSteps();
            return static_cast<int>(SdkResult_Success);
        },
        p_NumberOfSteps);
}

HUBRASDK_API int Calibration_GloveCalibrationGetStepData(GloveCalibrationStepArgs p_Args,
                                                         GloveCalibrationStepData* p_Data)
{
    if (p_Data != nullptr)
    {
        GloveCalibrationStepData_Init(p_Data);
    }
    return DispatchOn(
        __func__, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            auto command =
                std::make_shared<CalibrationCommand::CalibrationGetStepData>(p_Args.gloveId, p_Args.stepIndex);
            if (!RunCommand(service, command))
            {
                return static_cast<int>(SdkResult_Error);
            }
            HubraLite::SDKConversion::CopyGloveCalibrationStepDataToWrapper(command->GetStepData(), *p_Data);
            return static_cast<int>(SdkResult_Success);
        },
        p_Data);
}

HUBRASDK_API int Calibration_GloveCalibrationStartStep(GloveCalibrationStepArgs p_Args, bool* p_Success)
{
    return FlagRequest(__func__, p_Success, [&] {
        return std::make_shared<CalibrationCommand::CalibrationStartStep>(p_Args.gloveId, p_Args.stepIndex);
    });
}

// Glove profiles and bytes ------------------------------------------------------

HUBRASDK_API int Calibration_GetGloveCalibrationSize(uint32_t p_GloveId, uint32_t* p_Size)
{
    if (p_Size != nullptr)
    {
        *p_Size = 0;
    }
    return DispatchOn(
        __func__, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            return PrepareStoredBytes("Calibration_GetGloveCalibrationSize", service,
                                      std::make_shared<CalibrationCommand::GloveProfileGet>(p_GloveId), *p_Size);
        },
        p_Size);
}

HUBRASDK_API int Calibration_GetGloveCalibrationSizeForUser(uint32_t p_UserId,
                                                            Side p_Side,
                                                            GloveProfileType p_ProfileType,
                                                            uint32_t* p_Size)
{
    if (p_Size != nullptr)
    {
        *p_Size = 0;
    }
    return DispatchOn(
        __func__, s_CalibrationResults, ComponentService(),
        [&](Calibration::CalibrationService& service) {
            Definitions::Side side = Definitions::Side::Invalid;
            Definitions::Calibration::GloveProfileType profileType =
                Definitions::Calibration::GloveProfileType::Invalid;
            if (!HubraLite::SDKConversion::SideFromWrapper(p_Side, side) ||
                !HubraLite::SDKConversion::GloveProfileTypeFromWrapper(p_ProfileType, profileType))
            {
                KalvoSDK::Log::Error("Calibration_GetGloveCalibrationSizeForUser",
                                     "No conversion for side {} or glove profile type {}.", static_cast<int>(p_Side),
                                     static_cast<int>(p_ProfileType));
                return static_cast<int>(SdkResult_InvalidArgument);
            }
            return PrepareStoredBytes(
                "Calibration_GetGloveCalibrationSizeForUser", service,
                std::make_shared<CalibrationCommand::GloveProfileGetForUser>(p_UserId, side, profileType), *p_Size);
        },
        p_Size);
}

HUBRASDK_API int Calibration_GloveCalibrationToBytesAndGetSize(const GloveProfile* p_Profile, uint32_t* p_Size)
{
    if (p_Size != nullptr)
    {
        *p_Size = 0;
    }
    return DispatchOn(
        __func__, s_CalibrationResults, static_cast<Calibration::CalibrationService*>(nullptr),
        [&]() {
            EngineGloveProfile* converted = nullptr;
            if (!HubraLite::SDKConversion::GloveProfileFromWrapper(*p_Profile, &converted))
            {
                KalvoSDK::Log::Error("Calibration_GloveCalibrationToBytesAndGetSize",
                                     "The glove profile record could not be converted.");
                return static_cast<int>(SdkResult_InvalidArgument);
            }
            const std::unique_ptr<EngineGloveProfile> profile(converted);
            return PrepareBytes("Calibration_GloveCalibrationToBytesAndGetSize", profile.get(), *p_Size);
        },
        p_Profile, p_Size);
}

HUBRASDK_API int Calibration_GetGloveCalibrationBytes(unsigned char* p_Bytes, uint32_t p_Size)
{
    return DispatchOn(
        __func__, s_CalibrationResults, static_cast<Calibration::CalibrationService*>(nullptr),
        [&]() {
            std::lock_guard<std::mutex> lock(s_GloveProfileMutex);
            if (p_Size != s_RequestedGloveProfileBytes.size())
            {
                KalvoSDK::Log::Error("Calibration_GetGloveCalibrationBytes",
                                     "The prepared glove profile has {} bytes, {} were asked for.",
                                     s_RequestedGloveProfileBytes.size(), p_Size);
                return static_cast<int>(SdkResult_Error);
            }
            if (p_Size != 0)
            {
                std::memcpy(p_Bytes, s_RequestedGloveProfileBytes.data(), p_Size);
            }
            return static_cast<int>(SdkResult_Success);
        },
        Array(p_Bytes, p_Size));
}

HUBRASDK_API int Calibration_SetGloveCalibration(uint32_t p_GloveId,
                                                 const unsigned char* p_Bytes,
                                                 uint32_t p_Size,
                                                 SetGloveCalibrationReturnCode* p_Code)
{
    return LoadBytes<CalibrationCommand::GloveProfileLoad>(__func__, p_GloveId, p_Bytes, p_Size, p_Code);
}

HUBRASDK_API int Calibration_SetGloveCalibrationForUser(uint32_t p_UserId,
                                                        const unsigned char* p_Bytes,
                                                        uint32_t p_Size,
                                                        SetGloveCalibrationReturnCode* p_Code)
{
    return LoadBytes<CalibrationCommand::GloveProfileLoadForUser>(__func__, p_UserId, p_Bytes, p_Size, p_Code);
}

HUBRASDK_API int Calibration_GetGloveCalibrationFromBytes(const unsigned char* p_Bytes,
                                                          uint32_t p_Size,
                                                          SetGloveCalibrationReturnCode* p_Code,
                                                          GloveProfile* p_Profile)
{
    return DispatchOn(
        __func__, s_CalibrationResults, static_cast<Calibration::CalibrationService*>(nullptr),
        [&]() {
            const std::unique_ptr<EngineGloveProfile> profile = ParseProfile(p_Bytes, p_Size);
            if (profile == nullptr)
            {
                *p_Code = SetGloveCalibrationReturnCode_InvalidProfile;
                return static_cast<int>(SdkResult_Error);
            }
            GloveProfile_Init(p_Profile);
            if (!HubraLite::SDKConversion::GloveProfileToWrapper(profile.get(), *p_Profile))
            {
                *p_Code = SetGloveCalibrationReturnCode_Unknown;
                return static_cast<int>(SdkResult_Error);
            }
            *p_Code = SetGloveCalibrationReturnCode_Success;
            return static_cast<int>(SdkResult_Success);
        },
        Array(p_Bytes, p_Size), p_Code, p_Profile);
}
