#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Calibration/BaseCalibrator.h"
#include "HubraLite/Calibration/ICalibrationProfileStore.h"
#include "HubraLite/Calibration/IDeviceCommandSender.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/ICommand.h"
#include "linux/Clock.h"

namespace KalvoTest
{
namespace Calibrators
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::GloveLandscapeData;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
using HubraLite::Definitions::Calibration::GloveProfile;
using HubraLite::Definitions::Calibration::GloveProfileType;

// A paired glove's landscape entry.
inline GloveLandscapeData GloveEntry(uint32_t id, DeviceFamilyType family, Side side = Side::Right)
{
    return GloveLandscapeData(id, DeviceClassType::Glove, family, side, false, PairedState(1), 0, Version(),
                              Version(), Timestamp(), DeviceUpdateStatus::None, 100, 0, {}, Timestamp(), false);
}

// The profile store as the calibration service keeps it: profiles per glove
// and per user (for the users that have a collection), validity checked on
// every store. Counts the saves and file writes it was asked for; a write
// fails while writeFailure says why.
class FakeProfileStore : public HubraLite::Calibration::ICalibrationProfileStore
{
public:
    bool HasGloveProfile(uint32_t gloveID) const override { return m_GloveProfiles.count(gloveID) != 0; }

    bool HasUserGloveProfile(uint32_t userID, Side side, GloveProfileType type) const override
    {
        const auto user = m_UserProfiles.find(userID);
        return user != m_UserProfiles.end() && user->second.count({side, type}) != 0;
    }

    bool AddGloveProfile(uint32_t gloveID, GloveProfile* profile) override
    {
        ++gloveSaves;
        if (!GloveProfile::IsValid(profile))
        {
            return false;
        }
        m_GloveProfiles[gloveID].reset(profile);
        return true;
    }

    bool AddUserGloveProfile(uint32_t userID, GloveProfile* profile) override
    {
        ++userSaves;
        const auto user = m_UserProfiles.find(userID);
        if (user == m_UserProfiles.end() || !GloveProfile::IsValid(profile))
        {
            return false;
        }
        user->second[{profile->GetSide(), profile->GetProfileType()}].reset(profile);
        return true;
    }

    // Fails with writeFailure when it is not empty; counts the writes.
    bool WriteProfiles(std::string& failure) override
    {
        ++writes;
        if (writeFailure.empty())
        {
            return true;
        }
        failure = writeFailure;
        return false;
    }

    // The user gets an empty profile collection.
    void AddUser(uint32_t userID) { m_UserProfiles[userID]; }

    const GloveProfile* GloveProfileOf(uint32_t gloveID) const
    {
        const auto found = m_GloveProfiles.find(gloveID);
        return found != m_GloveProfiles.end() ? found->second.get() : nullptr;
    }
    const GloveProfile* UserProfileOf(uint32_t userID, Side side, GloveProfileType type) const
    {
        const auto user = m_UserProfiles.find(userID);
        if (user == m_UserProfiles.end())
        {
            return nullptr;
        }
        const auto found = user->second.find({side, type});
        return found != user->second.end() ? found->second.get() : nullptr;
    }
    void ClearGloveProfiles() { m_GloveProfiles.clear(); }

    int gloveSaves = 0;
    int userSaves = 0;
    int writes = 0;
    std::string writeFailure;

private:
    std::map<uint32_t, std::unique_ptr<GloveProfile>> m_GloveProfiles;
    std::map<uint32_t, std::map<std::pair<Side, GloveProfileType>, std::unique_ptr<GloveProfile>>> m_UserProfiles;
};

// The device service as the flex-glove calibrators see it: it keeps every
// command sent, and the test finishes them. Shared between the sender the
// calibrator owns and the test.
class DeviceCommandLog
{
public:
    void Add(std::shared_ptr<HubraLite::ICommand> command)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Commands.push_back(std::move(command));
    }
    std::vector<std::shared_ptr<HubraLite::ICommand>> Commands() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Commands;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& command : Commands())
        {
            names.push_back(command->GetTypeName());
        }
        return names;
    }
    // The last command sent, when it has no result yet; null otherwise.
    std::shared_ptr<HubraLite::ICommand> Pending() const
    {
        const auto commands = Commands();
        if (commands.empty() || commands.back()->IsFinished())
        {
            return nullptr;
        }
        return commands.back();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::shared_ptr<HubraLite::ICommand>> m_Commands;
};

class FakeDeviceCommandSender : public HubraLite::Calibration::IDeviceCommandSender
{
public:
    explicit FakeDeviceCommandSender(std::shared_ptr<DeviceCommandLog> log) : m_Log(std::move(log)) {}
    void EnqueueDeviceCommand(std::shared_ptr<HubraLite::ICommand> command) override { m_Log->Add(std::move(command)); }

private:
    std::shared_ptr<DeviceCommandLog> m_Log;
};

// A steady clock the test moves by hand, for the timed steps; restores the
// real clocks when it goes.
class ScriptedSteadyClock
{
public:
    ScriptedSteadyClock()
    {
        s_Now.store(0);
        KalvoSDK::PlatformSpecific::Clock::SetClocks(&Now, nullptr);
    }
    ~ScriptedSteadyClock() { KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks(); }

    ScriptedSteadyClock(const ScriptedSteadyClock&) = delete;
    ScriptedSteadyClock& operator=(const ScriptedSteadyClock&) = delete;

    void Advance(double seconds)
    {
        s_Now.fetch_add(static_cast<int64_t>(std::llround(seconds * 1e9)));
    }
    double Seconds() const { return static_cast<double>(s_Now.load()) / 1e9; }

private:
    static std::chrono::steady_clock::time_point Now()
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(s_Now.load()));
    }
    static inline std::atomic<int64_t> s_Now{0};
};

// A frame of a magnetic-sensor glove: five sensor transforms (thumb first) and
// the IMU, generated at the given time.
inline std::unique_ptr<HubraLite::Definitions::Glove> SensorFrame(
    uint32_t gloveID, DeviceFamilyType family, const std::array<HubraLite::Definitions::Transform, 5>& sensors,
    int64_t generatedMicroseconds, glm::quat imu = glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
{
    auto glove = std::make_unique<HubraLite::Definitions::Glove>(
        HubraLite::Definitions::GloveInfo(gloveID, Side::Right, family),
        new HubraLite::Definitions::LumarGloveRaw(sensors, imu));
    glove->SetGeneratedTime(std::chrono::system_clock::time_point(std::chrono::microseconds(generatedMicroseconds)));
    return glove;
}

// A VeldraPro frame of sensors at the positions, without rotation.
inline std::unique_ptr<HubraLite::Definitions::Glove> MagneticFrame(
    uint32_t gloveID, const std::array<glm::vec3, 5>& positions, int64_t generatedMicroseconds,
    glm::quat imu = glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
{
    using HubraLite::Definitions::Transform;
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 unit(1.0f);
    const std::array<Transform, 5> sensors{
        Transform(positions[0], identity, unit), Transform(positions[1], identity, unit),
        Transform(positions[2], identity, unit), Transform(positions[3], identity, unit),
        Transform(positions[4], identity, unit)};
    return SensorFrame(gloveID, DeviceFamilyType::VeldraPro, sensors, generatedMicroseconds, imu);
}

// Frames that complete each capture step: a still hand for the flat hand and
// the fist (one sensor wobbles by 1e-7 m, so every frame is new), and for the
// motion steps a sweep of 0.04 m over 120 frames (the fingers for step 2, the
// thumb for step 3) that stops growing after its first chunk.
inline std::array<glm::vec3, 5> CaptureStepPositions(size_t step, size_t frame)
{
    std::array<glm::vec3, 5> positions;
    for (size_t k = 0; k < 5; ++k)
    {
        positions[k] = glm::vec3(0.02f * static_cast<float>(k), 0.0f, 0.1f);
    }
    const float phase = static_cast<float>(frame % 120) / 120.0f;
    const float sweep = 0.04f * (phase < 0.5f ? phase * 2.0f : 2.0f - phase * 2.0f);
    switch (step)
    {
    case 0:
    case 1:
        positions[1].x += (frame % 2 == 0) ? 0.0f : 1e-7f;
        break;
    case 2:
        for (size_t k = 1; k < 5; ++k)
        {
            positions[k].z += sweep + 1e-4f * static_cast<float>(frame % 2);
        }
        break;
    default:
        positions[0].x += sweep + 1e-4f * static_cast<float>(frame % 2);
        break;
    }
    return positions;
}
} // namespace Calibrators
} // namespace KalvoTest
