#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/GloveRawType.h"
#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
// The latest raw sensor sample of one glove. Each product line has its own
// sample class; GetType tells them apart.
//
// Plain data without locks: a sample belongs to the glove that holds it and is
// used by one thread at a time; other threads get deep copies made by Clone.
class GloveRaw
{
public:
    virtual ~GloveRaw() = default;

    virtual GloveRawType GetType() const noexcept = 0;
    // A new, independent deep copy of the concrete sample; the caller owns it.
    virtual GloveRaw* Clone() const = 0;
    // Copies the other sample into this one in place when both are of the same
    // class and the copy needs no allocation (it then cannot fail); false, with
    // this sample unchanged, otherwise. The base copies nothing.
    virtual bool AssignFrom(const GloveRaw& /*other*/) noexcept { return false; }

protected:
    GloveRaw() = default;
    GloveRaw(const GloveRaw&) = default;
    GloveRaw& operator=(const GloveRaw&) = default;
};

// The two flex values of one finger: the knuckle (MCP) and middle-joint (PIP)
// sensors.
//
// Plain value: no shared state, no lock.
class RawFinger
{
public:
    RawFinger() = default;
    RawFinger(float mcpFlex, float pipFlex) noexcept : m_MCPFlex(mcpFlex), m_PIPFlex(pipFlex) {}

    void SetMCPFlex(float value) noexcept { m_MCPFlex = value; }
    float GetMCPFlex() const noexcept { return m_MCPFlex; }
    void SetPIPFlex(float value) noexcept { m_PIPFlex = value; }
    float GetPIPFlex() const noexcept { return m_PIPFlex; }

private:
    float m_MCPFlex = 0.0f;
    float m_PIPFlex = 0.0f;
};

// Sample of the first flex-glove generations: a flex pair per finger and six
// IMUs.
//
// Plain data without locks (see GloveRaw).
class TarviGloveRaw final : public GloveRaw
{
public:
    static constexpr size_t s_DefaultFingerCount = 5;
    static constexpr size_t s_DefaultIMUCount = 6;

    TarviGloveRaw();
    TarviGloveRaw(const TarviGloveRaw&) = default;
    TarviGloveRaw& operator=(const TarviGloveRaw&) = default;

    GloveRawType GetType() const noexcept override { return GloveRawType::TarviGloveRaw; }
    TarviGloveRaw* Clone() const override { return new TarviGloveRaw(*this); }
    bool AssignFrom(const GloveRaw& other) noexcept override;

    // The flex values read as a flat sequence of MCP, PIP pairs: index / 2
    // picks the finger, an even index its MCP and an odd one its PIP value.
    // Indices past the last finger's PIP value are ignored.
    void SetFlexData(uint64_t index, float value) noexcept;
    // Indices past the last IMU are ignored.
    void SetIMUData(uint64_t index, glm::quat value) noexcept;

    const std::vector<RawFinger>& GetFlex() const noexcept { return m_Flex; }
    const std::vector<glm::quat>& GetIMUs() const noexcept { return m_IMUs; }

private:
    std::vector<RawFinger> m_Flex;
    std::vector<glm::quat> m_IMUs;
};

// Sample of the Tarvi3 line: ten flex values, six IMUs and, per IMU, the
// number of consecutive frames in which its reading did not change.
//
// Plain data without locks (see GloveRaw).
class Tarvi3GloveRaw final : public GloveRaw
{
public:
    static constexpr size_t s_FlexCount = 10;
    static constexpr size_t s_IMUCount = 6;

    using FlexArray = std::array<float, s_FlexCount>;
    using IMUArray = std::array<glm::quat, s_IMUCount>;
    using SameIMUArray = std::array<uint32_t, s_IMUCount>;

    Tarvi3GloveRaw() noexcept;
    Tarvi3GloveRaw(const FlexArray& flex, const IMUArray& imus, const SameIMUArray& sameIMUData) noexcept;
    Tarvi3GloveRaw(const Tarvi3GloveRaw&) = default;
    Tarvi3GloveRaw& operator=(const Tarvi3GloveRaw&) = default;

    GloveRawType GetType() const noexcept override { return GloveRawType::Tarvi3GloveRaw; }
    Tarvi3GloveRaw* Clone() const override { return new Tarvi3GloveRaw(*this); }
    bool AssignFrom(const GloveRaw& other) noexcept override;

    // Out-of-range indices are ignored by all three setters.
    void SetFlexData(uint64_t index, float value) noexcept;
    void SetIMUData(uint64_t index, glm::quat value) noexcept;
    void SetSameIMUData(uint64_t index, uint32_t count) noexcept;

    const FlexArray& GetFlex() const noexcept { return m_Flex; }
    const IMUArray& GetIMUs() const noexcept { return m_IMUs; }
    const SameIMUArray& GetSameIMUData() const noexcept { return m_SameIMUData; }

private:
    FlexArray m_Flex;
    IMUArray m_IMUs;
    SameIMUArray m_SameIMUData;
};

// Sample of the lines with magnetic fingertip sensors: one transform per
// fingertip sensor and the hand's orientation IMU.
//
// Plain data without locks (see GloveRaw).
class LumarGloveRaw final : public GloveRaw
{
public:
    static constexpr size_t s_DefaultSensorCount = 5;

    LumarGloveRaw();
    LumarGloveRaw(const std::array<Transform, s_DefaultSensorCount>& sensorData, glm::quat imu);
    LumarGloveRaw(const LumarGloveRaw&) = default;
    LumarGloveRaw& operator=(const LumarGloveRaw&) = default;

    GloveRawType GetType() const noexcept override { return GloveRawType::LumarGloveRaw; }
    LumarGloveRaw* Clone() const override { return new LumarGloveRaw(*this); }
    bool AssignFrom(const GloveRaw& other) noexcept override;

    // Sets position and rotation of one sensor, keeping its scale. Indices
    // past the last sensor are ignored.
    void UpdateSensorData(uint32_t index, glm::vec3 position, glm::quat rotation) noexcept;

    const std::vector<Transform>& GetSensorData() const noexcept { return m_SensorData; }
    glm::quat GetImu() const noexcept { return m_Imu; }
    void SetImu(glm::quat imu) noexcept { m_Imu = imu; }

private:
    std::vector<Transform> m_SensorData;
    glm::quat m_Imu;
};

// The name of a sample type as written in log lines; empty for a value
// without a name (the formatter then writes the number).
std::string_view GloveRawTypeName(GloveRawType type) noexcept;
} // namespace Definitions
} // namespace HubraLite

// Writes a GloveRawType as its name ("Tarvi", "Tarvi3", "Veldra"), or any other
// value as an unsigned decimal, padded and aligned like text.
template <>
struct fmt::formatter<HubraLite::Definitions::GloveRawType> : fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(HubraLite::Definitions::GloveRawType type, FormatContext& context) const
    {
        const std::string_view name = HubraLite::Definitions::GloveRawTypeName(type);
        if (!name.empty())
        {
            return fmt::formatter<std::string_view>::format(name, context);
        }
        const fmt::format_int number(static_cast<uint32_t>(type));
        return fmt::formatter<std::string_view>::format(std::string_view(number.data(), number.size()), context);
    }
};
