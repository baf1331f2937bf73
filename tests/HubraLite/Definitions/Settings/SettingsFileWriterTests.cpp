// The settings file writer's housekeeping: the temporary files a killed save
// left are removed only when they bear a writer's name and no writer holds
// them, a writer holds its file until it is in place, the file a link leads
// to is named by its plain path, a replacement takes the access list of the
// file it replaces, and a file whose owner a new file cannot take is
// rewritten in place, from a complete copy beside it that the next start
// restores when the write did not finish; a replacement keeps the file's
// "user." extended attributes, and the copies of unfinished writes in place
// go once a write completes, unless a writer holds them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"

namespace SettingsFileWriterTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using SettingsTest::Bytes;
using SettingsTest::EndedProcess;
using SettingsTest::FreshDirectory;

struct LeftName
{
    std::string name;
    bool removed;
};

// A regular file "<file>.tmp-<pid>-<n>" (numbers without sign or leading
// zero, the pid no larger than any process id can be) goes when nobody holds
// its lock, whatever process its pid names: an ended one, a running one
// (process 1), this one. One a writer holds (here the test), other names,
// other files', and a folder, a link or a FIFO of such a name stay.
TEST(SettingsFileWriter, OnlyUnheldTemporaryFilesOfAWritersNameAreRemoved)
{
    const std::string directory = FreshDirectory("unfinished-saves");
    const std::string ended = std::to_string(EndedProcess());
    const std::string own = std::to_string(getpid());
    const std::vector<LeftName> names = {
        {"Settings.json.tmp-" + ended + "-0", true},
        {"Settings.json.tmp-" + ended + "-123", true},
        {"Settings.json.tmp-" + own + "-0", true},
        {"Settings.json.tmp-1-0", true},
        {"Settings.json.tmp-4194304-18446744073709551615", true},
        {"Settings.json.tmp-4194305-1", false},
        {"Settings.json.tmp-20261217-1", false},
        {"Settings.json.tmp-20261217-1x", false},
        {"Settings.json.tmp-0-1", false},
        {"Settings.json.tmp-0" + ended + "-1", false},
        {"Settings.json.tmp-" + ended + "-01", false},
        {"Settings.json.tmp-+" + ended + "-1", false},
        {"Settings.json.tmp-" + ended + "-+1", false},
        {"Settings.json.tmp-" + ended + "-123456789012345678901", false},
        {"Settings.json.tmp-abc", false},
        {"Settings.json.tmp-" + ended, false},
        {"Settings.json.tmp-" + ended + "-", false},
        {"Settings.json.tmp-" + ended + "-1-2", false},
        {"Settings.json.tmp--" + ended + "-1", false},
        {"Other.json.tmp-" + ended + "-0", false},
        {"Settings.json", false},
    };
    for (const LeftName& entry : names)
    {
        SettingsTest::WriteBytes(directory + entry.name, Bytes{'{'});
    }
    const std::string held = "Settings.json.tmp-" + ended + "-7";
    SettingsTest::WriteBytes(directory + held, Bytes{'{'});
    const int holder = open((directory + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    fs::create_directory(directory + "Settings.json.tmp-" + ended + "-9");
    fs::create_symlink(directory + "Other.json.tmp-" + ended + "-0", directory + "Settings.json.tmp-" + ended + "-8");
    ASSERT_EQ(mkfifo((directory + "Settings.json.tmp-" + ended + "-6").c_str(), 0600), 0);

    // The names removed, in ascending order.
    std::vector<std::string> removed;
    for (const LeftName& entry : names)
    {
        if (entry.removed)
        {
            removed.push_back(entry.name);
        }
    }
    std::sort(removed.begin(), removed.end());
    ASSERT_EQ(removed.size(), 5u);
    EXPECT_EQ(SettingsFileWriter::RemoveUnfinishedSaves(directory + "Settings.json"), removed);
    for (const LeftName& entry : names)
    {
        EXPECT_EQ(fs::exists(fs::symlink_status(directory + entry.name)), !entry.removed) << entry.name;
    }
    EXPECT_TRUE(fs::is_regular_file(directory + held));
    EXPECT_TRUE(fs::is_directory(directory + "Settings.json.tmp-" + ended + "-9"));
    EXPECT_TRUE(fs::is_symlink(directory + "Settings.json.tmp-" + ended + "-8"));
    EXPECT_EQ(fs::status(directory + "Settings.json.tmp-" + ended + "-6").type(), fs::file_type::fifo);
    EXPECT_TRUE(SettingsFileWriter::RemoveUnfinishedSaves(directory + "Settings.json").empty());

    // Let go, it is what a killed save leaves.
    close(holder);
    EXPECT_EQ(SettingsFileWriter::RemoveUnfinishedSaves(directory + "Settings.json"),
              std::vector<std::string>{"Settings.json.tmp-" + ended + "-7"});
    EXPECT_FALSE(fs::exists(directory + held));

    // Through a link, those beside the file it leads to go.
    const std::string linked = FreshDirectory("unfinished-saves-linked");
    SettingsTest::WriteBytes(linked + "Settings.json.tmp-" + ended + "-0", Bytes{'{'});
    fs::create_symlink(linked + "Settings.json", directory + "Linked.json");
    EXPECT_EQ(SettingsFileWriter::RemoveUnfinishedSaves(directory + "Linked.json"),
              std::vector<std::string>{"Settings.json.tmp-" + ended + "-0"});
    EXPECT_FALSE(fs::exists(linked + "Settings.json.tmp-" + ended + "-0"));
}

// A writer holds its temporary file from before it bears its name until it
// is in place: a clean-up while the bytes are written leaves it, and the save
// (which keeps the replaced file aside after the write) is written.
TEST(SettingsFileWriter, AWriterHoldsItsTemporaryFileUntilItIsInPlace)
{
    const std::string directory = FreshDirectory("held-while-written");
    const std::string path = directory + "Settings.json";
    SettingsTest::WriteBytes(path, Bytes{'o', 'l', 'd'});
    std::vector<std::string> seen;
    std::size_t removed = 0;
    const SettingsFileWriter writer([&](int descriptor, const unsigned char* data, std::size_t size) -> ssize_t {
        seen = SettingsTest::NamesStartingWith(directory, "Settings.json.tmp-");
        removed += SettingsFileWriter::RemoveUnfinishedSaves(path).size();
        return ::write(descriptor, data, size);
    });
    std::string keptPath;
    std::string error;
    const Bytes bytes = {'{', '}'};
    ASSERT_EQ(writer.WriteFile(path, bytes, ".unread-", keptPath, error), SettingsFileWriter::Result::Written)
        << error;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("Settings.json.tmp-" + std::to_string(getpid()) + "-", 0), 0u) << seen[0];
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(SettingsTest::ReadBytes(path), bytes);
    EXPECT_EQ(SettingsTest::ReadBytes(keptPath), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(SettingsTest::NamesStartingWith(directory, "Settings.json.tmp-").empty());
}

// The file a relative link leads to is named without "..", and a loop is no
// file at all.
TEST(SettingsFileWriter, TheTargetOfALinkIsNamedPlainly)
{
    const std::string directory = FreshDirectory("plain-target/settings/Hubra 3");
    const std::string dotfiles = FreshDirectory("plain-target/dotfiles");
    fs::create_symlink("../../dotfiles/kalvo.json", directory + "Settings.json");
    const SettingsFileWriter::Target target = SettingsFileWriter::FindTarget(directory + "Settings.json");
    EXPECT_EQ(target.kind, SettingsFileWriter::TargetKind::ThroughLink);
    EXPECT_EQ(target.path, fs::canonical(dotfiles).string() + "/kalvo.json");

    fs::create_symlink("Loop.json", directory + "Loop.json");
    EXPECT_EQ(SettingsFileWriter::FindTarget(directory + "Loop.json").kind,
              SettingsFileWriter::TargetKind::Unfollowable);
    EXPECT_EQ(SettingsFileWriter::FindTarget(directory + "Plain.json").kind,
              SettingsFileWriter::TargetKind::NotALink);
    EXPECT_EQ(SettingsFileWriter::FindTarget(directory + "Plain.json").path, directory + "Plain.json");
}
std::vector<unsigned char> AttributeOf(const std::string& path, const char* name)
{
    std::vector<unsigned char> value(256);
    const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return value;
}

struct stat StatusOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// A replacement has the access list of the file it replaces, or none where
// that had none, whatever list its folder hands new files; the mode follows.
TEST(SettingsFileWriter, AReplacementTakesTheAccessListOfTheFileItReplaces)
{
    const std::vector<unsigned char> list = SettingsTest::AccessListGrantingWrite(4321);
    for (const bool listOnTheFile : {true, false})
    {
        SCOPED_TRACE(listOnTheFile ? "a list on the file" : "a list for new files of the folder");
        const std::string directory =
            FreshDirectory(std::string("access-list-") + (listOnTheFile ? "file" : "folder"));
        const std::string path = directory + "Settings.json";
        SettingsTest::WriteBytes(path, Bytes{'o', 'l', 'd'});
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        const std::string target = listOnTheFile ? path : directory;
        const char* const attribute = listOnTheFile ? SettingsTest::s_AccessListAttribute : "system.posix_acl_default";
        if (setxattr(target.c_str(), attribute, list.data(), list.size(), 0) != 0)
        {
            ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
            GTEST_SKIP() << "the file system of the test's folder takes no access lists";
        }
        const std::vector<unsigned char> before = AttributeOf(path, SettingsTest::s_AccessListAttribute);
        const mode_t mode = StatusOf(path).st_mode & 07777;
        const ino_t file = StatusOf(path).st_ino;

        std::string error;
        ASSERT_EQ(SettingsFileWriter().WriteFile(path, Bytes{'{', '}'}, error), SettingsFileWriter::Result::Written)
            << error;
        EXPECT_NE(StatusOf(path).st_ino, file);
        EXPECT_EQ(AttributeOf(path, SettingsTest::s_AccessListAttribute), before);
        EXPECT_EQ(before.empty(), !listOnTheFile);
        EXPECT_EQ(StatusOf(path).st_mode & 07777, mode);
    }
}

// A file of another user, which a process that may not give files away (here
// root without that capability) cannot make anew: it is rewritten in place,
// owner, mode and file kept, with the reason; the copy kept of it is a copy of
// its bytes (a link would have been rewritten with it).
TEST(SettingsFileWriter, AFileWhoseOwnerCannotBeKeptIsRewrittenInPlace)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "only root may make a file another user's for the test";
    }
    const std::string directory = FreshDirectory("in-place");
    const std::string path = directory + "Settings.json";
    const Bytes old = {'a', ' ', 'l', 'o', 'n', 'g', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};
    SettingsTest::WriteBytes(path, old);
    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    const ino_t file = StatusOf(path).st_ino;

    SettingsFileWriter::Result result = SettingsFileWriter::Result::CouldNotWrite;
    std::string keptPath;
    std::string error;
    const Bytes bytes = {'{', '}'};
    SettingsTest::RunWithoutGivingFilesAway(
        [&]() { result = SettingsFileWriter().WriteFile(path, bytes, ".unread-", keptPath, error); });
    ASSERT_EQ(result, SettingsFileWriter::Result::WrittenInPlace) << error;
    EXPECT_EQ(error, std::string("a new file could not take its owner (uid 4321, gid 4322): ") + std::strerror(EPERM));
    EXPECT_EQ(SettingsTest::ReadBytes(path), bytes);
    const struct stat status = StatusOf(path);
    EXPECT_EQ(status.st_ino, file);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(status.st_nlink, 1u);
    ASSERT_EQ(SettingsTest::NamesStartingWith(directory, "Settings.json.unread-").size(), 1u);
    EXPECT_EQ(SettingsTest::ReadBytes(keptPath), old);
    EXPECT_TRUE(SettingsTest::NamesStartingWith(directory, "Settings.json.tmp-").empty());
}
// A replacement carries the file's "user." extended attributes over (a
// rename would drop them); where one cannot be given, the file is written in
// place instead.
TEST(SettingsFileWriter, AReplacementKeepsTheUserAttributesOfTheFile)
{
    const std::string directory = FreshDirectory("user-attributes");
    const std::string path = directory + "Settings.json";
    SettingsTest::WriteBytes(path, Bytes{'o', 'l', 'd'});
    const std::string value = "kept by the desktop's tagger";
    if (setxattr(path.c_str(), "user.xdg.tags", value.data(), value.size(), 0) != 0)
    {
        ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
        GTEST_SKIP() << "the file system of the test's folder takes no user attributes";
    }
    const ino_t file = StatusOf(path).st_ino;

    std::string error;
    ASSERT_EQ(SettingsFileWriter().WriteFile(path, Bytes{'{', '}'}, error), SettingsFileWriter::Result::Written)
        << error;
    EXPECT_NE(StatusOf(path).st_ino, file);
    const std::vector<unsigned char> kept = AttributeOf(path, "user.xdg.tags");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), value);
    EXPECT_EQ(SettingsTest::ReadBytes(path), (Bytes{'{', '}'}));
}

// A file with a second hard link is written in place, so that both names
// keep leading to it, and the reason says so; nothing is left beside it.
TEST(SettingsFileWriter, AFileWithASecondHardLinkIsWrittenInPlace)
{
    const std::string directory = FreshDirectory("hard-link");
    const std::string path = directory + "Settings.json";
    const std::string other = directory + "shared.json";
    SettingsTest::WriteBytes(path, Bytes{'a', ' ', 'l', 'o', 'n', 'g', 'e', 'r', ' ', 'f', 'i', 'l', 'e'});
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0) << std::strerror(errno);

    std::string error;
    ASSERT_EQ(SettingsFileWriter().WriteFile(path, Bytes{'{', '}'}, error),
              SettingsFileWriter::Result::WrittenInPlace);
    EXPECT_EQ(error, "it has 2 hard links, which a new file would break");
    EXPECT_EQ(SettingsTest::ReadBytes(other), (Bytes{'{', '}'}));
    EXPECT_EQ(StatusOf(path).st_ino, StatusOf(other).st_ino);
    EXPECT_EQ(SettingsTest::ListDirectory(directory), (std::vector<std::string>{"Settings.json", "shared.json"}));

    // On a disk that takes the copy but not the write in place, each save
    // that fails says the same and leaves one complete copy, its own.
    const SettingsFileWriter full([&](int descriptor, const unsigned char* data, std::size_t size) -> ssize_t {
        struct stat opened = {};
        if (fstat(descriptor, &opened) == 0 && opened.st_ino == StatusOf(path).st_ino)
        {
            errno = ENOSPC;
            return -1;
        }
        return ::write(descriptor, data, size);
    });
    std::string first;
    ASSERT_EQ(full.WriteFile(path, Bytes{'[', '1', ']'}, first), SettingsFileWriter::Result::CouldNotWrite);
    ASSERT_EQ(full.WriteFile(path, Bytes{'[', '2', ']'}, error), SettingsFileWriter::Result::CouldNotWrite);
    EXPECT_EQ(error, first);
    EXPECT_EQ(error, std::string("write in place: ") + std::strerror(ENOSPC) +
                         "; the settings are kept complete in a copy beside it (Settings.json.restore-...), which "
                         "the next start puts in its place");
    const std::vector<std::string> copies = SettingsTest::NamesStartingWith(directory, "Settings.json.restore-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(SettingsTest::ReadBytes(directory + copies[0]), (Bytes{'[', '2', ']'}));
    EXPECT_EQ(SettingsTest::ReadBytes(other), (Bytes{'{', '}'}));
}

// The copy an unfinished write in place left is put in the file's place by
// the next start, whatever the file holds; one a writer still holds is left
// to it, and a write that completes removes those nobody holds.
TEST(SettingsFileWriter, TheCopyOfAnUnfinishedWriteInPlaceIsRestoredUnlessHeld)
{
    const std::string directory = FreshDirectory("restore-copy");
    const std::string path = directory + "Settings.json";
    const std::string copy = directory + "Settings.json.restore-" + std::to_string(EndedProcess()) + "-3";
    // Bytes that still read well: a cut-off write can leave such.
    SettingsTest::WriteBytes(path, Bytes{'{', '"', 'a', '"', ':', '1', '}'});
    SettingsTest::WriteBytes(copy, Bytes{'{', '"', 'a', '"', ':', '2', '}'});

    const int holder = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SettingsFileWriter().RestoreUnfinishedSave(path).outcome,
              SettingsFileWriter::Restore::Outcome::NoCopy);
    std::string error;
    ASSERT_EQ(SettingsFileWriter().WriteFile(path, Bytes{'{', '}'}, error), SettingsFileWriter::Result::Written);
    EXPECT_TRUE(fs::exists(copy));
    close(holder);

    SettingsTest::WriteBytes(path, Bytes{'{', '"', 'a', '"', ':', '1', '}'});
    const SettingsFileWriter::Restore restore = SettingsFileWriter().RestoreUnfinishedSave(path);
    EXPECT_EQ(restore.outcome, SettingsFileWriter::Restore::Outcome::Restored);
    EXPECT_EQ(restore.copyPath, copy);
    EXPECT_EQ(SettingsTest::ReadBytes(path), (Bytes{'{', '"', 'a', '"', ':', '2', '}'}));
    EXPECT_EQ(SettingsTest::ListDirectory(directory), std::vector<std::string>{"Settings.json"});

    // A copy nobody holds goes with the next write that completes.
    SettingsTest::WriteBytes(copy, Bytes{'{', '}'});
    ASSERT_EQ(SettingsFileWriter().WriteFile(path, Bytes{'[', ']'}, error), SettingsFileWriter::Result::Written);
    EXPECT_EQ(SettingsTest::ListDirectory(directory), std::vector<std::string>{"Settings.json"});
}
} // namespace
} // namespace SettingsFileWriterTests
