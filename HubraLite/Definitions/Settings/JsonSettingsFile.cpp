#include "HubraLite/Definitions/Settings/JsonSettingsFile.h"

#include <cctype>
#include <vector>

#include <json/reader.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/SettingsBackup.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
namespace
{
namespace Log = KalvoSDK::Log;

bool IsBlank(const std::vector<unsigned char>& bytes)
{
    for (const unsigned char character : bytes)
    {
        if (!std::isspace(character))
        {
            return false;
        }
    }
    return true;
}

// Takes what stands at the path and could not be read as settings out of the
// way of the next save, saying so in one error line.
JsonSettingsFileResult KeepDamagedFile(const std::string& path, const std::string& reason, const char* tag)
{
    std::string keptPath;
    std::string error;
    if (KeepSettingsFileAside(path, BaseSettings::s_CorruptFileSuffix, keptPath, error))
    {
        Log::Error(tag, "Could not read settings file {}; kept it as {} and started with default settings ({})", path,
                   keptPath, reason);
        return JsonSettingsFileResult::KeptAside;
    }
    Log::Error(tag,
               "Could not read settings file {} and could not keep it as {} ({}); it is left as it is and these "
               "settings are not saved ({})",
               path, keptPath, error, reason);
    return JsonSettingsFileResult::LeftAsItIs;
}
} // namespace

JsonSettingsFileResult ReadJsonSettingsFile(const std::string& path, const SettingsFileReader& reader,
                                            Json::Value& root, const char* tag)
{
    std::vector<unsigned char> bytes;
    std::string reason;
    const SettingsFileReader::Result read = reader.ReadFile(path, bytes, reason);
    if (read == SettingsFileReader::Result::Missing)
    {
        return JsonSettingsFileResult::Missing;
    }
    if (SettingsFileReader::IsUnread(read))
    {
        // Something is there that was not read (it cannot be opened, is no
        // regular file, or failed part-way): never write defaults over it.
        return KeepDamagedFile(path, reason, tag);
    }
    if (IsBlank(bytes))
    {
        // Nothing in it to lose.
        Log::Warn(tag, "Settings file {} is empty; started with default settings", path);
        return JsonSettingsFileResult::Empty;
    }

    bool parsed = false;
    try
    {
        // Parsed where it was read: the reader's text overload would take a
        // copy of its own of a file that may be tens of megabytes.
        const char* const begin = reinterpret_cast<const char*>(bytes.data());
        Json::Reader jsonReader;
        parsed = jsonReader.parse(begin, begin + bytes.size(), root, true);
    }
    catch (const Json::Exception&)
    {
        parsed = false;
    }
    if (!parsed || !root.isObject())
    {
        return KeepDamagedFile(path, parsed ? "its root is no JSON object" : "it is no valid JSON", tag);
    }
    return JsonSettingsFileResult::Read;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
