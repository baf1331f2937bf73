#include "HubraLite/Definitions/Settings/JsonSettingsFile.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include <json/reader.h>

#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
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

// The most names the line of removed temporary files lists; the rest are
// counted. Each name is the settings file's own followed by at most 32
// characters, so the line stays short.
constexpr std::size_t s_ListedRemovedNames = 5;

// "a, b, c", or "a, b, c, d, e and 3 more" past s_ListedRemovedNames.
std::string ListOfNames(const std::vector<std::string>& names)
{
    std::string list;
    const std::size_t listed = std::min(names.size(), s_ListedRemovedNames);
    for (std::size_t index = 0; index < listed; ++index)
    {
        list += (index == 0 ? "" : ", ") + names[index];
    }
    if (names.size() > listed)
    {
        list += " and " + std::to_string(names.size() - listed) + " more";
    }
    return list;
}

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

// Says that what stands at the path could not be read, and whether it is a
// file that its owner may replace.
JsonSettingsFileResult ReportUnreadable(const std::string& path, const std::string& reason, const char* tag)
{
    const std::string leftAsItIs = SettingsFileWriter::WhyNoFileBehindLink(path);
    if (!leftAsItIs.empty())
    {
        Log::Error(tag, SettingsLinkLeftAsItIs(path, reason, leftAsItIs));
        return JsonSettingsFileResult::LeftAsItIs;
    }
    Log::Error(tag, "Could not read settings file {} ({}); started with default settings", path, reason);
    return JsonSettingsFileResult::Unreadable;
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
        return ReportUnreadable(path, reason, tag);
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
        return ReportUnreadable(path, parsed ? "its root is no JSON object" : "it is no valid JSON", tag);
    }
    return JsonSettingsFileResult::Read;
}
void RemoveUnfinishedSettingsSaves(const std::string& path, const char* tag)
{
    const std::vector<std::string> removed = SettingsFileWriter::RemoveUnfinishedSaves(path);
    if (!removed.empty())
    {
        Log::Warn(tag, "Removed {} temporary file{} of saves of {} that did not finish: {}", removed.size(),
                  removed.size() == 1 ? "" : "s", path, ListOfNames(removed));
    }
}

std::string RestoreUnfinishedSettingsSave(const std::string& path, const char* tag)
{
    const SettingsFileWriter::Restore restore = SettingsFileWriter().RestoreUnfinishedSave(path);
    switch (restore.outcome)
    {
    case SettingsFileWriter::Restore::Outcome::NoCopy:
    case SettingsFileWriter::Restore::Outcome::AlreadyInPlace:
        break;
    case SettingsFileWriter::Restore::Outcome::Restored:
        Log::Warn(tag, "Settings file {} was restored from {}, the complete copy a save that did not finish left",
                  path, restore.copyPath);
        break;
    case SettingsFileWriter::Restore::Outcome::CouldNotRestore:
        Log::Error(tag,
                   "Settings file {} could not be restored from {}, the complete copy a save that did not finish "
                   "left ({}); the settings are read from the copy, which stays",
                   path, restore.copyPath, restore.error);
        return restore.copyPath;
    }
    return path;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
