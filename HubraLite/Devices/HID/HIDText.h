#pragma once

#include <string>

#include "HubraLite/Definitions/Version.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
// The texts HID devices report, decoded. Pure functions; no state, no lock.

// "v<major>.<minor>.<patch>+<tag>": what does not match stays 0 or empty;
// the tag keeps at most 63 characters. Always a valid version.
Definitions::Version ParseVersion(std::string text);
// UTF-16 code units (up to count, ending at the first 0) as UTF-8; unpaired
// surrogates become U+FFFD.
std::string UTF16StrToUTF8(const char16_t* units, int count);
} // namespace HID
} // namespace Devices
} // namespace HubraLite
