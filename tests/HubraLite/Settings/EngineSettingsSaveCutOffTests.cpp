// A save of the engine settings file that is cut off part-way, by a step that
// fails (a full disk) or by the end of the process (a kill), on the road that
// renames a new file into place and on the road that writes the file itself
// (a file of another owner, a file with a second hard link): the next start
// has every stored user, and nothing of the save is left beside the file.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace EngineSettingsSaveCutOffTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Settings::SettingsFileReader;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using HubraLite::Settings::HubraLiteSettings;
using HubraLite::Users::User;
using KalvoTest::LogCapture;
using SettingsTest::Bytes;
using SettingsTest::CutOff;
using SettingsTest::s_CutOffs;
using SettingsTest::NamesStartingWith;
using SettingsTest::ReadBytes;
namespace Settings = HubraLite::Settings;

constexpr int s_Warning = 2;
constexpr int s_Error = 3;

// How the save reaches the file.
enum class Road
{
    // A new file renamed over it.
    Rename,
    // The file itself: it belongs to another user, whom a new file of this
    // process cannot be given to.
    InPlaceOtherOwner,
    // The file itself: it has a second hard link, which a new file would
    // break.
    InPlaceHardLink,
};

const char* NameOf(Road road)
{
    switch (road)
    {
    case Road::Rename:
        return "rename";
    case Road::InPlaceOtherOwner:
        return "in place, another owner";
    case Road::InPlaceHardLink:
        return "in place, a second hard link";
    }
    return "";
}

// How the save ends there.
enum class Ending
{
    // The step fails (ENOSPC); the save returns.
    Fails,
    // The process is killed.
    Killed,
};

// The users stored before the save (long names make a file of several pages),
// and the one the cut-off save adds.
struct StoredUser
{
    unsigned int id;
    std::string name;
};
const std::vector<StoredUser> s_Stored = {
    {7, "Ann Quill " + std::string(2200, 'a')},
    {9, "Bo Lindqvist-Hartmann " + std::string(2300, 'b')},
};
const StoredUser s_Added = {11, "Cy"};

std::unique_ptr<HubraLiteSettings> RecordWith(const std::vector<StoredUser>& users)
{
    auto settings = std::make_unique<HubraLiteSettings>();
    settings->GetUserSettingsPtr()->m_AutoAssignment = false;
    for (const StoredUser& stored : users)
    {
        auto* user = new User();
        user->SetUserID(stored.id);
        user->SetUserName(stored.name);
        settings->GetUserSettingsPtr()->m_Users.push_back(user);
    }
    return settings;
}

std::set<std::pair<unsigned int, std::string>> UsersOf(const HubraLiteSettings& settings)
{
    std::set<std::pair<unsigned int, std::string>> users;
    for (const User* user : settings.GetUserSettingsPtr()->m_Users)
    {
        users.insert({user->GetUserID(), user->GetUserName()});
    }
    return users;
}

std::set<std::pair<unsigned int, std::string>> UsersOf(const std::vector<StoredUser>& stored)
{
    std::set<std::pair<unsigned int, std::string>> users;
    for (const StoredUser& user : stored)
    {
        users.insert({user.id, user.name});
    }
    return users;
}

struct stat StatusOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// Whether a descriptor of this process other than `own` is open on the file.
bool OpenElsewhere(const std::string& path, int own)
{
    const struct stat file = StatusOf(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    {
        const std::string name = entry.path().filename().string();
        struct stat status = {};
        if (name != std::to_string(own) && stat(entry.path().c_str(), &status) == 0 &&
            status.st_dev == file.st_dev && status.st_ino == file.st_ino)
        {
            return true;
        }
    }
    return false;
}

// Drops the capability to give files away from the calling thread (the only
// one of a forked child), as a process that is not root does without it.
void DropGivingFilesAway()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0)
    {
        data[CAP_CHOWN / 32].effective &= ~(1u << (CAP_CHOWN % 32));
        syscall(SYS_capset, &header, data);
    }
}

// The steps of a save that is cut off at the row's point in the file whose
// inode is `target` (on the rename road, 0: its new file, whichever it is):
// what the writer has written there stays, and the step fails or the process
// ends.
SettingsFileWriter::FileSteps CutOffSteps(const CutOff& cutOff, Ending ending, ino_t target)
{
    const auto isTarget = [target](int descriptor) {
        struct stat status = {};
        return target == 0 || (fstat(descriptor, &status) == 0 && status.st_ino == target);
    };
    const auto end = [ending](int error) {
        if (ending == Ending::Killed)
        {
            raise(SIGKILL);
        }
        return SettingsTest::FailWith(error);
    };
    return SettingsTest::CutOffSteps(cutOff, target != 0, isTarget, end);
}

// The save of the record, cut off as the row says; in a process of its own
// when it is killed there.
void CutOffSave(const HubraLiteSettings& settings, const std::string& path, Road road, const CutOff& cutOff,
                Ending ending)
{
    const ino_t target = road == Road::Rename ? 0 : StatusOf(path).st_ino;
    const SettingsFileWriter writer(CutOffSteps(cutOff, ending, target));
    if (ending == Ending::Fails)
    {
        bool saved = true;
        const auto save = [&]() { saved = HubraLiteSettings::Save(&settings, path, writer); };
        if (road == Road::InPlaceOtherOwner)
        {
            SettingsTest::RunWithoutGivingFilesAway(save);
        }
        else
        {
            save();
        }
        EXPECT_FALSE(saved);
        return;
    }
    // The bytes the engine writes, made before the fork: the child only
    // writes.
    const std::string text = Json::StyledWriter().write(settings.ToJSON());
    const Bytes bytes(text.begin(), text.end());
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0)
    {
        if (road == Road::InPlaceOtherOwner)
        {
            DropGivingFilesAway();
        }
        std::string error;
        writer.WriteFile(path, bytes, error);
        // Not reached: the step ends the process.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not cut off: " << status;
}

// One table: every road, every point of the save, a failing step and a kill.
// The users stored before the save are all there at the next start; on the
// roads in place the complete copy the save left is put in the file's place
// (one warning) with the user the save added, and nothing of the save stays
// beside the file.
TEST(EngineSettingsSaveCutOff, TheNextStartHasEveryStoredUser)
{
    size_t index = 0;
    for (const Road road : {Road::Rename, Road::InPlaceOtherOwner, Road::InPlaceHardLink})
    {
        if (road == Road::InPlaceOtherOwner && geteuid() != 0)
        {
            // Only root may make a file another user's for the test.
            continue;
        }
        for (const CutOff& cutOff : s_CutOffs)
        {
            for (const Ending ending : {Ending::Fails, Ending::Killed})
            {
                ++index;
                SCOPED_TRACE(std::string(NameOf(road)) + ", " + cutOff.name + ", " +
                             (ending == Ending::Fails ? "fails" : "killed"));
                const std::string directory = SettingsTest::FreshDirectory("cut-off-" + std::to_string(index));
                const std::string path = directory + Settings::s_SettingsFileName;
                const std::string link = directory + "shared-settings.json";
                {
                    const std::unique_ptr<HubraLiteSettings> stored = RecordWith(s_Stored);
                    ASSERT_TRUE(HubraLiteSettings::Save(stored.get(), path));
                }
                // Longer than the cut-off save's file, so that the cut to
                // size matters.
                Bytes before = ReadBytes(path);
                before.insert(before.end(), 3000, '\n');
                SettingsTest::WriteBytes(path, before);
                ASSERT_GT(before.size(), 4096u + 4096u);
                if (road == Road::InPlaceOtherOwner)
                {
                    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
                    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
                }
                if (road == Road::InPlaceHardLink)
                {
                    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0) << std::strerror(errno);
                }

                std::vector<StoredUser> saved = s_Stored;
                saved.push_back(s_Added);
                const std::unique_ptr<HubraLiteSettings> record = RecordWith(saved);
                // A value near the top of the file that takes more bytes than
                // before: what follows it moves.
                record->GetCoordinatorSettingsPtr()->m_LogLevel = "warning";
                {
                    LogCapture quiet;
                    CutOffSave(*record, path, road, cutOff, ending);
                }
                if (road != Road::Rename)
                {
                    EXPECT_EQ(NamesStartingWith(directory, Settings::s_SettingsFileName + ".restore-").size(), 1u);
                }

                LogCapture log;
                const std::unique_ptr<HubraLiteSettings> next(HubraLiteSettings::Load(path));
                ASSERT_NE(next, nullptr);
                EXPECT_EQ(UsersOf(*next), UsersOf(road == Road::Rename ? s_Stored : saved));
                EXPECT_FALSE(next->GetUserSettingsPtr()->m_AutoAssignment);
                EXPECT_EQ(log.Count("", s_Error), 0u);
                EXPECT_EQ(log.Count("Settings file " + path + " was restored from " + directory +
                                        Settings::s_SettingsFileName + ".restore-",
                                    s_Warning),
                          road == Road::Rename ? 0u : 1u);
                EXPECT_TRUE(NamesStartingWith(directory, Settings::s_SettingsFileName + ".").empty());
                if (road == Road::InPlaceOtherOwner)
                {
                    EXPECT_EQ(StatusOf(path).st_uid, 4321u);
                }
                if (road == Road::InPlaceHardLink)
                {
                    EXPECT_EQ(StatusOf(path).st_ino, StatusOf(link).st_ino);
                    EXPECT_EQ(StatusOf(path).st_nlink, 2u);
                }
                // The file itself holds them now.
                const std::unique_ptr<HubraLiteSettings> again(HubraLiteSettings::Load(path));
                EXPECT_EQ(UsersOf(*again), UsersOf(*next));
            }
        }
    }
}

// A reader never takes a file in the middle of a write in place: while a
// save holds the file's lock (the test stands in for it, with the file half
// written over), a start that has opened the file reads nothing of it, and
// it reads the whole file once the save lets go.
TEST(EngineSettingsSaveCutOff, AStartWaitsForAWriteInPlaceToFinish)
{
    const std::string directory = SettingsTest::FreshDirectory("cut-off-reader");
    const std::string path = directory + Settings::s_SettingsFileName;
    {
        const std::unique_ptr<HubraLiteSettings> stored = RecordWith(s_Stored);
        ASSERT_TRUE(HubraLiteSettings::Save(stored.get(), path));
    }
    const Bytes whole = ReadBytes(path);
    const int saving = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(saving, 0);
    ASSERT_EQ(flock(saving, LOCK_EX), 0);
    ASSERT_EQ(pwrite(saving, "#####", 5, 0), 5);

    std::atomic<bool> writing{true};
    std::atomic<bool> readWhileWriting{false};
    const SettingsFileReader reader([&](int descriptor, unsigned char* data, std::size_t size) -> ssize_t {
        if (writing.load())
        {
            readWhileWriting = true;
        }
        return ::read(descriptor, data, size);
    });
    std::unique_ptr<HubraLiteSettings> loaded;
    std::atomic<bool> done{false};
    std::thread start([&]() {
        loaded.reset(HubraLiteSettings::Load(path, reader));
        done = true;
    });
    EXPECT_TRUE(KalvoTest::WaitUntil([&]() { return OpenElsewhere(path, saving) || done.load(); }));
    // The save ends: the file is whole again and the lock goes.
    writing = false;
    ASSERT_EQ(pwrite(saving, whole.data(), 5, 0), 5);
    close(saving);
    start.join();
    EXPECT_FALSE(readWhileWriting.load());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(UsersOf(*loaded), UsersOf(s_Stored));
}
} // namespace
} // namespace EngineSettingsSaveCutOffTests
