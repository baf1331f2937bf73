#include <atomic>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/ICommand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Definitions/User.h"
#include "HubraLite/Users/UserSystem.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/HubraLite/Users/UserTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/ServiceTestChecks.h"
#include "tests/support/TestSupport.h"

using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Coordinator::CoordinatorService;
using HubraLite::Definitions::Landscape;
using HubraLite::Settings::UserSettings;
using HubraLite::Users::User;
using HubraLite::Users::UserSystem;
using KalvoTest::LogCapture;
using KalvoTest::MakeUser;
using KalvoTest::TestCommand;
using KalvoTest::ReturnsInTime;
using KalvoTest::WaitUntil;

namespace
{
using KalvoTest::EmptyLandscape;
constexpr int s_Error = 3;

// The two users the sections of these tests store.
void StoreTwoUsers(UserSettings& settings)
{
    settings.m_Users.push_back(MakeUser(7, "Ada", 100, 11, 12));
    settings.m_Users.push_back(MakeUser(3, "Bo", 200, 21, 0));
}

void ExpectSameUser(const User* actual, const User& expected)
{
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->GetUserID(), expected.GetUserID());
    EXPECT_EQ(actual->GetUserName(), expected.GetUserName());
    EXPECT_EQ(actual->GetDongleID(), expected.GetDongleID());
    EXPECT_EQ(actual->GetLeftGloveID(), expected.GetLeftGloveID());
    EXPECT_EQ(actual->GetRightGloveID(), expected.GetRightGloveID());
    EXPECT_EQ(actual->GetTrackerOffsetPtrs().size(), expected.GetTrackerOffsetPtrs().size());
}


} // namespace

TEST(UserSystemTest, TakesCopiesOfTheStoredUsersOnlyWithoutAutomaticAssignment)
{
    for (const bool autoAssignment : {true, false})
    {
        SCOPED_TRACE(autoAssignment ? "automatic assignment" : "stored users");
        UserSettings settings;
        settings.m_AutoAssignment = autoAssignment;
        StoreTwoUsers(settings);
        const User first = *settings.m_Users[0];
        const User second = *settings.m_Users[1];

        UserSystem users(&settings);
        EXPECT_EQ(users.GetUserAutoAssignment(), autoAssignment);
        // The section still holds its own users.
        ASSERT_EQ(settings.m_Users.size(), 2u);

        const std::vector<const User*> taken = users.GetUsers();
        if (autoAssignment)
        {
            EXPECT_TRUE(taken.empty());
            continue;
        }
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_NE(taken[0], settings.m_Users[0]);
        EXPECT_NE(taken[1], settings.m_Users[1]);

        // The copies outlive the section's users.
        settings.ClearUsers();
        ExpectSameUser(users.GetUsers()[0], first);
        ExpectSameUser(users.GetUsers()[1], second);
    }
}

TEST(UserSystemTest, UpdateUserSettingsReplacesTheStoredUsersByCopiesOfItsOwn)
{
    UserSettings settings;
    settings.m_AutoAssignment = false;
    StoreTwoUsers(settings);
    const User first = *settings.m_Users[0];
    const User second = *settings.m_Users[1];

    UserSystem users(&settings);
    // The section changed behind the system's back: its users are replaced
    // (and the section deletes the ones it held).
    settings.ClearUsers();
    settings.m_Users.push_back(MakeUser(42, "Stale", 1, 2, 3));

    users.UpdateUserSettings();
    ASSERT_EQ(settings.m_Users.size(), 2u);
    ExpectSameUser(settings.m_Users[0], first);
    ExpectSameUser(settings.m_Users[1], second);
    const std::vector<const User*> own = users.GetUsers();
    EXPECT_NE(settings.m_Users[0], own[0]);
    EXPECT_NE(settings.m_Users[1], own[1]);

    // A second write-back replaces the copies instead of adding to them; the
    // section owns what it holds and deletes it with itself.
    users.UpdateUserSettings();
    EXPECT_EQ(settings.m_Users.size(), 2u);
    settings.m_Users[0]->SetUserName("Changed in the section");
    EXPECT_EQ(users.GetUsers()[0]->GetUserName(), first.GetUserName());
}

TEST(UserSystemTest, KeepsTheLatestLandscapeHandedIn)
{
    UserSettings settings;
    UserSystem users(&settings);
    EXPECT_EQ(users.GetLatestLandscape(), nullptr);

    const auto first = EmptyLandscape();
    const auto second = EmptyLandscape();
    users.AddLandscapeData(first);
    EXPECT_EQ(users.GetLatestLandscape(), first);
    users.AddLandscapeData(second);
    EXPECT_EQ(users.GetLatestLandscape(), second);
}

TEST(UserSystemTest, UnsupportedCommandFailsOnTheCoordinatorsThreadWithOneErrorLine)
{
    UserSettings settings;
    UserSystem users(&settings);
    CoordinatorService coordinator(nullptr, nullptr);
    coordinator.SetUserSystemPtr(&users);
    coordinator.Start();

    LogCapture log;
    std::mutex mutex;
    std::string finishedOn;
    auto command = std::make_shared<TestCommand>(1, true, [&](ICommand*) {
        std::lock_guard<std::mutex> lock(mutex);
        finishedOn = KalvoSDK::PlatformSpecific::GetCurrentThreadName();
    });
    ASSERT_TRUE(ReturnsInTime(users, command));
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    // The finish callback may still be running when the caller wakes up.
    const auto finishedThread = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return finishedOn;
    };
    EXPECT_TRUE(WaitUntil([&] { return !finishedThread().empty(); }));
    EXPECT_EQ(finishedThread(), "Coordinator");
    EXPECT_EQ(log.Count(fmt::format("UserSystem - The user system cannot run command type {}.", TestCommand::s_UniqueID),
                        s_Error),
              1u);
    EXPECT_EQ(log.Count("", s_Error), 1u);

    // The system keeps serving after a refused command.
    auto next = std::make_shared<TestCommand>();
    ASSERT_TRUE(ReturnsInTime(users, next));
    EXPECT_EQ(next->GetResult(), CommandResult::Failed);
    coordinator.Stop(true);
}

TEST(UserSystemTest, CommandFailsAtOnceWhileNoCoordinatorRunsIt)
{
    enum class Coordinator
    {
        None,
        NeverStarted,
        Stopped,
    };
    for (const Coordinator state : {Coordinator::None, Coordinator::NeverStarted, Coordinator::Stopped})
    {
        SCOPED_TRACE(static_cast<int>(state));
        UserSettings settings;
        UserSystem users(&settings);
        CoordinatorService coordinator(nullptr, nullptr);
        if (state != Coordinator::None)
        {
            coordinator.SetUserSystemPtr(&users);
        }
        if (state == Coordinator::Stopped)
        {
            coordinator.Start();
            coordinator.Stop(true);
        }

        LogCapture log;
        auto command = std::make_shared<TestCommand>();
        ASSERT_TRUE(ReturnsInTime(users, command));
        EXPECT_EQ(command->GetResult(), CommandResult::Failed);
        EXPECT_EQ(log.Count("Command 'TestCommand' cannot run: UserSystem is not running.", s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
    }
}

namespace
{
struct StoredUsersCase
{
    std::string name;
    std::vector<uint32_t> storedIDs;
    std::vector<uint32_t> keptIDs;
    // Fragments of the warnings, one per dropped user, in order.
    std::vector<std::string> warnings;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StoredUsersCase& test, std::ostream* out)
{
    *out << test.name;
}

std::vector<uint32_t> Sequence(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> ids;
    for (uint32_t id = first; id < first + count; ++id)
    {
        ids.push_back(id);
    }
    return ids;
}

class StoredUsersTest : public ::testing::TestWithParam<StoredUsersCase>
{
};
} // namespace

// The settings file is read as it is: users the engine cannot keep apart (id 0
// or a repeated id) or cannot hold (beyond 16) are dropped, each with a
// warning, both at construction and when automatic assignment is switched off.
TEST_P(StoredUsersTest, KeepsAtMostSixteenStoredUsersWithUniqueNonZeroIds)
{
    const StoredUsersCase& test = GetParam();
    UserSettings settings;
    settings.m_AutoAssignment = false;
    for (const uint32_t id : test.storedIDs)
    {
        settings.m_Users.push_back(MakeUser(id, fmt::format("Stored {}", id)));
    }

    for (const bool viaSwitch : {false, true})
    {
        SCOPED_TRACE(viaSwitch ? "switched off" : "constructed");
        LogCapture log;
        settings.m_AutoAssignment = viaSwitch;
        UserSystem users(&settings);
        if (viaSwitch)
        {
            EXPECT_TRUE(users.GetUsers().empty());
            users.SetUserAutoAssignment(false);
        }
        EXPECT_EQ(KalvoTest::IdsOf(users.GetUsers()), test.keptIDs);
        // The file's users stay as they were until a command writes them back.
        EXPECT_EQ(settings.m_Users.size(), test.storedIDs.size());

        EXPECT_EQ(log.Count("", 2), test.warnings.size());
        EXPECT_EQ(log.Lines().size(), test.warnings.size());
        for (const std::string& warning : test.warnings)
        {
            EXPECT_EQ(log.Count(warning, 2), 1u) << warning;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StoredUsersTest,
    ::testing::Values(
        StoredUsersCase{"Valid", {7, 3}, {7, 3}, {}},
        StoredUsersCase{"ZeroId", {7, 0, 3}, {7, 3}, {"ReplaceWithCopiesOf - Stored user \"Stored 0\" is ignored: its id is 0."}},
        StoredUsersCase{"RepeatedId",
                        {7, 3, 7},
                        {7, 3},
                        {"ReplaceWithCopiesOf - Stored user 0x7 is ignored: another stored user has the same id."}},
        // Those repeating an id are said in one line, however many they are.
        StoredUsersCase{"RepeatedIds",
                        {7, 3, 7, 7, 3},
                        {7, 3},
                        {"ReplaceWithCopiesOf - 3 stored users, from user 0x7 on, are ignored: each has the id of an "
                         "earlier stored user."}},
        StoredUsersCase{"Sixteen", Sequence(1, 16), Sequence(1, 16), {}},
        StoredUsersCase{"Seventeen",
                        Sequence(1, 17),
                        Sequence(1, 16),
                        {"ReplaceWithCopiesOf - Stored user 0x11 is ignored: at most 16 users are kept."}},
        // Those beyond the limit are said in one line, however many they are.
        StoredUsersCase{"Eighteen",
                        Sequence(1, 18),
                        Sequence(1, 16),
                        {"ReplaceWithCopiesOf - 2 stored users, from user 0x11 on, are ignored: at most 16 users are "
                         "kept."}}),
    [](const ::testing::TestParamInfo<StoredUsersCase>& info) { return info.param.name; });

TEST(UserSystemTest, LooksUsersUpByIdAndPosition)
{
    UserSettings settings;
    settings.m_AutoAssignment = false;
    StoreTwoUsers(settings);
    UserSystem users(&settings);

    EXPECT_EQ(users.GetUserIndex(7), 0u);
    EXPECT_EQ(users.GetUserIndex(3), 1u);
    EXPECT_EQ(users.GetUserIndex(99), 0xFFFFFFFFu);
    ASSERT_NE(users.GetUserPtr(3), nullptr);
    EXPECT_EQ(users.GetUserPtr(3)->GetUserName(), "Bo");
    EXPECT_EQ(users.GetUserPtr(99), nullptr);
    EXPECT_EQ(users.GetAllUsers().size(), 2u);
    EXPECT_EQ(users.GetAllUsers()[1], users.GetUserPtr(3));
}

TEST(UserSystemTest, UserLandscapeListsTheUsersInOrderWithTheMode)
{
    for (const bool autoAssignment : {false, true})
    {
        SCOPED_TRACE(autoAssignment);
        UserSettings settings;
        settings.m_AutoAssignment = autoAssignment;
        StoreTwoUsers(settings);
        UserSystem users(&settings);

        std::unique_ptr<HubraLite::Definitions::UserLandscape> landscape(users.GetUserLandscape());
        ASSERT_NE(landscape, nullptr);
        EXPECT_EQ(landscape->GetID(), "Users");
        EXPECT_EQ(landscape->GetAutoUserAssignment(), autoAssignment);
        const auto& entries = landscape->GetUserLandscapeData();
        if (autoAssignment)
        {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0]->GetID(), 7u);
        EXPECT_EQ(entries[0]->GetName(), "Ada");
        EXPECT_EQ(entries[0]->GetDongleID(), 100u);
        EXPECT_EQ(entries[0]->GetLeftGloveID(), 11u);
        EXPECT_EQ(entries[0]->GetRightGloveID(), 12u);
        EXPECT_EQ(entries[1]->GetID(), 3u);
    }
}

TEST(UserSystemTest, WithoutASectionItKeepsADefaultOneOfItsOwn)
{
    UserSystem users(nullptr);
    EXPECT_TRUE(users.GetUserAutoAssignment());
    users.SetUserAutoAssignment(false);
    EXPECT_FALSE(users.GetUserAutoAssignment());
    users.UpdateUserSettings();
    EXPECT_TRUE(users.GetUsers().empty());
}
