#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
// One sensor frame as a device delivers it, before the glove classes of the
// device service filter it and fold it into their sample.
//
// Plain data without locks: used by one thread at a time; other threads get
// deep copies made by Clone.
class GloveSensorData
{
public:
    virtual ~GloveSensorData() = default;

    virtual int GetType() const noexcept = 0;
    // A new, independent deep copy of the concrete frame; the caller owns it.
    virtual GloveSensorData* Clone() const = 0;
    // Copies the other frame into this one in place when both are of the same
    // class and the copy needs no allocation (it then cannot fail); false, with
    // this frame unchanged, otherwise.
    virtual bool AssignFrom(const GloveSensorData& other) noexcept = 0;

    void SetDataReceivedTime(std::chrono::system_clock::time_point time) noexcept { m_DataReceivedTime = time; }
    std::chrono::system_clock::time_point GetDataReceivedTime() const noexcept { return m_DataReceivedTime; }

protected:
    // Received now.
    GloveSensorData() : m_DataReceivedTime(KalvoSDK::PlatformSpecific::Clock::SystemNow()) {}
    GloveSensorData(const GloveSensorData&) = default;
    GloveSensorData& operator=(const GloveSensorData&) = default;

private:
    std::chrono::system_clock::time_point m_DataReceivedTime;
};

// Frame of a glove with magnetic fingertip sensors: one 3x3 matrix per sensor
// and the hand IMU.
//
// Plain data without locks (see GloveSensorData).
class VeldraGloveSensorData final : public GloveSensorData
{
public:
    static constexpr int s_Type = 0;
    static constexpr size_t s_DefaultSensorCount = 5;

    VeldraGloveSensorData();
    VeldraGloveSensorData(const VeldraGloveSensorData&) = default;
    VeldraGloveSensorData& operator=(const VeldraGloveSensorData&) = default;

    int GetType() const noexcept override { return s_Type; }
    VeldraGloveSensorData* Clone() const override { return new VeldraGloveSensorData(*this); }
    bool AssignFrom(const GloveSensorData& other) noexcept override;

    void SetImu(glm::quat imu) noexcept { m_Imu = imu; }
    glm::quat GetImu() const noexcept { return m_Imu; }
    // Indices past the last sensor are ignored.
    void SetSensorMatrix(uint32_t index, const glm::mat3& matrix) noexcept;
    const std::vector<glm::mat3>& GetSensorMatrices() const noexcept { return m_SensorMatrices; }

private:
    std::vector<glm::mat3> m_SensorMatrices;
    glm::quat m_Imu;
};

// Frame of a flex-sensor glove: its IMU readings and flex values.
//
// Plain data without locks (see GloveSensorData).
class TarviGloveSensorData final : public GloveSensorData
{
public:
    static constexpr int s_Type = 1;
    static constexpr size_t s_DefaultIMUCount = 6;
    static constexpr size_t s_DefaultFlexCount = 10;

    TarviGloveSensorData();
    TarviGloveSensorData(const TarviGloveSensorData&) = default;
    TarviGloveSensorData& operator=(const TarviGloveSensorData&) = default;

    int GetType() const noexcept override { return s_Type; }
    TarviGloveSensorData* Clone() const override { return new TarviGloveSensorData(*this); }
    bool AssignFrom(const GloveSensorData& other) noexcept override;

    // Indices past the end of the list are ignored by both setters.
    void SetImu(uint32_t index, glm::quat value) noexcept;
    void SetFlexValue(uint32_t index, float value) noexcept;

    const std::vector<glm::quat>& GetImuValues() const noexcept { return m_ImuValues; }
    const std::vector<float>& GetFlexValues() const noexcept { return m_FlexValues; }

private:
    std::vector<glm::quat> m_ImuValues;
    std::vector<float> m_FlexValues;
};
} // namespace Definitions
} // namespace HubraLite
