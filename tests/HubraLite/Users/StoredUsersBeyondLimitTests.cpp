// A settings file may hold far more stored users than the engine keeps: the
// section read from it keeps only those the user system can take (besides
// those of id 0, which the user system says one by one), and
// the user system keeps the same users and says the same lines as it does when
// it meets every stored user itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/HubraLite/Users/UserTestSupport.h"
#include "tests/support/LogCapture.h"

namespace StoredUsersBeyondLimitTests
{
namespace
{
using HubraLite::Definitions::Settings::UnreadSettingsValues;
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
    // The users the section keeps as records (a repeated id's only once).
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
         Join({{0, 5, 5}, Sequence(1, 20), {0, 3, 99, 0, 16}, Sequence(100, 200), {7}}), 16 + 3},
        {"users without an id", Join({{-1}, Sequence(1, 15), {-1, 0}, Sequence(40, 60), {-1, 41}}), 16 + 1},
        {"repeated ids only", {9, 9, 9, 9}, 1},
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

// Beyond the 16 kept users, a user of an id of its own is only counted, once:
// nothing else of it is read or said, and so is a user repeating an id
// anywhere (a kept user's or one beyond the limit). A user there without a usable id, or with id 0, is read whole and
// said as before.
TEST(StoredUsersBeyondLimit, UsersBeyondTheLimitAreOnlyCounted)
{
    Json::Value section = Section(Sequence(1, 16));
    Json::Value& users = section["users"];
    const auto append = [&users](const char* text) {
        Json::Value user;
        ASSERT_TRUE(Json::Reader().parse(text, user)) << text;
        users.append(user);
    };
    // [16] and [17]: counted, their broken values unread and unsaid.
    append(R"({"ID": 17, "name": {}, "dongleID": "a text", "trackerOffsets": 3})");
    append(R"({"ID": 18, "leftGloveID": -1, "trackerOffsets": [1, {"trackerType": "a text"}]})");
    // [18]: no usable id, said as always.
    append(R"({"ID": "no id", "name": "Broken"})");
    // [19] id 0: kept for the user system to say, read whole. [20] an id
    // kept already: counted, its broken value unread and unsaid.
    append(R"({"ID": 0, "name": []})");
    append(R"({"ID": 3, "rightGloveID": "a text"})");
    // [21]: a user beyond the limit listed again repeats its id.
    append(R"({"ID": 17, "name": {}})");

    UnreadSettingsValues unread;
    std::unique_ptr<UserSettings> read(UserSettings::FromJSON(section, unread));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_UsersBeyondLimit, 2u);
    EXPECT_EQ(read->m_FirstUserBeyondLimit, 17u);
    EXPECT_EQ(read->m_DuplicateUsers, 2u);
    EXPECT_EQ(read->m_FirstDuplicateUser, 3u);
    std::vector<std::string> keys;
    for (const auto& value : unread)
    {
        keys.push_back(value.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"userSettings.users[18].ID", "userSettings.users[19].name"}));
    ASSERT_EQ(read->m_Users.size(), 17u);
    EXPECT_EQ(read->m_Users[16]->GetUserID(), 0u);

    const Outcome outcome = Take(*read);
    std::vector<uint32_t> firstSixteen;
    for (uint32_t id = 1; id <= 16; ++id)
    {
        firstSixteen.push_back(id);
    }
    EXPECT_EQ(outcome.keptIDs, firstSixteen);
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{"2 ReplaceWithCopiesOf - Stored user \"\" is ignored: its id is 0.",
                                        "2 ReplaceWithCopiesOf - 2 stored users, from user 0x3 on, are ignored: "
                                        "each has the id of an earlier stored user.",
                                        "2 ReplaceWithCopiesOf - 2 stored users, from user 0x11 on, are ignored: at "
                                        "most 16 users are kept."}));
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
// 20,000 copies of one stored user: the section keeps one, counts the others
// without building them, and the user system says them in one line.
TEST(StoredUsersBeyondLimit, CopiesOfOneUserAreSaidInOneLineAndNotKept)
{
    std::vector<int64_t> ids(20000, 5);
    ids.push_back(6);
    std::unique_ptr<UserSettings> read(UserSettings::FromJSON(Section(ids)));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->m_Users.size(), 2u);
    EXPECT_EQ(read->m_DuplicateUsers, 19999u);
    EXPECT_EQ(read->m_FirstDuplicateUser, 5u);
    const Outcome outcome = Take(*read);
    EXPECT_EQ(outcome.keptIDs, (std::vector<uint32_t>{5, 6}));
    ASSERT_EQ(outcome.lines.size(), 1u);
    EXPECT_EQ(outcome.lines[0], "2 ReplaceWithCopiesOf - 19999 stored users, from user 0x5 on, are ignored: each has "
                                "the id of an earlier stored user.");
}
} // namespace
} // namespace StoredUsersBeyondLimitTests
