#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "HubraLite/Calibration/Gloves/BaseGloveCalibrator.h"
#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// What a finished calibration computes from: the glove's side and copies of
// the captures, made when the computation starts, so that commands running
// meanwhile cannot release or replace them under the compute thread.
struct CaptureSet
{
    Definitions::Side side = Definitions::Side::Invalid;
    std::unique_ptr<Definitions::Calibration::Veldra::HandPoseCalibrationData> palm;
    std::unique_ptr<Definitions::Calibration::Veldra::HandPoseCalibrationData> fist;
    std::unique_ptr<Definitions::Calibration::Veldra::FingerMotionCalibrationData> fingerMotion;
    std::unique_ptr<Definitions::Calibration::Veldra::ThumbMotionCalibrationData> thumbMotion;
};

// Turns captures into a new profile owned by the caller, or null when the
// result is not usable. Runs on a compute thread of its own.
using ProfileComputer = std::function<Definitions::Calibration::GloveProfile*(const CaptureSet& captures)>;

// Where the two lines of magnetic-sensor gloves differ.
struct CaptureCalibratorTraits
{
    // Steps 0 to count-1: flat hand, fist, finger motion and (when 4) thumb
    // motion.
    size_t captureCount;
    // A new default profile for the side, owned by the caller.
    Definitions::Calibration::GloveProfile* (*makeDefaultProfile)(Definitions::Side side);
    ProfileComputer computeProfile;
};

// The calibrator of a glove with magnetic fingertip sensors: each step feeds
// the glove's frames into a capture step until it is complete and keeps the
// capture; Finish computes a profile from the captures on a thread of its own
// and saves it for the glove and for its wearer, and succeeds only when every
// save it made (the glove's, and the wearer's when the glove has one) stored
// the profile and the store's file holds it (a profile the file cannot take
// stays stored in memory, and the store keeps trying to write it). A glove
// without a stored profile, and a wearer without one of this kind, get a
// default profile at once.
//
// Threads: the calibration service's thread owns the captures, the flags and
// the handlers (as BaseCalibrator). The one exception is a Finish's compute
// thread, which reads only its own copies of the inputs and writes only its
// handler's result and, last, the handler's atomic flag; the handler joins it
// before reading the result and before it is destroyed.
class CaptureGloveCalibrator : public BaseGloveCalibrator
{
public:
    class CalibrationStartStep;
    class CalibrationFinish;

    static constexpr size_t s_MaxCaptures = 4;

    CaptureGloveCalibrator(ICalibrationProfileStore* profileStore,
                           const Definitions::GloveLandscapeData& gloveEntry,
                           CaptureCalibratorTraits traits);
    ~CaptureGloveCalibrator() override;

    // Replaces the calibration mathematics; for tests that must not run the
    // full computation.
    void SetProfileComputer(ProfileComputer computer) { m_Traits.computeProfile = std::move(computer); }

    void RemovePerformedCalibrationStep(uint16_t index) override;
    void ResetPerformedCalibrationSteps() override;
    bool HasPerformedCalibrationStep(uint16_t index) const override;
    bool HasPerformedAllCalibrationSteps() const override;
    void CloneAndUpdateUserLandscapeData(const Definitions::UserLandscapeData* userEntry) override;

    // Whether the capture of the step is held.
    bool HasCapture(size_t index) const;

protected:
    // The side and copies of the captures held now.
    CaptureSet CopyCaptures() const;

    std::unique_ptr<Definitions::Calibration::Veldra::HandPoseCalibrationData> m_PalmData;
    std::unique_ptr<Definitions::Calibration::Veldra::HandPoseCalibrationData> m_FistData;
    std::unique_ptr<Definitions::Calibration::Veldra::FingerMotionCalibrationData> m_FingerMotionData;
    std::unique_ptr<Definitions::Calibration::Veldra::ThumbMotionCalibrationData> m_ThumbMotionData;

private:
    void ReleaseCapture(size_t index);

    CaptureCalibratorTraits m_Traits;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
