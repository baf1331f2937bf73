/*
 * Decodes the text found in device reports: one path turns version strings into a Version, the
 * other turns UTF-16 code units into UTF-8. Both walk the input once from the front and keep what
 * was read before the first mismatch or terminator, so malformed input gives a shorter or zero
 * result, not an error. The helpers do the small steps: one encodes a single code point, one reads
 * a run of digits with a ceiling, one classifies blanks without depending on the locale.
 */
#include "HubraLite/Devices/HID/HIDText.h"

#include <algorithm>
#include <cstdint>

namespace HubraLite
{
namespace Devices
{
namespace HID
{
namespace
{
// The value picks one to four bytes: the lead byte carries the top bits and each later byte six
// more. U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates are not filtered here;
// UTF16StrToUTF8 replaces them before calling.
void AppendUTF8(std::string& text, uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        text += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Digits at the position as a number (saturating); false when there is none.
bool ReadNumber(const std::string& text, size_t& position, uint32_t& value, uint32_t limit)
{
    const size_t start = position;
    uint64_t number = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
    {
        // Clamping at every digit keeps the product far below the 64-bit range however long the
        // run is, and the loop still consumes the whole run, so the separator check that follows
        // sees the character after the last digit.
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[position] - '0'), limit);
        ++position;
    }
    value = static_cast<uint32_t>(number);
    return position > start;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

Definitions::Version ParseVersion(std::string text)
{
    uint32_t numbers[3] = {0, 0, 0};
    std::string tag;
    size_t position = 0;
    if (position < text.size() && text[position] == 'v')
    {
        ++position;
        for (int i = 0; i < 3; ++i)
        {
            // The major stays below the number that marks an invalid version.
            const uint32_t limit = i == 0 ? Definitions::Version::s_InvalidNumber - 1 : 0xFFFFFFFFu;
            // A missing number has already been stored as 0 when this fails, and the parts after
            // it keep their initial 0.
            if (!ReadNumber(text, position, numbers[i], limit))
            {
                break;
            }
            // A tag is reached only through all three numbers: "v1.2.3+rc" gives 1, 2, 3 and "rc",
            // while "v1.2+rc" stops at the '+' and gives 1, 2, 0 without a tag.
            const char separator = i < 2 ? '.' : '+';
            if (position >= text.size() || text[position] != separator)
            {
                break;
            }
            ++position;
            if (i == 2)
            {
                // Blanks before the tag are skipped; the first blank after it ends it.
                while (position < text.size() && IsSpace(text[position]))
                {
                    ++position;
                }
                while (position < text.size() && !IsSpace(text[position]) && tag.size() < 63)
                {
                    tag += text[position++];
                }
            }
        }
    }
    return Definitions::Version(numbers[0], numbers[1], numbers[2], "", "", tag);
}

std::string UTF16StrToUTF8(const char16_t* units, int count)
{
    std::string text;
    if (units == nullptr || count <= 0)
    {
        return text;
    }
    constexpr uint32_t replacement = 0xFFFD;
    for (int i = 0; i < count && units[i] != 0; ++i)
    {
        const uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            // The bound is checked first so that a high surrogate in the last position never reads
            // past count. A following unit that is no low surrogate is not consumed; the next
            // round handles it by itself.
            if (i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                // Each half gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
                AppendUTF8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
                ++i;
            }
            else
            {
                AppendUTF8(text, replacement);
            }
        }
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
        {
            AppendUTF8(text, replacement);
        }
        else
        {
            AppendUTF8(text, unit);
        }
    }
    return text;
}
} // namespace HID
} // namespace Devices
} // namespace HubraLite
