#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "HubraLite/Devices/Command/BaseDeviceCommand.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// A command that the glove with the glove id runs, carrying nothing more.
//
// Threads: as BaseDeviceCommand.
template <typename Derived>
class GloveCommand : public DeviceCommandType<Derived>
{
public:
    explicit GloveCommand(uint32_t gloveId) : DeviceCommandType<Derived>(CommandTarget::Glove, gloveId, 0) {}
};

// A glove command with a selection of the glove's ten flex sensors.
//
// Threads: as BaseDeviceCommand; the selection does not change.
template <typename Derived>
class GloveSensorSelectionCommand : public GloveCommand<Derived>
{
public:
    using SensorSelection = std::array<bool, 10>;

    GloveSensorSelectionCommand(uint32_t gloveId, const SensorSelection& indices)
        : GloveCommand<Derived>(gloveId), m_Indices(indices)
    {
    }

    SensorSelection GetIndices() const { return m_Indices; }

private:
    const SensorSelection m_Indices;
};

// The glove's own flex calibration: begin, end, store it on the glove, and
// capture the selected sensors' low or high end.
class GloveCalibrationBegin final : public GloveCommand<GloveCalibrationBegin>
{
public:
    using GloveCommand::GloveCommand;
    std::string GetTypeName() const override { return "GloveCalibrationBegin"; }
};

class GloveCalibrationEnd final : public GloveCommand<GloveCalibrationEnd>
{
public:
    using GloveCommand::GloveCommand;
    std::string GetTypeName() const override { return "GloveCalibrationEnd"; }
};

class GloveCalibrationStore final : public GloveCommand<GloveCalibrationStore>
{
public:
    using GloveCommand::GloveCommand;
    std::string GetTypeName() const override { return "GloveCalibrationStore"; }
};

class GloveCalibrationSetMin final : public GloveSensorSelectionCommand<GloveCalibrationSetMin>
{
public:
    using GloveSensorSelectionCommand::GloveSensorSelectionCommand;
    std::string GetTypeName() const override { return "GloveCalibrationSetMin"; }
};

class GloveCalibrationSetMax final : public GloveSensorSelectionCommand<GloveCalibrationSetMax>
{
public:
    using GloveSensorSelectionCommand::GloveSensorSelectionCommand;
    std::string GetTypeName() const override { return "GloveCalibrationSetMax"; }
};

// Sets up a glove's sensors after it connected; a glove queues it for itself.
class InitGlove final : public GloveCommand<InitGlove>
{
public:
    using GloveCommand::GloveCommand;
    std::string GetTypeName() const override { return "InitGlove"; }
};

// The vibration strengths (0 to 1) of the five finger motors.
//
// Threads: as BaseDeviceCommand; the strengths do not change.
class SetHaptics final : public GloveCommand<SetHaptics>
{
public:
    using Strengths = std::array<float, 5>;

    SetHaptics(uint32_t gloveId, const Strengths& strengths) : GloveCommand(gloveId), m_Strengths(strengths) {}

    std::string GetTypeName() const override { return "SetHaptics"; }

    float GetThumb() const { return m_Strengths[0]; }
    float GetIndex() const { return m_Strengths[1]; }
    float GetMiddle() const { return m_Strengths[2]; }
    float GetRing() const { return m_Strengths[3]; }
    float GetPinky() const { return m_Strengths[4]; }

private:
    const Strengths m_Strengths;
};
} // namespace Command
} // namespace Devices
} // namespace HubraLite
