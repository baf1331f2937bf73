#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// The pure computations behind the machine-fact queries, taking the raw input
// the system gives, so that they can be checked without the system.
namespace Detail
{
// Milliseconds from the text of /proc/uptime: its first number (seconds) times
// 1000, truncated. 0 when the text does not start with a usable non-negative
// number.
uint64_t ParseUptimeMilliseconds(std::string_view text);

// Milliseconds since boot: the boot clock (CLOCK_BOOTTIME, the clock whose
// value /proc/uptime shows, suspended time included) read through readClock
// (clock_gettime), which needs no /proc. Where the clock cannot be read (a
// kernel without it), the first number of the file at uptimePath (the format
// of /proc/uptime). 0 when neither gives a value.
uint64_t ReadUptimeMilliseconds(int (*readClock)(clockid_t, timespec*), const char* uptimePath);

// The value of the first line of a cpuinfo text that begins with "model name":
// the text from two characters after the line's first colon to the end of the
// line. Lines are read up to 255 characters; the rest of a longer line is
// skipped. Empty when there is no such line.
std::string ParseCpuModelName(std::istream& cpuinfo);

// Physical memory in GiB, rounded up, from the page count and the page size.
// 0 when either is not positive.
int64_t RamInGiB(long pageCount, long pageSize);

// Six hardware address bytes as "XX:XX:XX:XX:XX:XX" (upper-case hex).
std::string FormatMac(const unsigned char* bytes);

// The first address that is not all zero; else the first one; all zeros when
// the list is empty.
std::string PickMac(const std::vector<std::string>& addresses);
} // namespace Detail
} // namespace PlatformSpecific
} // namespace KalvoSDK
