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
// The step that writes bytes to the open temporary file can be replaced (for
// instance by tests that make the disk run full part-way).
//
// Holds only its write step: a writer may be copied and used from any thread;
// two writers replacing the same file at once leave one of the two files.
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
    };

    // Writes with write(2).
    SettingsFileWriter();
    explicit SettingsFileWriter(WriteFunction writeFunction);

    // Replaces the file at `path` (its directory must exist) by the bytes.
    // Anything but Written comes with the reason in `error`.
    Result WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) const;

private:
    WriteFunction m_WriteFunction;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
