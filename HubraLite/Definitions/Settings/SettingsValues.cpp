#include "HubraLite/Definitions/Settings/SettingsValues.h"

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
    return DefaultText(std::string(value != nullptr ? value : ""));
}

SettingsKeyReader::SettingsKeyReader(const Json::Value& object, std::string parent, UnreadSettingsValues& unread)
    : m_Object(object), m_Parent(std::move(parent)), m_Unread(unread)
{
}

SettingsKeyRead SettingsKeyReader::Read(const char* member, const char* expected, const std::string& outcome,
                                        const std::function<bool(const Json::Value&)>& take) const
{
    if (!m_Object.isObject())
    {
        return SettingsKeyRead::Missing;
    }
    const Json::Value* value = m_Object.find(member, member + std::char_traits<char>::length(member));
    if (value == nullptr)
    {
        return SettingsKeyRead::Missing;
    }
    if (take(*value))
    {
        return SettingsKeyRead::Read;
    }
    m_Unread.push_back(UnreadSettingsValue{KeyOf(member), DescribeSettingsValue(*value), expected, outcome});
    return SettingsKeyRead::NotRead;
}

SettingsKeyRead SettingsKeyReader::ReadBool(const char* member, bool& field) const
{
    return Read(member, "true or false", DefaultUsed(DefaultText(field)), [&](const Json::Value& value) {
        if (!value.isConvertibleTo(Json::booleanValue))
        {
            return false;
        }
        field = value.asBool();
        return true;
    });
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
