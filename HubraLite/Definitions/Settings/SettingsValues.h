#pragma once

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

// Reads the members of one object of a settings file: the one way every
// settings file reads its keys. Each member is read with a check of the
// reader's own (`take`: it checks the value, stores it and returns false when
// it cannot use it); a refused value is added to `unread` under its key (the
// object's key path and the member) with what the key takes (`expected`) and
// what the reader did instead (`outcome`). A missing member is left to the
// caller, which knows what its file reads then.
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

    // A flag as the JSON library converts it: true, false, a number (0 is
    // false) or null (false). Anything else keeps `field`, which the warning
    // names as the default used.
    SettingsKeyRead ReadBool(const char* member, bool& field) const;

    // The key path of a member of the object.
    std::string KeyOf(const char* member) const;

private:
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
