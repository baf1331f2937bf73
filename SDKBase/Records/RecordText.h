#pragma once

#include <cstddef>
#include <string>

namespace HubraLite
{
// Text between the engine and the fixed char buffers of the public records.

// Copies at most capacity - 1 bytes of the text, cut at a character boundary
// (PlatformSpecific::Utf8PrefixLength), and a terminating zero into the
// buffer; writes nothing when the buffer is null or its capacity 0.
void StringToCharPtr(const std::string& text, char* buffer, size_t capacity);

// Makes the buffer hold a terminated text: one without a zero in its capacity
// is cut at the last character boundary that leaves room for the zero.
// Nothing is written when the buffer is null, its capacity 0 or it holds a
// zero already.
void TerminateText(char* buffer, size_t capacity);

template <size_t N>
void TerminateText(char (&buffer)[N])
{
    TerminateText(buffer, N);
}

// The text of a public buffer up to its terminating zero, never read past the
// buffer's capacity (a buffer without a zero gives all its characters).
std::string CharArrayToString(const char* buffer, size_t capacity);

template <size_t N>
std::string CharArrayToString(const char (&buffer)[N])
{
    return CharArrayToString(buffer, N);
}
} // namespace HubraLite
