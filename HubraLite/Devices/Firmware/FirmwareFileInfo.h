#pragma once

#include <string>
#include <utility>

#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"

namespace HubraLite
{
namespace Devices
{
// A firmware or bootloader package found on disk: its file name, the
// directory it was found in, and the version and build time read from its
// name (no time: 0).
//
// Plain value: no shared state, no lock.
class FirmwareFileInfo
{
public:
    FirmwareFileInfo(std::string file, std::string directory, Definitions::Version version,
                     Definitions::Timestamp timestamp)
        : m_File(std::move(file)), m_Directory(std::move(directory)), m_Version(std::move(version)),
          m_Timestamp(timestamp)
    {
    }

    const std::string& GetFile() const { return m_File; }
    const std::string& GetDirectory() const { return m_Directory; }
    Definitions::Version GetVersion() const { return m_Version; }
    Definitions::Timestamp GetTimestamp() const { return m_Timestamp; }
    // The directory, a slash and the file name.
    std::string GetFullPath() const;

private:
    std::string m_File;
    std::string m_Directory;
    Definitions::Version m_Version;
    Definitions::Timestamp m_Timestamp;
};
} // namespace Devices
} // namespace HubraLite
