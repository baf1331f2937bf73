#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Brotocol
{
// The four-byte version of the host-to-host message protocol: major, minor,
// patch, build. All zero means "not negotiated yet" and is the only invalid
// value. Versions order lexicographically, each byte unsigned.
//
// Plain value: no shared state, no lock.
class BrotocolVersion
{
public:
    constexpr BrotocolVersion() noexcept = default;
    constexpr BrotocolVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build) noexcept
        : m_Major(major), m_Minor(minor), m_Patch(patch), m_Build(build)
    {
    }

    constexpr uint8_t GetMajor() const noexcept { return m_Major; }
    constexpr uint8_t GetMinor() const noexcept { return m_Minor; }
    constexpr uint8_t GetPatch() const noexcept { return m_Patch; }
    constexpr uint8_t GetBuild() const noexcept { return m_Build; }

    constexpr bool IsValid() const noexcept { return m_Major != 0 || m_Minor != 0 || m_Patch != 0 || m_Build != 0; }

    // The lower of the two (either when equal).
    static constexpr BrotocolVersion GetMostCompatibleVersion(const BrotocolVersion& a,
                                                              const BrotocolVersion& b) noexcept
    {
        return b < a ? b : a;
    }

    friend constexpr bool operator==(const BrotocolVersion& a, const BrotocolVersion& b) noexcept
    {
        return a.Key() == b.Key();
    }
    friend constexpr bool operator!=(const BrotocolVersion& a, const BrotocolVersion& b) noexcept
    {
        return a.Key() != b.Key();
    }
    friend constexpr bool operator<(const BrotocolVersion& a, const BrotocolVersion& b) noexcept
    {
        return a.Key() < b.Key();
    }
    friend constexpr bool operator<=(const BrotocolVersion& a, const BrotocolVersion& b) noexcept
    {
        return a.Key() <= b.Key();
    }
    friend constexpr bool operator>(const BrotocolVersion& a, const BrotocolVersion& b) noexcept
    {
        return a.Key() > b.Key();
    }
    friend constexpr bool operator>=(const BrotocolVersion& a, const BrotocolVersion& b) noexcept
    {
        return a.Key() >= b.Key();
    }

private:
    // The four bytes as one number that orders like the version.
    constexpr uint32_t Key() const noexcept
    {
        return (uint32_t{m_Major} << 24) | (uint32_t{m_Minor} << 16) | (uint32_t{m_Patch} << 8) | uint32_t{m_Build};
    }

    uint8_t m_Major = 0;
    uint8_t m_Minor = 0;
    uint8_t m_Patch = 0;
    uint8_t m_Build = 0;
};

// The versions whose layouts differ from the one before.
namespace Versions
{
inline constexpr BrotocolVersion s_2_4_0{2, 4, 0, 0};
inline constexpr BrotocolVersion s_2_5_0{2, 5, 0, 0};
inline constexpr BrotocolVersion s_3_1_0{3, 1, 0, 0};
inline constexpr BrotocolVersion s_3_1_1{3, 1, 1, 0};
} // namespace Versions

// The version this engine speaks; every peer starts with it.
inline constexpr BrotocolVersion s_CompiledVersion = Versions::s_3_1_1;

// The oldest client version a net device keeps a connection with.
inline constexpr BrotocolVersion s_MinimumClientVersion = Versions::s_3_1_0;
} // namespace Brotocol
} // namespace HubraLite
