/*
 * Carries text between strings and the fixed character buffers of the records, tolerating null
 * buffers and buffers without a terminator.
 */
#include "SDKBase/Records/RecordText.h"

#include <cstring>
#include <string_view>

#include "linux/PlatformSpecific.h"

namespace HubraLite
{
void StringToCharPtr(const std::string& text, char* buffer, size_t capacity)
{
    if (buffer == nullptr || capacity == 0)
    {
        return;
    }
    // One byte is held back for the terminator: a capacity of 8 leaves 7 for text.
    const size_t length = KalvoSDK::PlatformSpecific::Utf8PrefixLength(text, capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void TerminateText(char* buffer, size_t capacity)
{
    // Text that already ends inside the buffer is left untouched, including the bytes behind its
    // terminator.
    if (buffer == nullptr || capacity == 0 || std::memchr(buffer, '\0', capacity) != nullptr)
    {
        return;
    }
    const size_t length =
        KalvoSDK::PlatformSpecific::Utf8PrefixLength(std::string_view(buffer, capacity), capacity - 1);
    // Zeroes everything from the cut on: with capacity 8 and length 6, bytes 6 and 7.
    std::memset(buffer + length, 0, capacity - length);
}

std::string CharArrayToString(const char* buffer, size_t capacity)
{
    if (buffer == nullptr)
    {
        return std::string();
    }
    // The search stops at the capacity, so a full buffer without a terminator is not read past its
    // end.
    return std::string(buffer, strnlen(buffer, capacity));
}
} // namespace HubraLite
