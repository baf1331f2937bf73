// The typed reads of the settings files' key reader: which values each takes
// under a file's rules, what a missing member and null give, and the unread
// value noted for a value it cannot use.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsValues.h"

namespace SettingsValuesTests
{
namespace
{
using HubraLite::Definitions::Settings::DefaultText;
using HubraLite::Definitions::Settings::SettingsKeyRead;
using HubraLite::Definitions::Settings::SettingsKeyReader;
using HubraLite::Definitions::Settings::SettingsMissing;
using HubraLite::Definitions::Settings::SettingsNull;
using HubraLite::Definitions::Settings::SettingsReadRules;
using HubraLite::Definitions::Settings::SettingsTextRule;
using HubraLite::Definitions::Settings::SettingsValues;
using HubraLite::Definitions::Settings::UnreadSettingsValues;

// The three parts say which JSON values a read takes, what a missing member does to the field, and
// whether null counts as a value it cannot use or as a missing member. Here a missing member
// leaves the field as it was and null is noted as unread.
constexpr SettingsReadRules s_Own{SettingsValues::Own, SettingsMissing::Kept, SettingsNull::NotRead};
constexpr SettingsReadRules s_OwnNullKept{SettingsValues::Own, SettingsMissing::Kept, SettingsNull::AsMissing};
// Null counts as missing here and a missing member empties the field, so a null flag ends as
// false, a null number as 0 and a null text as "".
constexpr SettingsReadRules s_Converted{SettingsValues::Converted, SettingsMissing::Emptied, SettingsNull::AsMissing};
// Differs from s_Converted in null alone: the field keeps its starting value and the null is noted
// as unread.
constexpr SettingsReadRules s_ConvertedNoNull{SettingsValues::Converted, SettingsMissing::Emptied,
                                              SettingsNull::NotRead};

// Counts bytes, not characters: "abc" passes and "abcd" does not. The limit is also spelled out in
// the expected text of s_ShortText, so the two must change together.
bool IsShort(const std::string& text)
{
    return text.size() <= 3;
}

constexpr SettingsTextRule s_ShortText{"a text of at most 3 bytes", &IsShort};
// The third member takes the place of the default value in the outcome, which then reads "the
// default secret is used" and leaves out "long text".
constexpr SettingsTextRule s_Secret{"a secret", &IsShort, "secret"};

// Selects the read method, the field type and the range in ReadCase. Whole and ID share a uint32_t
// field, and the three text kinds differ only in the rule passed to ReadText.
enum class Kind
{
    Flag,
    Number,      // from 0.1 to 3600
    AboveZero,   // above 0, at most 3600
    Whole,       // from 1 to 65535
    ID,
    Text,
    ShortText,
    Secret,
};

struct Case
{
    Kind kind;
    SettingsReadRules rules;
    // The member's value as JSON; null: the member is missing.
    const char* value;
    SettingsKeyRead read;
    // The field after the read, as the warnings write it; every field starts
    // as true, 2.5, 7 or "long text".
    std::string field;
    // The unread value's found and outcome; empty: none.
    std::string found;
    // The test looks at this member alone to decide whether an unread value is expected; a row
    // that fills found but leaves outcome empty would be checked as having none.
    std::string outcome;
};

// Reads "section.key" of {"key": <value>} and gives the field as text.
SettingsKeyRead ReadCase(const Case& row, UnreadSettingsValues& unread, std::string& field)
{
    Json::Value object(Json::objectValue);
    if (row.value != nullptr)
    {
        Json::Reader reader;
        // Indexing creates the member before it is parsed, so the row value "null" gives a member
        // that holds null, while a null pointer skips this block and leaves the member out.
        EXPECT_TRUE(reader.parse(row.value, object["key"], false)) << row.value;
    }
    // The section name and the member name are joined with a dot, which gives the "section.key"
    // the test looks for in the unread value.
    const SettingsKeyReader keys(object, "section", unread);
    switch (row.kind)
    {
    case Kind::Flag:
    {
        // Starts as true because an emptied flag is false; a kept field and an emptied one can
        // then be told apart. The other starting values are nonzero or nonempty for the same
        // reason.
        bool flag = true;
        const SettingsKeyRead read = keys.ReadFlag("key", flag, row.rules);
        field = DefaultText(flag);
        return read;
    }
    case Kind::Number:
    case Kind::AboveZero:
    {
        double number = 2.5;
        // The third member of the second range shuts out its minimum: AboveZero refuses 0 but
        // takes 1e-300, while Number takes its own minimum of 0.1.
        const SettingsKeyRead read =
            row.kind == Kind::Number ? keys.ReadNumber("key", "a number", {0.1, 3600.0}, number, row.rules)
                                     : keys.ReadNumber("key", "a number", {0.0, 3600.0, true}, number, row.rules);
        field = DefaultText(number);
        return read;
    }
    case Kind::Whole:
    case Kind::ID:
    {
        uint32_t whole = 7;
        const SettingsKeyRead read = row.kind == Kind::Whole
                                         ? keys.ReadWholeNumber("key", "a whole number", 1, 65535, whole, row.rules)
                                         : keys.ReadID("key", whole, row.rules);
        field = std::to_string(whole);
        return read;
    }
    case Kind::Text:
    case Kind::ShortText:
    case Kind::Secret:
    {
        std::string text = "long text";
        // Without a rule any text is taken, even an empty one. A rule narrows this and also
        // supplies the expected text of the unread value.
        const SettingsTextRule* rule =
            row.kind == Kind::Text ? nullptr : row.kind == Kind::ShortText ? &s_ShortText : &s_Secret;
        const SettingsKeyRead read = keys.ReadText("key", text, row.rules, rule);
        // DefaultText puts quotes around a text, so the rows expect "\"17\"" for a field that
        // holds 17.
        field = DefaultText(text);
        return read;
    }
    }
    // Each kind returns inside the switch; this line only gives the function a value for a kind
    // outside the enum.
    return SettingsKeyRead::Missing;
}

// The number texts must match the ones ReadCase passes to the reader, and the last two those of
// the rules. For a flag, an ID and a plain text ReadCase passes no description, so these are the
// reader's own words.
std::string ExpectedOf(Kind kind)
{
    switch (kind)
    {
    case Kind::Flag:
        return "true or false";
    case Kind::Number:
    case Kind::AboveZero:
        return "a number";
    case Kind::Whole:
        return "a whole number";
    case Kind::ID:
        return "a whole number from 0 to 4294967295";
    case Kind::Text:
        return "a text";
    case Kind::ShortText:
        return "a text of at most 3 bytes";
    case Kind::Secret:
        return "a secret";
    }
    return "";
}

// Each row is one read, checked three ways: the returned result, the field afterwards and the
// noted unread value. A value that cannot be used leaves the field at its starting value under
// both sets of rules, even where a missing member would empty it.
TEST(SettingsValues, TypedReadsTakeWhatTheRulesAllowAndNoteTheRest)
{
    using R = SettingsKeyRead;
    // Shared by the Whole and ID rows, whose field starts as 7.
    const std::string kept = "the default 7 is used";
    const std::vector<Case> cases = {
        // A flag: true or false only, or what the JSON library converts.
        {Kind::Flag, s_Own, "false", R::Read, "false", "", ""},
        {Kind::Flag, s_Own, "0", R::NotRead, "true", "0", "the default true is used"},
        {Kind::Flag, s_Own, "null", R::NotRead, "true", "null", "the default true is used"},
        {Kind::Flag, s_OwnNullKept, "null", R::Missing, "true", "", ""},
        {Kind::Flag, s_Own, nullptr, R::Missing, "true", "", ""},
        {Kind::Flag, s_Converted, "0", R::Read, "false", "", ""},
        {Kind::Flag, s_Converted, "null", R::Missing, "false", "", ""},
        {Kind::Flag, s_Converted, nullptr, R::Missing, "false", "", ""},
        {Kind::Flag, s_Converted, "\"true\"", R::NotRead, "true", "a text", "the default true is used"},
        {Kind::Flag, s_ConvertedNoNull, "null", R::NotRead, "true", "null", "the default true is used"},
        // A number in a range; both ends belong to it unless it is above
        // its minimum.
        {Kind::Number, s_Own, "0.1", R::Read, "0.1", "", ""},
        {Kind::Number, s_Own, "3600", R::Read, "3600", "", ""},
        {Kind::Number, s_Own, "0.09", R::NotRead, "2.5", "0.09", "the default 2.5 is used"},
        {Kind::Number, s_Own, "3600.5", R::NotRead, "2.5", "3600.5", "the default 2.5 is used"},
        {Kind::Number, s_Own, "true", R::NotRead, "2.5", "true", "the default 2.5 is used"},
        {Kind::Number, s_Converted, "true", R::Read, "1", "", ""},
        {Kind::Number, s_Converted, "null", R::Missing, "0", "", ""},
        {Kind::Number, s_Converted, "\"5\"", R::NotRead, "2.5", "a text", "the default 2.5 is used"},
        {Kind::Number, s_OwnNullKept, "null", R::Missing, "2.5", "", ""},
        {Kind::AboveZero, s_Own, "0", R::NotRead, "2.5", "0", "the default 2.5 is used"},
        {Kind::AboveZero, s_Own, "1e-300", R::Read, "1e-300", "", ""},
        {Kind::AboveZero, s_Own, "3600", R::Read, "3600", "", ""},
        // A whole number: a number with a fraction of 0 is one; never what
        // the JSON library converts.
        {Kind::Whole, s_Own, "65535", R::Read, "65535", "", ""},
        {Kind::Whole, s_Own, "5.0", R::Read, "5", "", ""},
        {Kind::Whole, s_Own, "65536", R::NotRead, "7", "65536", kept},
        {Kind::Whole, s_Own, "0", R::NotRead, "7", "0", kept},
        {Kind::Whole, s_Own, "1.5", R::NotRead, "7", "1.5", kept},
        {Kind::Whole, s_Converted, "true", R::NotRead, "7", "true", kept},
        {Kind::Whole, s_Converted, "null", R::Missing, "0", "", ""},
        {Kind::Whole, s_OwnNullKept, "null", R::Missing, "7", "", ""},
        {Kind::ID, s_Own, "4294967295", R::Read, "4294967295", "", ""},
        {Kind::ID, s_Own, "0", R::Read, "0", "", ""},
        {Kind::ID, s_Own, "4294967296", R::NotRead, "7", "4294967296", kept},
        {Kind::ID, s_Own, "-1", R::NotRead, "7", "-1", kept},
        // A text: a text only, or a number and a flag as written; a rule
        // takes fewer texts and may hide the default.
        {Kind::Text, s_Own, "\"\"", R::Read, "\"\"", "", ""},
        {Kind::Text, s_Own, "17", R::NotRead, "\"long text\"", "17", "the default \"long text\" is used"},
        {Kind::Text, s_Converted, "17", R::Read, "\"17\"", "", ""},
        {Kind::Text, s_Converted, "false", R::Read, "\"false\"", "", ""},
        {Kind::Text, s_Converted, "null", R::Missing, "\"\"", "", ""},
        {Kind::Text, s_Converted, nullptr, R::Missing, "\"\"", "", ""},
        {Kind::Text, s_ConvertedNoNull, "null", R::NotRead, "\"long text\"", "null",
         "the default \"long text\" is used"},
        {Kind::Text, s_Converted, "[\"a\"]", R::NotRead, "\"long text\"", "an array",
         "the default \"long text\" is used"},
        {Kind::ShortText, s_Own, "\"abc\"", R::Read, "\"abc\"", "", ""},
        {Kind::ShortText, s_Own, "\"abcd\"", R::NotRead, "\"long text\"", "a text",
         "the default \"long text\" is used"},
        {Kind::Secret, s_Own, "\"abcd\"", R::NotRead, "\"long text\"", "a text", "the default secret is used"},
        {Kind::Secret, s_Own, "{}", R::NotRead, "\"long text\"", "an object", "the default secret is used"},
    };
    for (const Case& row : cases)
    {
        // All rows run in one test body, so the trace is what tells which kind and value a failure
        // belongs to.
        SCOPED_TRACE(ExpectedOf(row.kind) + " from " + (row.value != nullptr ? row.value : "(missing)"));
        // A new list for each row keeps the count below to what this one read noted.
        UnreadSettingsValues unread;
        std::string field;
        EXPECT_EQ(ReadCase(row, unread, field), row.read);
        EXPECT_EQ(field, row.field);
        if (row.outcome.empty())
        {
            EXPECT_TRUE(unread.empty());
            continue;
        }
        // Indexing the first entry needs it to exist; a failure here leaves the test and skips the
        // remaining rows.
        ASSERT_EQ(unread.size(), 1u);
        EXPECT_EQ(unread[0].key, "section.key");
        EXPECT_EQ(unread[0].found, row.found);
        EXPECT_EQ(unread[0].expected, ExpectedOf(row.kind));
        EXPECT_EQ(unread[0].outcome, row.outcome);
    }
}

// A field of the engine's settings records is atomic: it is read and stored
// back whole, and a narrow field takes only what its range lets through.
TEST(SettingsValues, TypedReadsFillAtomicAndNarrowFields)
{
    Json::Value object(Json::objectValue);
    // An integer 1 becomes a flag only under the converting rules; the table shows that s_Own
    // refuses the integer 0 for a flag.
    object["flag"] = 1;
    object["number"] = 0.5;
    object["port"] = 65535;
    UnreadSettingsValues unread;
    const SettingsKeyReader keys(object, std::string(), unread);

    std::atomic<bool> flag{false};
    EXPECT_EQ(keys.ReadFlag("flag", flag, s_Converted), SettingsKeyRead::Read);
    EXPECT_TRUE(flag.load());
    std::atomic<float> number{3.0f};
    EXPECT_EQ(keys.ReadNumber("number", "a number", {0.0, 1.0}, number, s_Converted), SettingsKeyRead::Read);
    // 0.5 has an exact binary form, so the step from double to float loses nothing and an exact
    // comparison works.
    EXPECT_EQ(number.load(), 0.5f);
    EXPECT_EQ(keys.ReadNumber("missing", "a number", {0.0, 1.0}, number, s_Converted), SettingsKeyRead::Missing);
    // The missing member stores 0 over the 0.5 of the read before, so emptying works on an atomic
    // field too.
    EXPECT_EQ(number.load(), 0.0f);
    uint16_t port = 1;
    // The upper end of the range is also the largest uint16_t; a wider range would let through
    // values the field cannot hold.
    EXPECT_EQ(keys.ReadWholeNumber("port", "a port", 1, 65535, port, s_Own), SettingsKeyRead::Read);
    EXPECT_EQ(port, 65535);
    EXPECT_TRUE(unread.empty());
}
} // namespace
} // namespace SettingsValuesTests
