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

SettingsKeyRead ReadSettingsKey(const Json::Value& object, const char* member, const std::string& key,
                                const char* expected, const std::string& outcome,
                                const std::function<bool(const Json::Value&)>& take, UnreadSettingsValues& unread)
{
    if (!object.isObject())
    {
        return SettingsKeyRead::Missing;
    }
    const Json::Value* value = object.find(member, member + std::char_traits<char>::length(member));
    if (value == nullptr)
    {
        return SettingsKeyRead::Missing;
    }
    if (take(*value))
    {
        return SettingsKeyRead::Read;
    }
    unread.push_back(UnreadSettingsValue{key, DescribeSettingsValue(*value), expected, outcome});
    return SettingsKeyRead::NotRead;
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
