// The copy kept of a settings file before it is rewritten: a hard link where
// the file system makes one, and otherwise (the link step refused as a file
// system without hard links refuses it) a copy of the file's bytes and
// permissions under the same free name; any other refusal keeps nothing.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsBackup.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"

namespace SettingsBackupTests
{
namespace
{
using HubraLite::Definitions::Settings::KeepSettingsFileCopy;
using HubraLite::Definitions::Settings::SettingsLinkStep;
using SettingsTest::Bytes;
using SettingsTest::FreshDirectory;

struct Refusal
{
    const char* name;
    SettingsLinkStep linkStep;
    // Whether a copy of the bytes is kept in place of the link.
    bool copied;
    int error;
};

const std::vector<Refusal> s_Refusals = {
    {"EPERM (no hard links at all)", [](const char*, const char*) { errno = EPERM; return -1; }, true, 0},
    {"EMLINK", [](const char*, const char*) { errno = EMLINK; return -1; }, true, 0},
    {"EXDEV", [](const char*, const char*) { errno = EXDEV; return -1; }, true, 0},
    {"ENOTSUP", [](const char*, const char*) { errno = ENOTSUP; return -1; }, true, 0},
    {"ENOSYS", [](const char*, const char*) { errno = ENOSYS; return -1; }, true, 0},
    {"EACCES", [](const char*, const char*) { errno = EACCES; return -1; }, false, EACCES},
    {"ENOSPC", [](const char*, const char*) { errno = ENOSPC; return -1; }, false, ENOSPC},
};

struct stat StatusOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

TEST(SettingsBackup, WithoutHardLinksTheBytesAndPermissionsAreCopied)
{
    size_t index = 0;
    for (const Refusal& row : s_Refusals)
    {
        SCOPED_TRACE(row.name);
        const std::string directory = FreshDirectory("kept-copy-" + std::to_string(index++));
        const std::string path = directory + "Settings.json";
        const Bytes stored = SettingsTest::Files::BytesOf("{\"autoPair\": \"a text\"}");
        SettingsTest::WriteBytes(path, stored);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);

        std::string keptPath;
        std::string error;
        const bool kept = KeepSettingsFileCopy(path, ".unread-", keptPath, error, row.linkStep);
        EXPECT_EQ(kept, row.copied) << error;
        EXPECT_EQ(SettingsTest::ReadBytes(path), stored);
        const std::vector<std::string> names = SettingsTest::NamesStartingWith(directory, "Settings.json.unread-");
        if (!row.copied)
        {
            EXPECT_EQ(error, std::strerror(row.error));
            EXPECT_TRUE(names.empty());
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(keptPath, directory + names[0]);
        EXPECT_EQ(SettingsTest::ReadBytes(keptPath), stored);
        // A file of its own, not a second name of the same file.
        const struct stat original = StatusOf(path);
        const struct stat copy = StatusOf(keptPath);
        EXPECT_NE(copy.st_ino, original.st_ino);
        EXPECT_EQ(original.st_nlink, 1u);
        EXPECT_EQ(copy.st_mode & 07777, 0640u);

        // A second copy takes a name of its own; the first stays as it was.
        std::string secondPath;
        ASSERT_TRUE(KeepSettingsFileCopy(path, ".unread-", secondPath, error, row.linkStep)) << error;
        EXPECT_NE(secondPath, keptPath);
        EXPECT_EQ(SettingsTest::ReadBytes(secondPath), stored);
        EXPECT_EQ(SettingsTest::ReadBytes(keptPath), stored);
        EXPECT_EQ(SettingsTest::NamesStartingWith(directory, "Settings.json.unread-").size(), 2u);
    }
}

// Where the file system makes hard links, the kept copy is one.
TEST(SettingsBackup, AHardLinkIsKeptWhereTheFileSystemMakesOne)
{
    const std::string directory = FreshDirectory("kept-link");
    const std::string path = directory + "Settings.json";
    SettingsTest::WriteBytes(path, SettingsTest::Files::BytesOf("{}"));
    std::string keptPath;
    std::string error;
    ASSERT_TRUE(KeepSettingsFileCopy(path, ".newer-", keptPath, error)) << error;
    EXPECT_EQ(keptPath.rfind(path + ".newer-", 0), 0u) << keptPath;
    EXPECT_EQ(StatusOf(keptPath).st_ino, StatusOf(path).st_ino);
    EXPECT_EQ(StatusOf(path).st_nlink, 2u);
}
} // namespace
} // namespace SettingsBackupTests
