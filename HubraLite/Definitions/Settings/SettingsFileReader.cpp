/*
 * Reads a file whole through one open descriptor: it first settles whether what stands there may
 * be read, then repeats the read step until the expected size has arrived. The order matters: the
 * kind is checked before the lock is waited for, and the size is taken again under the lock, since
 * the first status may show a save half done. The bytes gather in a local buffer and reach the
 * caller only when complete. Closing the descriptor, on every return, also ends the shared lock.
 */
#include "HubraLite/Definitions/Settings/SettingsFileReader.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
namespace
{
// Closes the descriptor on every way out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : m_Descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (m_Descriptor >= 0)
        {
            close(m_Descriptor);
        }
    }
    // A copy would close the same number a second time, perhaps after another open had been given
    // it.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_Descriptor; }

private:
    int m_Descriptor;
};

// Expects a mode already known not to be a regular file's; the last return covers whatever the
// tests miss.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
    {
        return "a directory";
    }
    if (S_ISFIFO(mode))
    {
        return "a FIFO";
    }
    if (S_ISSOCK(mode))
    {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode))
    {
        return "a device";
    }
    return "not a regular file";
}
} // namespace

SettingsFileReader::SettingsFileReader()
    : m_ReadFunction([](int fileDescriptor, unsigned char* data, std::size_t size) {
          return ::read(fileDescriptor, data, size);
      })
{
}

SettingsFileReader::SettingsFileReader(ReadFunction readFunction) : m_ReadFunction(std::move(readFunction)) {}

SettingsFileReader::Result SettingsFileReader::ReadFile(const std::string& path,
                                                        std::vector<unsigned char>& bytes,
                                                        std::string& error) const
{
    bytes.clear();
    if (path.empty())
    {
        // Missing, here and below, leaves `error` as the caller passed it.
        return Result::Missing;
    }

    // Non-blocking, so that a FIFO (or a device) in place of the file returns
    // at once; it is refused below. Regular files read as usual.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0)
    {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR)
        {
            return Result::Missing;
        }
        error = StepErrorText("open", code);
        return Result::CouldNotOpen;
    }

    struct stat status = {};
    if (fstat(file.Get(), &status) != 0)
    {
        error = StepErrorText("fstat", errno);
        return Result::CouldNotRead;
    }
    if (!S_ISREG(status.st_mode))
    {
        error = KindOf(status.st_mode);
        return Result::NotRegularFile;
    }
    // A save writing the file in place holds its lock until the file is
    // complete again: its size and bytes are read only after that.
    if (!LockSettingsFile(file.Get(), LOCK_SH))
    {
        // LockSettingsFile gives false only when its wait ran out: a file system without locks
        // counts as locked, so this is the one reason to report.
        error = "lock: a save held the file for " + std::to_string(SettingsFileWriter::s_FileLockWaitMilliseconds) +
                " ms";
        return Result::CouldNotRead;
    }
    if (fstat(file.Get(), &status) != 0)
    {
        error = StepErrorText("fstat", errno);
        return Result::CouldNotRead;
    }
    if (status.st_size == 0)
    {
        error = "the file is empty";
        return Result::Empty;
    }
    // Checked before the buffer is allocated; 67108864 bytes still pass, one more is refused.
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > s_MaxFileSize)
    {
        error = "the file is larger than " + std::to_string(s_MaxFileSize) + " bytes";
        return Result::TooLarge;
    }

    std::vector<unsigned char> read(static_cast<std::size_t>(status.st_size));
    std::size_t received = 0;
    while (received < read.size())
    {
        // A short read is normal: of 10 bytes, a first count of 4 makes the next call ask for 6 at
        // offset 4.
        const ssize_t count = m_ReadFunction(file.Get(), read.data() + received, read.size() - received);
        if (count < 0)
        {
            const int code = errno;
            if (code == EINTR)
            {
                continue;
            }
            error = StepErrorText("read", code);
            return Result::CouldNotRead;
        }
        // The file shrank after its size was taken; going on would add nothing and never end the
        // loop.
        if (count == 0)
        {
            error = "read: the file ended after " + std::to_string(received) + " of " +
                    std::to_string(read.size()) + " bytes";
            return Result::CouldNotRead;
        }
        received += static_cast<std::size_t>(count);
    }
    bytes.swap(read);
    return Result::Read;
}

bool SettingsFileReader::IsUnread(Result result)
{
    // Lists the exceptions, so a Result added later counts as unread.
    return result != Result::Read && result != Result::Missing && result != Result::Empty;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
