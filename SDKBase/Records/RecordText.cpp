#include "SDKBase/Records/RecordText.h"

#include <algorithm>
#include <cstring>

namespace HubraLite
{
void StringToCharPtr(const std::string& text, char* buffer, size_t capacity)
{
    if (buffer == nullptr || capacity == 0)
    {
        return;
    }
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

std::string CharArrayToString(const char* buffer, size_t capacity)
{
    if (buffer == nullptr)
    {
        return std::string();
    }
    return std::string(buffer, strnlen(buffer, capacity));
}
} // namespace HubraLite
