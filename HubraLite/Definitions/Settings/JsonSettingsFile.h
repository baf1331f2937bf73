#pragma once

#include <string>

#include <json/value.h>

#include "HubraLite/Definitions/Settings/SettingsFileReader.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// What reading a plain JSON settings file (one JSON object, no container)
// found.
enum class JsonSettingsFileResult
{
    // The file held a JSON object: it is in `root`.
    Read,
    // No file at the path: the defaults apply, nothing is logged.
    Missing,
    // Only white space in it: the defaults apply (one warning).
    Empty,
    // It could not be read or is no JSON object: the defaults apply (one
    // error line). It stays where it is; an owner that writes the file keeps
    // it beside it first, as "<path>.corrupt-<UTC time>"
    // (SettingsFileWriter::WriteFile with BaseSettings::s_CorruptFileSuffix),
    // so that it is never lost.
    Unreadable,
    // The same, but the path is a symbolic link that loops or leads to a
    // directory: the link stays, and its owner must never write through it
    // (one error line).
    LeftAsItIs,
};

// Reads the JSON settings file at the path into `root`. Whatever stands at
// the path and is not a readable JSON object (a file that cannot be opened,
// is cut short or damaged, is no regular file at all) is left where it is
// (Unreadable, LeftAsItIs): its owner starts with defaults and keeps it aside
// only when it writes the file, so that no stored settings are ever lost,
// even on a full disk. Each outcome but Read and Missing is logged once under
// the tag.
//
// Touches no shared state: any thread may call it.
JsonSettingsFileResult ReadJsonSettingsFile(const std::string& path, const SettingsFileReader& reader,
                                            Json::Value& root, const char* tag);

// Removes the temporary files of saves of the file at the path that were
// killed before they finished (SettingsFileWriter::RemoveUnfinishedSaves),
// saying so in one warning under the tag when there were any, which names
// them (the first five; the rest are counted). For a start, before the file
// is read.
//
// Touches no shared state: any thread may call it.
void RemoveUnfinishedSettingsSaves(const std::string& path, const char* tag);

// Puts the complete copy that a save writing the file at the path in place
// left when it did not finish (SettingsFileWriter::RestoreUnfinishedSave) in
// the file's place, saying so in one warning under the tag. For a start,
// before the file is read: the path to read it from, which is the copy itself
// when it could not be put in place (one error line; the copy stays until a
// save of the file succeeds).
//
// Touches no shared state: any thread may call it.
std::string RestoreUnfinishedSettingsSave(const std::string& path, const char* tag);
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
