#pragma once

#include <cstdarg>

// The library's log levels: every line carries one of these 8-character
// prefixes. Format texts end with their own "\n".
#define KALVO_LOG_DEBUG "DEBUG : "
#define KALVO_LOG_INFO "INFO  : "
#define KALVO_LOG_ERROR "ERROR : "
#define KALVO_LOG_FATAL "FATAL : "

// The plain log writer used when no OnLibraryDebugPrint callback is
// registered. Returns the number of characters written to standard output.
// Any thread; calls are serialised by the writer's own lock.
int debug_printf_console(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vdebug_printf_console(const char* prefix, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
