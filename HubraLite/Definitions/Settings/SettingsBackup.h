#pragma once

#include <string>

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// Keeps a settings file that is about to be replaced (because it could not be
// read, or was written by a newer version) under a name beside it that nothing
// uses yet: the path, the suffix and the UTC time (as 20240131T235959Z),
// followed by "-2", "-3" ... when that name is taken. An existing file is never
// replaced.
//
// True with the new path in `keptPath`; false, with the reason in `error`, when
// the file cannot be renamed (it is then left where it was).
//
// Touches no shared state: any thread may call it.
bool KeepSettingsFileAside(const std::string& path, const char* suffix, std::string& keptPath, std::string& error);

// The step that makes a hard link, as link(2): 0, or -1 with errno set.
using SettingsLinkStep = int (*)(const char* existing, const char* name);

// Keeps a copy of the regular file at `path` under a free name as above,
// leaving the file itself where it is: a hard link to it, or, where the file
// system takes no link (the link step fails with EPERM, EMLINK, EXDEV,
// ENOTSUP or ENOSYS), a copy of its bytes with its permissions, flushed to the
// disk (a copy cut short is removed). True with the new path in `keptPath`;
// false, with the reason in `error`, when neither can be made. `linkStep`
// replaces link(2) (tests make a file system without hard links with it).
//
// Touches no shared state: any thread may call it.
bool KeepSettingsFileCopy(const std::string& path,
                          const char* suffix,
                          std::string& keptPath,
                          std::string& error,
                          SettingsLinkStep linkStep = nullptr);

// As KeepSettingsFileCopy, always a copy of the bytes, never a link: for a
// file that is about to be rewritten in place, which would rewrite a link to
// it as well.
bool KeepSettingsFileBytes(const std::string& path, const char* suffix, std::string& keptPath, std::string& error);
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
