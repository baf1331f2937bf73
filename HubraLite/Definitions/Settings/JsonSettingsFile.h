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
    // It could not be read or is no JSON object: it was renamed to
    // "<path>.corrupt-<UTC time>" and the defaults apply (one error line).
    KeptAside,
    // The same, but it could not be renamed: it stands where it was, and its
    // owner must never write over it (one error line).
    LeftAsItIs,
};

// Reads the JSON settings file at the path into `root`. Whatever stands at
// the path and is not a readable JSON object (a file that cannot be opened,
// is cut short or damaged, is no regular file at all) is kept aside with
// KeepSettingsFileAside before its owner starts with defaults, so that no
// stored settings are ever lost. Each outcome but Read and Missing is logged
// once under the tag.
//
// Touches no shared state: any thread may call it.
JsonSettingsFileResult ReadJsonSettingsFile(const std::string& path, const SettingsFileReader& reader,
                                            Json::Value& root, const char* tag);
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
