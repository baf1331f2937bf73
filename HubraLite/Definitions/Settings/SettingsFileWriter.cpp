#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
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
#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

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

int SystemCut(int fileDescriptor, off_t size)
{
    return ::ftruncate(fileDescriptor, size);
}

int SystemSync(int fileDescriptor)
{
    return ::fsync(fileDescriptor);
}

// The steps of writers made with the default constructor, and their lock.
KalvoSDK::Mutex& DefaultStepsLock()
{
    static KalvoSDK::Mutex s_Lock;
    return s_Lock;
}

SettingsFileWriter::FileSteps& DefaultSteps()
{
    // Never destroyed: settings are saved while the process ends.
    static SettingsFileWriter::FileSteps* const s_Steps = new SettingsFileWriter::FileSteps();
    return *s_Steps;
}

// The steps with the system's own in place of empty ones.
SettingsFileWriter::FileSteps Completed(SettingsFileWriter::FileSteps steps)
{
    if (!steps.write)
    {
        steps.write = &SystemWrite;
    }
    if (!steps.cutToSize)
    {
        steps.cutToSize = &SystemCut;
    }
    if (!steps.sync)
    {
        steps.sync = &SystemSync;
    }
    return steps;
}

SettingsFileWriter::FileSteps CurrentDefaultSteps()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(DefaultStepsLock());
    return Completed(DefaultSteps());
}

// Writes all of the bytes with the write step: 0, or the errno value of the
// failure.
int WriteAll(const SettingsFileWriter::FileSteps& steps, int fileDescriptor, const unsigned char* data,
             std::size_t size)
{
    std::size_t written = 0;
    while (written < size)
    {
        const ssize_t count = steps.write(fileDescriptor, data + written, size - written);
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

// The cut and the flush step: 0, or the errno value of the failure.
int CutToSize(const SettingsFileWriter::FileSteps& steps, int fileDescriptor, std::size_t size)
{
    while (steps.cutToSize(fileDescriptor, static_cast<off_t>(size)) != 0)
    {
        if (errno != EINTR)
        {
            return errno != 0 ? errno : EIO;
        }
    }
    return 0;
}

int Sync(const SettingsFileWriter::FileSteps& steps, int fileDescriptor)
{
    if (steps.sync(fileDescriptor) != 0)
    {
        return errno != 0 ? errno : EIO;
    }
    return 0;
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

// The next name of this process beside `path` with the infix:
// "<file><infix><pid>-<n>".
std::string NextNameBeside(const std::string& path, const char* infix)
{
    return path + infix + std::to_string(getpid()) + "-" + std::to_string(s_TemporaryCounter++);
}

// The next temporary file name of this process beside `path`.
std::string NextTemporaryPath(const std::string& path)
{
    return NextNameBeside(path, s_TemporaryInfix);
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

// Whether the name is one a writer gives the files of its writes beside the
// file named `fileName`: "<file><infix><pid>-<n>" (the infix ".tmp-" of a
// temporary file, ".restore-" of the copy of a write in place), with a
// process id no process can exceed.
bool IsWritersNameOf(const std::string& name, const std::string& fileName, const char* infix)
{
    const std::string prefix = fileName + infix;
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
    const std::string& Path() const { return m_Path; }

    // Gives it the name of the complete copy of a write in place of the file
    // at `path` ("<file>.restore-<pid>-<n>"), still locked, and makes that
    // name durable: 0, or the errno value of the failure (it then keeps its
    // temporary name).
    int BecomeRestoreCopy(const std::string& path)
    {
        for (int attempt = 0; attempt < s_TemporaryNameAttempts; ++attempt)
        {
            const std::string copyPath = NextNameBeside(path, SettingsFileWriter::s_RestoreInfix);
            if (renameat2(AT_FDCWD, m_Path.c_str(), AT_FDCWD, copyPath.c_str(), RENAME_NOREPLACE) == 0)
            {
                m_Path = copyPath;
                FlushDirectory(DirectoryOf(path));
                return 0;
            }
            if (errno != EEXIST)
            {
                return errno;
            }
        }
        return EEXIST;
    }

    // Lets it go where it is, under its name: the copy of a write in place
    // that failed part-way, for the next start.
    void LetGo()
    {
        if (m_Descriptor >= 0)
        {
            close(m_Descriptor);
            m_Descriptor = -1;
        }
    }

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

// The prefix of the extended attributes a replacement carries over.
constexpr const char* s_UserAttributePrefix = "user.";

// Reads the names of the extended attributes of the file (not through a
// link) into `names`, each ended by a null byte. False with errno set when
// they cannot be read; a file system that keeps none gives none.
bool ReadAttributeNames(const std::string& path, std::vector<char>& names)
{
    names.clear();
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size < 0)
        {
            return errno == ENOTSUP;
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t read = size == 0 ? 0 : llistxattr(path.c_str(), names.data(), names.size());
        if (read >= 0)
        {
            names.resize(static_cast<std::size_t>(read));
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

// Gives the new file the "user." extended attributes of the file it replaces
// (which a rename would drop). False, with `notKept` saying which and why,
// when one cannot be read or given.
bool TakeUserAttributes(int fileDescriptor, const std::string& path, std::string& notKept)
{
    const auto fail = [&notKept](const std::string& what, int error) {
        notKept = "a new file could not take its " + what + ": " + std::strerror(error);
        return false;
    };
    std::vector<char> names;
    if (!ReadAttributeNames(path, names))
    {
        return fail("extended attributes", errno);
    }
    const std::size_t prefixLength = std::strlen(s_UserAttributePrefix);
    for (std::size_t begin = 0; begin < names.size();)
    {
        const std::string name(names.data() + begin);
        begin += name.size() + 1;
        if (name.compare(0, prefixLength, s_UserAttributePrefix) != 0)
        {
            continue;
        }
        const ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(size > 0 ? size : 0));
        const ssize_t read = size < 0 ? size : lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (read < 0 || fsetxattr(fileDescriptor, name.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0)
        {
            return fail("extended attribute " + name, errno);
        }
    }
    return true;
}

// Gives the copy of a write in place what of the file's access it can (its
// group, where this process is in it, its access list and its mode), so that
// the copy is no more open than the file: without the file's group, the group
// bits go. Nothing here makes the write fail.
void GiveCopyTheAccessOf(int fileDescriptor, const std::string& path, const struct stat& replaced)
{
    mode_t mode = replaced.st_mode & 0777;
    struct stat copy = {};
    if (fstat(fileDescriptor, &copy) != 0 ||
        (copy.st_gid != replaced.st_gid && fchown(fileDescriptor, static_cast<uid_t>(-1), replaced.st_gid) != 0))
    {
        mode &= ~static_cast<mode_t>(0070);
    }
    std::vector<char> list;
    if ((mode & 0070) != 0 && ReadAccessList(path, list) && !list.empty())
    {
        (void)fsetxattr(fileDescriptor, s_AccessListAttribute, list.data(), list.size(), 0);
    }
    (void)fchmod(fileDescriptor, mode);
}

// Removes the copies that writes in place of the file at `path` (the end of
// its links) left when they did not finish and nobody holds: the file that
// was just written replaces them.
void RemoveUnheldCopies(const std::string& path)
{
    const std::string fileName = NameOf(path);
    DIR* directory = opendir(DirectoryOf(path).c_str());
    if (directory == nullptr)
    {
        return;
    }
    while (const dirent* entry = readdir(directory))
    {
        if (IsWritersNameOf(entry->d_name, fileName, SettingsFileWriter::s_RestoreInfix))
        {
            RemoveUnlessHeld(dirfd(directory), entry->d_name);
        }
    }
    closedir(directory);
}

// A copy of a write in place that did not finish, found beside its file.
struct UnfinishedCopy
{
    std::string name;
    struct timespec modified = {};
};

// The copies of writes in place beside the file at `path` (the end of its
// links), the newest first.
std::vector<UnfinishedCopy> FindCopies(const std::string& path)
{
    std::vector<UnfinishedCopy> copies;
    const std::string fileName = NameOf(path);
    DIR* directory = opendir(DirectoryOf(path).c_str());
    if (directory == nullptr)
    {
        return copies;
    }
    while (const dirent* entry = readdir(directory))
    {
        struct stat status = {};
        if (IsWritersNameOf(entry->d_name, fileName, SettingsFileWriter::s_RestoreInfix) &&
            fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
        {
            copies.push_back(UnfinishedCopy{entry->d_name, status.st_mtim});
        }
    }
    closedir(directory);
    std::sort(copies.begin(), copies.end(), [](const UnfinishedCopy& first, const UnfinishedCopy& second) {
        if (first.modified.tv_sec != second.modified.tv_sec)
        {
            return first.modified.tv_sec > second.modified.tv_sec;
        }
        if (first.modified.tv_nsec != second.modified.tv_nsec)
        {
            return first.modified.tv_nsec > second.modified.tv_nsec;
        }
        return first.name > second.name;
    });
    return copies;
}

// Reads the whole open regular file: 0, or the errno value of the failure.
int ReadWhole(int fileDescriptor, std::vector<unsigned char>& bytes)
{
    struct stat status = {};
    if (fstat(fileDescriptor, &status) != 0)
    {
        return errno;
    }
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > SettingsFileReader::s_MaxFileSize)
    {
        return EFBIG;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t received = 0;
    while (received < bytes.size())
    {
        const ssize_t count = pread(fileDescriptor, bytes.data() + received, bytes.size() - received,
                                    static_cast<off_t>(received));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            return count < 0 ? errno : EIO;
        }
        received += static_cast<std::size_t>(count);
    }
    return 0;
}

// Rewrites the regular file at the replaced path itself from the bytes that
// are complete and flushed in `temporary` already, keeping a copy of its old
// bytes first when `keepSuffix` is not null. The file is locked
// (LockSettingsFile) from before its first byte changes until it is complete
// again; the temporary file becomes its complete copy beside it before that
// and goes only once the file is written, cut to size and flushed. On a
// failure part-way the copy stays for the next start (the reason names it).
SettingsFileWriter::Result WriteInPlace(const SettingsFileWriter::FileSteps& steps, const ReplacedFile& replaced,
                                        TemporaryFile& temporary, const std::vector<unsigned char>& bytes,
                                        const char* keepSuffix, std::string& keptPath, std::string& error)
{
    using Result = SettingsFileWriter::Result;
    const int fileDescriptor =
        open(replaced.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fileDescriptor < 0)
    {
        error = StepErrorText("open", errno);
        return Result::CouldNotOpen;
    }
    const ClosedAtEnd closer{fileDescriptor};
    struct stat opened = {};
    if (fstat(fileDescriptor, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        error = "open: it is no regular file any more";
        return Result::CouldNotOpen;
    }
    if (!LockSettingsFile(fileDescriptor, LOCK_EX))
    {
        error = fmt::format("lock: another save held the file for {} ms",
                            SettingsFileWriter::s_FileLockWaitMilliseconds);
        return Result::CouldNotWrite;
    }
    // The room for the new bytes first, so that a full disk is found before
    // a byte of the file changes (where the file system reserves room).
    if (bytes.size() > static_cast<std::size_t>(opened.st_size) &&
        fallocate(fileDescriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
    {
        error = StepErrorText("fallocate", errno);
        return Result::CouldNotWrite;
    }
    // A copy of the old bytes, not a link: a link would be rewritten with it.
    // Made first, so that a start that puts the new bytes in place finds the
    // old ones kept.
    if (keepSuffix != nullptr && !KeepSettingsFileBytes(replaced.path, keepSuffix, keptPath, error))
    {
        return Result::CouldNotKeep;
    }
    if (const int code = temporary.BecomeRestoreCopy(replaced.path))
    {
        if (!keptPath.empty())
        {
            unlink(keptPath.c_str());
            keptPath.clear();
        }
        error = StepErrorText("rename to a copy", code);
        return Result::CouldNotWrite;
    }
    // Copies earlier writes left (this one failed every second on a full
    // disk, say) hold older bytes than this complete one: they go.
    RemoveUnheldCopies(replaced.path);
    const auto failed = [&](const char* step, int code) {
        // The file may hold a part of the new bytes now: the complete copy
        // stays for the next start, as does a copy kept of the old bytes
        // (the caller names it).
        temporary.LetGo();
        // Without the copy's name, which changes from save to save: a save
        // that fails again the same way stays quiet.
        error = StepErrorText(step, code) + "; the settings are kept complete in a copy beside it (" +
                NameOf(replaced.path) + SettingsFileWriter::s_RestoreInfix + "...), which the next start puts in "
                "its place";
        return Result::CouldNotWrite;
    };
    if (const int code = WriteAll(steps, fileDescriptor, bytes.data(), bytes.size()))
    {
        return failed("write in place", code);
    }
    if (const int code = CutToSize(steps, fileDescriptor, bytes.size()))
    {
        return failed("truncate", code);
    }
    if (const int code = Sync(steps, fileDescriptor))
    {
        return failed("fsync", code);
    }
    temporary.Remove();
    FlushDirectory(DirectoryOf(replaced.path));
    RemoveUnheldCopies(replaced.path);
    return Result::WrittenInPlace;
}
} // namespace

std::string StepErrorText(const char* step, int error)
{
    return std::string(step) + ": " + std::strerror(error);
}

bool LockSettingsFile(int fileDescriptor, int operation)
{
    const auto deadline = KalvoSDK::PlatformSpecific::Clock::DeadlineNow() +
                          std::chrono::milliseconds(SettingsFileWriter::s_FileLockWaitMilliseconds);
    while (flock(fileDescriptor, operation | LOCK_NB) != 0)
    {
        if (errno == EINTR)
        {
            continue;
        }
        if (errno != EWOULDBLOCK)
        {
            // The file system takes no locks: nobody else can hold one.
            return true;
        }
        if (KalvoSDK::PlatformSpecific::Clock::DeadlineNow() >= deadline)
        {
            return false;
        }
        // A write in place takes milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

SettingsFileWriter::SettingsFileWriter() : m_Steps(CurrentDefaultSteps()) {}

SettingsFileWriter::SettingsFileWriter(WriteFunction writeFunction)
    : m_Steps(Completed(FileSteps{std::move(writeFunction), nullptr, nullptr}))
{
}

SettingsFileWriter::SettingsFileWriter(FileSteps steps) : m_Steps(Completed(std::move(steps))) {}

void SettingsFileWriter::SetDefaultFileSteps(FileSteps steps)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(DefaultStepsLock());
    DefaultSteps() = std::move(steps);
}

void SettingsFileWriter::SetDefaultWriteFunction(WriteFunction writeFunction)
{
    SetDefaultFileSteps(FileSteps{std::move(writeFunction), nullptr, nullptr});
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

std::vector<std::string> SettingsFileWriter::RemoveUnfinishedSaves(const std::string& path)
{
    std::vector<std::string> removed;
    const Target target = FindTarget(path);
    if (target.kind == TargetKind::Unfollowable)
    {
        return removed;
    }
    const std::string fileName = NameOf(target.path);
    DIR* directory = opendir(DirectoryOf(target.path).c_str());
    if (directory == nullptr)
    {
        return removed;
    }
    while (const dirent* entry = readdir(directory))
    {
        if (IsWritersNameOf(entry->d_name, fileName, s_TemporaryInfix) &&
            RemoveUnlessHeld(dirfd(directory), entry->d_name))
        {
            removed.emplace_back(entry->d_name);
        }
    }
    closedir(directory);
    std::sort(removed.begin(), removed.end());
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
        error = StepErrorText("create temporary file", errno);
        return Result::CouldNotOpen;
    }
    // Why a new file would lose what the file has: then the file itself is
    // rewritten, from a complete copy beside it.
    std::string inPlace;
    if (replaced.IsRegular())
    {
        if (replaced.status.st_nlink > 1)
        {
            inPlace = fmt::format("it has {} hard links, which a new file would break",
                                  static_cast<unsigned long>(replaced.status.st_nlink));
        }
        else if (TakeOwnerAccessListAndMode(temporary.Descriptor(), replaced.path, replaced.status, inPlace) &&
                 TakeUserAttributes(temporary.Descriptor(), replaced.path, inPlace))
        {
            inPlace.clear();
        }
        if (!inPlace.empty())
        {
            GiveCopyTheAccessOf(temporary.Descriptor(), replaced.path, replaced.status);
        }
    }
    if (const int code = WriteAll(m_Steps, temporary.Descriptor(), bytes.data(), bytes.size()))
    {
        error = StepErrorText("write", code);
        return Result::CouldNotWrite;
    }
    if (const int code = Sync(m_Steps, temporary.Descriptor()))
    {
        error = StepErrorText("fsync", code);
        return Result::CouldNotWrite;
    }
    if (!inPlace.empty())
    {
        const Result result = WriteInPlace(m_Steps, replaced, temporary, bytes, keepSuffix, keptPath, error);
        if (result == Result::WrittenInPlace)
        {
            error = inPlace;
        }
        return result;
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
        error = StepErrorText("rename", code);
        return Result::CouldNotWrite;
    }
    FlushDirectory(DirectoryOf(replaced.path));
    RemoveUnheldCopies(replaced.path);
    return Result::Written;
}

SettingsFileWriter::Restore SettingsFileWriter::RestoreUnfinishedSave(const std::string& path) const
{
    Restore restore;
    const Target target = FindTarget(path);
    if (target.kind == TargetKind::Unfollowable)
    {
        return restore;
    }
    const std::string directory = DirectoryOf(target.path);
    for (const UnfinishedCopy& copy : FindCopies(target.path))
    {
        const std::string copyPath = (directory == "/" ? directory : directory + "/") + copy.name;
        const int copyDescriptor = open(copyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (copyDescriptor < 0)
        {
            continue;
        }
        const ClosedAtEnd closer{copyDescriptor};
        // Held while it is put in place: a writer at work holds its own, and
        // a start beside this one leaves it.
        struct stat opened = {};
        std::vector<unsigned char> bytes;
        if (fstat(copyDescriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
            LockAtOnce(copyDescriptor) == Lock::HeldElsewhere || ReadWhole(copyDescriptor, bytes) != 0 ||
            bytes.empty())
        {
            continue;
        }
        restore.copyPath = copyPath;
        std::vector<unsigned char> current;
        std::string error;
        if (SettingsFileReader().ReadFile(target.path, current, error) == SettingsFileReader::Result::Read &&
            current == bytes)
        {
            restore.outcome = Restore::Outcome::AlreadyInPlace;
        }
        else
        {
            std::string keptPath;
            const Result result = WriteFile(target.path, bytes, nullptr, keptPath, error);
            if (result != Result::Written && result != Result::WrittenInPlace)
            {
                restore.outcome = Restore::Outcome::CouldNotRestore;
                restore.error = SettingsWriteFailure(result, target.path, std::string(), error);
                return restore;
            }
            restore.outcome = Restore::Outcome::Restored;
        }
        struct stat named = {};
        if (lstat(copyPath.c_str(), &named) == 0 && SameFile(opened, named))
        {
            unlink(copyPath.c_str());
        }
        RemoveUnheldCopies(target.path);
        return restore;
    }
    return restore;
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
