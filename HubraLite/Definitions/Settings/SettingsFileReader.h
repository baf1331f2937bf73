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
// Reads a settings file as a whole, whatever stands at its path, without ever
// blocking: the path is opened non-blocking (a FIFO, a terminal or a device
// never holds the caller in open()), and only a regular file is read. What
// was found comes back as a Result, so that the caller can tell "nothing to
// lose" (Missing, Empty) from "something is there that was not read" (every
// other failure), which it must never overwrite with defaults.
//
// Nothing here logs: the caller reports the outcome once under its own tag,
// with `error` as the reason.
//
// A regular file is read under its shared lock (flock), which a save that
// writes the file in place holds exclusively until the file is complete
// again (SettingsFileWriter): a reader waits for such a save, at most
// SettingsFileWriter::s_FileLockWaitMilliseconds, rather than take a file
// half written for a damaged one (CouldNotRead when the wait ends first).
//
// The step that reads bytes from the open file can be replaced (for instance
// by tests that make the disk fail part-way).
//
// Holds only its read step: a reader may be copied and used from any thread.
class SettingsFileReader
{
public:
    // Reads up to `size` bytes from the file descriptor; returns the count
    // read, 0 at the end, or -1 with errno set (as read(2)).
    using ReadFunction = std::function<ssize_t(int fileDescriptor, unsigned char* data, std::size_t size)>;

    // Settings files are a few kilobytes; a larger file is refused rather
    // than read into memory.
    static constexpr std::size_t s_MaxFileSize = 64u * 1024u * 1024u;

    enum class Result
    {
        Read,
        // Nothing at the path, or a path component that is no directory.
        Missing,
        // A regular file of 0 bytes.
        Empty,
        // A directory, FIFO, socket or device stands at the path.
        NotRegularFile,
        // Something is there but cannot be opened (permissions, a symbolic
        // link loop, ...).
        CouldNotOpen,
        // Opened, but reading failed or ended before the size it had.
        CouldNotRead,
        // Larger than s_MaxFileSize.
        TooLarge,
    };

    // Reads with read(2).
    SettingsFileReader();
    explicit SettingsFileReader(ReadFunction readFunction);

    // Replaces `bytes` by the file's contents on Read; leaves them empty
    // otherwise. Anything but Read and Missing comes with the reason in
    // `error`.
    Result ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) const;

    // True for the results that mean something stands at the path that was
    // not read: the caller must keep it rather than write over it.
    static bool IsUnread(Result result);

private:
    ReadFunction m_ReadFunction;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
