/*
 * Checks how a landscape of gloves turns into users when automatic assignment is on, and that
 * nothing is assigned when it is off. A test feeds glove rows to a UserSystem through
 * AddLandscapeData, then reads the users back under the system's lock and compares them in order.
 * Each further feed works on the users left by the one before, so the order of feeds within a test
 * is part of what it checks. The last test holds the lock itself to show that another thread's
 * landscape has to wait for it.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Users/AutoAssignment.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/HubraLite/Users/UserTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using HubraLite::Definitions::Side;
using HubraLite::Definitions::Utils;
using HubraLite::Settings::UserSettings;
using HubraLite::Users::User;
using HubraLite::Users::UserSystem;
using KalvoTest::GloveRow;
using KalvoTest::MakeLandscape;

namespace
{
// What a user made from the landscape looks like; the id is random.
struct ExpectedUser
{
    // Comes before the hex form of the user's ID in the name, so the whole name can be checked
    // although the ID differs on each run.
    std::string prefix;
    // Zero for a user of wired gloves, which belongs to no dongle.
    uint32_t dongleID;
    uint32_t left;
    uint32_t right;
};

// Order matters: entry N is compared with user N, and users stand in the order their first glove
// was assigned. The size check comes first because a fatal failure leaves this function before the
// loop can index past the shorter list.
void ExpectUsers(const std::vector<const User*>& users, const std::vector<ExpectedUser>& expected)
{
    ASSERT_EQ(users.size(), expected.size());
    for (size_t index = 0; index < users.size(); ++index)
    {
        SCOPED_TRACE(index);
        const User& user = *users[index];
        EXPECT_EQ(user.GetUserName(), expected[index].prefix + Utils::IDToHexString(user.GetUserID()));
        EXPECT_TRUE(KalvoTest::IsRandomIDText(Utils::IDToHexString(user.GetUserID())));
        EXPECT_EQ(user.GetDongleID(), expected[index].dongleID);
        EXPECT_EQ(user.GetLeftGloveID(), expected[index].left);
        EXPECT_EQ(user.GetRightGloveID(), expected[index].right);
    }
}

// A user system in automatic mode with one stored user, which automatic
// assignment must neither take over nor overwrite.
class AutoAssignmentTest : public ::testing::Test
{
protected:
    AutoAssignmentTest()
    {
        // Both members already exist when this body runs: the user system was handed the address
        // of the settings before these values are set.
        m_Settings.m_AutoAssignment = true;
        m_Settings.m_Users.push_back(KalvoTest::MakeUser(0x77, "Stored", 1, 2, 3));
    }

    void Feed(const std::vector<GloveRow>& gloves) { m_Users.AddLandscapeData(MakeLandscape(gloves)); }

    // The lock covers only the copying of the pointers. The users themselves can go away with a
    // later Feed, so a test that compares across feeds keeps their IDs, not these pointers.
    std::vector<const User*> Users()
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Users.GetLock());
        return m_Users.GetUsers();
    }

    // In automatic mode the stored user is not among those Users() returns, so it is looked up in
    // the settings directly.
    void ExpectStoredUserUntouched()
    {
        ASSERT_EQ(m_Settings.m_Users.size(), 1u);
        EXPECT_EQ(m_Settings.m_Users[0]->GetUserID(), 0x77u);
        EXPECT_EQ(m_Settings.m_Users[0]->GetUserName(), "Stored");
    }

    // Must stay declared before m_Users, which takes its address on construction and is destroyed
    // first.
    UserSettings m_Settings;
    UserSystem m_Users{&m_Settings};
};

struct LandscapeCase
{
    // Also becomes the suffix of the generated test's name, so it must be unique and hold only
    // characters GoogleTest accepts there.
    std::string name;
    std::vector<GloveRow> gloves;
    std::vector<ExpectedUser> users;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LandscapeCase& test, std::ostream* out)
{
    *out << test.name;
}

class AutoAssignmentLandscapeTest : public AutoAssignmentTest, public ::testing::WithParamInterface<LandscapeCase>
{
};

const std::string s_Wired = "WiredUser_";
const std::string s_Wireless = "WirelessUser_";
} // namespace

TEST_P(AutoAssignmentLandscapeTest, MakesUsersFromTheGlovesAndKeepsThemOnTheNextPass)
{
    // Set up before the first feed so that the check at the end covers both passes.
    KalvoTest::LogCapture log;
    Feed(GetParam().gloves);
    ExpectUsers(Users(), GetParam().users);

    // The same landscape again changes nothing: the same users, no new ones.
    const std::vector<uint32_t> ids = KalvoTest::IdsOf(Users());
    Feed(GetParam().gloves);
    ExpectUsers(Users(), GetParam().users);
    // ExpectUsers builds each expected name from the user's own ID, so it would also accept users
    // made anew. Only this comparison shows that they are the same ones.
    EXPECT_EQ(KalvoTest::IdsOf(Users()), ids);

    ExpectStoredUserUntouched();
    EXPECT_TRUE(log.Lines().empty());
}

// Rows read glove ID, dongle ID, side. A glove whose dongle ID equals its own ID counts as wired,
// and one with dongle 0 gets no user. In the third case 0x20 makes a user, 0x21 fills its right
// hand, and 0x22 finds that left hand taken and so starts a second user.
INSTANTIATE_TEST_SUITE_P(
    Landscapes, AutoAssignmentLandscapeTest,
    ::testing::Values(
        LandscapeCase{"WirelessPairOnOneDongle",
                      {{0x10, 0x100, Side::Left}, {0x11, 0x100, Side::Right}},
                      {{s_Wireless, 0x100, 0x10, 0x11}}},
        LandscapeCase{"WirelessGlovesOnTwoDongles",
                      {{0x10, 0x100, Side::Right}, {0x11, 0x200, Side::Right}},
                      {{s_Wireless, 0x100, 0, 0x10}, {s_Wireless, 0x200, 0, 0x11}}},
        LandscapeCase{"WiredPairThenASecondWiredLeft",
                      {{0x20, 0x20, Side::Left}, {0x21, 0x21, Side::Right}, {0x22, 0x22, Side::Left}},
                      {{s_Wired, 0, 0x20, 0x21}, {s_Wired, 0, 0x22, 0}}},
        LandscapeCase{"WiredAndWirelessApart",
                      {{0x20, 0x20, Side::Left}, {0x30, 0x100, Side::Left}, {0x40, 0x40, Side::Right}},
                      {{s_Wired, 0, 0x20, 0x40}, {s_Wireless, 0x100, 0x30, 0}}},
        LandscapeCase{"GloveWithoutDongle", {{0x30, 0, Side::Left}}, {}},
        // Gloves of no hand have no place on a user: no empty users are made.
        LandscapeCase{"GlovesOfNoHand",
                      {{0x40, 0x40, Side::Centre}, {0x41, 0x41, Side::Invalid}, {0x42, 0x100, Side::Centre},
                       {0x43, 0x200, Side::Invalid}},
                      {}},
        LandscapeCase{"NoGloves", {}, {}}),
    [](const ::testing::TestParamInfo<LandscapeCase>& info) { return info.param.name; });

TEST_F(AutoAssignmentTest, ANewWirelessGloveReplacesTheGloveOnThatSideOfItsDonglesUser)
{
    Feed({{0x10, 0x100, Side::Left}});
    HubraLite::Users::UserList& list = m_Users.GetUserList();
    HubraLite::Users::AutoAssignment assignment(list);
    // Assigning directly leaves 0x10 in place until 0x12 arrives. A landscape without 0x10 would
    // take that glove away first, and no replacement would be seen.
    EXPECT_TRUE(assignment.AssignGlove(*std::unique_ptr<HubraLite::Definitions::GloveLandscapeData>(
        KalvoTest::MakeGloveEntry({0x12, 0x100, Side::Left}))));
    ExpectUsers(Users(), {{s_Wireless, 0x100, 0x12, 0}});
}

TEST_F(AutoAssignmentTest, GlovesThatLeaveAreTakenAwayAndGloveLessUsersRemoved)
{
    Feed({{0x10, 0x100, Side::Left}, {0x11, 0x100, Side::Right}, {0x20, 0x20, Side::Left}});
    const std::vector<uint32_t> ids = KalvoTest::IdsOf(Users());
    ASSERT_EQ(ids.size(), 2u);

    // The wireless user keeps its right glove; the wired user had only one.
    Feed({{0x11, 0x100, Side::Right}});
    ExpectUsers(Users(), {{s_Wireless, 0x100, 0, 0x11}});
    EXPECT_EQ(Users()[0]->GetUserID(), ids[0]);

    // An empty device piece takes every glove and so every user.
    Feed({});
    EXPECT_TRUE(Users().empty());
}

TEST_F(AutoAssignmentTest, ALandscapeWithoutDevicePieceChangesNothing)
{
    Feed({{0x10, 0x100, Side::Left}});
    const std::vector<uint32_t> ids = KalvoTest::IdsOf(Users());
    // Differs from Feed({}), whose device piece is present but empty and therefore removes the
    // users.
    m_Users.AddLandscapeData(KalvoTest::MakeLandscapeWithoutDevices());
    EXPECT_EQ(KalvoTest::IdsOf(Users()), ids);
}

TEST_F(AutoAssignmentTest, AGloveNoUserCanTakeWaitsWhileSixteenUsersExist)
{
    std::vector<GloveRow> gloves;
    for (uint32_t index = 0; index < 16; ++index)
    {
        // Glove IDs run from 0x100 to 0x10F and dongle IDs from 0x1000 to 0x100F. No pair is
        // equal, so all are wireless, and each dongle needs a user of its own.
        gloves.push_back({0x100 + index, 0x1000 + index, Side::Left});
    }
    Feed(gloves);
    ASSERT_EQ(Users().size(), 16u);

    // A seventeenth dongle: its glove finds no user and none is made.
    gloves.push_back({0x200, 0x2000, Side::Right});
    Feed(gloves);
    EXPECT_EQ(Users().size(), 16u);
    for (const User* user : Users())
    {
        // All sixteen users have a free right hand, so this shows that the glove is not put on a
        // user of another dongle.
        EXPECT_NE(user->GetRightGloveID(), 0x200u);
    }

    // Once a glove leaves, the waiting glove gets the free place.
    gloves.erase(gloves.begin());
    // Without glove 0x100 its user goes, leaving fifteen, and the same pass makes the sixteenth
    // for 0x200. This works only if removal comes before assignment; the new user stands last.
    Feed(gloves);
    ASSERT_EQ(Users().size(), 16u);
    EXPECT_EQ(Users().back()->GetRightGloveID(), 0x200u);
    EXPECT_EQ(Users().back()->GetDongleID(), 0x2000u);
}

TEST_F(AutoAssignmentTest, WiredGlovesFillTheFreeHandOfAWiredUserOnly)
{
    // A wireless user with a free right hand does not take a wired glove.
    Feed({{0x10, 0x100, Side::Left}, {0x21, 0x21, Side::Right}});
    ExpectUsers(Users(), {{s_Wireless, 0x100, 0x10, 0}, {s_Wired, 0, 0, 0x21}});
}

TEST(AutoAssignmentOff, LandscapesAreKeptButAssignNothing)
{
    UserSettings settings;
    settings.m_AutoAssignment = false;
    settings.m_Users.push_back(KalvoTest::MakeUser(0x77, "Stored", 0, 0, 0));
    UserSystem users(&settings);
    const auto landscape = MakeLandscape({{0x10, 0x100, Side::Left}});
    users.AddLandscapeData(landscape);

    EXPECT_EQ(users.GetLatestLandscape(), landscape);
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(users.GetLock());
    ASSERT_EQ(users.GetUsers().size(), 1u);
    EXPECT_EQ(users.GetUsers()[0]->GetUserID(), 0x77u);
    EXPECT_EQ(users.GetUsers()[0]->GetLeftGloveID(), 0u);
}

TEST(AutoAssignmentLocking, TheLandscapeIsStoredAndAssignedOnlyUnderTheUserSystemLock)
{
    // Automatic assignment stays at its default here, and the single user expected at the end
    // relies on that being on.
    UserSettings settings;
    UserSystem users(&settings);
    const auto landscape = MakeLandscape({{0x10, 0x100, Side::Left}});

    // Taken before the thread starts, so that the thread cannot get in first.
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> held(users.GetLock());
    std::atomic<bool> handedIn{false};
    std::thread callbacks([&] {
        users.AddLandscapeData(landscape);
        handedIn = true;
    });

    // While the coordinator (here: this thread) holds the lock, the callbacks
    // thread neither stores the landscape nor touches the users.
    EXPECT_FALSE(KalvoTest::WaitUntil([&] { return handedIn.load(); }, std::chrono::milliseconds(200)));
    EXPECT_EQ(users.GetLandscape(), nullptr);
    EXPECT_TRUE(users.GetUsers().empty());

    // Has to come before the join: the thread is waiting for this lock, and joining it while
    // holding the lock would never end.
    held.unlock();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return handedIn.load(); }));
    callbacks.join();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(users.GetLock());
    EXPECT_EQ(users.GetLandscape(), landscape);
    EXPECT_EQ(users.GetUsers().size(), 1u);
}
