#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "tests/support/TestSupport.h"

// Helpers shared by the settings tests: fresh directories inside the test
// process's temporary folder, and whole-file reads and writes.
namespace SettingsTest
{
using Bytes = std::vector<unsigned char>;

// An empty directory below the test's temporary folder, with a trailing slash.
inline std::string FreshDirectory(const std::string& name)
{
    const std::filesystem::path directory = std::filesystem::path(KalvoTest::TempRoot()) / "settings" / name;
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string() + "/";
}

inline HubraLite::Definitions::Settings::SettingsLocation LocationAt(const std::string& directory)
{
    HubraLite::Definitions::Settings::SettingsLocation location;
    location.SetDirectory(directory);
    return location;
}

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names of the entries of a directory, sorted.
inline std::vector<std::string> ListDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The process id of a process that has ended.
inline pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
    {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Every settings write of the process fails as on a full disk while this
// lives.
class FullDisk
{
public:
    FullDisk()
    {
        HubraLite::Definitions::Settings::SettingsFileWriter::SetDefaultWriteFunction(
            [](int, const unsigned char*, std::size_t) -> ssize_t {
                errno = ENOSPC;
                return -1;
            });
    }
    ~FullDisk() { HubraLite::Definitions::Settings::SettingsFileWriter::SetDefaultWriteFunction(nullptr); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

// The files the tests of settings on disk put there and look for, and the
// levels of the lines they expect.
namespace Files
{
constexpr int s_Warning = 2;
constexpr int s_Error = 3;
inline const std::string s_EngineFile = "HubraLite.Settings.3.1.1.json";
inline const std::string s_EngineDevicesFile = "HubraLite.Settings.3.1.1.Devices.json";
inline const std::string s_EngineCalibrationsFile = "HubraLite.Settings.3.1.1.Calibrations.json";
inline const std::string s_ComponentDevicesFile = "KalvoHubra.Devices.json";
inline const std::string s_DeviceMagic = "~4465766963652053657474696E6773~";
inline const std::string s_CalibrationMagic = "~43616C6962726174696F6E2053657474696E6773~";

inline Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}
} // namespace Files

// A settings file: the magic, three version bytes, the compression flag, a
// newline and the body.
inline Bytes SettingsFile(const std::string& magic,
                          unsigned char major,
                          unsigned char minor,
                          unsigned char patch,
                          const std::string& body,
                          unsigned char compressed = 0)
{
    Bytes bytes(magic.begin(), magic.end());
    bytes.insert(bytes.end(), {major, minor, patch, compressed, '\n'});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Takes ownership of a record handed out as its base, as the derived type;
// null when the record is of another class (it is then deleted).
template <typename Derived>
std::unique_ptr<Derived> Own(HubraLite::Definitions::Settings::BaseSettings* settings)
{
    std::unique_ptr<HubraLite::Definitions::Settings::BaseSettings> owned(settings);
    if (auto* derived = dynamic_cast<Derived*>(owned.get()))
    {
        owned.release();
        return std::unique_ptr<Derived>(derived);
    }
    return nullptr;
}
// Runs `body` on a thread of its own that drops the capabilities from its
// effective ones first. Linux keeps capabilities per thread, so the test's
// other threads keep theirs, and threads the body starts inherit the reduced
// set. For a process that is not root the drop changes nothing.
inline void RunWithoutCapabilities(std::initializer_list<int> dropped, const std::function<void()>& body)
{
    const std::vector<int> capabilities(dropped);
    std::thread thread([&body, &capabilities]() {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        for (const int capability : capabilities)
        {
            data[capability / 32].effective &= ~(1u << (capability % 32));
        }
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        body();
    });
    thread.join();
}

// Runs `body` on a thread of its own that cannot bypass file permissions
// (without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH). This is how a file with
// mode 000 really cannot be opened (EACCES) while the tests run as root.
inline void RunWithoutPermissionOverride(const std::function<void()>& body)
{
    RunWithoutCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}, body);
}

// As RunWithoutPermissionOverride, without the capability to give a file
// away (CAP_CHOWN): the body may not make a file another user's, as a process
// that is not root may not.
inline void RunWithoutGivingFilesAway(const std::function<void()>& body)
{
    RunWithoutCapabilities({CAP_CHOWN}, body);
}

// The extended attribute that holds a file's access list, and its value for
// the list "user::rw-, user:<uid>:rw-, group::r--, mask::rw-, other::r--"
// (the kernel's form: version 2, then per entry its tag, its permissions and
// its id, little-endian).
inline const char* const s_AccessListAttribute = "system.posix_acl_access";
inline std::vector<unsigned char> AccessListGrantingWrite(uint32_t user)
{
    struct Entry
    {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    constexpr uint32_t s_NoId = 0xFFFFFFFFu;
    const Entry entries[] = {
        {0x01, 6, s_NoId}, {0x02, 6, user}, {0x04, 4, s_NoId}, {0x10, 6, s_NoId}, {0x20, 4, s_NoId},
    };
    std::vector<unsigned char> value;
    const auto put = [&value](uint32_t number, int bytes) {
        for (int index = 0; index < bytes; ++index)
        {
            value.push_back(static_cast<unsigned char>(number >> (8 * index)));
        }
    };
    put(2, 4);
    for (const Entry& entry : entries)
    {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return value;
}

// True when the calling thread cannot open the path for reading because of
// its permissions (the check that a permission-denied case is real).
inline bool OpenIsDenied(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0)
    {
        close(descriptor);
        return false;
    }
    return errno == EACCES;
}

// Runs `body` on another thread and waits for it up to a generous bound. A
// body held in open() of one of the FIFOs is freed by opening the FIFO for
// writing (and closing it again), so that a test that finds the hang fails
// instead of hanging itself. True when the body returned within the bound.
inline bool ReturnsWithoutHanging(const std::function<void()>& body, const std::vector<std::string>& fifos)
{
    std::future<void> done = std::async(std::launch::async, body);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
    {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    {
        for (const std::string& fifo : fifos)
        {
            const int descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor >= 0)
            {
                close(descriptor);
            }
        }
    }
    done.get();
    return false;
}

// The names in the directory that begin with the prefix, sorted.
inline std::vector<std::string> NamesStartingWith(const std::string& directory, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const std::string& name : ListDirectory(directory))
    {
        if (name.rfind(prefix, 0) == 0)
        {
            names.push_back(name);
        }
    }
    return names;
}
// What is put in place of a stored file.
enum class Stand
{
    PermissionDenied,
    SymbolicLinkLoop,
    ReadFailsPartWay,
    Fifo,
    Directory,
};

inline const char* NameOf(Stand stand)
{
    switch (stand)
    {
    case Stand::PermissionDenied:
        return "file that cannot be opened (permission denied)";
    case Stand::SymbolicLinkLoop:
        return "symbolic link loop";
    case Stand::ReadFailsPartWay:
        return "read fails part-way";
    case Stand::Fifo:
        return "FIFO";
    case Stand::Directory:
        return "directory";
    }
    return "";
}

// A reader that hands out the first 8 bytes and then fails with EIO.
inline HubraLite::Definitions::Settings::SettingsFileReader FailingReader()
{
    auto first = std::make_shared<bool>(true);
    return HubraLite::Definitions::Settings::SettingsFileReader([first](int descriptor, unsigned char* data, std::size_t size) -> ssize_t {
        if (*first)
        {
            *first = false;
            return ::read(descriptor, data, size < 8 ? size : 8);
        }
        errno = EIO;
        return -1;
    });
}

// Replaces the stored file at `path` by what the case puts there.
inline void Put(Stand stand, const std::string& path)
{
    switch (stand)
    {
    case Stand::PermissionDenied:
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        break;
    case Stand::SymbolicLinkLoop:
        std::filesystem::remove(path);
        std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
        break;
    case Stand::ReadFailsPartWay:
        break;
    case Stand::Fifo:
        std::filesystem::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        break;
    case Stand::Directory:
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        WriteBytes(path + "/inside", Bytes{'x'});
        break;
    }
}
// Where a save is cut off: the write step after so many bytes of the file it
// writes (the file under its name in place, its new file on the rename
// road), or the step after the last byte: the cut to size in place, the
// flush of the new file before its rename.
inline constexpr std::size_t s_AllButTheLastByte = static_cast<std::size_t>(-1);
struct CutOff
{
    const char* name;
    bool atTheEnd;
    std::size_t bytes;
};
inline const CutOff s_CutOffs[] = {
    {"the write step after 0 bytes", false, 0},
    {"the write step after 4096 bytes", false, 4096},
    {"the write step after all but the last byte", false, s_AllButTheLastByte},
    {"the cut to size (the flush before the rename)", true, 0},
};

// The steps of a save cut off at the row's point in the files `isTarget`
// picks (by their open descriptor), on the road `inPlace` names: what the
// writer has written there stays, and the step that is cut off answers what
// `end` answers (given the error it meets: set errno and return -1, or end
// the process). Every other file is written as usual.
inline HubraLite::Definitions::Settings::SettingsFileWriter::FileSteps CutOffSteps(
    const CutOff& cutOff, bool inPlace, std::function<bool(int)> isTarget, std::function<int(int)> end)
{
    struct State
    {
        bool sized = false;
        std::size_t limit = 0;
        std::size_t written = 0;
    };
    auto state = std::make_shared<State>();
    HubraLite::Definitions::Settings::SettingsFileWriter::FileSteps steps;
    steps.write = [=](int descriptor, const unsigned char* data, std::size_t size) -> ssize_t {
        if (cutOff.atTheEnd || !isTarget(descriptor))
        {
            return ::write(descriptor, data, size);
        }
        if (!state->sized)
        {
            // The first call is handed every byte of the file.
            state->sized = true;
            state->limit = cutOff.bytes == s_AllButTheLastByte ? size - 1 : cutOff.bytes;
        }
        const std::size_t room = state->limit - state->written;
        if (room == 0)
        {
            return end(ENOSPC);
        }
        const ssize_t count = ::write(descriptor, data, size < room ? size : room);
        if (count > 0)
        {
            state->written += static_cast<std::size_t>(count);
        }
        return count;
    };
    steps.cutToSize = [=](int descriptor, off_t size) -> int {
        if (cutOff.atTheEnd && inPlace && isTarget(descriptor))
        {
            return end(EIO);
        }
        return ::ftruncate(descriptor, size);
    };
    steps.sync = [=](int descriptor) -> int {
        if (cutOff.atTheEnd && !inPlace && isTarget(descriptor))
        {
            return end(EIO);
        }
        return ::fsync(descriptor);
    };
    return steps;
}

// The failing step of a save that returns: errno is the error.
inline int FailWith(int error)
{
    errno = error;
    return -1;
}

} // namespace SettingsTest
