#pragma once

#include <cstddef>
#include <string>

namespace HubraLite
{
// Text between the engine and the fixed char buffers of the public records.

// Copies at most capacity - 1 characters of the text and a terminating zero
// into the buffer; writes nothing when the buffer is null or its capacity 0.
void StringToCharPtr(const std::string& text, char* buffer, size_t capacity);

// The text of a public buffer up to its terminating zero, never read past the
// buffer's capacity (a buffer without a zero gives all its characters).
std::string CharArrayToString(const char* buffer, size_t capacity);

template <size_t N>
std::string CharArrayToString(const char (&buffer)[N])
{
    return CharArrayToString(buffer, N);
}
} // namespace HubraLite
