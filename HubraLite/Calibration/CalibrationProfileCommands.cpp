#include "HubraLite/Calibration/CalibrationService.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "HubraLite/Calibration/Command/GloveProfileCommands.h"
#include "HubraLite/Calibration/Gloves/BaseGloveCalibrator.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Calibration.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "SDKBase/Log.h"
#include "linux/PlatformThread.h"

// The profile commands the calibration service runs itself: load and get a
// glove's profile, load and get a user's profile.
namespace HubraLite
{
namespace Calibration
{
using Definitions::Calibration::GloveProfile;
using Definitions::Calibration::GloveProfileType;

namespace
{
// Whether a profile of the type may go on a glove of the family.
bool ProfileFitsFamily(GloveProfileType type, Definitions::DeviceFamilyType family)
{
    using Family = Definitions::DeviceFamilyType;
    switch (type)
    {
    case GloveProfileType::Veldra:
        return family == Family::Veldra;
    case GloveProfileType::VeldraPro:
        return family == Family::VeldraPro || family == Family::VeldraProPrecision ||
               family == Family::VeldraProHaptics || family == Family::VeldraProPrecisionHaptics;
    default:
        return false;
    }
}

// What every profile command handler shares: its typed command, the service,
// the first step (Function) and failing with one error line. Create builds
// the Handler only for a command of the class.
//
// Threads: the service's thread, as the service it runs for; no lock.
template <typename CommandType, typename Handler>
class ProfileCommandHandler : public YieldInstruction
{
public:
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, CalibrationService* service)
    {
        auto typed = std::dynamic_pointer_cast<CommandType>(command);
        return typed ? new Handler(std::move(typed), service) : nullptr;
    }

protected:
    ProfileCommandHandler(std::shared_ptr<CommandType> command, CalibrationService* service)
        : m_Service(service), m_Command(std::move(command))
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Fail(const char* text)
    {
        KalvoSDK::Log::Error("Function", text);
        m_Command->Finish(CommandResult::Failed);
        return StepResult::Done;
    }

    // Hands a copy of the stored profile to the command (a get command),
    // or fails with the text when there is none.
    StepResult HandOut(const GloveProfile* stored, const char* missing)
    {
        if (stored == nullptr)
        {
            return Fail(missing);
        }
        m_Command->SetGloveProfile(stored);
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    CalibrationService* const m_Service;
    const std::shared_ptr<CommandType> m_Command;

private:
    virtual StepResult Function() = 0;
};
} // namespace

// Profile handlers ------------------------------------------------------------
//
// Each runs one profile command on the service's thread and finishes it once.
// Built by its Create only for a command of its class.

class CalibrationService::GloveProfileLoad final
    : public ProfileCommandHandler<Command::GloveProfileLoad, GloveProfileLoad>
{
public:
    GloveProfileLoad(std::shared_ptr<Command::GloveProfileLoad> command, CalibrationService* service)
        : ProfileCommandHandler(std::move(command), service)
    {
    }

private:
    StepResult Function() override
    {
        const uint32_t deviceID = m_Command->GetID();
        std::unique_ptr<GloveProfile> profile(m_Command->GetGloveProfile());
        const int index = m_Service->FindGloveCalibrator(deviceID);
        if (index < 0)
        {
            return Fail("No available glove found");
        }
        const Gloves::BaseGloveCalibrator* calibrator = m_Service->GetGloveCalibratorPtr(index);
        if (calibrator->CalibrationInProgress())
        {
            return Fail("Could not add profile, glove calibration is in progress");
        }
        if (profile == nullptr)
        {
            return Fail("Could not add profile, profile is invalid");
        }
        if (profile->GetSide() != calibrator->GetSide())
        {
            return Fail("Could not add profile, glove side does not match");
        }
        if (!ProfileFitsFamily(profile->GetProfileType(), calibrator->GetFamily()))
        {
            return Fail("Could not add profile, glove family does not match");
        }
        if (!GloveProfile::IsValid(profile.get()))
        {
            return Fail("Could not add profile, profile is invalid");
        }
        if (!m_Service->AddGloveProfile(deviceID, profile.get()))
        {
            // Only without calibration settings: the store has said why.
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        profile.release();
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }
};

class CalibrationService::GloveProfileGet final
    : public ProfileCommandHandler<Command::GloveProfileGet, GloveProfileGet>
{
public:
    GloveProfileGet(std::shared_ptr<Command::GloveProfileGet> command, CalibrationService* service)
        : ProfileCommandHandler(std::move(command), service)
    {
    }

private:
    StepResult Function() override
    {
        return HandOut(m_Service->GetGloveProfilePtr(m_Command->GetID()), "Could not find profile for glove");
    }
};

class CalibrationService::GloveProfileGetForUser final
    : public ProfileCommandHandler<Command::GloveProfileGetForUser, GloveProfileGetForUser>
{
public:
    GloveProfileGetForUser(std::shared_ptr<Command::GloveProfileGetForUser> command, CalibrationService* service)
        : ProfileCommandHandler(std::move(command), service)
    {
    }

private:
    StepResult Function() override
    {
        return HandOut(
            m_Service->GetUserGloveProfilePtr(m_Command->GetID(), m_Command->GetSide(), m_Command->GetProfileType()),
            "Could not find profile of type and side for user");
    }
};

// Stores a user's profile; a VeldraPro profile whose measurements ask for it
// is computed again from its captures first, on a thread of its own.
//
// Threads: the steps run on the service's thread. Between StartCompute and
// the join in ComputeWait, m_GloveProfile belongs to the compute thread;
// m_Computing (atomic) tells the service's thread when the computation is
// done, and the join makes its result visible.
class CalibrationService::GloveProfileLoadForUser final
    : public ProfileCommandHandler<Command::GloveProfileLoadForUser, GloveProfileLoadForUser>
{
public:
    GloveProfileLoadForUser(std::shared_ptr<Command::GloveProfileLoadForUser> command, CalibrationService* service)
        : ProfileCommandHandler(std::move(command), service)
    {
    }

    ~GloveProfileLoadForUser() override
    {
        if (m_ComputeThread.joinable())
        {
            m_ComputeThread.join();
        }
    }

private:
    StepResult Function() override
    {
        m_UserID = m_Command->GetID();
        if (m_UserID == 0)
        {
            return Fail("Could not add profile, User ID is invalid");
        }
        m_GloveProfile.reset(m_Command->GetGloveProfile());
        if (m_GloveProfile != nullptr)
        {
            const int index = m_Service->FindGloveCalibratorForUser(m_UserID, m_GloveProfile->GetSide());
            if (index >= 0 && m_Service->GetGloveCalibratorPtr(index)->CalibrationInProgress())
            {
                m_GloveProfile.reset();
                KalvoSDK::Log::Error("Function", "Could not add profile, glove calibration is in progress");
                m_Command->Finish(CommandResult::Failed);
                return StepResult::Done;
            }
        }
        if (NeedsRecalculation())
        {
            _SetNextStep(nullptr, [this] { return StartCompute(); });
        }
        else
        {
            _SetNextStep(nullptr, [this] { return Finish(); });
        }
        return StepResult::Continue;
    }

    bool NeedsRecalculation() const
    {
        if (m_GloveProfile == nullptr || m_GloveProfile->GetProfileType() != GloveProfileType::VeldraPro)
        {
            return false;
        }
        const auto* profile = dynamic_cast<const VeldraProProfile*>(m_GloveProfile.get());
        if (profile == nullptr)
        {
            return false;
        }
        const auto* captures = profile->GetCalibrationDataPtr();
        const auto* measurements = profile->GetMeasurementsPtr();
        return captures != nullptr && captures->HasAllData() && measurements != nullptr &&
               measurements->GetRecalculate();
    }

    StepResult StartCompute()
    {
        m_Computing = true;
        std::string reason;
        if (!KalvoSDK::PlatformSpecific::StartThread(m_ComputeThread, "Calibration", KalvoSDK::PlatformSpecific::ThreadRole::Worker, [this] { ComputeFunction(); },
                                                     reason))
        {
            // Stored as it came, as after a failed computation.
            m_Computing = false;
            KalvoSDK::Log::Error("StartCompute", "Could not start the profile computation for user {}: {}", m_UserID,
                                 reason);
            _SetNextStep(nullptr, [this] { return Finish(); });
            return StepResult::Continue;
        }
        _SetNextStep(nullptr, [this] { return ComputeWait(); });
        return StepResult::Continue;
    }

    StepResult ComputeWait()
    {
        if (m_Computing.load(std::memory_order_acquire))
        {
            return StepResult::Repeat;
        }
        m_ComputeThread.join();
        _SetNextStep(nullptr, [this] { return Finish(); });
        return StepResult::Continue;
    }

    void ComputeFunction()
    {
        const auto* profile = static_cast<const VeldraProProfile*>(m_GloveProfile.get());
        const auto* captures = profile->GetCalibrationDataPtr();
        std::unique_ptr<VeldraProProfile> computed(Definitions::Calibration::VeldraPro::ProcessCalibrationData(
            profile->GetSide(), captures->GetPalmDataPtr(), captures->GetFistDataPtr(),
            captures->GetFingerMotionDataPtr(), captures->GetThumbMotionDataPtr(), profile->GetMeasurementsPtr()));
        if (computed != nullptr)
        {
            KalvoSDK::Log::Info("ComputeFunction", "Processed Veldra Pro profile for user {}", m_UserID);
            m_GloveProfile = std::move(computed);
        }
        else
        {
            KalvoSDK::Log::Error("ComputeFunction", "Failed to process Veldra Pro profile for user {}", m_UserID);
        }
        m_Computing.store(false, std::memory_order_release);
    }

    StepResult Finish()
    {
        if (m_GloveProfile != nullptr && m_Service->AddUserGloveProfile(m_UserID, m_GloveProfile.get()))
        {
            m_GloveProfile.release();
            m_Command->Finish(CommandResult::Succeeded);
            return StepResult::Done;
        }
        m_GloveProfile.reset();
        KalvoSDK::Log::Error("Finish", "Could not add profile to user");
        m_Command->Finish(CommandResult::Failed);
        return StepResult::Done;
    }

    using VeldraProProfile = Definitions::Calibration::VeldraPro::Profile;

    std::atomic<bool> m_Computing{false};
    std::thread m_ComputeThread;
    std::unique_ptr<GloveProfile> m_GloveProfile;
    uint32_t m_UserID = 0;
};

void CalibrationService::AddProfileCommandHandlers()
{
    m_CommandHandlers[Command::GloveProfileLoad::s_UniqueID] = &GloveProfileLoad::Create;
    m_CommandHandlers[Command::GloveProfileGet::s_UniqueID] = &GloveProfileGet::Create;
    m_CommandHandlers[Command::GloveProfileLoadForUser::s_UniqueID] = &GloveProfileLoadForUser::Create;
    m_CommandHandlers[Command::GloveProfileGetForUser::s_UniqueID] = &GloveProfileGetForUser::Create;
}
} // namespace Calibration
} // namespace HubraLite
