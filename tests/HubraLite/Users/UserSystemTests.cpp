#include <atomic>
#include <memory>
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
#include "HubraLite/Users/User.h"
#include "HubraLite/Users/UserSystem.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/support/TestSupport.h"

using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Coordinator::CoordinatorService;
using HubraLite::Definitions::Landscape;
using HubraLite::Settings::UserSettings;
using HubraLite::Users::User;
using HubraLite::Users::UserSystem;
using KalvoTest::LogCapture;
using KalvoTest::TestCommand;
using KalvoTest::ReturnsInTime;
using KalvoTest::WaitUntil;

namespace
{
constexpr int s_Error = 3;

User* MakeUser(uint32_t id, const std::string& name, uint32_t dongle, uint32_t left, uint32_t right)
{
    auto* user = new User();
    user->SetUserID(id);
    user->SetUserName(name);
    user->SetDongleID(dongle);
    user->SetLeftGloveID(left);
    user->SetRightGloveID(right);
    return user;
}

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

std::shared_ptr<Landscape> EmptyLandscape()
{
    return std::make_shared<Landscape>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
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
        EXPECT_EQ(users.GetAutoAssignment(), autoAssignment);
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
