// The settings file writer's housekeeping: the temporary files a killed save
// left are removed only when their process has ended and they are what a save
// leaves, and the file a link leads to is named by its plain path.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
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

// Only "<file>.tmp-<pid>-<n>" regular files of a process that has ended go;
// those of this process and of another running one (process 1), other
// names, other files' and a folder of such a name stay.
TEST(SettingsFileWriter, UnfinishedSavesOfEndedProcessesAreRemoved)
{
    const std::string directory = FreshDirectory("unfinished-saves");
    const std::string ended = std::to_string(EndedProcess());
    const std::string own = std::to_string(getpid());
    const std::vector<LeftName> names = {
        {"Settings.json.tmp-" + ended + "-0", true},
        {"Settings.json.tmp-" + ended + "-123", true},
        {"Settings.json.tmp-" + own + "-0", false},
        {"Settings.json.tmp-1-0", false},
        {"Settings.json.tmp-" + ended, false},
        {"Settings.json.tmp-" + ended + "-", false},
        {"Settings.json.tmp-" + ended + "-1x", false},
        {"Settings.json.tmp--" + ended + "-1", false},
        {"Other.json.tmp-" + ended + "-0", false},
        {"Settings.json", false},
    };
    for (const LeftName& entry : names)
    {
        SettingsTest::WriteBytes(directory + entry.name, Bytes{'{'});
    }
    fs::create_directory(directory + "Settings.json.tmp-" + ended + "-9");

    EXPECT_EQ(SettingsFileWriter::RemoveUnfinishedSaves(directory + "Settings.json"), 2u);
    for (const LeftName& entry : names)
    {
        EXPECT_EQ(fs::exists(fs::symlink_status(directory + entry.name)), !entry.removed) << entry.name;
    }
    EXPECT_TRUE(fs::is_directory(directory + "Settings.json.tmp-" + ended + "-9"));
    EXPECT_EQ(SettingsFileWriter::RemoveUnfinishedSaves(directory + "Settings.json"), 0u);

    // Through a link, those beside the file it leads to go.
    const std::string linked = FreshDirectory("unfinished-saves-linked");
    SettingsTest::WriteBytes(linked + "Settings.json.tmp-" + ended + "-0", Bytes{'{'});
    fs::create_symlink(linked + "Settings.json", directory + "Linked.json");
    EXPECT_EQ(SettingsFileWriter::RemoveUnfinishedSaves(directory + "Linked.json"), 1u);
    EXPECT_FALSE(fs::exists(linked + "Settings.json.tmp-" + ended + "-0"));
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
} // namespace
} // namespace SettingsFileWriterTests
