// Settings files kept by hand, as an application meets them through the
// exported functions: the temporary files of saves killed before they finished
// go at the next start; a damaged file behind a link is kept beside the file it
// leads to while the link stays, and a link that loops or leads to a directory
// is left alone; a damaged file stays under its name while the disk is full;
// a file the user made read-only is not replaced, and a save keeps a file's
// owner and mode; stored users repeating an id are said in one line and not
// carried on; a device settings file holding another kind of settings is kept
// aside with one line.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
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

// A save killed between its write and its rename leaves "<file>.tmp-<pid>-<n>":
// the next start removes those of processes that no longer run, with one line
// per file, and leaves those of a running process and names of other forms.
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
                                               row.file + ".tmp-" + std::to_string(ended) + "-17"};
        // Process 1 runs; the others are no temporary files of a save.
        const std::vector<std::string> kept = {row.file + ".tmp-1-3", row.file + ".tmp-x-3",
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
        EXPECT_EQ(LinesWith(log, "Removed 2 temporary files of saves of " + path + " that did not finish", s_Warning),
                  1u)
            << AllLines(log);
        EXPECT_EQ(LinesWith(log, "temporary file", s_Warning), 1u) << AllLines(log);
        EXPECT_TRUE(fs::is_regular_file(path));

        log.Clear();
        StartAndStop(row.component, directory);
        EXPECT_EQ(LinesWith(log, "temporary file", s_Warning), 0u) << AllLines(log);
    }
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
            EXPECT_EQ(LinesWith(log,
                                "Settings not saved to " + path +
                                    ": it is read-only (mode 0444); the file is left as it is",
                                s_Error),
                      1u)
                << AllLines(log);
            EXPECT_EQ(LinesWith(log, path, s_Error), 1u) << AllLines(log);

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

// A device settings file holding calibration settings (a calibrations file
// copied over it): one line, the file kept aside, and default device
// settings written in its place.
TEST_F(HandEditedSettingsFiles, ADeviceFileOfAnotherKindIsKeptAsideWithOneLine)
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

        LogCapture log;
        StartAndStop(component, directory);
        const std::vector<std::string> kept = SettingsTest::NamesStartingWith(directory, file + ".otherkind-");
        ASSERT_EQ(kept.size(), 1u) << AllLines(log);
        EXPECT_EQ(SettingsTest::ReadBytes(directory + kept[0]), calibrations);
        EXPECT_EQ(LinesWith(log,
                            "Settings file " + path + " holds Calibrations settings, not Devices; kept it as " +
                                directory + kept[0],
                            s_Error),
                  1u)
            << AllLines(log);
        EXPECT_EQ(log.Count("", s_Error), 1u) << AllLines(log);
        const Bytes written = SettingsTest::ReadBytes(path);
        ASSERT_GT(written.size(), s_DeviceMagic.size());
        EXPECT_EQ(std::string(written.begin(), written.begin() + s_DeviceMagic.size()), s_DeviceMagic);
    }
}
} // namespace
} // namespace HandEditedSettingsFilesTests
