#pragma once

#include <cstdarg>
#include <cstdint>

// The library's log levels: every line carries one of these 8-character
// prefixes. Format texts end with their own "\n".
#define KALVO_LOG_DEBUG "DEBUG : "
#define KALVO_LOG_INFO "INFO  : "
#define KALVO_LOG_ERROR "ERROR : "
#define KALVO_LOG_FATAL "FATAL : "

// The level of a line, in the order of the prefixes.
enum KalvoLogLevel
{
    KALVO_LOG_LEVEL_DEBUG = 0,
    KALVO_LOG_LEVEL_INFO = 1,
    KALVO_LOG_LEVEL_ERROR = 2,
    KALVO_LOG_LEVEL_FATAL = 3,
};

// The level a prefix names (an unknown or missing prefix counts as INFO).
int kalvoLogLevelOf(const char* prefix);

// One line for the engine's route: its level, its format text (the same text
// for every line of one kind, whatever the values: a key for rate limits) and
// the formatted line without its prefix (at most 2,047 characters, ending with
// its own "\n" where the format has one). Called on the thread that logs,
// never while the library holds a lock of its own (linux/Lock.h).
typedef void (*KalvoOnLibraryLogLineCallback)(int level, const char* format, const char* text);

// The engine's route for every line of the library, of every level and every
// log entry (see KalvoLogLines.h). Process-wide; any thread (an atomic).
void kalvoSetLibraryLogRoute(KalvoOnLibraryLogLineCallback route);
bool kalvoLibraryLogRouted();
// Formats the line (without its prefix, cut to 2,047 characters) and hands it
// to the route with its level. Returns the full length of the message, or -1
// (nothing formatted) when no route is set.
int kalvoRouteLine(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vkalvoRouteLine(const char* prefix, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

// The application's log callback (OnLibraryDebugPrint): the formatted line
// without its prefix.
typedef void (*KalvoLinePrintCallback)(uint8_t* text);

// The library calls no function of the application (the log callback, the
// engine's route) while it holds a lock of its own (linux/Lock.h): while the
// calling thread holds one, the lines it hands to the log callback or to the
// route are kept, and handed on in order when it lets its last lock go. The
// plain writer and standard error take their lines at once; so do the
// callback and the route a line that finds no memory left to be kept (rather
// than lose it, ahead of the lines kept before it).

// Hands a formatted line to the log callback: at once, or, while the thread
// holds a lock, once it lets its last one go; either call is marked as a
// call of the application's code (linux/ApplicationCallback.h).
void kalvoPrintLine(KalvoLinePrintCallback print, char* text);

// A failure of the system under the library (libusb, a kernel driver): with
// the engine's route one ERROR line with the system's reason, formatted from
// `format`; otherwise `plainText` alone on standard error, as a program that
// drives the library directly has always seen it.
void kalvoSystemError(const char* plainText, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The plain log writer used when no OnLibraryDebugPrint callback is
// registered. Returns the number of characters written to standard output.
// With the engine's route set, the line goes to the route instead and no file
// is touched. Any thread; calls are serialised by the writer's own lock.
int debug_printf_console(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vdebug_printf_console(const char* prefix, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
