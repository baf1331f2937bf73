#pragma once

#include <cstdint>

#include "HubraLite/Transport/SourceBudget.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
// Passes the dongle library's log lines on to the engine's log, each at its
// level (DEBUG, INFO, ERROR; FATAL as error; the engine's log level decides
// which are written) under the tag s_LibraryLogTag, which is kept in the line
// on the console and in the log file as well as in OnLog, so that a dongle the
// user may not open (LIBUSB_ERROR_ACCESS), a USB start that fails or a receive
// queue that overflows shows in the engine's log. What the library logs is
// caused outside the engine (by dongles, USB, the system), so it is held to
// the limits of such lines: at most one line a second of each kind (a kind is
// the line's format text) and five a second in all, the DEBUG lines counted
// apart from the others so that they never crowd out an error line; a line let
// through after some of its kind were held back ends with "(N similar lines
// suppressed)".
//
// Threads: any of the library's threads; the two limiters in use are guarded
// by a lock of their own (held only to take one), and each has its own.
namespace EmbeddedLibraryLog
{
constexpr const char* s_LibraryLogTag = "DongleLibrary";

// The library's log line callback (see Embedded/LibraryCode/KalvoLogLines.h).
void OnLibraryLogLine(int level, const char* format, const char* text);
// Makes it the library's route for every line (before KalvoInit, so that the
// library's first line already goes there and it makes no file of its own),
// and lets go of it again (after KalvoExit).
void Register();
void Unregister();
// Replaces both limiters with ones of these limits (tests); the product's are
// SourceBudget's defaults.
void SetLimits(const Transport::SourceBudget::Limits& limits);
} // namespace EmbeddedLibraryLog
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
