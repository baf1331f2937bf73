/*
 * Runs the user commands one at a time against a real user system and checks three things for
 * each: the command's result, the users as seen from outside, and the users held in the settings.
 * A shared fixture builds the starting state, queues a command and updates the system under its
 * lock, while snapshots of plain values make before and after comparable. Two parameter tables
 * cover refusals and simple successes. The separate tests handle what a table row can't express:
 * fresh ids, the user limit, ownership of a tracker offset, and switching between automatic and
 * manual assignment.
 */
#include <functional>
#include <memory>
#include <ostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Users/Command/UserCommands.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/HubraLite/Users/UserTestSupport.h"
#include "tests/support/LogCapture.h"

using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::TrackerOffset;
using HubraLite::Definitions::TrackerOffsetType;
using HubraLite::Definitions::Utils;
using HubraLite::Settings::UserSettings;
using HubraLite::Users::User;
using HubraLite::Users::UserSystem;
using KalvoTest::LogCapture;
using KalvoTest::MakeUser;

namespace Cmd = HubraLite::Users::Command;

namespace
{
constexpr int s_Error = 3;
// Must differ from the ids of the users Build stores, 7 and 3, or SettingsWritten would take a
// real user for the sentinel.
constexpr uint32_t s_SentinelID = 0x5E;

// What a user looks like from outside, for comparing lists.
struct UserRecord
{
    uint32_t id;
    std::string name;
    uint32_t dongle;
    uint32_t left;
    uint32_t right;
    // Lets EXPECT_EQ compare whole lists, so order counts as well as content. Tracker offsets are
    // not part of a record: two users that differ just in their offsets compare equal here.
    bool operator==(const UserRecord& other) const
    {
        return id == other.id && name == other.name && dongle == other.dongle && left == other.left &&
               right == other.right;
    }
};

// A template because it serves two lists, the user system's and the settings'. The values are
// copied out, so a snapshot stays valid after a command removes or replaces the users it was taken
// from.
template <typename UserPtrs>
std::vector<UserRecord> Records(const UserPtrs& users)
{
    std::vector<UserRecord> records;
    for (const User* user : users)
    {
        records.push_back({user->GetUserID(), user->GetUserName(), user->GetDongleID(), user->GetLeftGloveID(),
                           user->GetRightGloveID()});
    }
    return records;
}

// Builds a new object on each call, since a command takes ownership of the one it is given. The
// translation (1, 2, 3) is what the tracker offset test later looks for in the stored copy.
std::unique_ptr<TrackerOffset> RightOffset()
{
    return std::make_unique<TrackerOffset>(TrackerOffsetType::RightHand, glm::vec3(1.0f, 2.0f, 3.0f),
                                           glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
}

// A user system whose commands the test runs itself, as the coordinator's
// tick does: under the lock, one Update per command. Stored users Ada (7) and
// Bo (3); the settings get a sentinel after construction, which disappears
// exactly when a command writes the users back.
class UserCommandTest : public ::testing::Test
{
protected:
    // The order matters: the mode and the two users must be in the settings before the user system
    // is constructed from them, and the sentinel must come after, or it would be taken up as a
    // third user and written back with the others.
    void Build(bool autoAssignment, bool withLandscape)
    {
        m_Settings.m_AutoAssignment = autoAssignment;
        m_Settings.m_Users.push_back(MakeUser(7, "Ada", 0x100, 0x10, 0));
        m_Settings.m_Users.push_back(MakeUser(3, "Bo", 0x200, 0, 0x21));
        m_Users = std::make_unique<UserSystem>(&m_Settings);
        m_Settings.m_Users.push_back(MakeUser(s_SentinelID, "Sentinel"));
        m_Users->GetCommandQueue().Open();
        if (withLandscape)
        {
            // Each entry reads glove, dongle, side. Glove 0x11 shares Ada's dongle but is nobody's
            // yet, so it is free to assign; 0x21 is already Bo's; 0x12 exists solely as a glove
            // that is neither left nor right. In automatic mode this landscape gives two users,
            // for dongles 0x100 and 0x200.
            m_Users->AddLandscapeData(KalvoTest::MakeLandscape({{0x10, 0x100, Side::Left},
                                                                {0x11, 0x100, Side::Right},
                                                                {0x12, 0x12, Side::Centre},
                                                                {0x21, 0x200, Side::Right}}));
        }
    }

    // Queues the command and performs the single Update that executes it, so the result is final
    // on return. The caller's shared pointer keeps the command alive afterwards, which lets tests
    // read the new user's id or the offset from it. The lock is released on return, so tests look
    // at the log after that point.
    CommandResult Run(const std::shared_ptr<ICommand>& command)
    {
        m_Users->EnqueueCommand(command);
        // As the coordinator runs them: the commands' lines after the lock.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Users->GetLock());
        m_Users->Update();
        return command->GetResult();
    }

    std::vector<UserRecord> Users() const { return Records(m_Users->GetUsers()); }
    // Includes the sentinel until a command writes the users back. Comparing two of these
    // snapshots therefore also shows whether a write took place.
    std::vector<UserRecord> StoredUsers() const { return Records(m_Settings.m_Users); }
    // Looks for the sentinel by id, so an empty stored list counts as written too.
    bool SettingsWritten() const
    {
        for (const User* user : m_Settings.m_Users)
        {
            if (user->GetUserID() == s_SentinelID)
            {
                return false;
            }
        }
        return true;
    }

    // Declared before m_Users so that it is destroyed after it: the user system is given a pointer
    // to these settings and must not outlive them.
    UserSettings m_Settings;
    std::unique_ptr<UserSystem> m_Users;
};

// These two repeat the values Build stores. Change both places together, or the expected lists of
// the success cases no longer match.
const UserRecord s_Ada{7, "Ada", 0x100, 0x10, 0};
const UserRecord s_Bo{3, "Bo", 0x200, 0, 0x21};

// --- Refusals ----------------------------------------------------------------

struct RefusalCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters and digits, as GoogleTest requires.
    std::string name;
    bool autoAssignment;
    bool withLandscape;
    // A factory and not a finished command, because a command carries its result and may own an
    // offset. The test body makes a fresh one for each run.
    std::function<std::shared_ptr<ICommand>()> make;
    // The text without the "Function - " prefix, which the test adds.
    std::string message;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RefusalCase& test, std::ostream* out)
{
    *out << test.name;
}

class UserCommandRefusalTest : public UserCommandTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// The lambda copies the arguments, so a case stays usable after the expression that built it has
// ended. It passes them on as const values, which rules out move-only arguments such as a
// unique_ptr.
template <typename CommandT, typename... Args>
std::function<std::shared_ptr<ICommand>()> Make(Args... args)
{
    return [=] { return std::make_shared<CommandT>(args...); };
}

// Make can't serve here because the offset is move-only. Calling RightOffset inside the lambda
// gives every command an offset of its own.
std::function<std::shared_ptr<ICommand>()> MakeOffsetCommand(uint32_t userID)
{
    return [=] { return std::make_shared<Cmd::SetTrackerOffset>(userID, RightOffset()); };
}

const std::string s_AutoOn = "AutoAssignment is enabled";
const std::string s_NotFound = "User could not be found";
} // namespace

// Starts the log after Build, so lines from the setup are not counted. The stored snapshot holds
// the sentinel, so finding it unchanged proves that a refused command did not write back, not even
// the same users.
TEST_P(UserCommandRefusalTest, FailsWithOneErrorLineAndChangesNothing)
{
    const RefusalCase& test = GetParam();
    Build(test.autoAssignment, test.withLandscape);
    const std::vector<UserRecord> before = Users();
    const std::vector<UserRecord> storedBefore = StoredUsers();

    LogCapture log;
    const auto command = test.make();
    EXPECT_EQ(Run(command), CommandResult::Failed);

    // ASSERT, not EXPECT, because the next lines index the first entry and would read past the end
    // of an empty log.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].severity, s_Error);
    EXPECT_EQ(log.Lines()[0].text, "Function - " + test.message);
    EXPECT_EQ(Users(), before);
    EXPECT_EQ(StoredUsers(), storedBefore);
    EXPECT_EQ(m_Users->GetUserAutoAssignment(), test.autoAssignment);
}

// Several rows fix the order of the checks. Removing user 7 in automatic mode reports the mode,
// though the offset row shows that 7 is unknown there, so the mode is checked before the user.
// Clearing a glove with id 0 still needs a landscape and a valid side. Glove 0x11 is a right
// glove, so asking for it as left gives the wrong-side message, while Side::Centre is refused as a
// side even for the centre glove 0x12.
INSTANTIATE_TEST_SUITE_P(
    Commands, UserCommandRefusalTest,
    ::testing::Values(
        // The six managing commands while automatic assignment is on.
        RefusalCase{"AddUserWhileAutomatic", true, true, Make<Cmd::AddUser>(std::string("Cy")), s_AutoOn},
        RefusalCase{"RemoveUserWhileAutomatic", true, true, Make<Cmd::RemoveUser>(7u), s_AutoOn},
        RefusalCase{"SetUserNameWhileAutomatic", true, true, Make<Cmd::SetUserName>(7u, std::string("Cy")), s_AutoOn},
        RefusalCase{"AssignGloveWhileAutomatic", true, true, Make<Cmd::AssignGloveToUser>(7u, 0x11u, Side::Right),
                    s_AutoOn},
        RefusalCase{"AssignDongleWhileAutomatic", true, true, Make<Cmd::AssignDongleToUser>(7u, 0x300u), s_AutoOn},
        RefusalCase{"MoveUserWhileAutomatic", true, true, Make<Cmd::MoveUser>(7u, Cmd::MoveUserDirection::Down),
                    s_AutoOn},
        // Unknown users.
        RefusalCase{"RemoveUnknownUser", false, true, Make<Cmd::RemoveUser>(99u), s_NotFound},
        RefusalCase{"RenameUnknownUser", false, true, Make<Cmd::SetUserName>(99u, std::string("Cy")), s_NotFound},
        RefusalCase{"AssignGloveToUnknownUser", false, true, Make<Cmd::AssignGloveToUser>(99u, 0x11u, Side::Right),
                    s_NotFound},
        RefusalCase{"AssignDongleToUnknownUser", false, true, Make<Cmd::AssignDongleToUser>(99u, 0x300u), s_NotFound},
        RefusalCase{"MoveUnknownUser", false, true, Make<Cmd::MoveUser>(99u, Cmd::MoveUserDirection::Up), s_NotFound},
        RefusalCase{"OffsetForUnknownUser", false, true, MakeOffsetCommand(99u), s_NotFound},
        RefusalCase{"OffsetForUnknownUserWhileAutomatic", true, true, MakeOffsetCommand(7u), s_NotFound},
        // Names.
        RefusalCase{"NameOfAnotherUser", false, true, Make<Cmd::SetUserName>(3u, std::string("Ada")),
                    "Username already in use"},
        RefusalCase{"OwnName", false, true, Make<Cmd::SetUserName>(7u, std::string("Ada")), "Username already in use"},
        // Gloves.
        RefusalCase{"GloveBeforeTheFirstLandscape", false, false, Make<Cmd::AssignGloveToUser>(7u, 0x11u, Side::Right),
                    "Landscape not yet ready"},
        RefusalCase{"NoGloveBeforeTheFirstLandscape", false, false, Make<Cmd::AssignGloveToUser>(7u, 0u, Side::Left),
                    "Landscape not yet ready"},
        RefusalCase{"UnknownGlove", false, true, Make<Cmd::AssignGloveToUser>(7u, 0x99u, Side::Left),
                    "Glove could not be found"},
        RefusalCase{"RightGloveAsLeft", false, true, Make<Cmd::AssignGloveToUser>(7u, 0x11u, Side::Left),
                    "Glove is of wrong side"},
        RefusalCase{"CentreGlove", false, true, Make<Cmd::AssignGloveToUser>(7u, 0x12u, Side::Centre),
                    "Glove side is invalid"},
        RefusalCase{"NoGloveOnNoSide", false, true, Make<Cmd::AssignGloveToUser>(7u, 0u, Side::Invalid),
                    "Glove side is invalid"},
        // Moves past the ends.
        RefusalCase{"FirstUserUp", false, true, Make<Cmd::MoveUser>(7u, Cmd::MoveUserDirection::Up),
                    "User is already at the top of the list"},
        RefusalCase{"LastUserDown", false, true, Make<Cmd::MoveUser>(3u, Cmd::MoveUserDirection::Down),
                    "User is already at the bottom of the list"},
        // Switching to the mode already on.
        RefusalCase{"EnableWhileOn", true, true, Make<Cmd::EnableAutoAssignment>(), "AutoAssignment is already enabled"},
        RefusalCase{"DisableWhileOff", false, true, Make<Cmd::DisableAutoAssignment>(),
                    "AutoAssignment is already disabled"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// --- Successes ---------------------------------------------------------------

namespace
{
struct SuccessCase
{
    std::string name;
    std::function<std::shared_ptr<ICommand>()> make;
    // The complete list expected afterwards, in order, for both the user system and the settings.
    std::vector<UserRecord> users;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SuccessCase& test, std::ostream* out)
{
    *out << test.name;
}

class UserCommandSuccessTest : public UserCommandTest, public ::testing::WithParamInterface<SuccessCase>
{
};

// Takes the record by value, so the shared s_Ada and s_Bo stay unchanged. Id and name are kept and
// the three device ids are replaced.
UserRecord With(UserRecord record, uint32_t dongle, uint32_t left, uint32_t right)
{
    record.dongle = dongle;
    record.left = left;
    record.right = right;
    return record;
}
} // namespace

TEST_P(UserCommandSuccessTest, ChangesTheUsersAndWritesThemBack)
{
    const SuccessCase& test = GetParam();
    Build(false, true);

    LogCapture log;
    EXPECT_EQ(Run(test.make()), CommandResult::Succeeded);

    EXPECT_EQ(Users(), test.users);
    // Matters most for SetTrackerOffset, whose expected list equals the starting one: the missing
    // sentinel is what shows that the users were written.
    EXPECT_TRUE(SettingsWritten());
    EXPECT_EQ(StoredUsers(), test.users);
    EXPECT_TRUE(log.Lines().empty());
}

// Assignments are narrow: giving Ada glove 0x21 does not take it from Bo, and a new dongle leaves
// the gloves alone. Dongle 0x999 is not in the landscape and is accepted all the same. Both moves
// end in the same list because there are just two users to swap. The offset row expects no visible
// change, since records leave offsets out.
INSTANTIATE_TEST_SUITE_P(
    Commands, UserCommandSuccessTest,
    ::testing::Values(
        SuccessCase{"RemoveUser", Make<Cmd::RemoveUser>(7u), {s_Bo}},
        SuccessCase{"SetUserName", Make<Cmd::SetUserName>(3u, std::string("Cy")), {s_Ada, {3, "Cy", 0x200, 0, 0x21}}},
        SuccessCase{"AssignRightGlove",
                    Make<Cmd::AssignGloveToUser>(7u, 0x11u, Side::Right),
                    {With(s_Ada, 0x100, 0x10, 0x11), s_Bo}},
        SuccessCase{"ClearLeftGlove", Make<Cmd::AssignGloveToUser>(7u, 0u, Side::Left), {With(s_Ada, 0x100, 0, 0), s_Bo}},
        // Another user may hold the glove already.
        SuccessCase{"AssignAGloveAnotherUserHolds",
                    Make<Cmd::AssignGloveToUser>(7u, 0x21u, Side::Right),
                    {With(s_Ada, 0x100, 0x10, 0x21), s_Bo}},
        SuccessCase{"AssignDongle", Make<Cmd::AssignDongleToUser>(3u, 0x999u), {s_Ada, With(s_Bo, 0x999, 0, 0x21)}},
        SuccessCase{"ClearDongle", Make<Cmd::AssignDongleToUser>(7u, 0u), {With(s_Ada, 0, 0x10, 0), s_Bo}},
        SuccessCase{"MoveLastUserUp", Make<Cmd::MoveUser>(3u, Cmd::MoveUserDirection::Up), {s_Bo, s_Ada}},
        SuccessCase{"MoveFirstUserDown", Make<Cmd::MoveUser>(7u, Cmd::MoveUserDirection::Down), {s_Bo, s_Ada}},
        SuccessCase{"SetTrackerOffset", MakeOffsetCommand(3u), {s_Ada, s_Bo}}),
    [](const ::testing::TestParamInfo<SuccessCase>& info) { return info.param.name; });

TEST_F(UserCommandTest, AddUserAppendsAUserWithAFreshIdAndStoresIt)
{
    Build(false, false);
    struct Case
    {
        std::string name;
        bool defaultName;
    };
    // Starts with the ids of the stored users, so a new id that repeats one of theirs fails the
    // insert below, as does one that repeats an id added earlier in the loop.
    std::set<uint32_t> ids{7, 3};
    // The empty name makes the user system name the user after its own id. The second "Cy" shows
    // that adding accepts a name already in use, unlike renaming.
    for (const Case& test : {Case{"Cy", false}, Case{"", true}, Case{"Cy", false}})
    {
        SCOPED_TRACE(test.name);
        LogCapture log;
        auto command = std::make_shared<Cmd::AddUser>(test.name);
        ASSERT_EQ(Run(command), CommandResult::Succeeded);
        const uint32_t id = command->GetUserID();
        EXPECT_TRUE(KalvoTest::IsRandomIDText(Utils::IDToHexString(id)));
        EXPECT_TRUE(ids.insert(id).second) << "id reused";

        // Reads the last entry because a new user goes to the end of the list.
        const User* user = m_Users->GetUsers().back();
        EXPECT_EQ(user->GetUserID(), id);
        EXPECT_EQ(user->GetUserName(), test.defaultName ? "User " + Utils::IDToHexString(id) : test.name);
        EXPECT_EQ(user->GetDongleID(), 0u);
        EXPECT_EQ(user->GetLeftGloveID(), 0u);
        EXPECT_EQ(user->GetRightGloveID(), 0u);
        // A new user already has an offset for each hand, before any SetTrackerOffset.
        EXPECT_NE(user->GetTrackerOffsetPtr(TrackerOffsetType::LeftHand), nullptr);
        EXPECT_NE(user->GetTrackerOffsetPtr(TrackerOffsetType::RightHand), nullptr);
        EXPECT_EQ(StoredUsers(), Users());
        EXPECT_TRUE(log.Lines().empty());
    }

    // Two users named "Cy" now: renaming a third to that name is refused.
    LogCapture log;
    // User 7 is Ada, whose current name differs, so the refusal comes from the other users called
    // "Cy".
    EXPECT_EQ(Run(std::make_shared<Cmd::SetUserName>(7u, std::string("Cy"))), CommandResult::Failed);
    EXPECT_EQ(log.Count("Function - Username already in use", s_Error), 1u);
}

TEST_F(UserCommandTest, SixteenUsersAreTheLimitWhateverTheName)
{
    Build(false, false);
    // Counts from 2 because Build has stored two users: the 14 additions for 2 to 15 bring the
    // list to 16.
    for (size_t count = 2; count < 16; ++count)
    {
        ASSERT_EQ(Run(std::make_shared<Cmd::AddUser>("User" + std::to_string(count))), CommandResult::Succeeded);
    }
    ASSERT_EQ(m_Users->GetUsers().size(), 16u);
    const std::vector<UserRecord> full = Users();

    // The empty name takes the path with a generated name, so both ways of naming a user are shown
    // to meet the limit.
    for (const std::string name : {"Seventeenth", ""})
    {
        SCOPED_TRACE(name);
        LogCapture log;
        auto command = std::make_shared<Cmd::AddUser>(name);
        EXPECT_EQ(Run(command), CommandResult::Failed);
        // A refused AddUser leaves its user id at 0.
        EXPECT_EQ(command->GetUserID(), 0u);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, "Function - max number of users has already been reached");
        EXPECT_EQ(Users(), full);
        EXPECT_EQ(StoredUsers(), full);
    }
}

TEST_F(UserCommandTest, TrackerOffsetReplacesTheUsersOffsetOfThatType)
{
    Build(false, true);
    // Remembered by address, to show below that replacing the right offset leaves the left object
    // itself in place.
    const TrackerOffset* left = m_Users->GetUserPtr(7)->GetTrackerOffsetPtr(TrackerOffsetType::LeftHand);
    auto command = std::make_shared<Cmd::SetTrackerOffset>(7u, RightOffset());
    // Must be read before the run, since the command gives its offset away on success and returns
    // null afterwards. Finding the same address in the user shows that the object was handed over
    // and not copied.
    const TrackerOffset* given = command->GetTrackerOffsetPtr();
    ASSERT_EQ(Run(command), CommandResult::Succeeded);

    const User* user = m_Users->GetUserPtr(7);
    EXPECT_EQ(user->GetTrackerOffsetPtr(TrackerOffsetType::RightHand), given);
    EXPECT_EQ(user->GetTrackerOffsetPtr(TrackerOffsetType::LeftHand), left);
    EXPECT_EQ(command->GetTrackerOffsetPtr(), nullptr);
    // The stored copy carries the new offset.
    ASSERT_TRUE(SettingsWritten());
    // Index 0 is Ada, as writing back keeps the order of the users. The stored user has its own
    // copy of the offset, so the translation is compared and not the address.
    const TrackerOffset* stored = m_Settings.m_Users[0]->GetTrackerOffsetPtr(TrackerOffsetType::RightHand);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetTranslation(), glm::vec3(1.0f, 2.0f, 3.0f));
}

TEST_F(UserCommandTest, TrackerOffsetOfAnAutomaticUserIsTakenButNotStored)
{
    Build(true, true);
    ASSERT_EQ(m_Users->GetUsers().size(), 2u);
    // Automatic users get ids of their own and not the stored 7 or 3, so the id has to be read
    // from the list.
    const uint32_t id = m_Users->GetUsers()[0]->GetUserID();
    auto command = std::make_shared<Cmd::SetTrackerOffset>(id, RightOffset());
    const TrackerOffset* given = command->GetTrackerOffsetPtr();
    ASSERT_EQ(Run(command), CommandResult::Succeeded);
    EXPECT_EQ(m_Users->GetUserPtr(id)->GetTrackerOffsetPtr(TrackerOffsetType::RightHand), given);
    // The sentinel is still there, so the change reached the live user without touching the stored
    // ones.
    EXPECT_FALSE(SettingsWritten());
}

TEST_F(UserCommandTest, ARefusedTrackerOffsetStaysWithTheCommand)
{
    Build(false, true);
    LogCapture log;
    auto command = std::make_shared<Cmd::SetTrackerOffset>(99u, RightOffset());
    // Kept to show after the refusal that the command still holds this very object.
    const TrackerOffset* given = command->GetTrackerOffsetPtr();
    ASSERT_EQ(Run(command), CommandResult::Failed);
    // Still the command's, deleted with it (the sanitizer build reports a leak
    // or a double delete otherwise).
    EXPECT_EQ(command->GetTrackerOffsetPtr(), given);
    EXPECT_EQ(log.Count("Function - User could not be found", s_Error), 1u);

    // User 7 exists, so it is the null offset that is refused here. The log now holds the lines of
    // both failures, which is why each is counted by its full text.
    EXPECT_EQ(Run(std::make_shared<Cmd::SetTrackerOffset>(7u, nullptr)), CommandResult::Failed);
    EXPECT_EQ(log.Count("Function - Tracker offset is missing", s_Error), 1u);
}

TEST_F(UserCommandTest, SwitchingToAutomaticDropsTheUsersAndSwitchingBackRestoresTheStoredOnes)
{
    Build(false, true);
    // The stored users as the last command left them.
    ASSERT_EQ(Run(std::make_shared<Cmd::SetUserName>(3u, std::string("Cy"))), CommandResult::Succeeded);
    // Taken after the rename, which has also removed the sentinel. Without that earlier write the
    // sentinel would still be stored and would come back as a user when automatic assignment is
    // switched off.
    const std::vector<UserRecord> stored = StoredUsers();

    LogCapture log;
    ASSERT_EQ(Run(std::make_shared<Cmd::EnableAutoAssignment>()), CommandResult::Succeeded);
    EXPECT_TRUE(m_Users->GetUserAutoAssignment());
    EXPECT_TRUE(m_Settings.m_AutoAssignment);
    // Empty although Build has already supplied a landscape: automatic users appear with the next
    // one and are not made from the last.
    EXPECT_TRUE(m_Users->GetUsers().empty());
    EXPECT_EQ(StoredUsers(), stored);

    // The next landscape brings automatic users, which are not stored.
    m_Users->AddLandscapeData(KalvoTest::MakeLandscape({{0x10, 0x100, Side::Left}}));
    // One glove on one dongle gives one automatic user.
    ASSERT_EQ(m_Users->GetUsers().size(), 1u);
    EXPECT_EQ(StoredUsers(), stored);

    ASSERT_EQ(Run(std::make_shared<Cmd::DisableAutoAssignment>()), CommandResult::Succeeded);
    EXPECT_FALSE(m_Users->GetUserAutoAssignment());
    EXPECT_FALSE(m_Settings.m_AutoAssignment);
    // The automatic user is gone and the list matches the snapshot, including the new name "Cy",
    // so the users come from the settings.
    EXPECT_EQ(Users(), stored);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(UserCommandTypes, EachCommandHasItsOwnIdAndAnswersToTheBaseId)
{
    const std::vector<std::shared_ptr<Cmd::BaseUserSystemCommand>> commands{
        std::make_shared<Cmd::AddUser>("a"),
        std::make_shared<Cmd::RemoveUser>(1u),
        std::make_shared<Cmd::SetUserName>(1u, "a"),
        std::make_shared<Cmd::AssignGloveToUser>(1u, 2u, Side::Left),
        std::make_shared<Cmd::AssignDongleToUser>(1u, 2u),
        std::make_shared<Cmd::MoveUser>(1u, Cmd::MoveUserDirection::Up),
        std::make_shared<Cmd::SetTrackerOffset>(1u, nullptr),
        std::make_shared<Cmd::EnableAutoAssignment>(),
        std::make_shared<Cmd::DisableAutoAssignment>()};
    // Runs parallel to the commands above: an entry added to one list needs its counterpart at the
    // same index in the other.
    const std::vector<std::string> names{"AddUser",         "RemoveUser",         "SetUserName",
                                         "AssignGloveToUser", "AssignDongleToUser", "MoveUser",
                                         "SetTrackerOffset", "EnableAutoAssignment", "DisableAutoAssignment"};
    // Holds the base id from the start, so a command that merely inherits it fails the insert
    // below, just like two commands sharing an id.
    std::set<uint32_t> ids{Cmd::BaseUserSystemCommand::s_UniqueID};
    for (size_t index = 0; index < commands.size(); ++index)
    {
        SCOPED_TRACE(names[index]);
        const auto& command = commands[index];
        EXPECT_EQ(command->GetTypeName(), names[index]);
        EXPECT_TRUE(ids.insert(command->GetTypeID()).second);
        EXPECT_TRUE(command->IsTypeID(command->GetTypeID()));
        EXPECT_TRUE(command->IsTypeID(Cmd::BaseUserSystemCommand::s_UniqueID));
        // Compares with the next command in the list, wrapping at the end: for the last of the
        // nine, (8 + 1) % 9 is 0, which is AddUser.
        EXPECT_FALSE(command->IsTypeID(commands[(index + 1) % commands.size()]->GetTypeID()));
    }
    // Index 2 is SetUserName, made for user 1; the target id can be read through the base type.
    EXPECT_EQ(commands[2]->GetUserID(), 1u);
}
