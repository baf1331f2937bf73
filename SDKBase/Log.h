#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace KalvoSDK
{
// The application's OnLog callback: severity (0 debug, 1 info, 2 warning,
// 3 error), the zero-terminated text "tag - message" and its length in bytes.
// The text is valid only during the call.
using LoggingCallback_t = void (*)(int severity, const char* text, uint32_t length);

// The one front end through which every component logs. A line goes either to
// the logging library's default logger (the message alone) or, while the
// application has registered an OnLog callback, to that callback alone.
//
// Thread safety: any thread may log at any time. The callback pointer is an
// atomic; setting up the file log and setting the level are serialised by a
// lock of their own, and
// writing is serialised inside the logging library.
namespace Log
{
enum class Level
{
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3,
};

void Debug(std::string_view tag, std::string_view message);
void Info(std::string_view tag, std::string_view message);
void Warn(std::string_view tag, std::string_view message);
void Error(std::string_view tag, std::string_view message);

// True when a line of the level would be written anywhere. Lets the formatting
// overloads skip building text that nobody reads.
bool ShouldLog(Level level);

void Write(Level level, std::string_view tag, std::string_view message);
// As Write, but the tag stays in the line wherever it is written: the console
// and the file log get "tag - message" as OnLog does. For lines that come from
// outside the engine's own code, whose tag says where from.
void WriteWithTag(Level level, std::string_view tag, std::string_view message);

// Formatting forms: the message is built from a compile-time format text
// ("{}" placeholders) and the arguments. Texts that come from devices, files
// or peers are always arguments, never the format.
template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Debug(std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
{
    if (ShouldLog(Level::Debug))
    {
        Write(Level::Debug, tag, fmt::format(format, std::forward<Args>(args)...));
    }
}

template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Info(std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
{
    if (ShouldLog(Level::Info))
    {
        Write(Level::Info, tag, fmt::format(format, std::forward<Args>(args)...));
    }
}

template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Warn(std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
{
    if (ShouldLog(Level::Warn))
    {
        Write(Level::Warn, tag, fmt::format(format, std::forward<Args>(args)...));
    }
}

template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Error(std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
{
    if (ShouldLog(Level::Error))
    {
        Write(Level::Error, tag, fmt::format(format, std::forward<Args>(args)...));
    }
}

// Stores the OnLog callback (null removes it). While one is registered, lines
// go to it alone.
void RegisterCallback(void* callback);

// The lowest level the console and the log file write from now on; the
// engine sets it from its settings when it connects. Until the first call the
// console writes from info on and the file every level. An OnLog callback
// receives every line, with its severity, whatever the level.
void SetLevel(Level level);
// The level a settings value names: "debug", "info", "warning" (or "warn")
// and "error". False, `level` unchanged, for any other text.
bool LevelFromName(std::string_view name, Level& level);

// Names the log directory and starts the file log there. Refused (false, with a
// warning line) once the file log exists. While an OnLog callback is
// registered the directory is only stored (true, no file): the file log starts
// at the first call made without a callback. A directory that starts with "~/"
// is taken relative to the home directory.
bool SetLogLocation(const char* directory);

// Sets up the file log "KalvoSDK.log" in the stored directory: a rotating file
// of 5 MiB and 10 files beside a colour console. Called by SetLogLocation.
void InitializeLogger();

// The stored log directory and file name.
std::string GetLogLocation();
std::string GetLogFileName();
bool IsLoggerInitialized();
} // namespace Log
} // namespace KalvoSDK
