/*
 * Stores a version with a validity flag and compares versions by their three numbers. Both
 * constructors turn the invalid marker into major 0 with the flag cleared, and FromFirmwareNumber
 * relies on that to produce invalid versions. The other ordering operators are derived from
 * operator<, so they cannot disagree with it.
 */
#include "HubraLite/Definitions/Version.h"

#include <tuple>
#include <utility>

#include <fmt/format.h>

namespace HubraLite
{
namespace Definitions
{
Version::Version(uint32_t majorNumber, uint32_t minorNumber, uint32_t patchNumber)
    : m_IsValid(majorNumber != s_InvalidNumber),
      m_Major(majorNumber != s_InvalidNumber ? majorNumber : 0),
      m_Minor(minorNumber),
      m_Patch(patchNumber)
{
}

Version::Version(uint32_t majorNumber,
                 uint32_t minorNumber,
                 uint32_t patchNumber,
                 std::string label,
                 std::string sha,
                 std::string tag)
    : m_IsValid(majorNumber != s_InvalidNumber),
      m_Major(majorNumber != s_InvalidNumber ? majorNumber : 0),
      m_Minor(minorNumber),
      m_Patch(patchNumber),
      m_Label(std::move(label)),
      m_SHA(std::move(sha)),
      m_Tag(std::move(tag))
{
}

Version Version::GetShort() const
{
    return Version(m_Major, m_Minor, m_Patch);
}

bool Version::operator==(const Version& other) const
{
    // The validity flag and the texts take no part, so a default-constructed version equals a
    // valid 0.0.0.
    return m_Major == other.m_Major && m_Minor == other.m_Minor && m_Patch == other.m_Patch;
}

bool Version::operator!=(const Version& other) const
{
    return !(*this == other);
}

bool Version::operator<(const Version& other) const
{
    // Tuples compare lexicographically: minor counts only when the majors are equal, patch only
    // when both are. By number, 1.9.0 comes before 1.10.0.
    return std::tie(m_Major, m_Minor, m_Patch) < std::tie(other.m_Major, other.m_Minor, other.m_Patch);
}

bool Version::operator<=(const Version& other) const
{
    return !(other < *this);
}

bool Version::operator>(const Version& other) const
{
    return other < *this;
}

bool Version::operator>=(const Version& other) const
{
    return !(*this < other);
}

Version Version::FromFirmwareNumber(uint32_t firmwareNumber, std::string tag)
{
    // Tested before the split, because shifting the marker would give major 0xFFFFFF, which the
    // constructor accepts as valid.
    if (firmwareNumber == s_InvalidNumber)
    {
        return Version(s_InvalidNumber, 0, 0, std::string(), std::string(), std::move(tag));
    }
    // For example, 0x0102 splits into major 1 and minor 2, giving v1.2.0.
    return Version(firmwareNumber >> 8, firmwareNumber & 0xFFu, 0, std::string(), std::string(), std::move(tag));
}

std::string Version::GetString() const
{
    return fmt::format("v{}.{}.{}", m_Major, m_Minor, m_Patch);
}
} // namespace Definitions
} // namespace HubraLite
