#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HubraLite/Definitions/Settings/SettingsBackup.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
namespace
{
// Attempts at finding a temporary name nobody uses.
constexpr int s_TemporaryNameAttempts = 100;

// Numbers the temporary files of this process, so that two writers never pick
// the same name.
std::atomic<unsigned int> s_TemporaryCounter{0};

// The most links followed from a settings file's path to the file (as the
// kernel's own limit).
constexpr int s_MaxLinksFollowed = 40;

ssize_t SystemWrite(int fileDescriptor, const unsigned char* data, std::size_t size)
{
    return ::write(fileDescriptor, data, size);
}

// The write step of writers made with the default constructor, and its lock.
std::mutex& DefaultWriteLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

SettingsFileWriter::WriteFunction& DefaultWriteFunction()
{
    // Never destroyed: settings are saved while the process ends.
    static SettingsFileWriter::WriteFunction* const s_Function = new SettingsFileWriter::WriteFunction();
    return *s_Function;
}

SettingsFileWriter::WriteFunction CurrentDefaultWriteFunction()
{
    std::lock_guard<std::mutex> lock(DefaultWriteLock());
    return DefaultWriteFunction() ? DefaultWriteFunction() : SettingsFileWriter::WriteFunction(&SystemWrite);
}

std::string ErrorText(const char* step, int error)
{
    return std::string(step) + ": " + std::strerror(error);
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    if (slash == 0)
    {
        return "/";
    }
    return path.substr(0, slash);
}

// Why a link is left as it is.
constexpr const char* s_LinkUnfollowable = "it is a symbolic link that loops or cannot be followed";
constexpr const char* s_LinkToDirectory = "it is a symbolic link to a directory";

// The infix of temporary file names: "<file>.tmp-<pid>-<n>".
constexpr const char* s_TemporaryInfix = ".tmp-";

// Creates a new temporary file beside `path` with the permissions a new file
// gets (0666 less the umask), or the owner and the permissions of the regular
// file it replaces (`replaced`, when not null). -1 with errno set when none
// can be created.
int CreateTemporaryFile(const std::string& path, const struct stat* replaced, std::string& temporaryPath)
{
    for (int attempt = 0; attempt < s_TemporaryNameAttempts; ++attempt)
    {
        temporaryPath =
            path + s_TemporaryInfix + std::to_string(getpid()) + "-" + std::to_string(s_TemporaryCounter++);
        const int fileDescriptor = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fileDescriptor >= 0)
        {
            if (replaced != nullptr)
            {
                // Root may give the file back to its owner; anyone else keeps
                // it (a failure here is no reason not to save). The mode after
                // the owner, which a change of owner may clear.
                if (replaced->st_uid != geteuid() || replaced->st_gid != getegid())
                {
                    (void)fchown(fileDescriptor, replaced->st_uid, replaced->st_gid);
                }
                fchmod(fileDescriptor, replaced->st_mode & 07777);
            }
            return fileDescriptor;
        }
        if (errno != EEXIST)
        {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The file name part of a path.
std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its directory resolved (links, "." and ".."), the name kept;
// lexically normalised when the directory cannot be resolved.
std::string Normalised(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> directory(realpath(DirectoryOf(path).c_str(), nullptr),
                                                                &std::free);
    if (directory != nullptr)
    {
        const std::string resolved(directory.get());
        return (resolved == "/" ? resolved : resolved + "/") + NameOf(path);
    }
    return std::filesystem::path(path).lexically_normal().string();
}

// Whether the text is a whole decimal number without sign.
bool IsNumber(const std::string& text)
{
    if (text.empty() || text.size() > 18)
    {
        return false;
    }
    for (const char character : text)
    {
        if (character < '0' || character > '9')
        {
            return false;
        }
    }
    return true;
}

// Makes the rename itself durable. A directory that cannot be flushed does not
// make the write fail: the file's contents are on the disk already.
void FlushDirectory(const std::string& directory)
{
    const int fileDescriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fileDescriptor >= 0)
    {
        fsync(fileDescriptor);
        close(fileDescriptor);
    }
}
} // namespace

SettingsFileWriter::SettingsFileWriter() : m_WriteFunction(CurrentDefaultWriteFunction()) {}

SettingsFileWriter::SettingsFileWriter(WriteFunction writeFunction) : m_WriteFunction(std::move(writeFunction)) {}

void SettingsFileWriter::SetDefaultWriteFunction(WriteFunction writeFunction)
{
    std::lock_guard<std::mutex> lock(DefaultWriteLock());
    DefaultWriteFunction() = std::move(writeFunction);
}

std::string SettingsFileWriter::ResolveTarget(const std::string& path)
{
    const Target target = FindTarget(path);
    return target.kind == TargetKind::Unfollowable ? path : target.path;
}

SettingsFileWriter::Target SettingsFileWriter::FindTarget(const std::string& path)
{
    Target result;
    result.path = path;
    std::string target = path;
    for (int followed = 0; followed <= s_MaxLinksFollowed; ++followed)
    {
        struct stat status = {};
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        {
            // No link (or nothing yet, where a link leads to a file to be
            // made): this is the file.
            if (followed > 0)
            {
                result.path = Normalised(target);
                result.kind = TargetKind::ThroughLink;
            }
            return result;
        }
        std::string destination(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), &destination[0], destination.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= destination.size())
        {
            // Changed meanwhile or unreadable.
            result.kind = TargetKind::Unfollowable;
            return result;
        }
        destination.resize(static_cast<std::size_t>(length));
        target = destination[0] == '/' ? destination : DirectoryOf(target) + "/" + destination;
    }
    // A loop.
    result.kind = TargetKind::Unfollowable;
    return result;
}

std::string SettingsFileWriter::WhyNoFileBehindLink(const std::string& path)
{
    const Target target = FindTarget(path);
    if (target.kind == TargetKind::Unfollowable)
    {
        return s_LinkUnfollowable;
    }
    struct stat status = {};
    if (target.kind == TargetKind::ThroughLink && lstat(target.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    {
        return s_LinkToDirectory;
    }
    return std::string();
}

std::size_t SettingsFileWriter::RemoveUnfinishedSaves(const std::string& path)
{
    const Target target = FindTarget(path);
    if (target.kind == TargetKind::Unfollowable)
    {
        return 0;
    }
    const std::string prefix = NameOf(target.path) + s_TemporaryInfix;
    DIR* directory = opendir(DirectoryOf(target.path).c_str());
    if (directory == nullptr)
    {
        return 0;
    }
    const pid_t ownProcess = getpid();
    std::size_t removed = 0;
    while (const dirent* entry = readdir(directory))
    {
        const std::string name(entry->d_name);
        if (name.compare(0, prefix.size(), prefix) != 0)
        {
            continue;
        }
        // "<pid>-<n>" after the prefix, nothing else.
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == std::string::npos || !IsNumber(rest.substr(0, dash)) || !IsNumber(rest.substr(dash + 1)))
        {
            continue;
        }
        const long long process = std::stoll(rest.substr(0, dash));
        if (process <= 0 || process > INT_MAX || static_cast<pid_t>(process) == ownProcess)
        {
            continue;
        }
        // A process that runs (EPERM: it runs, and is someone else's) may
        // still rename its file into place.
        if (kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH)
        {
            continue;
        }
        struct stat status = {};
        if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        {
            continue;
        }
        if (unlinkat(dirfd(directory), entry->d_name, 0) == 0)
        {
            ++removed;
        }
    }
    closedir(directory);
    return removed;
}

SettingsFileWriter::Result SettingsFileWriter::WriteFile(const std::string& path,
                                                         const std::vector<unsigned char>& bytes,
                                                         std::string& error) const
{
    std::string keptPath;
    return WriteFile(path, bytes, nullptr, keptPath, error);
}

SettingsFileWriter::Result SettingsFileWriter::WriteFile(const std::string& requestedPath,
                                                         const std::vector<unsigned char>& bytes,
                                                         const char* keepSuffix,
                                                         std::string& keptPath,
                                                         std::string& error) const
{
    keptPath.clear();
    const Target target = FindTarget(requestedPath);
    if (target.kind == TargetKind::Unfollowable)
    {
        error = s_LinkUnfollowable;
        return Result::NoFileBehindLink;
    }
    const std::string& path = target.path;
    struct stat replaced = {};
    const bool exists = lstat(path.c_str(), &replaced) == 0;
    if (exists && S_ISDIR(replaced.st_mode) && target.kind == TargetKind::ThroughLink)
    {
        error = s_LinkToDirectory;
        return Result::NoFileBehindLink;
    }
    if (exists && !S_ISDIR(replaced.st_mode))
    {
        if ((replaced.st_mode & 0222) == 0)
        {
            char mode[8] = {};
            std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned int>(replaced.st_mode & 07777));
            error = std::string("it is read-only (mode ") + mode + ")";
            return Result::ReadOnly;
        }
        if (geteuid() != 0 && access(path.c_str(), W_OK) != 0 && errno == EACCES)
        {
            error = "it is read-only for this user";
            return Result::ReadOnly;
        }
    }

    std::string temporaryPath;
    int fileDescriptor =
        CreateTemporaryFile(path, exists && S_ISREG(replaced.st_mode) ? &replaced : nullptr, temporaryPath);
    if (fileDescriptor < 0)
    {
        error = ErrorText("create temporary file", errno);
        return Result::CouldNotOpen;
    }

    // Set once the replaced file is kept: how to undo that.
    bool keptByRename = false;
    const auto undoKeep = [&]() {
        if (keptPath.empty())
        {
            return;
        }
        if (keptByRename)
        {
            // Back under its name (nothing took it meanwhile: the rename that
            // would have failed).
            renameat2(AT_FDCWD, keptPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        }
        else
        {
            // The copy was kept for a replacement that did not happen.
            unlink(keptPath.c_str());
        }
        keptPath.clear();
    };
    const auto fail = [&](const char* step, int code) {
        if (fileDescriptor >= 0)
        {
            close(fileDescriptor);
        }
        unlink(temporaryPath.c_str());
        undoKeep();
        error = ErrorText(step, code);
        return Result::CouldNotWrite;
    };

    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t count = m_WriteFunction(fileDescriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return fail("write", errno);
        }
        if (count == 0)
        {
            // No progress and no error: the disk takes no more.
            return fail("write", ENOSPC);
        }
        written += static_cast<std::size_t>(count);
    }

    if (fsync(fileDescriptor) != 0)
    {
        return fail("fsync", errno);
    }
    const int closed = close(fileDescriptor);
    fileDescriptor = -1;
    if (closed != 0)
    {
        return fail("close", errno);
    }

    // The new file is complete: only now is the one it replaces kept, so
    // that a write that fails never leaves a copy.
    if (keepSuffix != nullptr && exists)
    {
        std::string keepError;
        keptByRename = S_ISDIR(replaced.st_mode);
        const bool kept = keptByRename ? KeepSettingsFileAside(path, keepSuffix, keptPath, keepError)
                                       : KeepSettingsFileCopy(path, keepSuffix, keptPath, keepError);
        if (!kept)
        {
            unlink(temporaryPath.c_str());
            error = keepError;
            return Result::CouldNotKeep;
        }
    }
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0)
    {
        return fail("rename", errno);
    }
    FlushDirectory(DirectoryOf(path));
    return Result::Written;
}

std::string SettingsWriteFailure(SettingsFileWriter::Result result, const std::string& path,
                                 const char* openFailure, const std::string& whyKept, const std::string& reason)
{
    switch (result)
    {
    case SettingsFileWriter::Result::Written:
        break;
    case SettingsFileWriter::Result::CouldNotOpen:
        return fmt::format("{} {}: {}", openFailure, path, reason);
    case SettingsFileWriter::Result::CouldNotWrite:
        return fmt::format("Failed to write settings to file {}: {}", path, reason);
    case SettingsFileWriter::Result::CouldNotKeep:
        // Without the copy's name, which holds the time: a save that fails
        // again the same way stays quiet.
        return fmt::format(
            "Settings not saved to {}: it {} and could not be kept beside it ({}); the file is left as it is", path,
            whyKept, reason);
    case SettingsFileWriter::Result::ReadOnly:
        return fmt::format("Settings not saved to {}: {}; the file is left as it is", path, reason);
    case SettingsFileWriter::Result::NoFileBehindLink:
        return fmt::format("Settings not saved to {}: {}; the link is left as it is", path, reason);
    }
    return std::string();
}

} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
