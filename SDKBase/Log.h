#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "linux/Lock.h"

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
// lock of their own, and writing is serialised inside the logging library.
// Lines kept for OnLog until the last lock is let go (linux/Lock.h) are the
// writing thread's own (thread-local).
namespace Log
{
enum class Level
{
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3,
};

void Debug(std::string_view tag, std::string_view message) noexcept;
void Info(std::string_view tag, std::string_view message) noexcept;
void Warn(std::string_view tag, std::string_view message) noexcept;
void Error(std::string_view tag, std::string_view message) noexcept;

// True when a line of the level would be written anywhere. Lets the formatting
// overloads skip building text that nobody reads.
bool ShouldLog(Level level) noexcept;

// Writing a line never throws: a line that finds no memory to be made is
// dropped and counted, and the next line written says how many were.
void Write(Level level, std::string_view tag, std::string_view message) noexcept;
// As Write, but the tag stays in the line wherever it is written: the console
// and the file log get "tag - message" as OnLog does. For lines that come from
// outside the engine's own code, whose tag says where from.
void WriteWithTag(Level level, std::string_view tag, std::string_view message) noexcept;
// As Write, the message made from the format and its arguments.
void WriteFormatted(Level level, std::string_view tag, fmt::string_view format, fmt::format_args args) noexcept;

// Formatting forms: the message is built from a compile-time format text
// ("{}" placeholders) and the arguments. Texts that come from devices, files
// or peers are always arguments, never the format.
template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Debug(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) noexcept
{
    if (ShouldLog(Level::Debug))
    {
        WriteFormatted(Level::Debug, tag, format, fmt::make_format_args(args...));
    }
}

template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Info(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) noexcept
{
    if (ShouldLog(Level::Info))
    {
        WriteFormatted(Level::Info, tag, format, fmt::make_format_args(args...));
    }
}

template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Warn(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) noexcept
{
    if (ShouldLog(Level::Warn))
    {
        WriteFormatted(Level::Warn, tag, format, fmt::make_format_args(args...));
    }
}

template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) > 0)>>
void Error(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) noexcept
{
    if (ShouldLog(Level::Error))
    {
        WriteFormatted(Level::Error, tag, format, fmt::make_format_args(args...));
    }
}

// The library calls no callback of the application while it holds a lock of
// its own (linux/Lock.h): while the calling thread holds one, the lines it
// writes for OnLog are kept, and handed to OnLog in order when it lets its
// last lock go. The console and the file log write them at once. Lines kept
// when no memory is left are dropped and counted as Write's are.

// What a thread that holds a lock makes visible to another thread (a
// command's result) may come before the lines it kept: the other thread waits
// for this before it goes on, so that it finds those lines written. Done once
// the thread that took it has let its last lock go and handed its lines on. Any thread; Wait on the thread that took it returns at once.
class KeptLinesHandedOn
{
public:
    KeptLinesHandedOn() noexcept;
    void Wait() const;
    void MarkDone();

private:
    const std::thread::id m_TakenOn;
    mutable KalvoSDK::Mutex m_Mutex;
    mutable KalvoSDK::ConditionVariable m_Done;
    bool m_IsDone = false;
};
// The calling thread's token while it holds a lock (made at the first ask),
// null while it holds none or when no memory is left for it.
std::shared_ptr<KeptLinesHandedOn> WhenKeptLinesHandedOn() noexcept;

// For tests: the lines dropped since the process began because no memory was
// left to make them.
uint64_t CountDroppedLines() noexcept;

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
