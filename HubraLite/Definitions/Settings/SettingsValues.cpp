/*
 * Reads single JSON members into fields and collects a note for each value that was present but
 * unusable. A typed read first asks Present for the value, then checks its kind and range or rule,
 * and either stores it or calls NoteUnread. The field holds its default on entry and is written
 * only on success or when a missing member is to be emptied, so a refusal can still quote that
 * default. The notes gather in the caller's list, which WarnUnreadSettingsValues later prints.
 */
#include "HubraLite/Definitions/Settings/SettingsValues.h"

#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
std::string DescribeSettingsValue(const Json::Value& value)
{
    switch (value.type())
    {
    case Json::nullValue:
        return "null";
    case Json::booleanValue:
        return value.asBool() ? "true" : "false";
    case Json::intValue:
        // The largest integer types are used because asInt throws for numbers beyond 32 bits, such
        // as 5000000000.
        return std::to_string(value.asLargestInt());
    case Json::uintValue:
        return std::to_string(value.asLargestUInt());
    case Json::realValue:
        return fmt::format("{}", value.asDouble());
    case Json::stringValue:
        return value.asString().empty() ? "an empty text" : "a text";
    case Json::arrayValue:
        return "an array";
    case Json::objectValue:
        return "an object";
    }
    // The eight JSON kinds all return above; this line covers a type number outside the enum.
    return "a value";
}

std::string DefaultUsed(const std::string& defaultText)
{
    return "the default " + defaultText + " is used";
}

std::string DefaultText(bool value)
{
    return value ? "true" : "false";
}

std::string DefaultText(double value)
{
    return fmt::format("{}", value);
}

std::string DefaultText(const std::string& value)
{
    return "\"" + value + "\"";
}

std::string DefaultText(const char* value)
{
    // Building a std::string from a null pointer is undefined, so null is shown as the empty text
    // "".
    return DefaultText(std::string(value != nullptr ? value : ""));
}

namespace
{
// The member of the object; null when it is missing or the value is no
// object.
const Json::Value* Find(const Json::Value& object, const char* member)
{
    // JsonCpp's find accepts only an object or null, so an array or a number has to be turned away
    // first.
    if (!object.isObject())
    {
        return nullptr;
    }
    // Unlike operator[], find adds no member and tells an absent member (null pointer) from one
    // that holds JSON null (a pointer to a null value).
    return object.find(member, member + std::char_traits<char>::length(member));
}

// Whether a value that is not null is of the kind (a flag, a number or a
// text), or converts to it where the rules take converted values.
bool OfKind(const Json::Value& value, const SettingsReadRules& rules, Json::ValueType kind)
{
    // JsonCpp counts null as convertible to a flag, a number and a text. Without this check the
    // Converted rule would read null as false, 0 or "".
    if (value.isNull())
    {
        return false;
    }
    if (rules.values == SettingsValues::Converted)
    {
        return value.isConvertibleTo(kind);
    }
    switch (kind)
    {
    case Json::booleanValue:
        return value.isBool();
    case Json::realValue:
        return value.isNumeric();
    case Json::stringValue:
        return value.isString();
    default:
        return false;
    }
}

// What a typed read gives a missing member.
template <typename Value>
SettingsKeyRead Missing(const SettingsReadRules& rules, Value& field, Value empty)
{
    // Emptied overwrites the default with false, 0 or the empty text; Kept leaves it. Neither adds
    // an unread note, because a missing member is no error.
    if (rules.missing == SettingsMissing::Emptied)
    {
        field = empty;
    }
    return SettingsKeyRead::Missing;
}
} // namespace

SettingsKeyReader::SettingsKeyReader(const Json::Value& object, std::string parent, UnreadSettingsValues& unread)
    : m_Object(object), m_Parent(std::move(parent)), m_Unread(unread)
{
}

// Applies no read rules, so a JSON null also reaches `take`. The outcome text is built by the
// caller before the call, whether or not it is needed.
SettingsKeyRead SettingsKeyReader::Read(const char* member, const char* expected, const std::string& outcome,
                                        const std::function<bool(const Json::Value&)>& take) const
{
    const Json::Value* value = Find(m_Object, member);
    if (value == nullptr)
    {
        return SettingsKeyRead::Missing;
    }
    if (take(*value))
    {
        return SettingsKeyRead::Read;
    }
    NoteUnread(member, *value, expected, outcome);
    return SettingsKeyRead::NotRead;
}

SettingsKeyRead SettingsKeyReader::ReadFlagValue(const char* member, bool& field, const SettingsReadRules& rules) const
{
    const Json::Value* value = Present(member, rules);
    if (value == nullptr)
    {
        return Missing(rules, field, false);
    }
    if (OfKind(*value, rules, Json::booleanValue))
    {
        field = value->asBool();
        return SettingsKeyRead::Read;
    }
    // The field has not been touched on this path, so its text is still the default that stays in
    // force.
    NoteUnread(member, *value, "true or false", DefaultUsed(DefaultText(field)));
    return SettingsKeyRead::NotRead;
}

SettingsKeyRead SettingsKeyReader::ReadNumberValue(const char* member, const char* expected,
                                                   const SettingsNumberRange& range, double& field,
                                                   const SettingsReadRules& rules) const
{
    const Json::Value* value = Present(member, rules);
    if (value == nullptr)
    {
        return Missing(rules, field, 0.0);
    }
    if (OfKind(*value, rules, Json::realValue))
    {
        // Written so that NaN fails too.
        const double number = value->asDouble();
        // With min 0, max 1 and aboveMin set, 0 is refused while 0.5 and 1 are taken. NaN makes
        // each comparison false and so ends in the warning.
        if ((range.aboveMin ? number > range.min : number >= range.min) && number <= range.max)
        {
            field = number;
            return SettingsKeyRead::Read;
        }
    }
    NoteUnread(member, *value, expected, DefaultUsed(DefaultText(field)));
    return SettingsKeyRead::NotRead;
}

SettingsKeyRead SettingsKeyReader::ReadWholeValue(const char* member, const char* expected, uint32_t min,
                                                  uint32_t max, uint64_t& field, const SettingsReadRules& rules) const
{
    // The value kind in the rules is not consulted here, only those for missing and null. isUInt
    // takes 3 and 3.0 but refuses 3.5, -1 and 4294967296, so asUInt is called only when it cannot
    // throw.
    const Json::Value* value = Present(member, rules);
    if (value == nullptr)
    {
        return Missing(rules, field, uint64_t{0});
    }
    // A number with a fraction of 0 is whole too.
    if (value->isUInt() && value->asUInt() >= min && value->asUInt() <= max)
    {
        field = value->asUInt();
        return SettingsKeyRead::Read;
    }
    // DefaultText has no integer overload, and a uint64_t would be ambiguous between bool and
    // double.
    NoteUnread(member, *value, expected, DefaultUsed(std::to_string(field)));
    return SettingsKeyRead::NotRead;
}

SettingsKeyRead SettingsKeyReader::ReadID(const char* member, uint32_t& field, const SettingsReadRules& rules) const
{
    // The field is widened to 64 bits for the read and narrowed back afterwards; the upper limit
    // ensures that nothing is cut off.
    return ReadWholeNumber(member, "a whole number from 0 to 4294967295", 0, std::numeric_limits<uint32_t>::max(),
                           field, rules);
}

SettingsKeyRead SettingsKeyReader::ReadText(const char* member, std::string& field, const SettingsReadRules& rules,
                                            const SettingsTextRule* rule) const
{
    const Json::Value* value = Present(member, rules);
    if (value == nullptr)
    {
        return Missing(rules, field, std::string());
    }
    if (OfKind(*value, rules, Json::stringValue))
    {
        std::string text = value->asString();
        // The rule sees the text after conversion: under Converted, the number 12 is checked as
        // "12".
        if (rule == nullptr || rule->accepts(text))
        {
            field = std::move(text);
            return SettingsKeyRead::Read;
        }
    }
    // A rule with a defaultName puts that name, without quotes, in place of the field's content,
    // which keeps a secret default out of the log.
    const bool named = rule != nullptr && rule->defaultName != nullptr;
    NoteUnread(member, *value, rule != nullptr ? rule->expected : "a text",
               DefaultUsed(named ? std::string(rule->defaultName) : DefaultText(field)));
    return SettingsKeyRead::NotRead;
}

const Json::Value* SettingsKeyReader::Present(const char* member, const SettingsReadRules& rules) const
{
    const Json::Value* value = Find(m_Object, member);
    // Under SettingsNull::NotRead the null value is returned as it is; the typed reads then find
    // that it fits no kind and note it as unread.
    if (value != nullptr && value->isNull() && rules.null == SettingsNull::AsMissing)
    {
        return nullptr;
    }
    return value;
}

void SettingsKeyReader::NoteUnread(const char* member, const Json::Value& value, const char* expected,
                                   const std::string& outcome) const
{
    // The note holds its own copies of the texts, so it stays valid after the JSON object and the
    // reader are gone.
    m_Unread.push_back(UnreadSettingsValue{KeyOf(member), DescribeSettingsValue(value), expected, outcome});
}

std::string SettingsKeyReader::KeyOf(const char* member) const
{
    return SettingsKeyPath(m_Parent, member);
}

std::string SettingsKeyPath(const std::string& parent, const char* member)
{
    return parent.empty() ? std::string(member) : parent + "." + member;
}

std::string SettingsKeyPath(const std::string& parent, unsigned int index)
{
    // No dot goes before the index. The result can serve as a parent again: "users" with 2 gives
    // "users[2]", and adding "ID" gives "users[2].ID".
    return parent + "[" + std::to_string(index) + "]";
}

void WarnUnreadSettingsValues(const char* tag, const std::string& file, const UnreadSettingsValues& unread)
{
    for (const UnreadSettingsValue& value : unread)
    {
        KalvoSDK::Log::Warn(tag, "Setting \"{}\" in {} is {}, not {}; {}", value.key, file, value.found,
                            value.expected, value.outcome);
    }
}

void WarnSettingsFileKeptForUnreadValues(const char* tag, const std::string& file, const std::string& keptFile)
{
    KalvoSDK::Log::Warn(tag, "Settings file {} held values that were not read; kept it as {} before rewriting it",
                        file, keptFile);
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
