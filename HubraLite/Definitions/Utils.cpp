/*
 * Converts ids to and from hexadecimal text and draws random ids. Formatting and parsing keep no
 * state, while GenerateRandomID locks one process-wide engine and passes it to DrawRandomID, which
 * builds the id digit by digit.
 */
#include "HubraLite/Definitions/Utils.h"


#include <fmt/format.h>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
// The process-wide random source of GenerateRandomID. Created on first use and
// never destroyed; m_Lock serialises every draw.
struct RandomSource
{
    std::random_device t_Seed{"default"};
    std::mt19937 t_Random{t_Seed()};
    // Both bounds are inclusive; starting at 1 keeps zero digits out of generated ids.
    std::uniform_int_distribution<uint32_t> t_Distribution{1, 15};
    KalvoSDK::Mutex m_Lock;
};

RandomSource& GetRandomSource()
{
    // A function-local static is initialised once even when threads race here, and leaving the
    // object allocated keeps it usable by code that runs during static destruction.
    static RandomSource* const s_Source = new RandomSource();
    return *s_Source;
}

int HexDigitValue(char character)
{
    if (character >= '0' && character <= '9')
    {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f')
    {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F')
    {
        return character - 'A' + 10;
    }
    return -1;
}

bool IsStreamSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' || character == '\f' ||
           character == '\r';
}
} // namespace

std::string Utils::IDToHexString(uint32_t id, bool withPrefix)
{
    return withPrefix ? fmt::format("{}{:X}", s_HexStringPrefix, id) : fmt::format("{:X}", id);
}

std::string Utils::SerialNumberToHexString(uint64_t serialNumber, bool withPrefix)
{
    return withPrefix ? fmt::format("{}{:X}", s_HexStringPrefix, serialNumber) : fmt::format("{:X}", serialNumber);
}

uint32_t Utils::HexStringToID(std::string_view text)
{
    // The prefix is tested before white space is skipped. "0x 1F" therefore gives 0x1F, but "
    // 0x1F" gives 0: its 0 is read as a digit and the x ends the number.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        text.remove_prefix(2);
    }

    size_t position = 0;
    while (position < text.size() && IsStreamSpace(text[position]))
    {
        ++position;
    }

    uint64_t value = 0;
    bool tooLarge = false;
    for (; position < text.size(); ++position)
    {
        const int digit = HexDigitValue(text[position]);
        if (digit < 0)
        {
            break;
        }
        // Before each shift the value fits in 32 bits, so the result needs at most 36 and cannot
        // overflow. Once too large, the value is left alone and further digits are only consumed.
        if (!tooLarge)
        {
            value = (value << 4) | static_cast<uint64_t>(digit);
            tooLarge = value > 0xFFFFFFFFull;
        }
    }
    return tooLarge ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint32_t Utils::GenerateRandomID()
{
    RandomSource& source = GetRandomSource();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(source.m_Lock);
    return DrawRandomID(source.t_Random, source.t_Distribution);
}

uint32_t Utils::DrawRandomID(std::mt19937& random, std::uniform_int_distribution<uint32_t>& distribution)
{
    // The same number as writing the eight digits behind "0x" and reading the
    // text back, without the text.
    uint32_t id = 0;
    for (int digit = 0; digit < 8; ++digit)
    {
        // Draws of 1, 2, 3 and so on up to 8 give 0x12345678. The mask keeps a caller's wider
        // distribution from spilling into digits already placed.
        id = (id << 4) | (distribution(random) & 0xFu);
    }
    return id;
}
} // namespace Definitions
} // namespace HubraLite
