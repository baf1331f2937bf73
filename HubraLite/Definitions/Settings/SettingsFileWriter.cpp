#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The kernel's hard limit of process ids on 64-bit Linux (PID_MAX_LIMIT): no
// process, in any pid namespace, has a larger id, so a larger "<pid>" in a
// temporary file's name was not put there by a writer.
constexpr unsigned long s_ProcessIdLimit = 4194304;

// The most digits of the number that ends a temporary file's name.
constexpr std::size_t s_MaxCounterDigits = 20;

// The next temporary file name of this process beside `path`.
std::string NextTemporaryPath(const std::string& path)
{
    return path + s_TemporaryInfix + std::to_string(getpid()) + "-" + std::to_string(s_TemporaryCounter++);
}

bool SameFile(const struct stat& first, const struct stat& second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// How a lock on an open temporary file was taken.
enum class Lock
{
    Held,
    // Someone else holds it: a clean-up about to remove the file.
    HeldElsewhere,
    // The file system takes no locks: no clean-up can take one either, so
    // none removes the file.
    NotAvailable,
};

// Locks the open file, at once or not at all. The lock belongs to the open
// file description: it stays with the file through a rename and ends when
// the descriptor is closed or the process ends.
Lock LockAtOnce(int fileDescriptor)
{
    while (flock(fileDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
        {
            return Lock::HeldElsewhere;
        }
        if (errno != EINTR)
        {
            return Lock::NotAvailable;
        }
    }
    return Lock::Held;
}

// Creates an unnamed file in the directory of `path`, locks it and only then
// gives it a temporary name, so that the name never leads to a file without
// its lock. -1 where the file system makes no unnamed files or they cannot be
// named.
int CreateLockedUnnamed(const std::string& path, std::string& temporaryPath)
{
    const int fileDescriptor = open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fileDescriptor < 0)
    {
        return -1;
    }
    if (LockAtOnce(fileDescriptor) != Lock::HeldElsewhere)
    {
        // Through /proc for any user; without /proc, by the descriptor
        // itself, which only a process that may read any file may link.
        const std::string openFile = "/proc/self/fd/" + std::to_string(fileDescriptor);
        for (int attempt = 0; attempt < s_TemporaryNameAttempts; ++attempt)
        {
            temporaryPath = NextTemporaryPath(path);
            if (linkat(AT_FDCWD, openFile.c_str(), AT_FDCWD, temporaryPath.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno != EEXIST && linkat(fileDescriptor, "", AT_FDCWD, temporaryPath.c_str(), AT_EMPTY_PATH) == 0))
            {
                return fileDescriptor;
            }
            if (errno != EEXIST)
            {
                break;
            }
        }
    }
    close(fileDescriptor);
    return -1;
}

// Creates a new temporary file under a name of its own and locks it. Until
// the lock is taken a clean-up of another process may remove the file: then
// the name no longer leads to it, and a new name is tried.
int CreateLockedNamed(const std::string& path, std::string& temporaryPath)
{
    for (int attempt = 0; attempt < s_TemporaryNameAttempts; ++attempt)
    {
        temporaryPath = NextTemporaryPath(path);
        const int fileDescriptor = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fileDescriptor < 0)
        {
            if (errno != EEXIST)
            {
                return -1;
            }
            continue;
        }
        struct stat opened = {};
        struct stat named = {};
        if (LockAtOnce(fileDescriptor) != Lock::HeldElsewhere && fstat(fileDescriptor, &opened) == 0 &&
            lstat(temporaryPath.c_str(), &named) == 0 && SameFile(opened, named))
        {
            return fileDescriptor;
        }
        // Taken by a clean-up, which removes it.
        close(fileDescriptor);
    }
    errno = EEXIST;
    return -1;
}

// Creates a new temporary file beside `path`, locked until its descriptor is
// closed, with the permissions a new file gets (0666 less the umask). -1 with
// errno set when none can be created.
int CreateTemporaryFile(const std::string& path, std::string& temporaryPath)
{
    const int fileDescriptor = CreateLockedUnnamed(path, temporaryPath);
    return fileDescriptor >= 0 ? fileDescriptor : CreateLockedNamed(path, temporaryPath);
}

// The extended attribute that holds a file's POSIX access list (with its
// mask); a file without one has only its mode.
constexpr const char* s_AccessListAttribute = "system.posix_acl_access";

// Reads the access list of the file into `list` (empty when it has none, or
// its file system keeps none). False with errno set when it cannot be read.
bool ReadAccessList(const std::string& path, std::vector<char>& list)
{
    list.clear();
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const ssize_t size = lgetxattr(path.c_str(), s_AccessListAttribute, nullptr, 0);
        if (size < 0)
        {
            return errno == ENODATA || errno == ENOTSUP;
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t read = lgetxattr(path.c_str(), s_AccessListAttribute, list.data(), list.size());
        if (read >= 0)
        {
            list.resize(static_cast<std::size_t>(read));
            return true;
        }
        if (errno != ERANGE)
        {
            return false;
        }
        // Grown meanwhile: again.
    }
    return false;
}

// Gives the new file the owner, the access list and the mode of the regular
// file it replaces. False, with `notKept` saying which of them could not be
// given and why, when one cannot: a process that is not root cannot give a
// file to another user (nor to a group it is not in).
bool TakeOwnerAccessListAndMode(int fileDescriptor, const std::string& path, const struct stat& replaced,
                                std::string& notKept)
{
    const auto fail = [&notKept](std::string what, int error) {
        notKept = "a new file could not take its " + what + ": " + std::strerror(error);
        return false;
    };
    // The owner first: a change of owner clears the set-id bits of the mode.
    if ((replaced.st_uid != geteuid() || replaced.st_gid != getegid()) &&
        fchown(fileDescriptor, replaced.st_uid, replaced.st_gid) != 0)
    {
        return fail(fmt::format("owner (uid {}, gid {})", replaced.st_uid, replaced.st_gid), errno);
    }
    // The list, with its mask, or none (a new file takes the default list of
    // its folder, which the replaced file may not have).
    std::vector<char> list;
    if (!ReadAccessList(path, list))
    {
        return fail("access list", errno);
    }
    const bool listTaken =
        list.empty() ? fremovexattr(fileDescriptor, s_AccessListAttribute) == 0 || errno == ENODATA || errno == ENOTSUP
                     : fsetxattr(fileDescriptor, s_AccessListAttribute, list.data(), list.size(), 0) == 0;
    if (!listTaken)
    {
        return fail("access list", errno);
    }
    // The mode last: its group bits are the list's mask, which it keeps.
    if (fchmod(fileDescriptor, replaced.st_mode & 07777) != 0)
    {
        return fail(fmt::format("mode {:04o}", replaced.st_mode & 07777), errno);
    }
    return true;
}

// Whether the text from `begin` to `end` is a decimal number without sign or
// leading zero, of at most `maxDigits` digits.
bool IsPlainNumber(const std::string& text, std::size_t begin, std::size_t end, std::size_t maxDigits)
{
    if (begin >= end || end - begin > maxDigits || (text[begin] == '0' && end - begin > 1))
    {
        return false;
    }
    for (std::size_t index = begin; index < end; ++index)
    {
        if (text[index] < '0' || text[index] > '9')
        {
            return false;
        }
    }
    return true;
}

// Whether the name is one a writer gives its temporary files beside the file
// named `fileName`: "<file>.tmp-<pid>-<n>", with a process id no process can
// exceed.
bool IsTemporaryNameOf(const std::string& name, const std::string& fileName)
{
    const std::string prefix = fileName + s_TemporaryInfix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
    {
        return false;
    }
    const std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || !IsPlainNumber(name, prefix.size(), dash, 7) ||
        !IsPlainNumber(name, dash + 1, name.size(), s_MaxCounterDigits))
    {
        return false;
    }
    const unsigned long process = std::stoul(name.substr(prefix.size(), dash - prefix.size()));
    return process >= 1 && process <= s_ProcessIdLimit;
}

// Removes the regular file of the name in the directory if nobody holds its
// lock: it is locked at once (never waited for), found still under its name,
// and unlinked while the lock is held.
bool RemoveUnlessHeld(int directory, const char* name)
{
    struct stat named = {};
    // Only a regular file is opened (a FIFO or a device is never touched).
    if (fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
    {
        return false;
    }
    const int fileDescriptor = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fileDescriptor < 0)
    {
        return false;
    }
    struct stat opened = {};
    const bool removed = fstat(fileDescriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                         LockAtOnce(fileDescriptor) == Lock::Held &&
                         fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named) &&
                         unlinkat(directory, name, 0) == 0;
    close(fileDescriptor);
    return removed;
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

// Closes a file descriptor as it goes. Belongs to one write on its caller's
// thread.
struct ClosedAtEnd
{
    int fileDescriptor;
    ~ClosedAtEnd() { close(fileDescriptor); }
};

// What a write finds at the path it replaces. A plain record of one write,
// on its caller's thread.
struct ReplacedFile
{
    // The file itself: the end of the chain of links at the requested path.
    std::string path;
    SettingsFileWriter::TargetKind kind = SettingsFileWriter::TargetKind::NotALink;
    struct stat status = {};
    bool exists = false;

    bool IsRegular() const { return exists && S_ISREG(status.st_mode); }
    bool IsDirectory() const { return exists && S_ISDIR(status.st_mode); }
};

// Why the file at the path is not to be replaced at all: a link that leads to
// no file (NoFileBehindLink) or a file the user made read-only (ReadOnly).
// False when it may be replaced.
bool IsLeftAsItIs(const ReplacedFile& replaced, SettingsFileWriter::Result& refusal, std::string& error)
{
    if (replaced.IsDirectory() && replaced.kind == SettingsFileWriter::TargetKind::ThroughLink)
    {
        error = s_LinkToDirectory;
        refusal = SettingsFileWriter::Result::NoFileBehindLink;
        return true;
    }
    if (!replaced.exists || replaced.IsDirectory())
    {
        return false;
    }
    if ((replaced.status.st_mode & 0222) == 0)
    {
        char mode[8] = {};
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned int>(replaced.status.st_mode & 07777));
        error = std::string("it is read-only (mode ") + mode + ")";
        refusal = SettingsFileWriter::Result::ReadOnly;
        return true;
    }
    if (geteuid() != 0 && access(replaced.path.c_str(), W_OK) != 0 && errno == EACCES)
    {
        error = "it is read-only for this user";
        refusal = SettingsFileWriter::Result::ReadOnly;
        return true;
    }
    return false;
}

// The temporary file of one write, locked (flock) from before it bears its
// name. It goes again (while its lock is held, so that no clean-up meets it
// unlocked) unless it was renamed into place. Used by one write on its
// caller's thread; no lock of the process guards it.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Remove(); }

    // Creates it beside the replaced file (see CreateTemporaryFile); false
    // with errno set when none can be created.
    bool Create(const ReplacedFile& replaced)
    {
        m_Descriptor = CreateTemporaryFile(replaced.path, m_Path);
        return m_Descriptor >= 0;
    }

    int Descriptor() const { return m_Descriptor; }

    // Renames it over `path`: 0, or the errno value of the failure (it then
    // stays, to be removed). Only after the rename is the lock let go: the
    // bytes are on the disk (fsync), so the close has nothing left to write.
    int RenameOver(const std::string& path)
    {
        if (std::rename(m_Path.c_str(), path.c_str()) != 0)
        {
            return errno;
        }
        close(m_Descriptor);
        m_Descriptor = -1;
        return 0;
    }

    void Remove()
    {
        if (m_Descriptor >= 0)
        {
            unlink(m_Path.c_str());
            close(m_Descriptor);
            m_Descriptor = -1;
        }
    }

private:
    int m_Descriptor = -1;
    std::string m_Path;
};

// Keeps the file a write replaces beside it under "<file><suffix><UTC time>":
// a directory renamed, a file linked or copied. True with the copy's path in
// `keptPath`.
bool KeepReplacedFile(const ReplacedFile& replaced, const char* suffix, std::string& keptPath, std::string& error)
{
    return replaced.IsDirectory() ? KeepSettingsFileAside(replaced.path, suffix, keptPath, error)
                                  : KeepSettingsFileCopy(replaced.path, suffix, keptPath, error);
}

// Undoes KeepReplacedFile for a replacement that did not happen: a directory
// goes back under its name (nothing took it meanwhile: the rename that would
// have failed), a copy goes.
void UndoKeepReplacedFile(const ReplacedFile& replaced, std::string& keptPath)
{
    if (keptPath.empty())
    {
        return;
    }
    if (replaced.IsDirectory())
    {
        renameat2(AT_FDCWD, keptPath.c_str(), AT_FDCWD, replaced.path.c_str(), RENAME_NOREPLACE);
    }
    else
    {
        unlink(keptPath.c_str());
    }
    keptPath.clear();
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
    const std::string fileName = NameOf(target.path);
    DIR* directory = opendir(DirectoryOf(target.path).c_str());
    if (directory == nullptr)
    {
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = readdir(directory))
    {
        if (IsTemporaryNameOf(entry->d_name, fileName) && RemoveUnlessHeld(dirfd(directory), entry->d_name))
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
    ReplacedFile replaced;
    replaced.path = target.path;
    replaced.kind = target.kind;
    replaced.exists = lstat(replaced.path.c_str(), &replaced.status) == 0;
    Result refusal = Result::Written;
    if (IsLeftAsItIs(replaced, refusal, error))
    {
        return refusal;
    }

    TemporaryFile temporary;
    if (!temporary.Create(replaced))
    {
        error = ErrorText("create temporary file", errno);
        return Result::CouldNotOpen;
    }
    std::string notKept;
    if (replaced.IsRegular() &&
        !TakeOwnerAccessListAndMode(temporary.Descriptor(), replaced.path, replaced.status, notKept))
    {
        // A new file would lose what it could not take: the file itself is
        // rewritten.
        temporary.Remove();
        const Result result = WriteInPlace(replaced.path, bytes, keepSuffix, keptPath, error);
        if (result == Result::WrittenInPlace)
        {
            error = notKept;
        }
        return result;
    }
    if (const int code = WriteAll(temporary.Descriptor(), bytes))
    {
        error = ErrorText("write", code);
        return Result::CouldNotWrite;
    }
    if (fsync(temporary.Descriptor()) != 0)
    {
        error = ErrorText("fsync", errno);
        return Result::CouldNotWrite;
    }

    // The new file is complete: only now is the one it replaces kept, so
    // that a write that fails never leaves a copy.
    if (keepSuffix != nullptr && replaced.exists && !KeepReplacedFile(replaced, keepSuffix, keptPath, error))
    {
        return Result::CouldNotKeep;
    }
    if (const int code = temporary.RenameOver(replaced.path))
    {
        temporary.Remove();
        UndoKeepReplacedFile(replaced, keptPath);
        error = ErrorText("rename", code);
        return Result::CouldNotWrite;
    }
    FlushDirectory(DirectoryOf(replaced.path));
    return Result::Written;
}

SettingsFileWriter::Result SettingsFileWriter::WriteInPlace(const std::string& path,
                                                            const std::vector<unsigned char>& bytes,
                                                            const char* keepSuffix,
                                                            std::string& keptPath,
                                                            std::string& error) const
{
    const int fileDescriptor = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fileDescriptor < 0)
    {
        error = ErrorText("open", errno);
        return Result::CouldNotOpen;
    }
    const ClosedAtEnd closer{fileDescriptor};
    struct stat opened = {};
    if (fstat(fileDescriptor, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        error = "open: it is no regular file any more";
        return Result::CouldNotOpen;
    }
    // The room for the new bytes first, so that a full disk is found before
    // a byte of the file changes (where the file system reserves room).
    if (bytes.size() > static_cast<std::size_t>(opened.st_size) &&
        fallocate(fileDescriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
    {
        error = ErrorText("fallocate", errno);
        return Result::CouldNotWrite;
    }
    // A copy of the bytes, not a link: a link would be rewritten with it.
    if (keepSuffix != nullptr && !KeepSettingsFileBytes(path, keepSuffix, keptPath, error))
    {
        return Result::CouldNotKeep;
    }
    if (const int code = WriteAll(fileDescriptor, bytes))
    {
        // The file may hold a part of the new bytes now; a copy kept of it
        // stays (the caller names it).
        error = ErrorText("write in place", code);
        return Result::CouldNotWrite;
    }
    if (ftruncate(fileDescriptor, static_cast<off_t>(bytes.size())) != 0)
    {
        error = ErrorText("truncate", errno);
        return Result::CouldNotWrite;
    }
    if (fsync(fileDescriptor) != 0)
    {
        error = ErrorText("fsync", errno);
        return Result::CouldNotWrite;
    }
    return Result::WrittenInPlace;
}

int SettingsFileWriter::WriteAll(int fileDescriptor, const std::vector<unsigned char>& bytes) const
{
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
            return errno != 0 ? errno : EIO;
        }
        if (count == 0)
        {
            // No progress and no error: the disk takes no more.
            return ENOSPC;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

std::string SettingsWriteFailure(SettingsFileWriter::Result result, const std::string& path,
                                 const std::string& whyKept, const std::string& reason)
{
    switch (result)
    {
    case SettingsFileWriter::Result::Written:
    case SettingsFileWriter::Result::WrittenInPlace:
        break;
    case SettingsFileWriter::Result::CouldNotOpen:
        return fmt::format("Could not open file {}: {}", path, reason);
    case SettingsFileWriter::Result::CouldNotWrite:
        return fmt::format("Failed to write settings to file {}: {}", path, reason);
    case SettingsFileWriter::Result::CouldNotKeep:
        // Without the copy's name, which holds the time: a save that fails
        // again the same way stays quiet.
        return fmt::format(
            "Settings not saved to {}: it {} and could not be kept beside it ({}); the file is left as it is", path,
            whyKept, reason);
    case SettingsFileWriter::Result::ReadOnly:
        return fmt::format("Settings not saved to {}: {}; the file is left as it is",
                           SettingsFileWriter::ResolveTarget(path), reason);
    case SettingsFileWriter::Result::NoFileBehindLink:
        return fmt::format("Settings not saved to {}: {}; the link is left as it is", path, reason);
    }
    return std::string();
}

std::string SettingsLinkLeftAsItIs(const std::string& path, const std::string& readReason, const std::string& why)
{
    return fmt::format("Could not read settings file {} ({}); {}, so it is left as it is and nothing is written to it",
                       path, readReason, why);
}

std::string SettingsWrittenInPlace(const std::string& path, const std::string& reason)
{
    return fmt::format("Settings file {} was written in place: {}", SettingsFileWriter::ResolveTarget(path), reason);
}

std::string SettingsLinkNotSaved(const std::string& path)
{
    return fmt::format("Settings file {} could not be read when it was loaded and is no file to replace; it is left "
                       "as it is and nothing is written to it",
                       path);
}

} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
