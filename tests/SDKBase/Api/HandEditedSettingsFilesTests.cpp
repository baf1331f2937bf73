// Settings files kept by hand, as an application meets them through the
// exported functions: the temporary files of saves killed before they finished
// go at the next start, while one a writer still holds (another copy of the
// library, in another pid namespace too) stays; a damaged file behind a link is kept beside the file it
// leads to while the link stays, and a link that loops or leads to a directory
// is left alone; a damaged file stays under its name while the disk is full;
// a file the user made read-only is not replaced, and a save keeps a file's
// owner, mode and access list (writing in place where a new file cannot take
// them); a save that cannot make its file says so in one wording; stored users
// repeating an id are said in one line and not carried on, and users listed
// again beyond the limit are counted once; a device settings file holding
// another kind of settings is left as it is with one line.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "HubraSdk.h"
#include "HubraSdkDevices.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace HandEditedSettingsFilesTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;
using SettingsTest::Bytes;
using SettingsTest::FullDisk;
using SettingsTest::EndedProcess;
using namespace SettingsTest::Files;

// Bytes no settings reader takes.
const Bytes s_Damaged = BytesOf("{\"autoPair\": tru");

std::string AllLines(const LogCapture& log)
{
    std::string text;
    for (const auto& line : log.Lines())
    {
        text += std::to_string(line.severity) + " " + line.text + "\n";
    }
    return text;
}

// The lines of the severity that hold the text.
size_t LinesWith(const LogCapture& log, const std::string& text, int severity)
{
    size_t count = 0;
    for (const auto& line : log.Lines())
    {
        if (line.severity == severity && line.text.find(text) != std::string::npos)
        {
            ++count;
        }
    }
    return count;
}

// The access list of the file (the value of its extended attribute); empty
// when it has none beyond its mode.
std::vector<unsigned char> AccessListOf(const std::string& path)
{
    const ssize_t size = getxattr(path.c_str(), SettingsTest::s_AccessListAttribute, nullptr, 0);
    if (size <= 0)
    {
        return {};
    }
    std::vector<unsigned char> value(static_cast<size_t>(size));
    EXPECT_EQ(getxattr(path.c_str(), SettingsTest::s_AccessListAttribute, value.data(), value.size()), size);
    return value;
}

struct stat StatusOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// What a folder holds: every entry with its bytes, a link as its link text, a
// folder as a mark.
std::map<std::string, Bytes> Snapshot(const std::string& directory)
{
    std::map<std::string, Bytes> entries;
    for (const std::string& name : SettingsTest::ListDirectory(directory))
    {
        const std::string path = directory + name;
        const fs::file_status status = fs::symlink_status(path);
        entries[name] = fs::is_symlink(status)     ? BytesOf("-> " + fs::read_symlink(path).string())
                        : fs::is_directory(status) ? BytesOf("<folder>")
                                                   : SettingsTest::ReadBytes(path);
    }
    return entries;
}

// An engine settings file whose stored users are those given (automatic
// assignment off, so that the engine takes them).
Bytes EngineFileWithUsers(const Json::Value& users)
{
    Json::Value document(Json::objectValue);
    document["userSettings"]["autoAssignment"] = false;
    document["userSettings"]["users"] = users;
    document["telemetrySettings"]["enableTelemetry"] = false;
    return BytesOf(Json::StyledWriter().write(document));
}

class HandEditedSettingsFiles : public InitializedApiTest
{
protected:
    void TearDown() override
    {
        SettingsFileWriter::SetDefaultWriteFunction(nullptr);
        InitializedApiTest::TearDown();
    }

    // A start and stop: the device component (its folder is the default
    // one), or a connect with its settings in the directory.
    static void StartAndStop(bool component, const std::string& directory)
    {
        if (component)
        {
            ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
            ASSERT_EQ(Devices_ShutDown(), SdkResult_Success);
            return;
        }
        ASSERT_EQ(HubraSdk_SetSettingsLocation(directory.c_str()), SdkResult_Success);
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    }

    // The file as a start and stop saves it, then edited by hand (a line
    // added) so that the next save surely writes it: the edited bytes.
    static Bytes SavedThenEditedByHand(bool component, const std::string& directory, const std::string& path)
    {
        StartAndStop(component, directory);
        Bytes edited = SettingsTest::ReadBytes(path);
        edited.push_back('\n');
        SettingsTest::WriteBytes(path, edited);
        return edited;
    }

    // The folder of the case's files, emptied: the device component's
    // default folder, or a fresh one.
    static std::string FolderFor(bool component, const std::string& name)
    {
        if (!component)
        {
            return SettingsTest::FreshDirectory(name);
        }
        const std::string directory = KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/";
        fs::remove_all(directory);
        fs::create_directories(directory);
        return directory;
    }
};

struct FileCase
{
    const char* name;
    bool component;
    std::string file;
};

const std::vector<FileCase> s_Files = {
    {"engine file", false, s_EngineFile},
    {"engine device file", false, s_EngineDevicesFile},
    {"engine calibrations file", false, s_EngineCalibrationsFile},
    {"component device file", true, s_ComponentDevicesFile},
};

// A save killed between its write and its rename leaves "<file>.tmp-<pid>-<n>"
// that nobody holds: the next start removes those, whatever process the pid
// names, with one line per file, and leaves names of other forms.
TEST_F(HandEditedSettingsFiles, TemporaryFilesOfKilledSavesGoAtTheNextStart)
{
    const pid_t ended = EndedProcess();
    for (size_t index = 0; index < s_Files.size(); ++index)
    {
        const FileCase& row = s_Files[index];
        SCOPED_TRACE(row.name);
        const std::string directory = FolderFor(row.component, "unfinished-" + std::to_string(index));
        const std::string path = directory + row.file;
        const std::vector<std::string> left = {row.file + ".tmp-" + std::to_string(ended) + "-0",
                                               row.file + ".tmp-" + std::to_string(ended) + "-17",
                                               row.file + ".tmp-1-3"};
        // No temporary files of a save (20261217 can be no process id).
        const std::vector<std::string> kept = {row.file + ".tmp-x-3", row.file + ".tmp-20261217-1",
                                               row.file + ".tmp-" + std::to_string(ended), "other.json.tmp-" +
                                               std::to_string(ended) + "-0"};
        for (const std::string& name : left)
        {
            SettingsTest::WriteBytes(directory + name, BytesOf("{\"cut"));
        }
        for (const std::string& name : kept)
        {
            SettingsTest::WriteBytes(directory + name, BytesOf("{\"cut"));
        }

        LogCapture log;
        StartAndStop(row.component, directory);
        for (const std::string& name : left)
        {
            EXPECT_FALSE(fs::exists(fs::symlink_status(directory + name))) << name;
        }
        for (const std::string& name : kept)
        {
            EXPECT_TRUE(fs::exists(fs::symlink_status(directory + name))) << name;
        }
        // The line names the files it removed, in ascending order.
        std::vector<std::string> named = left;
        std::sort(named.begin(), named.end());
        EXPECT_EQ(LinesWith(log,
                            "Removed 3 temporary files of saves of " + path + " that did not finish: " + named[0] +
                                ", " + named[1] + ", " + named[2],
                            s_Warning),
                  1u)
            << AllLines(log);
        EXPECT_EQ(LinesWith(log, "temporary file", s_Warning), 1u) << AllLines(log);
        EXPECT_TRUE(fs::is_regular_file(path));

        log.Clear();
        StartAndStop(row.component, directory);
        EXPECT_EQ(LinesWith(log, "temporary file", s_Warning), 0u) << AllLines(log);
    }
}

// Many temporary files at a start: the one line names the first five (in
// ascending order) and counts the rest, so that it stays one short line.
TEST_F(HandEditedSettingsFiles, TheLineOfManyRemovedTemporaryFilesNamesFiveAndCountsTheRest)
{
    const std::string ended = std::to_string(EndedProcess());
    for (const FileCase& row : {s_Files[0], s_Files[3]})
    {
        SCOPED_TRACE(row.name);
        const std::string directory = FolderFor(row.component, row.component ? "many-unfinished-component" : "many-unfinished-engine");
        const std::string path = directory + row.file;
        std::vector<std::string> left;
        for (int number = 0; number < 8; ++number)
        {
            left.push_back(row.file + ".tmp-" + ended + "-" + std::to_string(number));
            SettingsTest::WriteBytes(directory + left.back(), BytesOf("{\"cut"));
        }

        LogCapture log;
        StartAndStop(row.component, directory);
        for (const std::string& name : left)
        {
            EXPECT_FALSE(fs::exists(fs::symlink_status(directory + name))) << name;
        }
        const std::string line = "Removed 8 temporary files of saves of " + path + " that did not finish: " + left[0] +
                                 ", " + left[1] + ", " + left[2] + ", " + left[3] + ", " + left[4] + " and 3 more";
        EXPECT_EQ(LinesWith(log, line, s_Warning), 1u) << AllLines(log);
        EXPECT_EQ(LinesWith(log, "temporary file", s_Warning), 1u) << AllLines(log);
        EXPECT_EQ(LinesWith(log, left[5], s_Warning), 0u) << AllLines(log);
    }
}

// A writer that still holds its temporary file (the test stands in for it:
// the file bears the id of a process that has ended here, as a writer's in
// another pid namespace or on another machine does) keeps it through a start;
// once it lets go, the next start removes it.
TEST_F(HandEditedSettingsFiles, ATemporaryFileAWriterHoldsStaysUntilItLetsGo)
{
    const pid_t ended = EndedProcess();
    for (size_t index = 0; index < s_Files.size(); ++index)
    {
        const FileCase& row = s_Files[index];
        SCOPED_TRACE(row.name);
        const std::string directory = FolderFor(row.component, "held-" + std::to_string(index));
        const std::string held = directory + row.file + ".tmp-" + std::to_string(ended) + "-4";
        SettingsTest::WriteBytes(held, BytesOf("{\"half"));
        const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0) << std::strerror(errno);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);

        LogCapture log;
        StartAndStop(row.component, directory);
        EXPECT_TRUE(fs::is_regular_file(held));
        EXPECT_EQ(LinesWith(log, "temporary file", s_Warning), 0u) << AllLines(log);

        close(holder);
        log.Clear();
        StartAndStop(row.component, directory);
        EXPECT_FALSE(fs::exists(fs::symlink_status(held)));
        EXPECT_EQ(LinesWith(log, "Removed 1 temporary file of saves of " + directory + row.file, s_Warning), 1u)
            << AllLines(log);
    }
}

// What the copy of the library in the other pid namespace tells the test.
constexpr char s_Writing = 'W';
constexpr char s_GoOn = 'G';
constexpr char s_AllSaved = 'D';
constexpr char s_SaveLost = 'L';
constexpr char s_NoNamespace = 'R';

// Waits up to the usual deadline for one byte on the socket; 0 when none
// came (the other side ended or said nothing in time).
char Receive(int descriptor)
{
    pollfd entry = {descriptor, POLLIN, 0};
    int ready = 0;
    do
    {
        ready = poll(&entry, 1, static_cast<int>(KalvoTest::s_WaitTimeout.count()));
    } while (ready < 0 && errno == EINTR);
    char byte = 0;
    if (ready != 1 || recv(descriptor, &byte, 1, 0) != 1)
    {
        return 0;
    }
    return byte;
}

// Sends one byte; a side that has ended is no signal to the sender.
void Send(int descriptor, char byte)
{
    (void)send(descriptor, &byte, 1, MSG_NOSIGNAL);
}

// The other copy's saves, in a process of its own: each save says, once its
// temporary file is there, that it is writing, and goes on when told to; it
// must then be in place.
int WriteSaves(const std::string& path, const std::vector<Bytes>& saves, int test)
{
    for (const Bytes& save : saves)
    {
        bool told = false;
        const SettingsFileWriter writer([&](int descriptor, const unsigned char* data, size_t size) -> ssize_t {
            if (!told)
            {
                told = true;
                Send(test, s_Writing);
                if (Receive(test) != s_GoOn)
                {
                    errno = ETIMEDOUT;
                    return -1;
                }
            }
            return ::write(descriptor, data, size);
        });
        std::string error;
        if (writer.WriteFile(path, save, error) != SettingsFileWriter::Result::Written ||
            SettingsTest::ReadBytes(path) != save)
        {
            Send(test, s_SaveLost);
            return 1;
        }
    }
    Send(test, s_AllSaved);
    return 0;
}

// Runs the saves as process `processId` of a pid namespace of its own (the id
// of a process that has ended in the test's namespace); says s_NoNamespace
// when no such namespace can be made.
int WriteSavesInOwnPidNamespace(pid_t processId, const std::string& path, const std::vector<Bytes>& saves, int test)
{
    if (unshare(CLONE_NEWPID) != 0)
    {
        Send(test, s_NoNamespace);
        return 1;
    }
    // The first child is the namespace's process 1; it makes the id its next
    // child gets.
    const pid_t first = fork();
    if (first == 0)
    {
        const std::string previous = std::to_string(processId - 1);
        const int lastProcess = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (lastProcess < 0 || write(lastProcess, previous.data(), previous.size()) !=
                                   static_cast<ssize_t>(previous.size()))
        {
            Send(test, s_NoNamespace);
            _exit(1);
        }
        close(lastProcess);
        const pid_t writer = fork();
        if (writer == 0)
        {
            _exit(WriteSaves(path, saves, test));
        }
        int status = 0;
        _exit(writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    int status = 0;
    return first > 0 && waitpid(first, &status, 0) == first && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Another copy of the application in a pid namespace of its own (a sandbox)
// saves the engine settings file in the same folder while this one starts
// and stops: every start finds the other copy's temporary file, whose process
// id names no process here, and leaves it, so every save of the other copy
// is in place.
TEST_F(HandEditedSettingsFiles, SavesOfACopyInAnotherPidNamespaceAreNotLost)
{
    const std::string directory = FolderFor(false, "other-namespace");
    const std::string path = directory + s_EngineFile;
    StartAndStop(false, directory);
    const Bytes stored = SettingsTest::ReadBytes(path);
    ASSERT_FALSE(stored.empty());
    std::vector<Bytes> saves;
    for (size_t round = 1; round <= 3; ++round)
    {
        saves.push_back(stored);
        saves.back().insert(saves.back().end(), round, '\n');
    }

    const pid_t ended = EndedProcess();
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0) << std::strerror(errno);
    if (other == 0)
    {
        close(sockets[0]);
        _exit(WriteSavesInOwnPidNamespace(ended, path, saves, sockets[1]));
    }
    close(sockets[1]);
    const int copy = sockets[0];
    // However the test ends, the other copy sees the socket close, ends, and
    // is waited for.
    struct EndOther
    {
        pid_t process;
        int socket;
        ~EndOther()
        {
            close(socket);
            int status = 0;
            if (!KalvoTest::WaitUntil([&] { return waitpid(process, &status, WNOHANG) == process; }))
            {
                kill(process, SIGKILL);
                waitpid(process, &status, 0);
            }
        }
    } endOther{other, copy};

    const std::string prefix = s_EngineFile + ".tmp-" + std::to_string(ended) + "-";
    for (size_t round = 0; round < saves.size(); ++round)
    {
        SCOPED_TRACE(round);
        const char said = Receive(copy);
        if (said == s_NoNamespace)
        {
            GTEST_SKIP() << "this process may not make a pid namespace or choose its process ids";
        }
        ASSERT_EQ(said, s_Writing);
        const std::vector<std::string> writing = SettingsTest::NamesStartingWith(directory, s_EngineFile + ".tmp-");
        ASSERT_EQ(writing.size(), 1u);
        ASSERT_EQ(writing[0].rfind(prefix, 0), 0u) << writing[0];

        LogCapture log;
        StartAndStop(false, directory);
        EXPECT_TRUE(fs::is_regular_file(directory + writing[0]));
        EXPECT_EQ(LinesWith(log, "temporary file", s_Warning), 0u) << AllLines(log);
        Send(copy, s_GoOn);
    }
    EXPECT_EQ(Receive(copy), s_AllSaved);
    EXPECT_EQ(SettingsTest::ReadBytes(path), saves.back());
    EXPECT_TRUE(SettingsTest::NamesStartingWith(directory, s_EngineFile + ".tmp-").empty());
}

enum class Behind
{
    DamagedFile,
    Loop,
    Directory,
};

// Behind a settings file that is a link into a dotfiles folder: a damaged file
// is kept beside itself there (the line names the kept file by its plain
// path) and the defaults are written through the link; a loop or a directory
// leaves the link and the dotfiles folder as they were, with one error line.
TEST_F(HandEditedSettingsFiles, WhatALinkLeadsToIsKeptOrLeftAndTheLinkStays)
{
    size_t index = 0;
    for (const FileCase& row : s_Files)
    {
        for (const Behind behind : {Behind::DamagedFile, Behind::Loop, Behind::Directory})
        {
            ++index;
            SCOPED_TRACE(std::string(row.name) + ", " +
                         (behind == Behind::DamagedFile ? "damaged file"
                          : behind == Behind::Loop      ? "loop"
                                                        : "directory"));
            const std::string dotfiles = SettingsTest::FreshDirectory("dotfiles-behind-" + std::to_string(index));
            const std::string directory = FolderFor(row.component, "behind-" + std::to_string(index));
            const std::string path = directory + row.file;
            const std::string target = dotfiles + "kalvo-" + row.file;
            switch (behind)
            {
            case Behind::DamagedFile:
                SettingsTest::WriteBytes(target, s_Damaged);
                break;
            case Behind::Loop:
                fs::create_symlink("kalvo-" + row.file, target);
                break;
            case Behind::Directory:
                fs::create_directory(target);
                break;
            }
            // Relative, up through the settings folder's own parents.
            const fs::path linkText = fs::relative(dotfiles, directory) / ("kalvo-" + row.file);
            fs::create_symlink(linkText, path);
            const std::map<std::string, Bytes> dotfilesBefore = Snapshot(dotfiles);

            LogCapture log;
            StartAndStop(row.component, directory);
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(path))) << AllLines(log);
            EXPECT_EQ(fs::read_symlink(path), linkText);
            EXPECT_TRUE(SettingsTest::NamesStartingWith(directory, row.file + ".").empty()) << AllLines(log);
            if (behind == Behind::DamagedFile)
            {
                const std::vector<std::string> kept =
                    SettingsTest::NamesStartingWith(dotfiles, "kalvo-" + row.file + ".corrupt-");
                ASSERT_EQ(kept.size(), 1u) << AllLines(log);
                EXPECT_EQ(SettingsTest::ReadBytes(dotfiles + kept[0]), s_Damaged);
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
                EXPECT_NE(SettingsTest::ReadBytes(target), s_Damaged);
                const std::string keptPath = fs::canonical(dotfiles).string() + "/" + kept[0];
                EXPECT_EQ(log.Count("kept it as " + keptPath), 1u) << AllLines(log);
                EXPECT_EQ(log.Count("/../"), 0u) << AllLines(log);
            }
            else
            {
                EXPECT_TRUE(Snapshot(dotfiles) == dotfilesBefore) << AllLines(log);
                EXPECT_EQ(LinesWith(log, "Could not read settings file " + path, s_Error), 1u) << AllLines(log);
                // One wording for every file.
                const std::string why = behind == Behind::Loop
                                            ? "it is a symbolic link that loops or cannot be followed"
                                            : "it is a symbolic link to a directory";
                EXPECT_EQ(
                    LinesWith(log, "); " + why + ", so it is left as it is and nothing is written to it", s_Error),
                    1u)
                    << AllLines(log);
                EXPECT_EQ(LinesWith(log, path, s_Error), 1u) << AllLines(log);
            }
        }
    }
}

// On a full disk a damaged file stays under its name, and nothing is kept of
// it, until a start with space keeps it aside and writes the defaults.
TEST_F(HandEditedSettingsFiles, ADamagedFileStaysUnderItsNameWhileTheDiskIsFull)
{
    for (size_t index = 0; index < s_Files.size(); ++index)
    {
        const FileCase& row = s_Files[index];
        SCOPED_TRACE(row.name);
        const std::string directory = FolderFor(row.component, "damaged-full-" + std::to_string(index));
        const std::string path = directory + row.file;
        // Every file there, as a first start made it.
        StartAndStop(row.component, directory);
        SettingsTest::WriteBytes(path, s_Damaged);
        const std::map<std::string, Bytes> before = Snapshot(directory);

        {
            FullDisk full;
            for (int start = 0; start < 2; ++start)
            {
                LogCapture log;
                StartAndStop(row.component, directory);
                EXPECT_TRUE(Snapshot(directory) == before) << "start " << start << "\n" << AllLines(log);
                EXPECT_TRUE(log.Contains(std::strerror(ENOSPC), s_Error)) << AllLines(log);
            }
        }

        LogCapture log;
        StartAndStop(row.component, directory);
        const std::vector<std::string> kept = SettingsTest::NamesStartingWith(directory, row.file + ".corrupt-");
        ASSERT_EQ(kept.size(), 1u) << AllLines(log);
        EXPECT_EQ(SettingsTest::ReadBytes(directory + kept[0]), s_Damaged);
        EXPECT_NE(SettingsTest::ReadBytes(path), s_Damaged);
        EXPECT_EQ(log.Count("kept it as " + directory + kept[0]), 1u) << AllLines(log);
    }
}

// A file the user made read-only, in the folder or behind a link, is left as
// it is, with one line saying the settings were not saved; a writable file
// owned by someone else keeps its owner and its mode when it is rewritten.
TEST_F(HandEditedSettingsFiles, AReadOnlyFileIsLeftAndASaveKeepsOwnerAndMode)
{
    size_t index = 0;
    for (const FileCase& row : s_Files)
    {
        for (const bool linked : {false, true})
        {
            ++index;
            SCOPED_TRACE(std::string(row.name) + (linked ? ", behind a link" : ""));
            const std::string directory = FolderFor(row.component, "read-only-" + std::to_string(index));
            const std::string path = directory + row.file;
            StartAndStop(row.component, directory);
            const std::string dotfiles = SettingsTest::FreshDirectory("dotfiles-read-only-" + std::to_string(index));
            std::string file = path;
            if (linked)
            {
                file = dotfiles + row.file;
                fs::rename(path, file);
                fs::create_symlink(file, path);
            }
            // A hand edit the next save would undo.
            const Bytes stored = SettingsTest::ReadBytes(file);
            Bytes edited = stored;
            edited.push_back('\n');
            SettingsTest::WriteBytes(file, edited);
            ASSERT_EQ(chmod(file.c_str(), 0444), 0);
            const std::map<std::string, Bytes> before = Snapshot(directory);
            const std::map<std::string, Bytes> dotfilesBefore = Snapshot(dotfiles);

            LogCapture log;
            StartAndStop(row.component, directory);
            EXPECT_TRUE(Snapshot(directory) == before) << AllLines(log);
            EXPECT_TRUE(Snapshot(dotfiles) == dotfilesBefore) << AllLines(log);
            struct stat status = {};
            ASSERT_EQ(stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0444u);
            // The line names the file that is read-only, at the end of the
            // link, by its plain path.
            const std::string readOnly = linked ? fs::canonical(dotfiles).string() + "/" + row.file : path;
            EXPECT_EQ(LinesWith(log,
                                "Settings not saved to " + readOnly +
                                    ": it is read-only (mode 0444); the file is left as it is",
                                s_Error),
                      1u)
                << AllLines(log);
            EXPECT_EQ(LinesWith(log, readOnly, s_Error), 1u) << AllLines(log);

            // Writable again, owned by another user (where this process may
            // give a file away) and of a mode of its own.
            ASSERT_EQ(chmod(file.c_str(), 0604), 0);
            const bool root = geteuid() == 0;
            if (root)
            {
                ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
            }
            ASSERT_EQ(stat(file.c_str(), &status), 0);
            const uid_t owner = status.st_uid;
            const gid_t group = status.st_gid;
            // Every start (the engine file: every stop) writes each file.
            log.Clear();
            StartAndStop(row.component, directory);
            EXPECT_EQ(log.Count("", s_Error), 0u) << AllLines(log);
            EXPECT_NE(SettingsTest::ReadBytes(file), edited);
            ASSERT_EQ(stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0604u);
            EXPECT_EQ(status.st_uid, owner);
            EXPECT_EQ(status.st_gid, group);
        }
    }
}

// A folder that takes no new file (here: no write permission): the save of
// each file says so in one error line of one wording, whichever file it is.
TEST_F(HandEditedSettingsFiles, ASaveThatCannotMakeItsFileSaysSoInOneWording)
{
    size_t index = 0;
    for (const FileCase& row : s_Files)
    {
        ++index;
        SCOPED_TRACE(row.name);
        const std::string directory = FolderFor(row.component, "no-new-file-" + std::to_string(index));
        const std::string path = directory + row.file;
        ASSERT_EQ(chmod(directory.c_str(), 0555), 0);

        LogCapture log;
        SettingsTest::RunWithoutPermissionOverride([&]() { StartAndStop(row.component, directory); });
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        EXPECT_EQ(LinesWith(log,
                            "Save - Could not open file " + path + ": create temporary file: " +
                                std::strerror(EACCES),
                            s_Error),
                  1u)
            << AllLines(log);
        EXPECT_EQ(LinesWith(log, path + ":", s_Error), 1u) << AllLines(log);
        EXPECT_FALSE(fs::exists(path));
    }
}

// A file with an access list (here one granting another user write): a save
// keeps the list, and with it the mode that follows from it, as it keeps a
// file's owner and mode; the group gains nothing from the list's mask.
TEST_F(HandEditedSettingsFiles, ASaveKeepsTheAccessListOfTheFile)
{
    size_t index = 0;
    for (const FileCase& row : s_Files)
    {
        ++index;
        SCOPED_TRACE(row.name);
        const std::string directory = FolderFor(row.component, "access-list-" + std::to_string(index));
        const std::string path = directory + row.file;
        const Bytes edited = SavedThenEditedByHand(row.component, directory, path);
        const std::vector<unsigned char> list = SettingsTest::AccessListGrantingWrite(4321);
        if (setxattr(path.c_str(), SettingsTest::s_AccessListAttribute, list.data(), list.size(), 0) != 0)
        {
            ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
            GTEST_SKIP() << "the file system of the test's folder takes no access lists";
        }
        ASSERT_EQ(StatusOf(path).st_mode & 07777, 0664u);

        LogCapture log;
        StartAndStop(row.component, directory);
        EXPECT_NE(SettingsTest::ReadBytes(path), edited);
        EXPECT_EQ(AccessListOf(path), list);
        EXPECT_EQ(StatusOf(path).st_mode & 07777, 0664u);
        EXPECT_EQ(log.Count("", s_Error), 0u) << AllLines(log);
        EXPECT_EQ(LinesWith(log, path, s_Warning), 0u) << AllLines(log);
    }
}

// A file of another user that this process may write but not give away (a
// process that is not root; here root without the capability): a save
// cannot make a new file that keeps its owner, so it writes the file in place
// and says so in one line; owner, mode and file stay.
TEST_F(HandEditedSettingsFiles, AFileWhoseOwnerASaveCannotKeepIsWrittenInPlace)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "only root may make a file another user's for the test";
    }
    size_t index = 0;
    for (const FileCase& row : s_Files)
    {
        ++index;
        SCOPED_TRACE(row.name);
        const std::string directory = FolderFor(row.component, "in-place-" + std::to_string(index));
        const std::string path = directory + row.file;
        const Bytes edited = SavedThenEditedByHand(row.component, directory, path);
        ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        const struct stat before = StatusOf(path);

        LogCapture log;
        SettingsTest::RunWithoutGivingFilesAway([&]() { StartAndStop(row.component, directory); });
        EXPECT_NE(SettingsTest::ReadBytes(path), edited);
        const struct stat after = StatusOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 4321u);
        EXPECT_EQ(after.st_gid, 4322u);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        EXPECT_EQ(LinesWith(log,
                            "Save - Settings file " + path +
                                " was written in place: a new file could not take its owner (uid 4321, gid 4322): " +
                                std::strerror(EPERM),
                            s_Warning),
                  1u)
            << AllLines(log);
        EXPECT_EQ(LinesWith(log, path, s_Warning), 1u) << AllLines(log);
        EXPECT_EQ(log.Count("", s_Error), 0u) << AllLines(log);
        EXPECT_TRUE(SettingsTest::NamesStartingWith(directory, row.file + ".").empty()) << AllLines(log);
    }
}

// Stored users repeating the id of an earlier one: the start says them in
// one line with their count, the stop keeps the file as it was once and
// writes back one user of that id; the next start meets none of them.
TEST_F(HandEditedSettingsFiles, RepeatedStoredUsersAreSaidOnceAndNotCarriedOn)
{
    const std::string directory = SettingsTest::FreshDirectory("repeated-users");
    const std::string path = directory + s_EngineFile;
    Json::Value users(Json::arrayValue);
    Json::Value user(Json::objectValue);
    user["ID"] = 5;
    user["name"] = "Ann";
    for (int copy = 0; copy < 2000; ++copy)
    {
        users.append(user);
    }
    Json::Value other(Json::objectValue);
    other["ID"] = 6;
    other["name"] = "Bo";
    users.append(other);
    users.append(user);
    const Bytes original = EngineFileWithUsers(users);
    SettingsTest::WriteBytes(path, original);

    LogCapture log;
    StartAndStop(false, directory);
    EXPECT_EQ(LinesWith(log,
                        "ReplaceWithCopiesOf - 2000 stored users, from user 0x5 on, are ignored: each has the id of "
                        "an earlier stored user.",
                        s_Warning),
              1u)
        << AllLines(log).substr(0, 2000);
    EXPECT_EQ(LinesWith(log, "stored user", s_Warning), 1u);
    const std::vector<std::string> kept = SettingsTest::NamesStartingWith(directory, s_EngineFile + ".unread-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(SettingsTest::ReadBytes(directory + kept[0]), original);
    Json::Value written;
    const Bytes bytes = SettingsTest::ReadBytes(path);
    ASSERT_TRUE(Json::Reader().parse(std::string(bytes.begin(), bytes.end()), written));
    ASSERT_EQ(written["userSettings"]["users"].size(), 2u);
    EXPECT_EQ(written["userSettings"]["users"][0]["ID"].asUInt(), 5u);
    EXPECT_EQ(written["userSettings"]["users"][1]["ID"].asUInt(), 6u);

    log.Clear();
    StartAndStop(false, directory);
    EXPECT_EQ(LinesWith(log, "stored user", s_Warning), 0u) << AllLines(log);
    EXPECT_EQ(SettingsTest::NamesStartingWith(directory, s_EngineFile + ".unread-").size(), 1u);
    EXPECT_EQ(SettingsTest::ReadBytes(path), bytes);
}

// 100 stored users, each listed three times: the start counts users, not
// entries. Beyond the 16 kept, 84 users are said; every later entry of an id
// listed before (a kept user's or not) is one repeating an id.
TEST_F(HandEditedSettingsFiles, UsersListedSeveralTimesBeyondTheLimitAreCountedOnce)
{
    const std::string directory = SettingsTest::FreshDirectory("users-listed-again");
    Json::Value users(Json::arrayValue);
    for (int pass = 0; pass < 3; ++pass)
    {
        for (unsigned int id = 1; id <= 100; ++id)
        {
            Json::Value user(Json::objectValue);
            user["ID"] = id;
            user["name"] = "User " + std::to_string(id);
            users.append(user);
        }
    }
    SettingsTest::WriteBytes(directory + s_EngineFile, EngineFileWithUsers(users));

    LogCapture log;
    StartAndStop(false, directory);
    EXPECT_EQ(LinesWith(log,
                        "ReplaceWithCopiesOf - 84 stored users, from user 0x11 on, are ignored: at most 16 users are "
                        "kept.",
                        s_Warning),
              1u)
        << AllLines(log);
    EXPECT_EQ(LinesWith(log,
                        "ReplaceWithCopiesOf - 200 stored users, from user 0x1 on, are ignored: each has the id of an "
                        "earlier stored user.",
                        s_Warning),
              1u)
        << AllLines(log);
    EXPECT_EQ(LinesWith(log, "stored user", s_Warning), 2u) << AllLines(log);
}

// A device settings file holding calibration settings (a calibrations file
// copied over it) is left as it is: one line at each start, nothing kept
// aside, and nothing written to it, at the start or at the stop.
TEST_F(HandEditedSettingsFiles, ADeviceFileOfAnotherKindIsLeftAsItIsWithOneLine)
{
    const Bytes calibrations =
        SettingsTest::SettingsFile(s_CalibrationMagic, 3, 1, 1, R"({"gloveProfiles": null, "users": null})");
    for (size_t index = 0; index < 2; ++index)
    {
        const bool component = index == 1;
        const std::string file = component ? s_ComponentDevicesFile : s_EngineDevicesFile;
        SCOPED_TRACE(file);
        const std::string directory = FolderFor(component, "other-kind-" + std::to_string(index));
        const std::string path = directory + file;
        SettingsTest::WriteBytes(path, calibrations);

        for (int start = 0; start < 2; ++start)
        {
            LogCapture log;
            StartAndStop(component, directory);
            EXPECT_EQ(SettingsTest::ReadBytes(path), calibrations);
            EXPECT_TRUE(SettingsTest::NamesStartingWith(directory, file + ".").empty()) << AllLines(log);
            EXPECT_EQ(LinesWith(log,
                                "LoadOrCreate - Settings file " + path +
                                    " holds Calibrations settings, not Devices; it is left as it is, and no Devices "
                                    "settings are read from it or saved to it",
                                s_Error),
                      1u)
                << AllLines(log);
            EXPECT_EQ(log.Count("", s_Error), 1u) << AllLines(log);
        }
    }
}
} // namespace
} // namespace HandEditedSettingsFilesTests
