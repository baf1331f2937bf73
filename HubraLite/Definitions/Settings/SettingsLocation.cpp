/*
 * Keeps a directory as the raw text it was given, plus a map of file names that replace defaults,
 * and builds paths on request. Paths go through GetResolvedDirectory, so home expansion and the
 * trailing slash are worked out at each use and m_Directory itself is not rewritten. GetFilePath
 * does not consult the recorded names: a caller looks the name up and passes it in.
 */
#include "HubraLite/Definitions/Settings/SettingsLocation.h"

#include <utility>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "linux/PlatformSpecific.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
SettingsLocation::SettingsLocation()
{
    SetToDefaultDirectory();
}

SettingsLocation SettingsLocation::Default()
{
    return SettingsLocation();
}

void SettingsLocation::SetToDefaultDirectory()
{
    m_Directory = KalvoSDK::PlatformSpecific::GetSettingsDir(s_DefaultKalvoFolder);
}

void SettingsLocation::SetDirectory(std::string directory)
{
    m_Directory = std::move(directory);
}

std::string SettingsLocation::GetResolvedDirectory() const
{
    std::string directory = KalvoSDK::PlatformSpecific::ResolveHomeDirectory(m_Directory);
    // The empty check must come first: back() on an empty string is undefined, and adding a slash
    // would turn "no directory" into the root directory.
    if (!directory.empty() && directory.back() != '/')
    {
        directory.push_back('/');
    }
    return directory;
}

std::string SettingsLocation::GetFilePath(const std::string& fileName) const
{
    const std::string directory = GetResolvedDirectory();
    if (directory.empty())
    {
        // Returning the bare file name here would make it a path relative to the working
        // directory.
        return std::string();
    }
    return directory + fileName;
}

void SettingsLocation::SetSettingsFileName(SettingsType type, std::string name)
{
    m_SettingsFileNames[type] = std::move(name);
}

std::string SettingsLocation::GetSettingsFileName(SettingsType type) const
{
    const auto found = m_SettingsFileNames.find(type);
    if (found != m_SettingsFileNames.end())
    {
        return found->second;
    }
    return BaseSettings::GetSettingsFileName(type);
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
