// A settings file may hold far more stored users than the engine keeps: the
// section read from it keeps only those the user system can take (besides
// those of id 0 or a repeated id, which the user system says one by one), and
// the user system keeps the same users and says the same lines as it does when
// it meets every stored user itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/HubraLite/Users/UserTestSupport.h"
#include "tests/support/LogCapture.h"

namespace StoredUsersBeyondLimitTests
{
namespace
{
using HubraLite::Settings::UserSettings;
using HubraLite::Users::User;
using HubraLite::Users::UserSystem;
using KalvoTest::LogCapture;

constexpr int s_Warning = 2;

// A "userSettings" object with automatic assignment off and a user of each
// id in order (a negative id is written as a text, which is no id).
Json::Value Section(const std::vector<int64_t>& ids)
{
    Json::Value section(Json::objectValue);
    section["autoAssignment"] = false;
    Json::Value users(Json::arrayValue);
    for (const int64_t id : ids)
    {
        Json::Value user(Json::objectValue);
        if (id < 0)
        {
            user["ID"] = "no id";
        }
        else
        {
            user["ID"] = static_cast<Json::UInt>(id);
        }
        user["name"] = "User " + std::to_string(id);
        users.append(user);
    }
    section["users"] = users;
    return section;
}

std::vector<int64_t> Sequence(int64_t first, int64_t last)
{
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id)
    {
        ids.push_back(id);
    }
    return ids;
}

std::vector<int64_t> Join(std::vector<std::vector<int64_t>> parts)
{
    std::vector<int64_t> ids;
    for (const auto& part : parts)
    {
        ids.insert(ids.end(), part.begin(), part.end());
    }
    return ids;
}

struct Outcome
{
    std::vector<uint32_t> keptIDs;
    std::vector<std::string> lines;
};

// What a user system made on the section keeps and says.
Outcome Take(UserSettings& settings)
{
    LogCapture log;
    UserSystem users(&settings);
    Outcome outcome;
    outcome.keptIDs = KalvoTest::IdsOf(users.GetUsers());
    for (const auto& line : log.Lines())
    {
        outcome.lines.push_back(std::to_string(line.severity) + " " + line.text);
    }
    return outcome;
}

struct BeyondLimitCase
{
    const char* name;
    std::vector<int64_t> ids;
    // The users the section keeps as records.
    size_t storedUsers;
};

// Each file: the section read from it, and a section holding every user it
// reads (as the user system met them before), give the same kept users and
// the same lines; the section holds no more than the user system can use.
TEST(StoredUsersBeyondLimit, TheSectionKeepsWhatTheUserSystemCanTakeAndTheLinesStayTheSame)
{
    const std::vector<BeyondLimitCase> cases = {
        {"sixteen", Sequence(1, 16), 16},
        {"seventeen", Sequence(1, 17), 16},
        {"a thousand", Sequence(1, 1000), 16},
        {"ids 0 and repeated ids before and beyond the limit",
         Join({{0, 5, 5}, Sequence(1, 20), {0, 3, 99, 0, 16}, Sequence(100, 200), {7}}), 16 + 8},
        {"users without an id", Join({{-1}, Sequence(1, 15), {-1, 0}, Sequence(40, 60), {-1, 41}}), 16 + 1},
        {"repeated ids only", {9, 9, 9, 9}, 4},
    };
    for (const BeyondLimitCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        const Json::Value section = Section(row.ids);

        std::unique_ptr<UserSettings> read(UserSettings::FromJSON(section));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_Users.size(), row.storedUsers);

        UserSettings every;
        every.m_AutoAssignment = false;
        for (const Json::Value& user : section["users"])
        {
            if (User* stored = UserSettings::UserFromJSON(user))
            {
                every.m_Users.push_back(stored);
            }
        }

        const Outcome fromFile = Take(*read);
        const Outcome fromEvery = Take(every);
        EXPECT_EQ(fromFile.keptIDs, fromEvery.keptIDs);
        EXPECT_EQ(fromFile.lines, fromEvery.lines);
        EXPECT_LE(fromFile.keptIDs.size(), 16u);

        // Switching automatic assignment on and off takes them again the
        // same way.
        LogCapture log;
        UserSystem users(read.get());
        users.SetUserAutoAssignment(true);
        users.SetUserAutoAssignment(false);
        EXPECT_EQ(KalvoTest::IdsOf(users.GetUsers()), fromEvery.keptIDs);
        EXPECT_EQ(log.Count("", s_Warning), 2 * fromEvery.lines.size());
    }
}

// The one line for 5,000 stored users names the count and the first user
// beyond the limit, as it always did.
TEST(StoredUsersBeyondLimit, ManyStoredUsersAreSaidInOneLine)
{
    std::unique_ptr<UserSettings> read(UserSettings::FromJSON(Section(Sequence(1, 5000))));
    ASSERT_NE(read, nullptr);
    const Outcome outcome = Take(*read);
    EXPECT_EQ(outcome.keptIDs.size(), 16u);
    ASSERT_EQ(outcome.lines.size(), 1u);
    EXPECT_EQ(outcome.lines[0],
              "2 ReplaceWithCopiesOf - 4984 stored users, from user 0x11 on, are ignored: at most 16 users are kept.");
}
} // namespace
} // namespace StoredUsersBeyondLimitTests
