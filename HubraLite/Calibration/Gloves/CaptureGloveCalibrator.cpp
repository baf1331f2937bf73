#include "HubraLite/Calibration/Gloves/CaptureGloveCalibrator.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "HubraLite/Calibration/Gloves/GloveCalibrationHandlers.h"
#include "HubraLite/Definitions/Calibration/Veldra/CalibrationCommands.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "SDKBase/Log.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
namespace Veldra = Definitions::Calibration::Veldra;
using Definitions::Calibration::GloveProfile;
using StepResult = YieldInstruction::StepResult;

namespace
{
// Capture indexes, in step order.
constexpr size_t s_PalmStep = 0;
constexpr size_t s_FistStep = 1;
constexpr size_t s_FingerMotionStep = 2;
constexpr size_t s_ThumbMotionStep = 3;

std::unique_ptr<Veldra::BaseCalibrationCommand> CreateCaptureStep(size_t index)
{
    switch (index)
    {
    case s_PalmStep:
        return std::make_unique<Veldra::PalmCalibrationCommand>();
    case s_FistStep:
        return std::make_unique<Veldra::FistCalibrationCommand>();
    case s_FingerMotionStep:
        return std::make_unique<Veldra::FingerMotionCalibrationCommand>();
    default:
        return std::make_unique<Veldra::ThumbMotionCalibrationCommand>();
    }
}

// The result of a complete capture step, released into the holder on success.
template <typename Data, typename Step>
bool TakeResult(const Veldra::BaseCalibrationCommand& step, std::unique_ptr<Data>& holder)
{
    Data* result = nullptr;
    if (!static_cast<const Step&>(step).GetResults(&result) || result == nullptr)
    {
        return false;
    }
    holder.reset(result);
    return true;
}

template <typename Data>
std::unique_ptr<Data> CloneOf(const std::unique_ptr<Data>& data)
{
    return data != nullptr ? std::unique_ptr<Data>(data->Clone()) : nullptr;
}

// Hands a copy of the profile to one save; the copy stays with the store when
// the save takes it, and is released otherwise.
template <typename Save>
bool SaveCopy(const GloveProfile& profile, Save&& save)
{
    std::unique_ptr<GloveProfile> copy(profile.Clone());
    if (copy != nullptr && save(copy.get()))
    {
        copy.release();
        return true;
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------- StartStep

// Runs one step: feeds every new frame of the glove into the step's capture
// step until it is complete (without a time limit) and keeps its capture.
class CaptureGloveCalibrator::CalibrationStartStep final : public GloveCalibrationStartStep
{
public:
    CalibrationStartStep(std::shared_ptr<Command::CalibrationStartStep> command, CaptureGloveCalibrator* calibrator)
        : GloveCalibrationStartStep(std::move(command), calibrator, calibrator->m_Traits.captureCount)
        , m_Calibrator(calibrator)
    {
    }

private:
    StepResult RunStep() override
    {
        m_CaptureStep = CreateCaptureStep(m_Index);
        _SetNextStep(nullptr, [this] { return CalibrationStep(); });
        return StepResult::Continue;
    }

    StepResult CalibrationStep()
    {
        const Definitions::Glove* frame = m_Calibrator->GetGloveData();
        if (frame == nullptr || frame->GetGeneratedTime() == m_LastGeneratedTime)
        {
            return StepResult::Repeat;
        }
        m_LastGeneratedTime = frame->GetGeneratedTime();

        const Definitions::GloveRaw* raw = frame->GetRaw();
        if (raw == nullptr || raw->GetType() != Definitions::GloveRawType::LumarGloveRaw)
        {
            return StepResult::Repeat;
        }
        const auto& sample = static_cast<const Definitions::LumarGloveRaw&>(*raw);
        m_CaptureStep->Update(sample.GetImu(), sample.GetSensorData());
        if (!m_CaptureStep->IsFinished())
        {
            return StepResult::Repeat;
        }
        _SetNextStep(nullptr, [this] { return Finish(); });
        return StepResult::Continue;
    }

    StepResult Finish()
    {
        bool captured = false;
        switch (m_Index)
        {
        case s_PalmStep:
            captured = TakeResult<Veldra::HandPoseCalibrationData, Veldra::PalmCalibrationCommand>(
                *m_CaptureStep, m_Calibrator->m_PalmData);
            break;
        case s_FistStep:
            captured = TakeResult<Veldra::HandPoseCalibrationData, Veldra::FistCalibrationCommand>(
                *m_CaptureStep, m_Calibrator->m_FistData);
            break;
        case s_FingerMotionStep:
            captured = TakeResult<Veldra::FingerMotionCalibrationData, Veldra::FingerMotionCalibrationCommand>(
                *m_CaptureStep, m_Calibrator->m_FingerMotionData);
            break;
        default:
            captured = TakeResult<Veldra::ThumbMotionCalibrationData, Veldra::ThumbMotionCalibrationCommand>(
                *m_CaptureStep, m_Calibrator->m_ThumbMotionData);
            break;
        }
        m_CaptureStep.reset();
        return StepEnded(captured);
    }

    CaptureGloveCalibrator* const m_Calibrator;
    std::unique_ptr<Veldra::BaseCalibrationCommand> m_CaptureStep;
    std::chrono::system_clock::time_point m_LastGeneratedTime{};
};

// ---------------------------------------------------------------- Finish

// Ends the calibration once every step has its capture: computes the profile
// on a thread of its own from copies of the captures, then saves it for the
// glove and for its wearer.
class CaptureGloveCalibrator::CalibrationFinish final : public GloveCalibrationFinish
{
public:
    CalibrationFinish(std::shared_ptr<ICommand> command, CaptureGloveCalibrator* calibrator)
        : GloveCalibrationFinish(std::move(command), calibrator), m_Calibrator(calibrator)
    {
    }

    // A handler destroyed while it computes waits for its thread; the profile
    // then computed is discarded.
    ~CalibrationFinish() override
    {
        if (m_ComputeThread.joinable())
        {
            m_ComputeThread.join();
        }
    }

private:
    StepResult Complete() override
    {
        m_GloveProfile.reset();
        _SetNextStep(nullptr, [this] { return StartCompute(); });
        return StepResult::Continue;
    }

    StepResult StartCompute()
    {
        m_Captures = m_Calibrator->CopyCaptures();
        m_Compute = m_Calibrator->m_Traits.computeProfile;
        m_Computing.store(true, std::memory_order_release);
        std::string reason;
        if (!KalvoSDK::PlatformSpecific::StartThread(m_ComputeThread, "Calibration", KalvoSDK::PlatformSpecific::ThreadRole::Worker, [this] { ComputeFunction(); },
                                                     reason))
        {
            KalvoSDK::Log::Error("StartCompute", "Could not start the calibration computation: {}", reason);
            m_Computing.store(false, std::memory_order_release);
        }
        _SetNextStep(nullptr, [this] { return ComputeWait(); });
        return StepResult::Continue;
    }

    // Compute thread: touches only the handler's own inputs and result.
    void ComputeFunction()
    {
        try
        {
            if (m_Compute)
            {
                m_GloveProfile.reset(m_Compute(m_Captures));
            }
        }
        catch (const std::exception& error)
        {
            KalvoSDK::Log::Error("ComputeFunction", "Calibration computation failed: {}", error.what());
            m_GloveProfile.reset();
        }
        m_Computing.store(false, std::memory_order_release);
    }

    StepResult ComputeWait()
    {
        if (m_Computing.load(std::memory_order_acquire))
        {
            return StepResult::Repeat;
        }
        if (m_ComputeThread.joinable())
        {
            m_ComputeThread.join();
        }
        _SetNextStep(nullptr, [this] { return Finish(); });
        return StepResult::Continue;
    }

    StepResult Finish()
    {
        EndCalibration();
        m_Captures = CaptureSet{};

        if (m_GloveProfile == nullptr)
        {
            FinishCommand(false);
            return StepResult::Done;
        }

        // The store hands the new profile on only once its file holds it, so
        // a failed Finish never reaches the application as a new profile.
        constexpr auto handOn = BaseGloveCalibrator::HandOn::OnceWritten;
        const bool gloveSaved = SaveCopy(*m_GloveProfile, [this](GloveProfile* copy) {
            return m_Calibrator->SaveProfile(copy, handOn);
        });
        // A glove without a wearer has no user profile to store.
        const uint32_t userID = m_Calibrator->GetUserID();
        const bool userSaved =
            userID == 0 || SaveCopy(*m_GloveProfile, [this, userID](GloveProfile* copy) {
                return m_Calibrator->SaveUserProfile(userID, copy, handOn);
            });
        m_GloveProfile.reset();

        // Success means the profile is stored wherever it belongs, and the
        // store's file holds it. A profile that stays in memory only is not
        // lost at once: the store keeps trying to write it, and hands it on
        // with the first write that succeeds.
        if (!gloveSaved || !userSaved)
        {
            KalvoSDK::Log::Error("Finish", "Failed to save profile");
            FinishCommand(false);
            return StepResult::Done;
        }
        std::string failure;
        if (!m_Calibrator->WriteProfiles(failure))
        {
            KalvoSDK::Log::Error("Finish", "Failed to save profile: {}", failure);
            FinishCommand(false);
            return StepResult::Done;
        }
        FinishCommand(true);
        return StepResult::Done;
    }

    CaptureGloveCalibrator* const m_Calibrator;
    std::atomic<bool> m_Computing{false};
    std::thread m_ComputeThread;
    CaptureSet m_Captures;
    ProfileComputer m_Compute;
    std::unique_ptr<GloveProfile> m_GloveProfile;
};

// ---------------------------------------------------------------- calibrator

CaptureGloveCalibrator::CaptureGloveCalibrator(ICalibrationProfileStore* profileStore,
                                               const Definitions::GloveLandscapeData& gloveEntry,
                                               CaptureCalibratorTraits traits)
    : BaseGloveCalibrator(profileStore, gloveEntry), m_Traits(std::move(traits))
{
    if (m_Traits.captureCount > s_MaxCaptures)
    {
        m_Traits.captureCount = s_MaxCaptures;
    }
    if (!HasProfile() && m_Traits.makeDefaultProfile != nullptr)
    {
        std::unique_ptr<GloveProfile> profile(m_Traits.makeDefaultProfile(GetSide()));
        if (SaveProfile(profile.get()))
        {
            profile.release();
        }
    }
    AddGloveCalibrationHandlers<CaptureGloveCalibrator, GloveCalibrationStart, GloveCalibrationStop,
                                CalibrationStartStep, CalibrationFinish>(m_CommandHandlers);
}

// The handlers go with the base's queue, after the captures; none of them
// reads the captures while it is destroyed, and a computing Finish holds
// copies of its own.
CaptureGloveCalibrator::~CaptureGloveCalibrator() = default;

void CaptureGloveCalibrator::CloneAndUpdateUserLandscapeData(const Definitions::UserLandscapeData* userEntry)
{
    BaseGloveCalibrator::CloneAndUpdateUserLandscapeData(userEntry);
    const uint32_t userID = GetUserID();
    if (userID == 0 || HasUserProfile(userID) || m_Traits.makeDefaultProfile == nullptr)
    {
        return;
    }
    std::unique_ptr<GloveProfile> profile(m_Traits.makeDefaultProfile(GetSide()));
    if (SaveUserProfile(userID, profile.get()))
    {
        profile.release();
    }
}

bool CaptureGloveCalibrator::HasCapture(size_t index) const
{
    if (index >= m_Traits.captureCount)
    {
        return false;
    }
    switch (index)
    {
    case s_PalmStep:
        return m_PalmData != nullptr;
    case s_FistStep:
        return m_FistData != nullptr;
    case s_FingerMotionStep:
        return m_FingerMotionData != nullptr;
    default:
        return m_ThumbMotionData != nullptr;
    }
}

void CaptureGloveCalibrator::ReleaseCapture(size_t index)
{
    switch (index)
    {
    case s_PalmStep:
        m_PalmData.reset();
        break;
    case s_FistStep:
        m_FistData.reset();
        break;
    case s_FingerMotionStep:
        m_FingerMotionData.reset();
        break;
    case s_ThumbMotionStep:
        m_ThumbMotionData.reset();
        break;
    default:
        break;
    }
}

void CaptureGloveCalibrator::RemovePerformedCalibrationStep(uint16_t index)
{
    BaseGloveCalibrator::RemovePerformedCalibrationStep(index);
    if (index >= m_Traits.captureCount)
    {
        KalvoSDK::Log::Error("RemovePerformedCalibrationStep", "Could not remove performed calibration step for index {}",
                             index);
        return;
    }
    ReleaseCapture(index);
}

void CaptureGloveCalibrator::ResetPerformedCalibrationSteps()
{
    BaseGloveCalibrator::ResetPerformedCalibrationSteps();
    for (size_t index = 0; index < s_MaxCaptures; ++index)
    {
        ReleaseCapture(index);
    }
}

bool CaptureGloveCalibrator::HasPerformedCalibrationStep(uint16_t index) const
{
    return BaseGloveCalibrator::HasPerformedCalibrationStep(index) && HasCapture(index);
}

bool CaptureGloveCalibrator::HasPerformedAllCalibrationSteps() const
{
    if (!BaseGloveCalibrator::HasPerformedAllCalibrationSteps())
    {
        return false;
    }
    for (size_t index = 0; index < m_Traits.captureCount; ++index)
    {
        if (!HasCapture(index))
        {
            return false;
        }
    }
    return true;
}

CaptureSet CaptureGloveCalibrator::CopyCaptures() const
{
    CaptureSet captures;
    captures.side = GetSide();
    captures.palm = CloneOf(m_PalmData);
    captures.fist = CloneOf(m_FistData);
    captures.fingerMotion = CloneOf(m_FingerMotionData);
    if (m_Traits.captureCount > s_ThumbMotionStep)
    {
        captures.thumbMotion = CloneOf(m_ThumbMotionData);
    }
    return captures;
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
