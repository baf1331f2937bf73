#include "HubraLite/Definitions/Settings/SettingsBackup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
namespace
{
// Attempts at finding a free name for a kept copy (a second suffix counts up
// when several copies are kept within one second).
constexpr int s_KeptNameAttempts = 1000;

// The current time in UTC as 20240131T235959Z.
std::string UtcTimeText()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(KalvoSDK::PlatformSpecific::Clock::SystemNow());
    std::tm utc = {};
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
    return text;
}
} // namespace

bool KeepSettingsFileAside(const std::string& path, const char* suffix, std::string& keptPath, std::string& error)
{
    const std::string base = path + suffix + UtcTimeText();
    for (int attempt = 1; attempt <= s_KeptNameAttempts; ++attempt)
    {
        keptPath = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, keptPath.c_str(), RENAME_NOREPLACE) == 0)
        {
            return true;
        }
        if (errno == EEXIST)
        {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS)
        {
            error = std::strerror(errno);
            return false;
        }
        // A file system that cannot rename without replacing: look first.
        struct stat status = {};
        if (lstat(keptPath.c_str(), &status) == 0)
        {
            continue;
        }
        if (std::rename(path.c_str(), keptPath.c_str()) == 0)
        {
            return true;
        }
        error = std::strerror(errno);
        return false;
    }
    error = "no free name";
    return false;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
