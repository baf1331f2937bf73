#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "HubraLite/Calibration/Command/BaseCalibrationCommand.h"
#include "HubraLite/Definitions/Calibration/CalibrationData.h"

namespace HubraLite
{
namespace Calibration
{
namespace Command
{
// A command that the calibrator of the glove with the device id runs.
//
// Threads: as BaseCalibrationCommand.
template <typename Derived>
class GloveCalibratorCommand : public CalibrationCommandType<Derived>
{
public:
    explicit GloveCalibratorCommand(uint32_t deviceID)
        : CalibrationCommandType<Derived>(deviceID, CalibrationCommandTarget::Calibrator)
    {
    }
};

// Starts a calibration of the glove; a calibration in progress is stopped
// first.
class CalibrationStart final : public GloveCalibratorCommand<CalibrationStart>
{
public:
    using GloveCalibratorCommand::GloveCalibratorCommand;
    std::string GetTypeName() const override { return "CalibrationStart"; }
};

// Cancels the calibration in progress; its steps are forgotten.
class CalibrationStop final : public GloveCalibratorCommand<CalibrationStop>
{
public:
    using GloveCalibratorCommand::GloveCalibratorCommand;
    std::string GetTypeName() const override { return "CalibrationStop"; }
};

// Ends the calibration once every step has been performed and keeps its
// result.
class CalibrationFinish final : public GloveCalibratorCommand<CalibrationFinish>
{
public:
    using GloveCalibratorCommand::GloveCalibratorCommand;
    std::string GetTypeName() const override { return "CalibrationFinish"; }
};

// The number of steps of the glove's calibration (0 until answered).
class CalibrationGetNumberOfSteps final : public GloveCalibratorCommand<CalibrationGetNumberOfSteps>
{
public:
    using GloveCalibratorCommand::GloveCalibratorCommand;
    std::string GetTypeName() const override { return "CalibrationGetNumberOfSteps"; }

    uint32_t GetNumberOfSteps() const { return m_NumberOfSteps.load(std::memory_order_acquire); }
    void SetNumberOfSteps(uint32_t count) { m_NumberOfSteps.store(count, std::memory_order_release); }

private:
    std::atomic<uint32_t> m_NumberOfSteps{0};
};

// The description of one step of the glove's calibration (the default record
// until answered).
class CalibrationGetStepData final : public GloveCalibratorCommand<CalibrationGetStepData>
{
public:
    CalibrationGetStepData(uint32_t deviceID, uint32_t stepIndex)
        : GloveCalibratorCommand(deviceID), m_StepIndex(stepIndex)
    {
    }
    std::string GetTypeName() const override { return "CalibrationGetStepData"; }

    uint32_t GetStepIndex() const { return m_StepIndex; }
    // Written by the calibrator before the command finishes, read by the
    // caller after it has seen the result.
    void SetStepData(const Definitions::Calibration::CalibrationStepData& step) { m_StepData = step; }
    Definitions::Calibration::CalibrationStepData GetStepData() const { return m_StepData; }

private:
    const uint32_t m_StepIndex;
    Definitions::Calibration::CalibrationStepData m_StepData;
};

// Runs one step of the calibration in progress.
class CalibrationStartStep final : public GloveCalibratorCommand<CalibrationStartStep>
{
public:
    CalibrationStartStep(uint32_t deviceID, uint32_t stepIndex)
        : GloveCalibratorCommand(deviceID), m_StepIndex(stepIndex)
    {
    }
    std::string GetTypeName() const override { return "CalibrationStartStep"; }

    uint32_t GetStepIndex() const { return m_StepIndex; }

private:
    const uint32_t m_StepIndex;
};
} // namespace Command
} // namespace Calibration
} // namespace HubraLite
