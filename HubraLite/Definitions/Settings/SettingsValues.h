#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// The reading of single values of settings files, shared by every file the
// library reads by hand: what a value of a key the reader cannot use gives
// (one warning naming the file, the key and what is used instead) is said the
// same way for all of them.
//
// Plain functions and records without shared state: any thread may use them.

// A value of a settings file that was there but could not be used: its key
// (the path of member names from the file's root, as
// "userSettings.users[2].ID"), what was found, what the key takes, and what
// the reader did instead.
struct UnreadSettingsValue
{
    std::string key;
    // As DescribeSettingsValue gives it.
    std::string found;
    // "true or false", "a text", ...
    std::string expected;
    // "the default false is used", "the stored user \"Ann\" is ignored", ...
    std::string outcome;
};

using UnreadSettingsValues = std::vector<UnreadSettingsValue>;

// What a settings value is, for a log line: "null", "true", "false", a
// number as written ("-1", "2.5"), "an empty text", "a text" (a text's
// content is never shown: it may be a password), "an array" or "an object".
std::string DescribeSettingsValue(const Json::Value& value);

// The outcome "the default <text> is used".
std::string DefaultUsed(const std::string& defaultText);
// A default as the lines name it: false/true, a number, a text in quotes.
std::string DefaultText(bool value);
std::string DefaultText(double value);
std::string DefaultText(const std::string& value);
// A literal is a text (without this it would be taken for a bool).
std::string DefaultText(const char* value);

// What reading one key gave.
enum class SettingsKeyRead
{
    // The object has no such member (or is no object).
    Missing,
    // `take` used the value.
    Read,
    // `take` refused it: the value was added to the unread values.
    NotRead,
};

// Which values a flag, a number or a text takes.
enum class SettingsValues
{
    // Values of its own kind only: true or false, a number, a text.
    Own,
    // What the JSON library converts as well: a flag takes a number (0 is
    // false), a number takes true and false (1 and 0), a text takes a number
    // or a flag (as written).
    Converted,
};

// What a member that is missing gives a typed read.
enum class SettingsMissing
{
    // The field stays as it is.
    Kept,
    // The field is emptied: false, 0 or the empty text.
    Emptied,
};

// What null gives a typed read.
enum class SettingsNull
{
    // What a missing member gives.
    AsMissing,
    // Nothing: null is a value the key cannot take.
    NotRead,
};

// How a settings file reads its keys: each file names its rules once, and a
// key that reads otherwise says so where it is read.
struct SettingsReadRules
{
    // Whole numbers and ids take whole numbers only.
    SettingsValues values;
    SettingsMissing missing;
    SettingsNull null;
};

// The numbers a number key takes: from `min` to `max`, `min` itself left out
// where `aboveMin` is set.
struct SettingsNumberRange
{
    double min;
    double max;
    bool aboveMin = false;
};

// What a text key takes besides being a text, for keys that take fewer
// texts.
struct SettingsTextRule
{
    // "an IPv4 address", ...
    const char* expected;
    bool (*accepts)(const std::string& text);
    // Named instead of the default's text in the warning, for a text that is
    // never shown (a password); null shows the default.
    const char* defaultName = nullptr;
};

// Reads the members of one object of a settings file: the way the engine
// settings file, the device settings files and the host-to-host settings file
// read their keys, so that each says a value it cannot use in the same
// warning. The calibrations file is not read through it: its glove profiles
// keep their strict reader, which refuses a profile it cannot read and with
// it the file (kept aside as damaged). The typed reads (ReadFlag, ReadNumber,
// ReadWholeNumber, ReadID, ReadText) check a value by the file's rules and
// store it in the field; a value they cannot use keeps the field as it is and
// is added to `unread` under its key (the object's key path and the member)
// with what the key takes and "the default <field> is used". `Read` reads a
// member with a check of the caller's own (`take`: it checks the value,
// stores it and returns false when it cannot use it), noted the same way with
// the caller's `expected` and `outcome`, and leaves a missing member to the
// caller.
//
// A typed read's field may be a std::atomic of its type.
//
// Holds references to the object and the list: use it while both live, on
// one thread.
class SettingsKeyReader
{
public:
    // `parent` is the key path of the object: empty at the file's root,
    // "estimationSystemSettings", "userSettings.users[2]", ...
    SettingsKeyReader(const Json::Value& object, std::string parent, UnreadSettingsValues& unread);

    SettingsKeyRead Read(const char* member, const char* expected, const std::string& outcome,
                         const std::function<bool(const Json::Value&)>& take) const;

    // A flag: "true or false".
    template <typename Field>
    SettingsKeyRead ReadFlag(const char* member, Field& field, const SettingsReadRules& rules) const
    {
        return ThroughValue<bool>(field, [&](bool& value) { return ReadFlagValue(member, value, rules); });
    }

    // A number in the range; never one that is not finite.
    template <typename Field>
    SettingsKeyRead ReadNumber(const char* member, const char* expected, const SettingsNumberRange& range,
                               Field& field, const SettingsReadRules& rules) const
    {
        return ThroughValue<double>(
            field, [&](double& value) { return ReadNumberValue(member, expected, range, value, rules); });
    }

    // A whole number from `min` to `max`.
    template <typename Field>
    SettingsKeyRead ReadWholeNumber(const char* member, const char* expected, uint32_t min, uint32_t max,
                                    Field& field, const SettingsReadRules& rules) const
    {
        return ThroughValue<uint64_t>(
            field, [&](uint64_t& value) { return ReadWholeValue(member, expected, min, max, value, rules); });
    }

    // An id: any whole number of 32 bits.
    SettingsKeyRead ReadID(const char* member, uint32_t& field, const SettingsReadRules& rules) const;

    // A text: "a text", or what the rule takes.
    SettingsKeyRead ReadText(const char* member, std::string& field, const SettingsReadRules& rules,
                             const SettingsTextRule* rule = nullptr) const;

    // The key path of a member of the object.
    std::string KeyOf(const char* member) const;

private:
    template <typename Field>
    struct FieldType
    {
        using Type = Field;
    };
    template <typename Stored>
    struct FieldType<std::atomic<Stored>>
    {
        using Type = Stored;
    };

    // Reads the field's value through a copy of `Value`, stored back whole.
    template <typename Value, typename Field, typename ReadValue>
    static SettingsKeyRead ThroughValue(Field& field, const ReadValue& readValue)
    {
        using Stored = typename FieldType<Field>::Type;
        Value value = static_cast<Value>(static_cast<Stored>(field));
        const SettingsKeyRead read = readValue(value);
        field = static_cast<Stored>(value);
        return read;
    }

    SettingsKeyRead ReadFlagValue(const char* member, bool& field, const SettingsReadRules& rules) const;
    SettingsKeyRead ReadNumberValue(const char* member, const char* expected, const SettingsNumberRange& range,
                                    double& field, const SettingsReadRules& rules) const;
    SettingsKeyRead ReadWholeValue(const char* member, const char* expected, uint32_t min, uint32_t max,
                                   uint64_t& field, const SettingsReadRules& rules) const;

    // The value a typed read checks; null when the member is missing, or is
    // null and the rules read null as missing.
    const Json::Value* Present(const char* member, const SettingsReadRules& rules) const;
    // Adds the value to the unread ones.
    void NoteUnread(const char* member, const Json::Value& value, const char* expected,
                    const std::string& outcome) const;

    const Json::Value& m_Object;
    std::string m_Parent;
    UnreadSettingsValues& m_Unread;
};

// "<parent>.<member>", or the member alone at the root (an empty parent).
std::string SettingsKeyPath(const std::string& parent, const char* member);
// "<parent>[<index>]".
std::string SettingsKeyPath(const std::string& parent, unsigned int index);

// One warning per value, under the tag:
//   Setting "<key>" in <file> is <found>, not <expected>; <outcome>
void WarnUnreadSettingsValues(const char* tag, const std::string& file, const UnreadSettingsValues& unread);

// The line said when a file whose values were not all read is kept aside
// before it is rewritten (a warning), naming both files.
void WarnSettingsFileKeptForUnreadValues(const char* tag, const std::string& file, const std::string& keptFile);
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
