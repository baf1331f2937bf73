// Settings files on disk as an application meets them through the exported
// functions: a save that fails because the disk is full leaves the folder
// exactly as it was, with one error line, also where the file held values that
// were not read or was written by a newer version; and a settings file that is
// a symbolic link (a dotfiles folder) stays a link while the file it leads to
// is rewritten.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

namespace SettingsFilesOnDiskTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;
using SettingsTest::Bytes;
using SettingsTest::FullDisk;
using namespace SettingsTest::Files;

// An engine settings file with a stored user (kept, since automatic
// assignment is off), a telemetry salt of its own (so that every start writes
// the same file) and, when asked, a value that is not read.
Bytes EngineFile(bool withUnreadValue)
{
    Json::Value document;
    Json::Reader().parse(R"({
        "coordinatorSettings": {"logLevel": "info"},
        "estimationSystemSettings": {"ignoreThumbIMU": true, "ignoreFingerIMU": true, "pinchCompensation": false,
                                     "casingCompensation": 0.5, "logLevel": "debug"},
        "telemetrySettings": {"enableTelemetry": false, "endpointHost": "",
                              "macAddressSalt": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
        "userSettings": {"autoAssignment": false,
                         "users": [{"ID": 5, "name": "Ann", "dongleID": 0, "leftGloveID": 0, "rightGloveID": 0}]}})",
                         document);
    if (withUnreadValue)
    {
        document["estimationSystemSettings"]["ignoreThumbIMU"] = "yes";
    }
    return BytesOf(Json::StyledWriter().write(document));
}

// A device settings file of settings version 3.<minor>, with an autoPair
// given as JSON text.
Bytes DevicesFile(unsigned int minor, const std::string& autoPair)
{
    return SettingsTest::SettingsFile(s_DeviceMagic, 3, minor, minor == 1 ? 1 : 0,
                                      R"({"autoPair": )" + autoPair +
                                          R"(, "makerVendorID": 4660, "firmwareUploadTimeLimitSeconds": 120})");
}

// What a folder holds: every entry with its bytes, a link as its link text.
std::map<std::string, Bytes> Snapshot(const std::string& directory)
{
    std::map<std::string, Bytes> entries;
    for (const std::string& name : SettingsTest::ListDirectory(directory))
    {
        const std::string path = directory + name;
        entries[name] = fs::is_symlink(fs::symlink_status(path)) ? BytesOf("-> " + fs::read_symlink(path).string())
                                                                  : SettingsTest::ReadBytes(path);
    }
    return entries;
}

std::vector<std::string> Names(const std::map<std::string, Bytes>& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
    {
        names.push_back(entry.first);
    }
    return names;
}

// The error lines that name the file (followed by the reason).
size_t ErrorLinesNaming(const LogCapture& log, const std::string& path)
{
    size_t count = 0;
    for (const auto& line : log.Lines())
    {
        if (line.severity == s_Error && line.text.find(path + ":") != std::string::npos)
        {
            ++count;
        }
    }
    return count;
}

std::string AllLines(const LogCapture& log)
{
    std::string text;
    for (const auto& line : log.Lines())
    {
        text += line.text + "\n";
    }
    return text;
}

// The device component's settings folder, emptied.
std::string ComponentDirectory()
{
    const std::string directory = KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/";
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

class SettingsFilesOnDisk : public InitializedApiTest
{
protected:
    void TearDown() override
    {
        SettingsFileWriter::SetDefaultWriteFunction(nullptr);
        InitializedApiTest::TearDown();
    }

    static void ConnectAndDisconnect(const std::string& directory)
    {
        ASSERT_EQ(HubraSdk_SetSettingsLocation(directory.c_str()), SdkResult_Success);
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    }

    static void InitializeAndShutDownDevices()
    {
        ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
        ASSERT_EQ(Devices_ShutDown(), SdkResult_Success);
    }

    // A start and stop as the case makes it: a connect with its settings in
    // the directory, or the device component.
    static void StartAndStop(bool component, const std::string& directory)
    {
        if (component)
        {
            InitializeAndShutDownDevices();
        }
        else
        {
            ConnectAndDisconnect(directory);
        }
    }
};

struct FullDiskCase
{
    const char* name;
    // Through the device component rather than a connect.
    bool component;
    // The file that held something its rewrite drops, and its bytes.
    std::string file;
    Bytes bytes;
    // The suffix of its kept copy once a save succeeds.
    const char* keptSuffix;
};

// A save on a full disk never takes a file away from its name: the folder
// is byte for byte as it was, each file's failure is one error line, and the
// next start reads the same files (the stored user, every sound hand edit).
// Once the disk takes writes again, the file is kept aside once and rewritten.
TEST_F(SettingsFilesOnDisk, ASaveOnAFullDiskLeavesTheFolderAsItWas)
{
    const std::vector<FullDiskCase> cases = {
        {"engine file with a value not read", false, s_EngineFile, EngineFile(true), ".unread-"},
        {"engine device file with a value not read", false, s_EngineDevicesFile, DevicesFile(1, R"("yes")"),
         ".unread-"},
        {"engine device file of a newer version", false, s_EngineDevicesFile, DevicesFile(2, "true"), ".newer-"},
        {"component device file with a value not read", true, s_ComponentDevicesFile, DevicesFile(1, "[true]"),
         ".unread-"},
        {"component device file of a newer version", true, s_ComponentDevicesFile, DevicesFile(2, "true"),
         ".newer-"},
    };
    for (size_t index = 0; index < cases.size(); ++index)
    {
        const FullDiskCase& row = cases[index];
        SCOPED_TRACE(row.name);
        const std::string directory =
            row.component ? ComponentDirectory() : SettingsTest::FreshDirectory("full-disk-" + std::to_string(index));
        const std::string path = directory + row.file;
        if (!row.component)
        {
            // Every file of the engine is there, as a first start made it.
            SettingsTest::WriteBytes(directory + s_EngineFile, EngineFile(false));
            ConnectAndDisconnect(directory);
            for (const std::string& name : SettingsTest::ListDirectory(directory))
            {
                if (name != s_EngineFile && name != s_EngineDevicesFile && name != s_EngineCalibrationsFile)
                {
                    fs::remove(directory + name);
                }
            }
        }
        SettingsTest::WriteBytes(path, row.bytes);
        const std::map<std::string, Bytes> before = Snapshot(directory);

        {
            FullDisk full;
            for (int start = 0; start < 2; ++start)
            {
                LogCapture log;
                StartAndStop(row.component, directory);
                const std::map<std::string, Bytes> after = Snapshot(directory);
                EXPECT_EQ(Names(after), Names(before)) << AllLines(log);
                EXPECT_TRUE(after == before) << "start " << start;
                EXPECT_EQ(ErrorLinesNaming(log, path), 1u) << AllLines(log);
                EXPECT_TRUE(log.Contains(std::strerror(ENOSPC), s_Error)) << AllLines(log);
                for (const std::string& name : Names(before))
                {
                    EXPECT_LE(ErrorLinesNaming(log, directory + name), 1u) << name << "\n" << AllLines(log);
                }
            }
        }

        // The disk takes writes again: the file as it was is kept once.
        LogCapture log;
        StartAndStop(row.component, directory);
        const std::vector<std::string> kept = SettingsTest::NamesStartingWith(directory, row.file + row.keptSuffix);
        ASSERT_EQ(kept.size(), 1u) << AllLines(log);
        EXPECT_EQ(SettingsTest::ReadBytes(directory + kept[0]), row.bytes);
        EXPECT_NE(SettingsTest::ReadBytes(path), row.bytes);
        EXPECT_EQ(log.Count("", s_Error), 0u) << AllLines(log);
        if (row.file == s_EngineFile)
        {
            Json::Value written;
            const Bytes bytes = SettingsTest::ReadBytes(path);
            ASSERT_TRUE(Json::Reader().parse(std::string(bytes.begin(), bytes.end()), written));
            EXPECT_EQ(written["userSettings"]["users"][0]["ID"].asUInt(), 5u);
            EXPECT_EQ(written["userSettings"]["users"][0]["name"], "Ann");
            EXPECT_EQ(written["estimationSystemSettings"]["ignoreFingerIMU"], true);
        }
    }
}

struct LinkCase
{
    const char* name;
    bool component;
    std::string file;
    Bytes bytes;
    // A link relative to the link's folder, or an absolute one.
    bool relative;
    // Whether the file held a value that is not read (so a copy is kept).
    bool unread;
};

// A settings file that is a symbolic link into another folder stays that
// link: the file it leads to holds what a plain file would hold, byte for
// byte, and a copy kept of it lies beside it.
TEST_F(SettingsFilesOnDisk, ASettingsFileThatIsALinkStaysALink)
{
    const std::vector<LinkCase> cases = {
        {"engine file, relative link", false, s_EngineFile, EngineFile(false), true, false},
        {"engine file with a value not read, absolute link", false, s_EngineFile, EngineFile(true), false, true},
        {"engine device file, relative link", false, s_EngineDevicesFile, DevicesFile(1, "true"), true, false},
        {"component device file with a value not read", true, s_ComponentDevicesFile, DevicesFile(1, R"("yes")"),
         false, true},
    };
    for (size_t index = 0; index < cases.size(); ++index)
    {
        const LinkCase& row = cases[index];
        SCOPED_TRACE(row.name);

        // What the same start writes to a plain file.
        const std::string plain =
            row.component ? ComponentDirectory() : SettingsTest::FreshDirectory("plain-" + std::to_string(index));
        SettingsTest::WriteBytes(plain + row.file, row.bytes);
        StartAndStop(row.component, plain);
        const Bytes expected = SettingsTest::ReadBytes(plain + row.file);
        ASSERT_FALSE(expected.empty());

        const std::string dotfiles = SettingsTest::FreshDirectory("dotfiles-" + std::to_string(index));
        const std::string directory =
            row.component ? ComponentDirectory() : SettingsTest::FreshDirectory("linked-" + std::to_string(index));
        const std::string target = dotfiles + "kalvo-" + row.file;
        SettingsTest::WriteBytes(target, row.bytes);
        const fs::path linkText =
            row.relative ? fs::path("../dotfiles-" + std::to_string(index) + "/kalvo-" + row.file) : fs::path(target);
        fs::create_symlink(linkText, directory + row.file);
        ASSERT_EQ(SettingsTest::ReadBytes(directory + row.file), row.bytes);

        LogCapture log;
        StartAndStop(row.component, directory);

        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(directory + row.file))) << AllLines(log);
        EXPECT_EQ(fs::read_symlink(directory + row.file), linkText);
        EXPECT_EQ(SettingsTest::ReadBytes(target), expected);
        const std::vector<std::string> kept = SettingsTest::NamesStartingWith(dotfiles, "kalvo-" + row.file + ".");
        if (row.unread)
        {
            ASSERT_EQ(kept.size(), 1u) << AllLines(log);
            EXPECT_EQ(SettingsTest::ReadBytes(dotfiles + kept[0]), row.bytes);
            EXPECT_EQ(log.Count("held values that were not read; kept it as " + dotfiles + kept[0]), 1u)
                << AllLines(log);
        }
        else
        {
            EXPECT_TRUE(kept.empty()) << ::testing::PrintToString(kept);
        }
        EXPECT_EQ(SettingsTest::ListDirectory(dotfiles).size(), 1u + kept.size());
        EXPECT_EQ(log.Count("", s_Error), 0u) << AllLines(log);
    }
}

// An engine file with more stored users than the engine keeps: the start says
// them in one line as always, and the stop writes back the users the engine
// keeps, having kept the file as it was beside it once; the next start reads
// only those.
TEST_F(SettingsFilesOnDisk, StoredUsersBeyondTheLimitAreKeptAsideOnceAndNotCarriedOn)
{
    const std::string directory = SettingsTest::FreshDirectory("many-users");
    const std::string path = directory + s_EngineFile;
    Json::Value document;
    const Bytes engine = EngineFile(false);
    ASSERT_TRUE(Json::Reader().parse(std::string(engine.begin(), engine.end()), document));
    Json::Value users(Json::arrayValue);
    for (unsigned int id = 1; id <= 40; ++id)
    {
        Json::Value user(Json::objectValue);
        user["ID"] = id;
        user["name"] = "User " + std::to_string(id);
        users.append(user);
    }
    document["userSettings"]["users"] = users;
    const Bytes original = BytesOf(Json::StyledWriter().write(document));
    SettingsTest::WriteBytes(path, original);

    LogCapture log;
    ConnectAndDisconnect(directory);
    EXPECT_EQ(log.Count("24 stored users, from user 0x11 on, are ignored: at most 16 users are kept.", 2), 1u)
        << AllLines(log);
    const std::vector<std::string> kept = SettingsTest::NamesStartingWith(directory, s_EngineFile + ".unread-");
    ASSERT_EQ(kept.size(), 1u) << AllLines(log);
    EXPECT_EQ(SettingsTest::ReadBytes(directory + kept[0]), original);
    Json::Value written;
    const Bytes bytes = SettingsTest::ReadBytes(path);
    ASSERT_TRUE(Json::Reader().parse(std::string(bytes.begin(), bytes.end()), written));
    ASSERT_EQ(written["userSettings"]["users"].size(), 16u);
    for (Json::ArrayIndex index = 0; index < 16; ++index)
    {
        EXPECT_EQ(written["userSettings"]["users"][index]["ID"].asUInt(), index + 1);
    }

    log.Clear();
    ConnectAndDisconnect(directory);
    EXPECT_FALSE(log.Contains("stored users", 2)) << AllLines(log);
    EXPECT_EQ(SettingsTest::NamesStartingWith(directory, s_EngineFile + ".unread-").size(), 1u);
    EXPECT_EQ(SettingsTest::ReadBytes(path), bytes);
}
} // namespace
} // namespace SettingsFilesOnDiskTests
