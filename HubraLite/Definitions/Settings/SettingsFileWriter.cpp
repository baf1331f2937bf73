#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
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

// Creates a new temporary file beside `path` with the permissions a new file
// gets (0666 less the umask), or those of the file it replaces. -1 with errno
// set when none can be created.
int CreateTemporaryFile(const std::string& path, std::string& temporaryPath)
{
    for (int attempt = 0; attempt < s_TemporaryNameAttempts; ++attempt)
    {
        temporaryPath = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(s_TemporaryCounter++);
        const int fileDescriptor = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fileDescriptor >= 0)
        {
            struct stat replaced = {};
            if (stat(path.c_str(), &replaced) == 0)
            {
                fchmod(fileDescriptor, replaced.st_mode & 07777);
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
    std::string target = path;
    for (int followed = 0; followed <= s_MaxLinksFollowed; ++followed)
    {
        struct stat status = {};
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        {
            // No link (or nothing yet, where a link leads to a file to be
            // made): this is the file.
            return target;
        }
        std::string destination(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), &destination[0], destination.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= destination.size())
        {
            // Changed meanwhile or unreadable: replace the path itself.
            return path;
        }
        destination.resize(static_cast<std::size_t>(length));
        target = destination[0] == '/' ? destination : DirectoryOf(target) + "/" + destination;
    }
    // A loop: the link itself is what gets replaced.
    return path;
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
    const std::string path = ResolveTarget(requestedPath);
    struct stat replaced = {};
    if (keepSuffix != nullptr && lstat(path.c_str(), &replaced) == 0)
    {
        // The file stays under its name until the new one replaces it; the
        // copy goes again when the replacement fails.
        if (!KeepSettingsFileCopy(path, keepSuffix, keptPath, error))
        {
            return Result::CouldNotKeep;
        }
    }
    std::string temporaryPath;
    int fileDescriptor = CreateTemporaryFile(path, temporaryPath);
    if (fileDescriptor < 0)
    {
        error = ErrorText("create temporary file", errno);
        if (!keptPath.empty())
        {
            unlink(keptPath.c_str());
            keptPath.clear();
        }
        return Result::CouldNotOpen;
    }

    const auto fail = [&](const char* step, int code) {
        if (fileDescriptor >= 0)
        {
            close(fileDescriptor);
        }
        unlink(temporaryPath.c_str());
        if (!keptPath.empty())
        {
            // The copy was kept for a replacement that did not happen.
            unlink(keptPath.c_str());
            keptPath.clear();
        }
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
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0)
    {
        return fail("rename", errno);
    }
    FlushDirectory(DirectoryOf(path));
    return Result::Written;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
