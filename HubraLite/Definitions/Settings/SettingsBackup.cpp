#include "HubraLite/Definitions/Settings/SettingsBackup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The name of the copy for the given attempt.
std::string KeptName(const std::string& base, int attempt)
{
    return attempt == 1 ? base : base + "-" + std::to_string(attempt);
}

// Writes all of the bytes; 0, or the errno value of the failure.
int WriteAll(int fileDescriptor, const unsigned char* data, size_t size)
{
    size_t written = 0;
    while (written < size)
    {
        const ssize_t count = write(fileDescriptor, data + written, size - written);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0)
        {
            return errno;
        }
        if (count == 0)
        {
            return ENOSPC;
        }
        written += static_cast<size_t>(count);
    }
    return 0;
}

// Copies the bytes of the regular file `source` to the new file `copy` (which
// must not exist yet) with the source's permissions, and flushes it. 0, or
// the errno value of the failure; a copy cut short is removed.
int CopyFile(const std::string& source, const std::string& copy)
{
    const int from = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0)
    {
        return errno;
    }
    struct stat status = {};
    if (fstat(from, &status) != 0 || !S_ISREG(status.st_mode))
    {
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        close(from);
        return error;
    }
    const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (to < 0)
    {
        const int error = errno;
        close(from);
        return error;
    }
    int error = 0;
    unsigned char buffer[65536];
    while (error == 0)
    {
        const ssize_t count = read(from, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0)
        {
            error = errno;
        }
        else if (count == 0)
        {
            break;
        }
        else
        {
            error = WriteAll(to, buffer, static_cast<size_t>(count));
        }
    }
    if (error == 0 && fsync(to) != 0)
    {
        error = errno;
    }
    if (close(to) != 0 && error == 0)
    {
        error = errno;
    }
    close(from);
    if (error != 0)
    {
        unlink(copy.c_str());
    }
    return error;
}

// A link step that finds no hard links, so that a copy of the bytes is made.
int NoLink(const char*, const char*)
{
    errno = ENOTSUP;
    return -1;
}
} // namespace

bool KeepSettingsFileAside(const std::string& path, const char* suffix, std::string& keptPath, std::string& error)
{
    const std::string base = path + suffix + UtcTimeText();
    for (int attempt = 1; attempt <= s_KeptNameAttempts; ++attempt)
    {
        keptPath = KeptName(base, attempt);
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

bool KeepSettingsFileCopy(const std::string& path,
                          const char* suffix,
                          std::string& keptPath,
                          std::string& error,
                          SettingsLinkStep linkStep)
{
    if (linkStep == nullptr)
    {
        linkStep = &link;
    }
    const std::string base = path + suffix + UtcTimeText();
    for (int attempt = 1; attempt <= s_KeptNameAttempts; ++attempt)
    {
        keptPath = KeptName(base, attempt);
        // A link never replaces an existing name, and it follows no link.
        if (linkStep(path.c_str(), keptPath.c_str()) == 0)
        {
            return true;
        }
        if (errno == EEXIST)
        {
            continue;
        }
        if (errno != EPERM && errno != EMLINK && errno != EXDEV && errno != ENOTSUP && errno != ENOSYS)
        {
            error = std::strerror(errno);
            return false;
        }
        // A file system without hard links (or one that refuses this one).
        const int copyError = CopyFile(path, keptPath);
        if (copyError == 0)
        {
            return true;
        }
        if (copyError != EEXIST)
        {
            error = std::strerror(copyError);
            return false;
        }
    }
    error = "no free name";
    return false;
}

bool KeepSettingsFileBytes(const std::string& path, const char* suffix, std::string& keptPath, std::string& error)
{
    return KeepSettingsFileCopy(path, suffix, keptPath, error, &NoLink);
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
