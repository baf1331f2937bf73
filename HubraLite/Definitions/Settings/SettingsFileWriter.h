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
// A link that leads nowhere readable (a loop) is itself replaced.
//
// A replacement can keep the file it replaces (KeepSettingsFileCopy: a hard
// link, or a copy, under "<file><suffix><UTC time>" beside it) while the file
// stays under its name until the new one replaces it; the copy is removed
// again when the replacement fails, so a failed write leaves the directory as
// it was.
//
// The step that writes bytes to the open temporary file can be replaced (for
// instance by tests that make the disk run full part-way), for one writer or
// for every writer made with the default constructor from then on.
//
// Holds only its write step: a writer may be copied and used from any thread;
// two writers replacing the same file at once leave one of the two files. The
// process-wide default write step is guarded by a lock of its own.
class SettingsFileWriter
{
public:
    // Writes up to `size` bytes to the file descriptor; returns the count
    // written, or -1 with errno set (as write(2)).
    using WriteFunction = std::function<ssize_t(int fileDescriptor, const unsigned char* data, std::size_t size)>;

    enum class Result
    {
        Written,
        // The temporary file could not be created.
        CouldNotOpen,
        // Writing, flushing or renaming failed.
        CouldNotWrite,
        // The file to be replaced could be neither linked nor copied: it is
        // left as it is.
        CouldNotKeep,
    };

    // Writes with the process-wide default write step (write(2) unless
    // SetDefaultWriteFunction replaced it).
    SettingsFileWriter();
    explicit SettingsFileWriter(WriteFunction writeFunction);

    // The write step of the writers the default constructor makes from now
    // on; an empty function restores write(2). For tests that make the disk
    // run full under the services.
    static void SetDefaultWriteFunction(WriteFunction writeFunction);

    // Replaces the file at `path` (its directory must exist) by the bytes.
    // Anything but Written comes with the reason in `error`.
    Result WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) const;

    // As WriteFile; when `keepSuffix` is not null and a file is replaced, that
    // file is kept beside it first (see the class comment) and `keptPath`
    // names the copy; it is empty when there was no file to keep. On failure
    // `keptPath` names the copy that could not be made (CouldNotKeep) and
    // nothing is kept.
    Result WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, const char* keepSuffix,
                     std::string& keptPath, std::string& error) const;

    // The file a write to `path` replaces: the end of the chain of symbolic
    // links at the path (which need not exist yet), or the path itself when
    // it is no link or its links cannot be followed.
    static std::string ResolveTarget(const std::string& path);

private:
    WriteFunction m_WriteFunction;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
