/*
 * Drives user management through a HubraLiteConnection against the running engine, and checks both
 * the returned SdkResult and the error lines that the call logs. The fixture gives every test a
 * fresh connection with its own settings directory; a test then connects, and those that manage
 * users first switch automatic assignment off, because the engine refuses the commands while it is
 * on. Outcomes are read back from the engine's UserSystem under its lock, so a call that reports
 * success without having changed anything would still be noticed.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoTest::LongUpConnection;
using KalvoTest::UnrealLike;
using HubraLite::HubraLiteConnection;
using HubraLite::Users::User;
using KalvoTest::LogCapture;

// Passed to LogCapture::Count to restrict the count to error lines; other log output during a call
// does not disturb the tests.
constexpr int s_Error = 3;

// The user operations of the connection, each as one call.
struct Operation
{
    // Doubles as the start of the expected log line in the no-session test, so it has to match the
    // method's name exactly, and it labels the failing round through SCOPED_TRACE.
    std::string name;
    // Takes the connection as a parameter because the table is shared between tests, while each
    // test has a connection of its own.
    std::function<SdkResult(HubraLiteConnection&)> call;
};

// A writable array instead of a string literal, for the same reason that the fixture's AddUser
// copies its text: the connection is handed a plain char pointer.
char s_Name[] = "Name";

::TrackerOffset HandOffset(TrackerOffsetType type)
{
    ::TrackerOffset offset;
    // Has to come before the assignments below: the struct is declared without an initialiser, and
    // initialising it afterwards could wipe the values set here.
    TrackerOffset_Init(&offset);
    offset.entryType = type;
    // Three different non-zero components, so that a swapped or negated axis changes the result of
    // the conversion test.
    offset.translation = KalvoVec3{10.0f, 20.0f, 30.0f};
    // The conversion test builds a glm::quat from the same four numbers in the same order; change
    // both together.
    offset.rotation = KalvoQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    return offset;
}

// Holds the operations that are refused while automatic assignment is on. SetAutoUserAssignment
// cannot be among them, since it has to work in that mode; the no-session test appends it and
// SetTrackerOffset itself. The ids 1 and 2 need not exist, because both tests using the table
// expect a refusal.
const std::vector<Operation>& ManagingOperations()
{
    // Built on the first call and shared from then on, hence the const reference; a caller that
    // wants more entries has to copy it.
    static const std::vector<Operation> operations{
        {"AddUser",
         [](HubraLiteConnection& c) {
             // Starts at a value other than 0, so the check below proves that a refused AddUser
             // writes 0 to the id and does not just leave it alone.
             uint32_t id = 77;
             const SdkResult result = c.AddUser(s_Name, id);
             EXPECT_EQ(id, 0u);
             return result;
         }},
        {"RemoveUser", [](HubraLiteConnection& c) { return c.RemoveUser(1); }},
        {"SetUserName", [](HubraLiteConnection& c) { return c.SetUserName(1, s_Name); }},
        {"AssignDongleToUser", [](HubraLiteConnection& c) { return c.AssignDongleToUser(1, 2); }},
        {"AssignGloveToUser", [](HubraLiteConnection& c) { return c.AssignGloveToUser(1, 0, Side_Left); }},
        {"MoveUserUp", [](HubraLiteConnection& c) { return c.MoveUserUp(1); }},
        {"MoveUserDown", [](HubraLiteConnection& c) { return c.MoveUserDown(1); }},
    };
    return operations;
}

class ConnectionUsersTest : public ::testing::Test
{
protected:
    // Everything here happens before connecting, as stored users are loaded from the settings
    // location on connect. The ASSERT at the end is fatal, and GoogleTest does not run a test's
    // body after a fatal failure in SetUp.
    void SetUp() override
    {
        m_Connection = std::make_unique<LongUpConnection>();
        m_Connection->SetCoordinateSystem(UnrealLike(), true);
        // Settings of this test run alone: users stored by another test's
        // (or an earlier repetition's) disconnect must not show up here.
        static int s_Run = 0;
        // The counter is raised before use and lives as long as the process: with s_Run at 2, a
        // test named X gets "./users-X-3/". The name alone would not do, since a repeated test
        // keeps its name.
        const std::string directory = std::string("./users-") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                      std::to_string(++s_Run) + "/";
        ASSERT_EQ(m_Connection->SetSettingsLocation(directory.c_str()), SdkResult_Success);
    }

    void Connect() { ASSERT_EQ(m_Connection->ConnectToPresetGRPC(), SdkResult_Success); }

    // A new connection starts with automatic assignment on, so a test that adds or changes users
    // has to come through here and not through Connect alone.
    void ConnectWithoutAutomaticAssignment()
    {
        Connect();
        ASSERT_EQ(m_Connection->SetAutoUserAssignment(false), SdkResult_Success);
    }

    // Returns the id that the engine gave. It uses EXPECT because GoogleTest's ASSERT macros only
    // work in functions returning void; after a failed add the caller still gets an id, 0 if
    // nothing was written.
    uint32_t AddUser(const char* name)
    {
        std::string text(name);
        uint32_t id = 0;
        EXPECT_EQ(m_Connection->AddUser(text.data(), id), SdkResult_Success) << name;
        return id;
    }

    // The engine's users as (id, name), in order, read under the user-system
    // lock as the coordinator would.
    std::vector<std::pair<uint32_t, std::string>> Users() const
    {
        HubraLite::Users::UserSystem* system = m_Connection->GetUserSystem();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(system->GetLock());
        std::vector<std::pair<uint32_t, std::string>> users;
        for (const User* user : system->GetAllUsers())
        {
            // Copies id and name while the lock is held, so the caller can compare the result
            // after the lock is gone without touching a User.
            users.emplace_back(user->GetUserID(), user->GetUserName());
        }
        return users;
    }

    std::unique_ptr<LongUpConnection> m_Connection;
};
} // namespace

// Never calls Connect. All nine operations, the seven of the table and the two added here, must
// answer NoSession.
TEST_F(ConnectionUsersTest, WithoutTheEngineEveryUserOperationReportsNoSession)
{
    // A copy, because two entries are appended and the shared table must stay as it is for the
    // other test.
    std::vector<Operation> operations = ManagingOperations();
    operations.push_back({"SetAutoUserAssignment", [](HubraLiteConnection& c) { return c.SetAutoUserAssignment(true); }});
    operations.push_back({"SetTrackerOffset", [](HubraLiteConnection& c) {
                              const ::TrackerOffset offset = HandOffset(TrackerOffsetType_LeftHand);
                              return c.SetTrackerOffset(1, &offset);
                          }});
    for (const Operation& operation : operations)
    {
        SCOPED_TRACE(operation.name);
        // Created anew in each round and before the call, so the count covers this operation
        // alone.
        LogCapture log;
        EXPECT_EQ(operation.call(*m_Connection), SdkResult_NoSession);
        // For RemoveUser, for example, the line is "RemoveUser - The engine is not running;
        // connect first."
        EXPECT_EQ(log.Count(operation.name + " - The engine is not running; connect first.", s_Error), 1u);
    }
}

TEST_F(ConnectionUsersTest, ManagingUsersIsRefusedWhileAutomaticAssignmentIsOn)
{
    Connect();
    for (const Operation& operation : ManagingOperations())
    {
        SCOPED_TRACE(operation.name);
        LogCapture log;
        EXPECT_EQ(operation.call(*m_Connection), SdkResult_Error);
        EXPECT_EQ(log.Count("Function - AutoAssignment is enabled", s_Error), 1u);
        // Together with the count above this shows that the refusal is the only error logged, with
        // no second complaint from the connection.
        EXPECT_EQ(log.Count("", s_Error), 1u);
    }
    // AddUser was among the refused operations, so an empty list shows that the refusal came
    // without a side effect.
    EXPECT_TRUE(Users().empty());
}

TEST_F(ConnectionUsersTest, SixteenUsersCanBeAddedAndTheSeventeenthIsRefused)
{
    ConnectWithoutAutomaticAssignment();
    // A set drops duplicates, so a size of 16 after sixteen inserts proves that the ids are
    // distinct.
    std::set<uint32_t> ids;
    for (int index = 0; index < 16; ++index)
    {
        const uint32_t id = AddUser(("User" + std::to_string(index)).c_str());
        EXPECT_NE(id, 0u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 16u);

    LogCapture log;
    uint32_t id = 77;
    EXPECT_EQ(m_Connection->AddUser(s_Name, id), SdkResult_Error);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(log.Count("Function - max number of users has already been reached", s_Error), 1u);
    // Fatal on a wrong size, because front() and back() below must not be called on an empty
    // vector. They also show that users keep the order in which they were added and that the
    // refused one is not at the end.
    ASSERT_EQ(Users().size(), 16u);
    EXPECT_EQ(Users().front().second, "User0");
    EXPECT_EQ(Users().back().second, "User15");
}

TEST_F(ConnectionUsersTest, EachOperationReturnsWhatItsCommandAnswered)
{
    ConnectWithoutAutomaticAssignment();
    const uint32_t ada = AddUser("Ada");
    const uint32_t bo = AddUser("Bo");
    // A landscape of this test's own, so that glove commands do not wait for
    // the coordinator's first one.
    m_Connection->GetUserSystem()->AddLandscapeData(std::make_shared<HubraLite::Definitions::Landscape>(
        new HubraLite::Definitions::DeviceLandscape("Devices"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

    // One command with the answer expected of it. A step with no logged text has to leave the
    // error log empty; any other has to log that line and no further error.
    struct Step
    {
        std::string name;
        std::function<SdkResult()> call;
        SdkResult expected;
        std::string logged;
    };
    char bea[] = "Bea";
    // The steps build on each other, so their order matters. The list starts as Ada, Bo. Ada
    // becomes Bea, which makes the name taken for Bo; she is at the top, so moving up fails,
    // moving down gives Bo, Bea, and moving down again fails. Glove id 0 clears a side and needs
    // no known glove, while 0x99 is looked up and not found. Removing Bo works once.
    const std::vector<Step> steps{
        {"rename", [&] { return m_Connection->SetUserName(ada, bea); }, SdkResult_Success, ""},
        {"rename to a taken name", [&] { return m_Connection->SetUserName(bo, bea); }, SdkResult_Error,
         "Function - Username already in use"},
        {"first user up", [&] { return m_Connection->MoveUserUp(ada); }, SdkResult_Error,
         "Function - User is already at the top of the list"},
        {"first user down", [&] { return m_Connection->MoveUserDown(ada); }, SdkResult_Success, ""},
        {"last user down", [&] { return m_Connection->MoveUserDown(ada); }, SdkResult_Error,
         "Function - User is already at the bottom of the list"},
        {"dongle", [&] { return m_Connection->AssignDongleToUser(bo, 0x300); }, SdkResult_Success, ""},
        {"dongle of an unknown user", [&] { return m_Connection->AssignDongleToUser(0x99, 0x300); }, SdkResult_Error,
         "Function - User could not be found"},
        {"clear a glove", [&] { return m_Connection->AssignGloveToUser(ada, 0, Side_Right); }, SdkResult_Success, ""},
        {"unknown glove", [&] { return m_Connection->AssignGloveToUser(ada, 0x99, Side_Right); }, SdkResult_Error,
         "Function - Glove could not be found"},
        {"no side", [&] { return m_Connection->AssignGloveToUser(ada, 0, static_cast<Side>(77)); }, SdkResult_Error,
         "Function - Glove side is invalid"},
        {"remove", [&] { return m_Connection->RemoveUser(bo); }, SdkResult_Success, ""},
        {"remove again", [&] { return m_Connection->RemoveUser(bo); }, SdkResult_Error,
         "Function - User could not be found"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        LogCapture log;
        EXPECT_EQ(step.call(), step.expected);
        EXPECT_EQ(log.Count("", s_Error), step.logged.empty() ? 0u : 1u);
        if (!step.logged.empty())
        {
            EXPECT_EQ(log.Count(step.logged, s_Error), 1u);
        }
    }
    // What the steps leave behind: Bo is removed, and Ada keeps her id under the new name.
    const std::vector<std::pair<uint32_t, std::string>> expected{{ada, "Bea"}};
    EXPECT_EQ(Users(), expected);
}

// Asking for the mode that is already set is refused by the engine, yet the connection returns
// Success; the refusal shows only in the log.
TEST_F(ConnectionUsersTest, SwitchingAutomaticAssignmentSucceedsAlsoWhenAlreadyInThatMode)
{
    Connect();
    struct Case
    {
        bool enabled;
        std::string refusal;
    };
    // The order matters, as each case starts from the mode the one before left. The connection
    // begins with automatic assignment on, so the cases run: already on, switched off, already
    // off, switched on again.
    for (const Case& test : {Case{true, "Function - AutoAssignment is already enabled"}, Case{false, ""},
                             Case{false, "Function - AutoAssignment is already disabled"}, Case{true, ""}})
    {
        SCOPED_TRACE(test.enabled);
        LogCapture log;
        EXPECT_EQ(m_Connection->SetAutoUserAssignment(test.enabled), SdkResult_Success);
        EXPECT_EQ(log.Count("", s_Error), test.refusal.empty() ? 0u : 1u);
        if (!test.refusal.empty())
        {
            EXPECT_EQ(log.Count(test.refusal, s_Error), 1u);
        }
        // Taken only after the call has returned, and released at the end of the round before the
        // next call is made.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Connection->GetUserSystem()->GetLock());
        EXPECT_EQ(m_Connection->GetUserSystem()->GetUserAutoAssignment(), test.enabled);
    }
}

TEST_F(ConnectionUsersTest, HandTrackerOffsetsAreConvertedAndGivenToTheUser)
{
    ConnectWithoutAutomaticAssignment();
    const uint32_t ada = AddUser("Ada");
    const ::Math::CoordinateSystem::Converter* toEngine =
        m_Connection->GetSessionInfo()->GetCoordinateConverterToHubra();
    ASSERT_NE(toEngine, nullptr);

    struct Case
    {
        TrackerOffsetType type;
        // Four public types end in two engine slots: a secondary hand is stored in the same place
        // as its primary one and replaces it.
        HubraLite::Definitions::TrackerOffsetType engineType;
    };
    using EngineType = HubraLite::Definitions::TrackerOffsetType;
    for (const Case& test : {Case{TrackerOffsetType_LeftHand, EngineType::LeftHand},
                             Case{TrackerOffsetType_LeftHandSecondary, EngineType::LeftHand},
                             Case{TrackerOffsetType_RightHand, EngineType::RightHand},
                             Case{TrackerOffsetType_RightHandSecondary, EngineType::RightHand}})
    {
        SCOPED_TRACE(static_cast<int>(test.type));
        // Start each case from a distinct value so a stale offset shows.
        ::TrackerOffset offset = HandOffset(test.type);
        offset.translation.x += static_cast<float>(test.type);
        ASSERT_EQ(m_Connection->SetTrackerOffset(ada, &offset), SdkResult_Success);

        const glm::vec3 given(offset.translation.x, offset.translation.y, offset.translation.z);
        const glm::vec3 expected = toEngine->ConvertPosition(given);
        // Guards the test itself: if the conversion changed nothing, an offset stored unconverted
        // would pass the comparison below.
        ASSERT_NE(expected, given);
        // With glm's usual constructor order, w first, this is w 0 and z 1, a half turn about the
        // z axis.
        const glm::quat expectedRotation = toEngine->ConvertRotation(glm::quat(0.0f, 0.0f, 0.0f, 1.0f));

        HubraLite::Users::UserSystem* system = m_Connection->GetUserSystem();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(system->GetLock());
        // Points into the engine's own data, so it is used only while the lock above is held.
        const HubraLite::Definitions::TrackerOffset* stored =
            system->GetUserPtr(ada)->GetTrackerOffsetPtr(test.engineType);
        ASSERT_NE(stored, nullptr);
        EXPECT_NEAR(glm::distance(stored->GetTranslation(), expected), 0.0f, 1e-5f);
        // A quaternion and its negation describe the same rotation, so the dot product of two
        // equal unit rotations may be 1 or -1; the absolute value accepts both.
        EXPECT_NEAR(std::abs(glm::dot(stored->GetRotation(), expectedRotation)), 1.0f, 1e-5f);
        // Still one offset for each hand: setting an offset replaces the stored one and adds no
        // further entry.
        EXPECT_EQ(system->GetUserPtr(ada)->GetTrackerOffsetPtrs().size(), 2u);
    }
}

TEST_F(ConnectionUsersTest, TrackerOffsetsThatCannotBeStoredAreRefused)
{
    ConnectWithoutAutomaticAssignment();
    const uint32_t ada = AddUser("Ada");
    struct Case
    {
        std::string name;
        // Given for each case, so that the first two fail on the type alone with a user that
        // exists, and the last on the user alone with a valid type.
        uint32_t userID;
        TrackerOffsetType type;
        SdkResult expected;
        std::string logged;
    };
    for (const Case& test :
         {Case{"not a hand", ada, static_cast<TrackerOffsetType>(5), SdkResult_InvalidArgument,
               "SetTrackerOffset - Tracker offset of type 5 is not supported, only hands are supported"},
          Case{"no type", ada, TrackerOffsetType_None, SdkResult_InvalidArgument,
               "SetTrackerOffset - Tracker offset of type 0 is not supported, only hands are supported"},
          // The refused offset is deleted with its command (a leak or double
          // delete fails the sanitizer build).
          Case{"unknown user", 0x99, TrackerOffsetType_LeftHand, SdkResult_Error, "Function - User could not be found"}})
    {
        SCOPED_TRACE(test.name);
        LogCapture log;
        const ::TrackerOffset offset = HandOffset(test.type);
        EXPECT_EQ(m_Connection->SetTrackerOffset(test.userID, &offset), test.expected);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        EXPECT_EQ(log.Count(test.logged, s_Error), 1u);
    }

    LogCapture log;
    // A null offset has a result code of its own, apart from the InvalidArgument of an unsupported
    // type.
    EXPECT_EQ(m_Connection->SetTrackerOffset(ada, nullptr), SdkResult_NullPointer);
    EXPECT_EQ(log.Count("SetTrackerOffset - No tracker offset was given.", s_Error), 1u);

    // The user still has its default offsets.
    HubraLite::Users::UserSystem* system = m_Connection->GetUserSystem();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(system->GetLock());
    const HubraLite::Definitions::TrackerOffset* left =
        system->GetUserPtr(ada)->GetTrackerOffsetPtr(HubraLite::Definitions::TrackerOffsetType::LeftHand);
    ASSERT_NE(left, nullptr);
    // HandOffset would have brought 10, 20, 30, so a translation of exactly zero shows that none
    // of the refused offsets reached this user.
    EXPECT_EQ(left->GetTranslation(), glm::vec3(0.0f));
}

TEST_F(ConnectionUsersTest, StoredUsersComeBackOnTheNextConnect)
{
    ConnectWithoutAutomaticAssignment();
    const uint32_t ada = AddUser("Ada");
    // Disconnecting is what writes the users to the settings location; the location itself is not
    // set again before the second connect.
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);

    m_Connection->SetCoordinateSystem(UnrealLike(), true);
    Connect();
    // The id has to survive along with the name, so that a caller can go on using it after
    // reconnecting.
    const std::vector<std::pair<uint32_t, std::string>> expected{{ada, "Ada"}};
    EXPECT_EQ(Users(), expected);
}
