#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// Replaces a file as a whole: the bytes go to a new temporary file in the same
// directory, which is flushed to the disk (fsync) and then renamed over the
// old file. A crash or a full disk part-way leaves either the old file or the
// new one, never a part of the new one. On failure the temporary file is
// removed and the old file is as it was.
//
// A path that is a symbolic link (a settings file kept in a dotfiles folder)
// stays a link: the file it leads to is replaced, in that file's directory.
// A link whose chain loops (or cannot be followed) or leads to a directory is
// left as it is and nothing is written (NoFileBehindLink).
//
// A file the user made read-only is never replaced (ReadOnly): one whose mode
// gives no one write permission (0444, 0400, 0000, ...), and, for a process
// that is not root, one it may not write (access(2)). The mode is what tells,
// since root may write any file: a user who takes every write bit away has
// said the file is not to change. A replacement keeps the replaced file's
// owner, its access list (with its mask), its mode and its "user."
// extended attributes. Where the new file cannot take them (a process that is
// not root cannot give a file to another user), or where the file has a
// second hard link that a new file would break, the file itself is rewritten
// instead, keeping all of them (WrittenInPlace). Such a write never leaves
// the file without a complete copy beside it: the bytes go to the locked
// temporary file first, which is flushed and renamed to
// "<file>.restore-<pid>-<n>" (still locked), then into the file itself from
// its first byte, which is cut to size and flushed; only then does the copy
// go. A write in place that fails part-way (a full disk, a kill) leaves the
// copy, and RestoreUnfinishedSave puts it in the file's place at the next
// start. Every save that completes removes the copies earlier saves left,
// whose bytes it replaces.
//
// Writers and readers agree through a lock on the file itself (flock): a
// write in place holds it exclusively from before it changes a byte until the
// file is complete again, and SettingsFileReader takes it shared, so that a
// reader of the library never takes a file in the middle of a write for a
// damaged one. Both wait for it for at most s_FileLockWait.
//
// A replacement can keep the file it replaces under "<file><suffix><UTC
// time>" beside it: a hard link (or, where the file system has none, a copy)
// of the file, or, for a directory standing at the path, the directory itself
// renamed. The copy is made only once the new file is complete on the disk,
// and undone when the rename that puts the new file in place fails, so the
// old file stays under its name until its replacement is there and a failed
// write (a full disk) leaves the directory as it was.
//
// Temporary files are named "<file>.tmp-<pid>-<n>". The writer holds a lock
// on its temporary file (flock, on the open file) from before the file has
// that name until after it is renamed into place: the file is made unnamed,
// locked and then linked to its name, or, where the file system makes no
// unnamed files, made under its name, locked, and made again under another
// name when a clean-up took it meanwhile. A save killed between its write and
// its rename leaves its file without a lock, which RemoveUnfinishedSaves clears
// at the next start. The lock, not the process id, tells whether a writer is
// still at work: a writer in another pid namespace (a sandboxed copy of the
// application sharing the folder) or on another machine (a shared home
// folder) names its file with a process id this one cannot look up. The same
// holds for the copies of writes in place: one whose lock nobody holds is what
// a write that did not finish left.
//
// The steps that write bytes to an open file, cut it to size and flush it can
// be replaced (for instance by tests that make the disk run full part-way or
// end the process at a step), for one writer or for every writer made with
// the default constructor from then on.
//
// Holds only its steps: a writer may be copied and used from any thread;
// two writers replacing the same file at once leave one of the two files. The
// process-wide default steps are guarded by a lock of their own.
class SettingsFileWriter
{
public:
    // Writes up to `size` bytes to the file descriptor; returns the count
    // written, or -1 with errno set (as write(2)).
    using WriteFunction = std::function<ssize_t(int fileDescriptor, const unsigned char* data, std::size_t size)>;
    // Cuts the file to `size` bytes (as ftruncate(2)): 0, or -1 with errno
    // set.
    using CutFunction = std::function<int(int fileDescriptor, off_t size)>;
    // Flushes the file to the disk (as fsync(2)): 0, or -1 with errno set.
    using SyncFunction = std::function<int(int fileDescriptor)>;

    // The steps of a write that touch a file's bytes; an empty one is the
    // system's own.
    struct FileSteps
    {
        WriteFunction write;
        CutFunction cutToSize;
        SyncFunction sync;
    };

    // The longest a reader or a writer waits for the lock of a file another
    // save holds (a write in place takes milliseconds).
    static constexpr int s_FileLockWaitMilliseconds = 10000;

    // The infix of the complete copies of writes in place:
    // "<file>.restore-<pid>-<n>".
    static constexpr const char* s_RestoreInfix = ".restore-";

    enum class Result
    {
        Written,
        // Written, but into the file itself: a new file could not take its
        // owner, access list or mode (`error` says which and why).
        WrittenInPlace,
        // The temporary file could not be created.
        CouldNotOpen,
        // Writing, flushing or renaming failed.
        CouldNotWrite,
        // The file to be replaced could be neither linked nor copied: it is
        // left as it is.
        CouldNotKeep,
        // The file is read-only (see the class comment): left as it is.
        ReadOnly,
        // The path is a symbolic link that loops, cannot be followed or leads
        // to a directory: the link stays and nothing is written.
        NoFileBehindLink,
    };

    // Where a path leads.
    enum class TargetKind
    {
        // The path is no symbolic link.
        NotALink,
        // The path is a link; `path` is the end of its chain (which need not
        // exist yet), normalised.
        ThroughLink,
        // The path is a link whose chain loops or cannot be read.
        Unfollowable,
    };
    struct Target
    {
        std::string path;
        TargetKind kind = TargetKind::NotALink;
    };

    // Writes with the process-wide default steps (the system's unless
    // SetDefaultFileSteps replaced them).
    SettingsFileWriter();
    explicit SettingsFileWriter(WriteFunction writeFunction);
    explicit SettingsFileWriter(FileSteps steps);

    // The steps of the writers the default constructor makes from now on;
    // empty ones restore the system's. For tests that make the disk run full
    // (or a step fail) under the services.
    static void SetDefaultFileSteps(FileSteps steps);
    // SetDefaultFileSteps with only the write step replaced.
    static void SetDefaultWriteFunction(WriteFunction writeFunction);

    // Replaces the file at `path` (its directory must exist) by the bytes.
    // Anything but Written comes with the reason in `error`.
    Result WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) const;

    // As WriteFile; when `keepSuffix` is not null and a file is replaced, that
    // file is kept beside it first (see the class comment) and `keptPath`
    // names the copy; it is empty when there was no file to keep. On failure
    // `keptPath` names the copy that could not be made (CouldNotKeep) and
    // nothing is kept, except where a write in place failed part-way: the
    // copy of the file as it was then stays.
    Result WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, const char* keepSuffix,
                     std::string& keptPath, std::string& error) const;

    // The file a write to `path` replaces: the end of the chain of symbolic
    // links at the path (which need not exist yet), or the path itself when
    // it is no link or its links cannot be followed. Through a link, the path
    // is normalised (its directory resolved), so that lines name it plainly.
    static std::string ResolveTarget(const std::string& path);
    static Target FindTarget(const std::string& path);
    // Why a write to `path` would leave it as it is because it is a symbolic
    // link that loops, cannot be followed or leads to a directory (the
    // reason WriteFile gives with NoFileBehindLink); empty otherwise.
    static std::string WhyNoFileBehindLink(const std::string& path);

    // Removes the temporary files that saves of `path` (of the file it leads
    // to) left beside it when their process was killed between write and
    // rename: regular files named exactly "<file>.tmp-<pid>-<n>" (both
    // numbers decimal without sign or leading zero, the pid from 1 to the
    // kernel's limit of process ids, 4194304) whose lock nobody holds. Each is
    // locked at once or left (never waited for), and unlinked while the lock
    // is held and the name still leads to it. Files a writer still holds, in
    // any process, and every other name stay. The names removed (without
    // their directory), in ascending order; nothing is logged (the caller
    // says it once).
    static std::vector<std::string> RemoveUnfinishedSaves(const std::string& path);

    // What RestoreUnfinishedSave found.
    struct Restore
    {
        enum class Outcome
        {
            // No copy of a write in place that did not finish.
            NoCopy,
            // The file held the copy's bytes already (the write had ended
            // but for removing the copy): the copy went.
            AlreadyInPlace,
            // The copy was written in the file's place and went.
            Restored,
            // The copy could not be written in the file's place (`error`
            // says why): it stays, and the file is to be read from it.
            CouldNotRestore,
        };
        Outcome outcome = Outcome::NoCopy;
        // The copy.
        std::string copyPath;
        std::string error;
    };

    // Puts the complete copy that a write in place of `path` (of the file it
    // leads to) left when it did not finish in the file's place, with this
    // writer: the newest "<file>.restore-<pid>-<n>" whose lock nobody holds,
    // whatever the file holds now (a write cut off part-way can leave bytes
    // that still read as settings). Copies a writer still holds stay. For a
    // start, before the file is read; nothing is logged.
    Restore RestoreUnfinishedSave(const std::string& path) const;

private:
    FileSteps m_Steps;
};

// Takes the lock (flock; LOCK_SH to read, LOCK_EX to write in place) of the
// open settings file, waiting up to s_FileLockWaitMilliseconds for a save
// that holds it. True when taken or when the file system takes no locks;
// false when another holder kept it all that time.
bool LockSettingsFile(int fileDescriptor, int operation);

// "<step>: <reason>" for a system call of a settings read or write that
// failed with `error` (an errno value), the reason as strerror words it.
std::string StepErrorText(const char* step, int error);

// The line that says why a write of settings to `path` failed, for any result
// but Written (which gives an empty line), in one wording for every settings
// file. `whyKept` says why the replaced file was to be kept beside it
// (CouldNotKeep); `reason` is WriteFile's reason. A read-only file is named
// by its own path: the end of the link at `path`.
std::string SettingsWriteFailure(SettingsFileWriter::Result result, const std::string& path,
                                 const std::string& whyKept, const std::string& reason);

// The line for a save that wrote the file at `path` in place
// (WrittenInPlace, with WriteFile's `reason`), naming the file at the end of
// its links.
std::string SettingsWrittenInPlace(const std::string& path, const std::string& reason);

// The line for a settings file that could not be read (`readReason`) and is a
// symbolic link that leads to no file (`why`, as WhyNoFileBehindLink gives
// it): it is left as it is. One wording for every settings file.
std::string SettingsLinkLeftAsItIs(const std::string& path, const std::string& readReason, const std::string& why);
// Why a save to such a file fails (its load said so already).
std::string SettingsLinkNotSaved(const std::string& path);
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
