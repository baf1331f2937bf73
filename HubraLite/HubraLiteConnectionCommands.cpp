// The connection's commands: pairing, haptics and firmware through the device
// service, the glove calibration steps and glove profiles of the calibration
// service, the net-device mode, the raw skeleton settings and the trackers
// the application feeds in.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Command/GloveProfileCommands.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "HubraLite/SDKConversion/TrackerConversion.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace
{
namespace DeviceCommand = Devices::Command;
namespace CalibrationCommand = Calibration::Command;
using KalvoSDK::PlatformSpecific::ServiceThread;

// For commands whose only output is their result.
struct NoOutput
{
    // The call operator is a template so that one NoOutput object fits the read parameter of
    // RunWaitingCommand whatever the command class. It can ignore the result because
    // RunWaitingCommand returns that by itself.
    template <typename Command>
    void operator()(const Command&, CommandResult) const
    {
    }
};

bool Succeeded(CommandResult result)
{
    return result == CommandResult::Succeeded;
}

// Success for a command that succeeded, else Error.
SdkResult ResultOutcome(CommandResult result)
{
    return Succeeded(result) ? SdkResult_Success : SdkResult_Error;
}

// The flag of a command that reports success in it, and the matching code.
SdkResult FlagOutcome(CommandResult result, bool& success)
{
    // Flag and code come from the same test here, so they cannot disagree: a failed command gives
    // false together with SdkResult_Error. The pairing and firmware calls don't use this helper
    // and report differently.
    success = Succeeded(result);
    return success ? SdkResult_Success : SdkResult_Error;
}

// Returns true, after logging, when the pointer is null. It has to run before CopyLevels, which
// reads the array without a check.
bool AreLevelsMissing(const char* tag, const float* powers)
{
    if (powers != nullptr)
    {
        return false;
    }
    KalvoSDK::Log::Error(tag, "No vibration levels were given.");
    return true;
}

// The application's five levels, thumb to pinky.
DeviceCommand::SetHaptics::Strengths CopyLevels(const float* powers)
{
    DeviceCommand::SetHaptics::Strengths levels{};
    // Reads exactly levels.size() floats, so the application's array must hold at least that many.
    // The levels are copied because a queued haptics command can run after the call has returned,
    // when the application may already have reused its array.
    std::copy(powers, powers + levels.size(), levels.begin());
    return levels;
}

// Returns true, after logging, when the pointer is null. Callers ask this first because their next
// step writes a zero through the pointer.
bool IsSizeMissing(const char* tag, const uint32_t* size)
{
    if (size != nullptr)
    {
        return false;
    }
    KalvoSDK::Log::Error(tag, "No size output was given.");
    return true;
}
} // namespace

// Routing and the shared command road ------------------------------------------

bool HubraLiteConnection::IsRoutedToNetDevice(const char* tag, RouteBy route, uint32_t deviceId) const
{
    // Only the log line below uses this id. The answer that matters is the returned bool: true
    // means the command must not be run by the local services, and RunWaitingCommand then gives
    // up.
    uint32_t netDeviceId = 0;
    bool remote = false;
    switch (route)
    {
    // No lookup is made for Local, so the id may be something other than a glove or device. The
    // profile commands rely on this: some of them pass a user id, which must not be matched
    // against glove ids.
    case RouteBy::Local:
        return false;
    case RouteBy::Glove:
        remote = m_Streams.IsGloveFromNetDevice(deviceId, netDeviceId);
        break;
    case RouteBy::Device:
        remote = m_Streams.IsDeviceFromNetDevice(deviceId, netDeviceId);
        break;
    }
    if (remote)
    {
        KalvoSDK::Log::Error(tag,
                             "Device {} belongs to net device {}, and this edition has no host-to-host service to "
                             "send the command to.",
                             deviceId, netDeviceId);
    }
    return remote;
}

// Shared path of the commands that are waited for. It checks the owner, then the route, and only
// then calls make, queues the command, waits, and hands it to read. When either check refuses,
// neither make nor read is called, so callers must give their outputs a default value beforehand.
template <typename Owner, typename Make, typename Read>
CommandResult HubraLiteConnection::RunWaitingCommand(const char* tag,
                                                     Owner* owner,
                                                     RouteBy route,
                                                     uint32_t deviceId,
                                                     Make&& make,
                                                     Read&& read)
{
    // The caller sees the same Failed as for a command that ran and failed; only the log line
    // tells the two apart.
    if (owner == nullptr)
    {
        KalvoSDK::Log::Error(tag, "The service that runs this command does not exist.");
        return CommandResult::Failed;
    }
    if (IsRoutedToNetDevice(tag, route, deviceId))
    {
        return CommandResult::Failed;
    }
    // This shared pointer keeps the command alive after the service is done with it, so that its
    // result and data can still be read below.
    const auto command = make();
    owner->EnqueueAndWaitForCommand(command);
    // The result has to be fetched after the wait: before that the command may not have run yet.
    const CommandResult result = command->GetResult();
    // Called for a failed command as well as a successful one. A read callback that copies data
    // valid only on success has to test the result itself, as the step count and step data
    // callbacks do.
    read(*command, result);
    return result;
}

// Pairing and firmware ------------------------------------------------------

SdkResult HubraLiteConnection::PairGlove(uint32_t gloveId, bool& success)
{
    // Set before the request, so the flag is defined even if Request returns without running the
    // lambda.
    success = false;
    // The returned code and the flag answer different questions. Once the lambda runs, the code is
    // SdkResult_Success even if pairing failed. For a glove that belongs to a net device,
    // RunWaitingCommand returns Failed, so success is false while the call still returns
    // SdkResult_Success. Callers must read the flag.
    return m_EngineLifecycle.Request("PairGlove", ServiceThread::Devices, [&]() -> SdkResult {
        success = Succeeded(RunWaitingCommand(
            "PairGlove", GetDeviceService(), RouteBy::Glove, gloveId,
            [gloveId] { return std::make_shared<DeviceCommand::Pair>(gloveId); }, NoOutput()));
        return SdkResult_Success;
    });
}

SdkResult HubraLiteConnection::PairGloveToDongle(uint32_t gloveId, uint32_t dongleId, bool& success)
{
    success = false;
    return m_EngineLifecycle.Request("PairGloveToDongle", ServiceThread::Devices, [&]() -> SdkResult {
        // Only the glove id is checked against the net devices. The dongle id goes to the command
        // as given.
        success = Succeeded(RunWaitingCommand(
            "PairGloveToDongle", GetDeviceService(), RouteBy::Glove, gloveId,
            [gloveId, dongleId] { return std::make_shared<DeviceCommand::Pair>(gloveId, dongleId); }, NoOutput()));
        return SdkResult_Success;
    });
}

SdkResult HubraLiteConnection::UnpairGlove(uint32_t gloveId, bool& success)
{
    success = false;
    return m_EngineLifecycle.Request("UnpairGlove", ServiceThread::Devices, [&]() -> SdkResult {
        // As with pairing, a failed unpair shows only in the flag, not in the returned code.
        success = Succeeded(RunWaitingCommand(
            "UnpairGlove", GetDeviceService(), RouteBy::Glove, gloveId,
            [gloveId] { return std::make_shared<DeviceCommand::Unpair>(gloveId); }, NoOutput()));
        return SdkResult_Success;
    });
}

SdkResult HubraLiteConnection::UpdateFirmware(uint32_t deviceId, bool& success, std::string& message)
{
    success = false;
    // Clears text left from an earlier call, so a message found afterwards belongs to this update.
    message.clear();
    return m_EngineLifecycle.Request("UpdateFirmware", ServiceThread::Devices, [&]() -> SdkResult {
        // Always forced: the application asked for this update.
        success = Succeeded(RunWaitingCommand(
            "UpdateFirmware", GetDeviceService(), RouteBy::Device, deviceId,
            [deviceId] { return std::make_shared<DeviceCommand::FirmwareUpdate>(deviceId, true); },
            [&message](const DeviceCommand::FirmwareUpdate& command, CommandResult) {
                // Taken whatever the result is, so the command's text is available for a failed
                // update too. If the command was refused before it was made, this callback doesn't
                // run and the message stays empty.
                message = command.GetMessageResponse();
            }));
        return SdkResult_Success;
    });
}

// Haptics -------------------------------------------------------------------

SdkResult HubraLiteConnection::VibrateFingersForGlove(uint32_t gloveId, const float* powers)
{
    // Checked before the services, so a null array gives SdkResult_NullPointer even when there is
    // no session.
    if (AreLevelsMissing("VibrateFingersForGlove", powers))
    {
        return SdkResult_NullPointer;
    }
    // The hold is a local that lasts until the method returns, so it covers both the stream lookup
    // and the use of the device service below.
    const ServicesHold hold = m_EngineLifecycle.RequireServices("VibrateFingersForGlove");
    if (!hold || !GetDeviceService())
    {
        return SdkResult_NoSession;
    }
    // Haptics cannot report failure and come many times a second: the levels
    // for a glove of a net device, which this edition cannot reach, are
    // dropped without a line.
    uint32_t netDeviceId = 0;
    if (m_Streams.IsGloveFromNetDevice(gloveId, netDeviceId))
    {
        return SdkResult_Success;
    }
    // Haptics follow each other quickly; nobody waits for them.
    GetDeviceService()->EnqueueCommand(std::make_shared<DeviceCommand::SetHaptics>(gloveId, CopyLevels(powers)));
    // Success means the levels were queued. Whether the glove played them is not known here.
    return SdkResult_Success;
}

// Turns a skeleton and a side into a glove id through the coordinator. It takes no services hold
// of its own, so the caller must already have one, as VibrateFingersForSkeleton does.
SdkResult HubraLiteConnection::FindGloveOfSkeleton(uint32_t skeletonId, Side handType, uint32_t& gloveId)
{
    if (!GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    Definitions::Side side = Definitions::Side::Invalid;
    SDKConversion::SideFromWrapper(handType, side);
    // No line here: applications call this every frame, and the result says
    // it all.
    if (!GetCoordinatorService()->GetGloveFromSkeleton(skeletonId, side, gloveId))
    {
        return SdkResult_InvalidId;
    }
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::VibrateFingersForSkeleton(uint32_t skeletonId, Side handType, const float* powers)
{
    if (AreLevelsMissing("VibrateFingersForSkeleton", powers))
    {
        return SdkResult_NullPointer;
    }
    // This hold covers the coordinator lookup and is still in place when VibrateFingersForGlove
    // takes its own. RequireServices therefore has to keep working for a thread that already has a
    // hold.
    const ServicesHold hold = m_EngineLifecycle.RequireServices("VibrateFingersForSkeleton");
    if (!hold)
    {
        return SdkResult_NoSession;
    }
    uint32_t gloveId = 0;
    const SdkResult found = FindGloveOfSkeleton(skeletonId, handType, gloveId);
    // The lookup's code is passed on unchanged, so the application can tell a missing coordinator
    // (SdkResult_NoSession) from a skeleton without a matching glove (SdkResult_InvalidId).
    if (found != SdkResult_Success)
    {
        return found;
    }
    return VibrateFingersForGlove(gloveId, powers);
}

// Kept as a call that refuses. It touches no service and takes no hold, so the answer is the same
// with or without a session.
SdkResult HubraLiteConnection::VibrateFingers(uint32_t /*dongleId*/, Side /*handType*/, const float* /*powers*/)
{
    KalvoSDK::Log::Error("VibrateFingers", "haptics through dongle id is not supported anymore");
    return SdkResult_NotAvailableInThisEdition;
}

// Glove calibration steps -----------------------------------------------------

template <typename Command, typename Read>
CommandResult HubraLiteConnection::RunCalibrationCommand(const char* tag,
                                                         RouteBy route,
                                                         uint32_t id,
                                                         std::shared_ptr<Command> command,
                                                         Read&& read)
{
    // The command arrives ready made, and the make callback just moves it out. That works because
    // RunWaitingCommand calls make at most once; a second call would return an empty pointer. If
    // the service is missing or the glove is remote, make is not called and the unused command is
    // destroyed on return.
    return RunWaitingCommand(
        tag, GetCalibrationService(), route, id, [&command] { return std::move(command); },
        std::forward<Read>(read));
}

SdkResult HubraLiteConnection::GloveCalibrationStart(GloveCalibrationArgs args, bool& success)
{
    success = false;
    return m_EngineLifecycle.Request("GloveCalibrationStart", ServiceThread::Calibration, [&]() -> SdkResult {
        // Unlike pairing, a failed command here also changes the returned code: FlagOutcome gives
        // false and SdkResult_Error together.
        return FlagOutcome(RunCalibrationCommand("GloveCalibrationStart", RouteBy::Glove, args.gloveId,
                                                 std::make_shared<CalibrationCommand::CalibrationStart>(args.gloveId),
                                                 NoOutput()),
                           success);
    });
}

SdkResult HubraLiteConnection::GloveCalibrationStop(GloveCalibrationArgs args, bool& success)
{
    success = false;
    return m_EngineLifecycle.Request("GloveCalibrationStop", ServiceThread::Calibration, [&]() -> SdkResult {
        return FlagOutcome(RunCalibrationCommand("GloveCalibrationStop", RouteBy::Glove, args.gloveId,
                                                 std::make_shared<CalibrationCommand::CalibrationStop>(args.gloveId),
                                                 NoOutput()),
                           success);
    });
}

SdkResult HubraLiteConnection::GloveCalibrationFinish(GloveCalibrationArgs args, bool& success)
{
    success = false;
    return m_EngineLifecycle.Request("GloveCalibrationFinish", ServiceThread::Calibration, [&]() -> SdkResult {
        return FlagOutcome(RunCalibrationCommand("GloveCalibrationFinish", RouteBy::Glove, args.gloveId,
                                                 std::make_shared<CalibrationCommand::CalibrationFinish>(args.gloveId),
                                                 NoOutput()),
                           success);
    });
}

SdkResult HubraLiteConnection::GloveCalibrationStartStep(GloveCalibrationStepArgs args, bool& success)
{
    success = false;
    return m_EngineLifecycle.Request("GloveCalibrationStartStep", ServiceThread::Calibration, [&]() -> SdkResult {
        // The step index is not range checked here; it reaches the command as the application gave
        // it.
        return FlagOutcome(
            RunCalibrationCommand("GloveCalibrationStartStep", RouteBy::Glove, args.gloveId,
                                  std::make_shared<CalibrationCommand::CalibrationStartStep>(args.gloveId, args.stepIndex),
                                  NoOutput()),
            success);
    });
}

SdkResult HubraLiteConnection::GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs args, uint32_t& count)
{
    // Zero is what the application sees on failure, since the callback below overwrites it only
    // after a success.
    count = 0;
    // One constant for the request and the command, so the log lines of both carry the same name.
    static constexpr const char* s_Tag = "GloveCalibrationGetNumberOfSteps";
    return m_EngineLifecycle.Request(s_Tag, ServiceThread::Calibration, [&]() -> SdkResult {
        return ResultOutcome(RunCalibrationCommand(
            s_Tag, RouteBy::Glove, args.gloveId,
            std::make_shared<CalibrationCommand::CalibrationGetNumberOfSteps>(args.gloveId),
            [&count](const CalibrationCommand::CalibrationGetNumberOfSteps& command, CommandResult result) {
                if (Succeeded(result))
                {
                    count = command.GetNumberOfSteps();
                }
            }));
    });
}

SdkResult HubraLiteConnection::GloveCalibrationGetStepData(GloveCalibrationStepArgs args,
                                                           GloveCalibrationStepData& data)
{
    // Puts the structure into its initial state first, so a call that fails doesn't leave the
    // caller's old or uninitialised contents in it.
    GloveCalibrationStepData_Init(&data);
    return m_EngineLifecycle.Request("GloveCalibrationGetStepData", ServiceThread::Calibration, [&]() -> SdkResult {
        return ResultOutcome(RunCalibrationCommand(
            "GloveCalibrationGetStepData", RouteBy::Glove, args.gloveId,
            std::make_shared<CalibrationCommand::CalibrationGetStepData>(args.gloveId, args.stepIndex),
            [&data](const CalibrationCommand::CalibrationGetStepData& command, CommandResult result) {
                if (Succeeded(result))
                {
                    // Copied while the command still exists: RunWaitingCommand calls this before
                    // it lets go of its pointer.
                    SDKConversion::CopyGloveCalibrationStepDataToWrapper(command.GetStepData(), data);
                }
            }));
    });
}

// Glove profiles ------------------------------------------------------------

SdkResult HubraLiteConnection::PrepareGloveProfileBytes(const char* tag,
                                                        const Definitions::Calibration::GloveProfile* profile,
                                                        uint32_t& size)
{
    std::vector<unsigned char> bytes;
    // The null test comes first, so ToFile never gets a null profile. It covers a command that
    // reported success but handed over no profile.
    if (profile == nullptr || !FileLoader::GloveProfileLoader::ToFile(profile, bytes))
    {
        KalvoSDK::Log::Error(tag, "The glove profile could not be turned into bytes.");
        return SdkResult_Error;
    }
    // Guards the narrowing below. A size of 4294967295 still fits, but 4294967296 would be cast to
    // 0 and the application would be told the profile is empty.
    if (bytes.size() > UINT32_MAX)
    {
        KalvoSDK::Log::Error(tag, "The glove profile has more bytes than a size can hold.");
        return SdkResult_Error;
    }
    size = static_cast<uint32_t>(bytes.size());
    // Locked only now, so the mutex is not held during the conversion. An earlier failure leaves
    // the previously stored bytes untouched. The connection keeps one set of bytes: the next
    // successful size call, for whichever glove or user, replaces them.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveProfileBytesMutex);
    m_GloveProfileBytes = std::move(bytes);
    return SdkResult_Success;
}

// Runs a command that fetches a profile, then turns the profile into stored bytes and a size. The
// id serves only the route check, which skips it for Local; the command already carries its own.
// The size pointer must not be null, which both callers check first.
template <typename Command>
SdkResult HubraLiteConnection::GetGloveProfileSize(const char* tag,
                                                   uint32_t id,
                                                   std::shared_ptr<Command> command,
                                                   uint32_t* size)
{
    std::unique_ptr<Definitions::Calibration::GloveProfile> profile;
    const CommandResult result =
        RunCalibrationCommand(tag, RouteBy::Local, id, std::move(command),
                              [&profile](const Command& finished, CommandResult commandResult) {
                                  if (Succeeded(commandResult))
                                  {
                                      // The unique_ptr takes over the raw pointer and deletes it
                                      // when this method ends. GetGloveProfile must therefore
                                      // return an object that the command does not delete itself.
                                      profile.reset(finished.GetGloveProfile());
                                  }
                              });
    // Without this return, the null profile of a failed command would be logged as a conversion
    // error, which would point to the wrong cause.
    if (!Succeeded(result))
    {
        return SdkResult_Error;
    }
    return PrepareGloveProfileBytes(tag, profile.get(), *size);
}

SdkResult HubraLiteConnection::GetGloveCalibrationSize(uint32_t gloveId, uint32_t* size)
{
    if (IsSizeMissing("GetGloveCalibrationSize", size))
    {
        return SdkResult_NullPointer;
    }
    *size = 0;
    // The size is already zero at this point, so a failure in the request, the command or the
    // conversion to bytes leaves the application with 0.
    return m_EngineLifecycle.Request("GetGloveCalibrationSize", ServiceThread::Calibration, [&]() -> SdkResult {
        return GetGloveProfileSize("GetGloveCalibrationSize", gloveId,
                                   std::make_shared<CalibrationCommand::GloveProfileGet>(gloveId), size);
    });
}

SdkResult HubraLiteConnection::GetGloveCalibrationSizeForUser(uint32_t userId,
                                                              Side side,
                                                              GloveProfileType profileType,
                                                              uint32_t* size)
{
    static constexpr const char* s_Tag = "GetGloveCalibrationSizeForUser";
    if (IsSizeMissing(s_Tag, size))
    {
        return SdkResult_NullPointer;
    }
    *size = 0;
    return m_EngineLifecycle.Request(s_Tag, ServiceThread::Calibration, [&]() -> SdkResult {
        Definitions::Calibration::GloveProfileType engineType = Definitions::Calibration::GloveProfileType::Invalid;
        if (!SDKConversion::GloveProfileTypeFromWrapper(profileType, engineType))
        {
            // The conversion has logged the value.
            return SdkResult_Error;
        }
        // A separate test from the one above, because a conversion that reports success may still
        // have produced Invalid, and there is no such profile to look up.
        if (engineType == Definitions::Calibration::GloveProfileType::Invalid)
        {
            KalvoSDK::Log::Error(s_Tag, "No glove profile type was given.");
            return SdkResult_Error;
        }
        Definitions::Side engineSide = Definitions::Side::Invalid;
        if (!SDKConversion::SideFromWrapper(side, engineSide))
        {
            KalvoSDK::Log::Error(s_Tag, "No conversion for side: {}", static_cast<int>(side));
            return SdkResult_Error;
        }
        // What goes in as the id is a user id, which is why GetGloveProfileSize must stay with the
        // Local route.
        return GetGloveProfileSize(
            s_Tag, userId,
            std::make_shared<CalibrationCommand::GloveProfileGetForUser>(userId, engineSide, engineType), size);
    });
}

// Shared by loading for a glove and for a user; the Command type decides what targetId means. The
// code is written in two cases only: rejected bytes and full success. Otherwise it keeps the value
// the caller passed in, so the returned result has to be looked at first.
template <typename Command>
SdkResult HubraLiteConnection::LoadGloveProfileBytes(const char* tag,
                                                     uint32_t targetId,
                                                     const uint8_t* data,
                                                     uint32_t size,
                                                     SetGloveCalibrationReturnCode& code)
{
    return m_EngineLifecycle.Request(tag, ServiceThread::Calibration, [&]() -> SdkResult {
        // A null pointer with size 0 is let through. It becomes an empty vector, and the loader
        // decides what to make of it.
        if (data == nullptr && size != 0)
        {
            KalvoSDK::Log::Error(tag, "No profile bytes were given.");
            return SdkResult_NullPointer;
        }
        const std::vector<unsigned char> bytes(data, data + size);
        // FromFile hands the parsed profile out through this raw pointer. The unique_ptr below
        // takes ownership of it once parsing has succeeded.
        Definitions::Calibration::GloveProfile* parsed = nullptr;
        if (!FileLoader::GloveProfileLoader::FromFile(bytes, &parsed))
        {
            // The loader has logged why.
            code = SetGloveCalibrationReturnCode_InvalidProfile;
            return SdkResult_Error;
        }
        // The load command keeps its own copy; this one goes at the end.
        const std::unique_ptr<Definitions::Calibration::GloveProfile> profile(parsed);
        // The profile outlives the command's run, because RunCalibrationCommand returns only after
        // the wait.
        const SdkResult result = ResultOutcome(RunCalibrationCommand(
            tag, RouteBy::Local, targetId, std::make_shared<Command>(targetId, profile.get()), NoOutput()));
        if (result == SdkResult_Success)
        {
            code = SetGloveCalibrationReturnCode_Success;
        }
        return result;
    });
}

SdkResult HubraLiteConnection::SetGloveCalibration(uint32_t gloveId,
                                                   uint8_t* data,
                                                   uint32_t size,
                                                   SetGloveCalibrationReturnCode& code)
{
    // The data parameter is not const in this signature, but the bytes are only read: the helper
    // takes them as const and copies them.
    return LoadGloveProfileBytes<CalibrationCommand::GloveProfileLoad>("SetGloveCalibration", gloveId, data, size,
                                                                       code);
}

SdkResult HubraLiteConnection::SetGloveCalibrationForUser(uint32_t userId,
                                                          uint8_t* data,
                                                          uint32_t size,
                                                          SetGloveCalibrationReturnCode& code)
{
    return LoadGloveProfileBytes<CalibrationCommand::GloveProfileLoadForUser>("SetGloveCalibrationForUser", userId,
                                                                              data, size, code);
}

// Net-device mode -------------------------------------------------------------

// Answered without a log line: applications may ask on every frame, and the
// answer never changes.
SdkResult HubraLiteConnection::SetNetDeviceMode(bool /*enabled*/)
{
    // Refuses false as well as true, so switching the mode off is an error too.
    return SdkResult_Error;
}

SdkResult HubraLiteConnection::GetNetDeviceMode(bool& enabled)
{
    // The flag is set even though the call fails, so an application that ignores the result reads
    // false.
    enabled = false;
    return SdkResult_Error;
}

// Raw skeleton settings -------------------------------------------------------

SdkResult HubraLiteConnection::SetRawSkeletonHandMotion(HandMotion handMotion)
{
    const ServicesHold hold = m_EngineLifecycle.RequireServices("SetRawSkeletonHandMotion");
    if (!hold || !GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    Definitions::HandMotion motion = Definitions::HandMotion::None;
    if (!SDKConversion::HandMotionFromWrapper(handMotion, motion))
    {
        KalvoSDK::Log::Error("SetRawSkeletonHandMotion", "No conversion for hand motion: {}",
                             static_cast<int>(handMotion));
        // An unknown value doesn't end the call. It is logged, None is applied in its place and
        // the call still returns Success. The assignment is repeated so that nothing the failed
        // conversion may have written to motion is used.
        motion = Definitions::HandMotion::None;
    }
    GetCoordinatorService()->SetRawSkeletonHandMotion(motion);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetRawSkeletonHandMotion(HandMotion& handMotion)
{
    // Set before the session check, so the output is defined when the call returns
    // SdkResult_NoSession.
    handMotion = HandMotion_None;
    const ServicesHold hold = m_EngineLifecycle.RequireServices("GetRawSkeletonHandMotion");
    if (!hold || !GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    Definitions::HandMotion motion = Definitions::HandMotion::None;
    GetCoordinatorService()->GetRawSkeletonHandMotion(motion);
    SDKConversion::HandMotionToWrapper(motion, handMotion);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::SetRawSkeletonPinchCompensation(bool enabled)
{
    const ServicesHold hold = m_EngineLifecycle.RequireServices("SetRawSkeletonPinchCompensation");
    if (!hold || !GetEngineSettings())
    {
        return SdkResult_NoSession;
    }
    // Written straight into the engine settings rather than sent as a command, so there is no wait
    // and no command result to report.
    GetEngineSettings()->GetEstimationSystemSettingsPtr()->m_PinchCompensation = enabled;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetRawSkeletonPinchCompensation(bool& enabled)
{
    enabled = false;
    const ServicesHold hold = m_EngineLifecycle.RequireServices("GetRawSkeletonPinchCompensation");
    if (!hold || !GetEngineSettings())
    {
        return SdkResult_NoSession;
    }
    // Reads the same settings field that the setter writes, so a value just set is what comes back
    // unless something else has changed it.
    enabled = GetEngineSettings()->GetEstimationSystemSettingsPtr()->m_PinchCompensation;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::SetRawSkeletonCasingCompensation(float compensation)
{
    // The session is checked before the value: a NaN given without a session returns
    // SdkResult_NoSession, not SdkResult_InvalidArgument.
    const ServicesHold hold = m_EngineLifecycle.RequireServices("SetRawSkeletonCasingCompensation");
    if (!hold || !GetEngineSettings())
    {
        return SdkResult_NoSession;
    }
    // Estimation scales with it and the settings file stores it: it must be a
    // number.
    if (!std::isfinite(compensation))
    {
        KalvoSDK::Log::Error("SetRawSkeletonCasingCompensation", "The casing compensation {} is not a finite number.",
                             compensation);
        return SdkResult_InvalidArgument;
    }
    // Any finite value gets this far, zero and negative numbers included; there is no range check
    // here.
    GetEngineSettings()->GetEstimationSystemSettingsPtr()->m_CasingCompensation = compensation;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetRawSkeletonCasingCompensation(float& compensation)
{
    // A stored compensation can also be 0, so only the returned code tells a failed read from a
    // real zero.
    compensation = 0.0f;
    const ServicesHold hold = m_EngineLifecycle.RequireServices("GetRawSkeletonCasingCompensation");
    if (!hold || !GetEngineSettings())
    {
        return SdkResult_NoSession;
    }
    compensation = GetEngineSettings()->GetEstimationSystemSettingsPtr()->m_CasingCompensation;
    return SdkResult_Success;
}

// Trackers --------------------------------------------------------------------

SdkResult HubraLiteConnection::UpdateTrackers(const TrackerData* trackers, uint32_t count)
{
    const ServicesHold hold = m_EngineLifecycle.RequireServices("UpdateTrackers");
    // The session is needed besides the coordinator because it supplies the coordinate converter
    // used below.
    if (!hold || !Session() || !GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    // Comes before the null check, so an application without trackers may pass a null array with
    // count 0 and gets Success.
    if (count == 0)
    {
        return SdkResult_Success;
    }
    if (trackers == nullptr)
    {
        KalvoSDK::Log::Error("UpdateTrackers", "No tracker array was given.");
        return SdkResult_NullPointer;
    }
    // A tracker that is not all numbers would spread into every pose it
    // touches: the whole array is refused, nothing of it is taken.
    for (uint32_t index = 0; index < count; ++index)
    {
        // This runs as a loop of its own, before anything is handed over. With three trackers and
        // a NaN in the one at index 2, a single combined loop would already have added the first
        // two when it found the bad one.
        if (!SDKConversion::IsFinite(trackers[index].position) || !SDKConversion::IsFinite(trackers[index].rotation))
        {
            KalvoSDK::Log::Error("UpdateTrackers", "Tracker {} of the array has a position or rotation that is not a "
                                 "finite number; no tracker was taken.", index);
            return SdkResult_InvalidArgument;
        }
    }
    // Fetched once, so the whole array is converted with the same converter.
    const ::Math::CoordinateSystem::Converter* toEngine = Session()->GetCoordinateConverterToHubra();
    for (uint32_t index = 0; index < count; ++index)
    {
        auto tracker = std::make_unique<Definitions::Tracker>();
        SDKConversion::TrackerFromWrapper(trackers[index], toEngine, *tracker);
        // Until this line the unique_ptr owns the tracker and would free it if the conversion
        // threw. After release nothing here deletes it, so ownership passes to AddTrackerData, and
        // each array entry needs its own new object.
        GetCoordinatorService()->AddTrackerData(tracker.release());
    }
    return SdkResult_Success;
}
} // namespace HubraLite
