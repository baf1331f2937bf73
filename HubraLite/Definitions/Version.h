#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/Definitions/Timestamp.h"

namespace HubraLite
{
namespace Definitions
{
// A version: firmware, bootloader and hardware versions of devices, file
// layout versions, the engine's own version and a peer's version. Equality and
// ordering look at major, minor and patch only. An invalid version has major 0;
// the major 0xFFFFFFFF marks an invalid version and is never stored.
//
// Plain value: no shared state, no lock.
class Version
{
public:
    static constexpr uint32_t s_InvalidNumber = 0xFFFFFFFF;

    // Invalid, 0.0.0, empty texts.
    Version() = default;
    Version(uint32_t majorNumber, uint32_t minorNumber, uint32_t patchNumber);
    Version(uint32_t majorNumber,
            uint32_t minorNumber,
            uint32_t patchNumber,
            std::string label,
            std::string sha,
            std::string tag);
    Version(const Version&) = default;
    Version(Version&&) noexcept = default;
    Version& operator=(const Version&) = default;
    Version& operator=(Version&&) noexcept = default;
    ~Version() = default;

    bool GetIsValid() const { return m_IsValid; }
    uint32_t GetMajor() const { return m_Major; }
    uint32_t GetMinor() const { return m_Minor; }
    uint32_t GetPatch() const { return m_Patch; }
    std::string GetLabel() const { return m_Label; }
    std::string GetSHA() const { return m_SHA; }
    std::string GetTag() const { return m_Tag; }

    // Major, minor and patch alone, through the three-number constructor.
    Version GetShort() const;

    bool operator==(const Version& other) const;
    bool operator!=(const Version& other) const;
    bool operator<(const Version& other) const;
    bool operator<=(const Version& other) const;
    bool operator>(const Version& other) const;
    bool operator>=(const Version& other) const;

    // A firmware number carries the major in its upper bytes and the minor in
    // its low byte; 0xFFFFFFFF gives an invalid version. The text becomes the tag.
    static Version FromFirmwareNumber(uint32_t firmwareNumber, std::string tag);

    // "v" major "." minor "." patch.
    std::string GetString() const;

private:
    bool m_IsValid = false;
    uint32_t m_Major = 0;
    uint32_t m_Minor = 0;
    uint32_t m_Patch = 0;
    std::string m_Label;
    std::string m_SHA;
    std::string m_Tag;
};

// A firmware number and its build time, for the settings landscape.
//
// Plain value: no shared state, no lock.
class FirmwareVersion
{
public:
    FirmwareVersion() = default;
    FirmwareVersion(int version, Timestamp timestamp) : m_Version(version), m_Timestamp(timestamp) {}

    void SetVersion(int version) { m_Version = version; }
    void SetTimeStamp(Timestamp timestamp) { m_Timestamp = timestamp; }
    int GetVersion() const { return m_Version; }
    Timestamp GetTimestamp() const { return m_Timestamp; }

private:
    int m_Version = 0;
    Timestamp m_Timestamp;
};
} // namespace Definitions
} // namespace HubraLite
