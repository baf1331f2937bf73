#pragma once

// The library's log lines with their level, for an engine that runs the
// library inside its own process and keeps a log of its own. Not exported:
// the C API's OnLibraryDebugPrint callback gets the text alone.

// The level of a line, in the order of the library's prefixes.
enum KalvoLogLevel
{
    KALVO_LOG_LEVEL_DEBUG = 0,
    KALVO_LOG_LEVEL_INFO = 1,
    KALVO_LOG_LEVEL_ERROR = 2,
    KALVO_LOG_LEVEL_FATAL = 3,
};

// One line: its level, its format text (the same text for every line of one
// kind, whatever the values: a key for rate limits) and the formatted line
// without its prefix, as OnLibraryDebugPrint gets it (at most 2,047
// characters, ending with its own "\n"). Called on the thread that logs.
typedef void (*KalvoOnLibraryLogLineCallback)(int level, const char* format, const char* text);

// Stores the callback in the library's registry (created as by the other
// registrations when none exists; null empties the slot). While one is
// stored, every line that would reach OnLibraryDebugPrint reaches it instead,
// with its level. KalvoExit forgets it with the registry. Any thread.
void kalvoRegisterOnLibraryLogLine(KalvoOnLibraryLogLineCallback callback);
