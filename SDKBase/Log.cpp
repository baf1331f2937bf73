#include "SDKBase/Log.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "linux/ApplicationCallback.h"
#include "linux/CallPlace.h"
#include "linux/ForkedChild.h"
#include "linux/Lock.h"
#include "linux/NeverDestroyed.h"
#include "linux/PlatformSpecific.h"

namespace KalvoSDK
{
namespace
{
constexpr size_t s_MaxLogFileSize = 5u * 1024u * 1024u;
constexpr size_t s_MaxLogFiles = 10;
constexpr const char* s_LoggerName = "kalvo_logger";
constexpr const char* s_LogPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";

// Lines go to the logging library exactly while no callback is registered.
std::atomic<LoggingCallback_t> s_RegisteredLoggingCallback{nullptr};
std::atomic<bool> s_LoggerInitialized{false};
// The level SetLevel gave, or -1 before the first call; written under the
// set-up lock.
std::atomic<int> s_ChosenLevel{-1};

// Guards the log location, the loggers' set-up and their levels.
KalvoSDK::Mutex& SetupMutex()
{
    static KalvoSDK::Mutex s_Mutex;
    return s_Mutex;
}

std::string& LogLocation()
{
    // Never destroyed, as the loggers below.
    static std::string* const s_LogLocation = new std::string("log/");
    return *s_LogLocation;
}

constexpr const char* s_LogFileName = "KalvoSDK.log";

// The loggers every line is written through: the console alone until the
// file log is set up, then the file log with its console beside it (or, when
// the file cannot be opened, a console of its own). Each is made once and
// never destroyed (the one replaced stays whole for a line still being
// written through it), so that a line written at any moment of the process's
// end, after every static object is gone, finds its logger. The owners are
// used under the set-up lock; s_Logger, the one in use, is read by every line
// without one.
struct Loggers
{
    std::shared_ptr<spdlog::logger> console;
    std::shared_ptr<spdlog::logger> setUp;
};

Loggers& OwnedLoggers()
{
    static NeverDestroyed<Loggers> s_Loggers;
    return *s_Loggers;
}

std::atomic<spdlog::logger*> s_Logger{nullptr};

// Set once the logging library's registry is destroyed, at the end of the
// process: from then on the file log is set up without it.
std::atomic<bool> s_RegistryGone{false};

// Made as the library is loaded, just after the logging library's registry
// (which it makes exist), and so destroyed just before it.
struct RegistryWatch
{
    RegistryWatch() { spdlog::default_logger_raw(); }
    ~RegistryWatch() { s_RegistryGone.store(true); }
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;
};
const RegistryWatch s_RegistryWatch;

spdlog::level::level_enum ToSpdlogLevel(Log::Level level)
{
    switch (level)
    {
    case Log::Level::Debug:
        return spdlog::level::debug;
    case Log::Level::Info:
        return spdlog::level::info;
    case Log::Level::Warn:
        return spdlog::level::warn;
    case Log::Level::Error:
        return spdlog::level::err;
    }
    return spdlog::level::err;
}

// The logger in use, under the set-up lock. The first is made on first use:
// the console alone, as the logging library's own default logger writes.
spdlog::logger& CurrentLoggerLocked()
{
    Loggers& loggers = OwnedLoggers();
    if (loggers.setUp == nullptr && loggers.console == nullptr)
    {
        loggers.console =
            std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    }
    spdlog::logger& current = loggers.setUp != nullptr ? *loggers.setUp : *loggers.console;
    s_Logger.store(&current, std::memory_order_release);
    return current;
}

spdlog::logger& CurrentLogger()
{
    if (spdlog::logger* logger = s_Logger.load(std::memory_order_acquire))
    {
        return *logger;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(SetupMutex());
    return CurrentLoggerLocked();
}

// Makes the logger the one every line goes to, and (while the logging
// library's registry exists) its default logger too.
void UseLoggerLocked(std::shared_ptr<spdlog::logger> logger)
{
    if (!s_RegistryGone.load())
    {
        spdlog::drop(s_LoggerName);
        spdlog::set_default_logger(logger);
    }
    Loggers& loggers = OwnedLoggers();
    loggers.setUp = std::move(logger);
    s_Logger.store(loggers.setUp.get(), std::memory_order_release);
}

void InitializeLoggerLocked()
{
    if (s_RegisteredLoggingCallback.load() != nullptr || s_LoggerInitialized.load())
    {
        return;
    }

    const std::string path = LogLocation() + s_LogFileName;
    const int chosen = s_ChosenLevel.load();
    const spdlog::level::level_enum fileLevel =
        chosen < 0 ? spdlog::level::trace : ToSpdlogLevel(static_cast<Log::Level>(chosen));
    const spdlog::level::level_enum consoleLevel =
        chosen < 0 ? spdlog::level::info : ToSpdlogLevel(static_cast<Log::Level>(chosen));
    try
    {
        auto fileSink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, s_MaxLogFileSize, s_MaxLogFiles, false);
        fileSink->set_level(fileLevel);
        auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        consoleSink->set_level(consoleLevel);

        auto logger = std::make_shared<spdlog::logger>(s_LoggerName, spdlog::sinks_init_list{fileSink, consoleSink});
        logger->set_level(fileLevel);
        logger->flush_on(spdlog::level::warn);
        logger->set_pattern(s_LogPattern, spdlog::pattern_time_type::local);
        UseLoggerLocked(std::move(logger));
    }
    catch (const spdlog::spdlog_ex& exception)
    {
        // No file: keep logging to the console alone and do not try again.
        auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        consoleSink->set_level(consoleLevel);
        auto logger = std::make_shared<spdlog::logger>(s_LoggerName, consoleSink);
        logger->set_level(consoleLevel);
        UseLoggerLocked(logger);
        logger->error("Could not open the log file {}: {}", path, exception.what());
    }
    s_LoggerInitialized.store(true);
}

// "<tag> - <message>": how a line names where it comes from.
std::string Tagged(std::string_view tag, std::string_view message)
{
    std::string text;
    text.reserve(tag.size() + 3 + message.size());
    text.append(tag);
    text.append(" - ");
    text.append(message);
    return text;
}

// Lines that found no memory to be made since the last one told of them, and
// since the process began.
std::atomic<uint64_t> s_DroppedSinceTold{0};
std::atomic<uint64_t> s_DroppedInAll{0};

void CountDroppedLine() noexcept
{
    s_DroppedSinceTold.fetch_add(1, std::memory_order_relaxed);
    s_DroppedInAll.fetch_add(1, std::memory_order_relaxed);
}

// A line kept for OnLog until the calling thread lets its lock go.
struct KeptLine
{
    Log::Level level;
    std::string text;
};

// The lines the calling thread keeps while it holds a lock (made when the
// first is kept, given back when it lets its last lock go; no buffer lives in
// thread-local storage itself).
struct KeptLines
{
    std::vector<KeptLine>* lines = nullptr;
    // Made when another thread is to wait for the lines (a command finished
    // here); marked done once they are handed on.
    std::shared_ptr<Log::KeptLinesHandedOn>* handedOn = nullptr;
};
thread_local KeptLines t_Kept;

void CallBack(LoggingCallback_t callback, Log::Level level, const std::string& text) noexcept
{
    // The application's callback, marked: what it calls knows where it runs.
    PlatformSpecific::CallApplication(callback, static_cast<int>(level), text.c_str(),
                                      static_cast<uint32_t>(text.size()));
}

void WriteToLogger(Log::Level level, std::string_view text) noexcept
{
    try
    {
        // The text alone; the logging library never reads it as a format.
        CurrentLogger().log(ToSpdlogLevel(level), spdlog::string_view_t(text.data(), text.size()));
    }
    catch (...)
    {
        CountDroppedLine();
    }
}

// Says how many lines were dropped, once memory is there again.
void TellDroppedLines(LoggingCallback_t callback) noexcept
{
    const uint64_t dropped = s_DroppedSinceTold.exchange(0, std::memory_order_relaxed);
    if (dropped == 0)
    {
        return;
    }
    try
    {
        const std::string message = fmt::format("{} log line(s) were dropped: no memory was left to write them", dropped);
        if (callback != nullptr)
        {
            CallBack(callback, Log::Level::Warn, Tagged("Log", message));
        }
        else
        {
            WriteToLogger(Log::Level::Warn, message);
        }
    }
    catch (...)
    {
        s_DroppedSinceTold.fetch_add(dropped, std::memory_order_relaxed);
    }
}

// The tagged text goes to OnLog now, or, while the thread holds a lock, once
// it lets its last lock go.
void WriteToCallback(LoggingCallback_t callback, Log::Level level, std::string_view tag, std::string_view message) noexcept
{
    try
    {
        std::string text = Tagged(tag, message);
        if (KalvoSDK::LocksHeld() != 0)
        {
            if (t_Kept.lines == nullptr)
            {
                t_Kept.lines = new std::vector<KeptLine>();
            }
            t_Kept.lines->push_back(KeptLine{level, std::move(text)});
            KalvoSDK::NoteKeptWork(KalvoSDK::KeptWork::LogLines);
            return;
        }
        TellDroppedLines(callback);
        CallBack(callback, level, text);
    }
    catch (const std::bad_alloc&)
    {
        CountDroppedLine();
    }
}
// The refusal lines of a child of fork() made while the library was in use
// (linux/ForkedChild.h) go to OnLog when one is registered, straight from the
// calling thread: neither the kept lines nor the logging library, whose locks
// another thread may have held at the fork. Without OnLog the platform writes
// them to standard error itself.
bool WriteForkedChildLineToCallback(std::string_view function, std::string_view text) noexcept
{
    const LoggingCallback_t callback = s_RegisteredLoggingCallback.load(std::memory_order_acquire);
    if (callback == nullptr)
    {
        return false;
    }
    try
    {
        CallBack(callback, Log::Level::Error, Tagged(function, text));
        return true;
    }
    catch (...)
    {
        return false;
    }
}
[[maybe_unused]] const bool s_ForkedChildLinesToCallback =
    (PlatformSpecific::SetForkedChildLineWriter(&WriteForkedChildLineToCallback), true);
} // namespace

namespace Log
{
bool ShouldLog(Level level) noexcept
{
    if (s_RegisteredLoggingCallback.load(std::memory_order_acquire) != nullptr)
    {
        return true;
    }
    try
    {
        return CurrentLogger().should_log(ToSpdlogLevel(level));
    }
    catch (...)
    {
        return false;
    }
}

void Write(Level level, std::string_view tag, std::string_view message) noexcept
{
    const LoggingCallback_t callback = s_RegisteredLoggingCallback.load(std::memory_order_acquire);
    if (callback == nullptr)
    {
        TellDroppedLines(nullptr);
        WriteToLogger(level, message);
        return;
    }
    WriteToCallback(callback, level, tag, message);
}

void WriteWithTag(Level level, std::string_view tag, std::string_view message) noexcept
{
    if (s_RegisteredLoggingCallback.load(std::memory_order_acquire) != nullptr)
    {
        Write(level, tag, message);
        return;
    }
    try
    {
        const std::string text = Tagged(tag, message);
        TellDroppedLines(nullptr);
        WriteToLogger(level, text);
    }
    catch (...)
    {
        CountDroppedLine();
    }
}

void WriteFormatted(Level level, std::string_view tag, fmt::string_view format, fmt::format_args args) noexcept
{
    try
    {
        fmt::memory_buffer message;
        fmt::vformat_to(std::back_inserter(message), format, args);
        Write(level, tag, std::string_view(message.data(), message.size()));
    }
    catch (...)
    {
        // No memory for the text (the format itself is checked as the
        // library is built).
        CountDroppedLine();
    }
}

namespace
{
// The calling thread let its last lock go: its kept lines go to OnLog (or,
// with none registered now, to the logger), and whoever waits for them goes
// on.
void HandOnKeptLines() noexcept
{
    const std::unique_ptr<std::shared_ptr<KeptLinesHandedOn>> handedOn(t_Kept.handedOn);
    t_Kept.handedOn = nullptr;
    struct MarkAtEnd
    {
        const std::unique_ptr<std::shared_ptr<KeptLinesHandedOn>>& token;
        ~MarkAtEnd()
        {
            if (token != nullptr && *token != nullptr)
            {
                (*token)->MarkDone();
            }
        }
    } markAtEnd{handedOn};
    if (t_Kept.lines == nullptr)
    {
        return;
    }
    // Taken off the thread first: a line the callback causes goes out at once.
    const std::unique_ptr<std::vector<KeptLine>> kept(t_Kept.lines);
    t_Kept.lines = nullptr;
    const LoggingCallback_t callback = s_RegisteredLoggingCallback.load(std::memory_order_acquire);
    for (const KeptLine& line : *kept)
    {
        if (callback != nullptr)
        {
            TellDroppedLines(callback);
            CallBack(callback, line.level, line.text);
        }
        else
        {
            WriteToLogger(line.level, line.text);
        }
    }
}
[[maybe_unused]] const bool s_KeptLinesHandedOn =
    (KalvoSDK::SetKeptWorkHandOn(KalvoSDK::KeptWork::LogLines, &HandOnKeptLines), true);
} // namespace

KeptLinesHandedOn::KeptLinesHandedOn() noexcept
    : m_TakenOn(std::this_thread::get_id())
{
}

void KeptLinesHandedOn::Wait() const
{
    if (std::this_thread::get_id() == m_TakenOn)
    {
        return;
    }
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_Mutex);
    m_Done.wait(lock, [this] { return m_IsDone; });
}

void KeptLinesHandedOn::MarkDone()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_IsDone = true;
    }
    m_Done.notify_all();
}

std::shared_ptr<KeptLinesHandedOn> WhenKeptLinesHandedOn() noexcept
{
    if (KalvoSDK::LocksHeld() == 0)
    {
        return nullptr;
    }
    try
    {
        if (t_Kept.handedOn == nullptr)
        {
            t_Kept.handedOn = new std::shared_ptr<KeptLinesHandedOn>(std::make_shared<KeptLinesHandedOn>());
        }
        KalvoSDK::NoteKeptWork(KalvoSDK::KeptWork::LogLines);
        return *t_Kept.handedOn;
    }
    catch (...)
    {
        return nullptr;
    }
}

uint64_t CountDroppedLines() noexcept
{
    return s_DroppedInAll.load(std::memory_order_relaxed);
}

void Debug(std::string_view tag, std::string_view message) noexcept
{
    Write(Level::Debug, tag, message);
}

void Info(std::string_view tag, std::string_view message) noexcept
{
    Write(Level::Info, tag, message);
}

void Warn(std::string_view tag, std::string_view message) noexcept
{
    Write(Level::Warn, tag, message);
}

void Error(std::string_view tag, std::string_view message) noexcept
{
    Write(Level::Error, tag, message);
}

void RegisterCallback(void* callback)
{
    s_RegisteredLoggingCallback.store(reinterpret_cast<LoggingCallback_t>(callback), std::memory_order_release);
}

void SetLevel(Level level)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(SetupMutex());
    s_ChosenLevel.store(static_cast<int>(level));
    // Before the file log: the console logger. After it: both of its sinks
    // and the logger itself, so that lines below the level are not even
    // formatted.
    spdlog::logger& logger = CurrentLoggerLocked();
    const spdlog::level::level_enum chosen = ToSpdlogLevel(level);
    for (const spdlog::sink_ptr& sink : logger.sinks())
    {
        sink->set_level(chosen);
    }
    logger.set_level(chosen);
}

bool LevelFromName(std::string_view name, Level& level)
{
    static constexpr std::pair<std::string_view, Level> s_Names[] = {
        {"debug", Level::Debug}, {"info", Level::Info}, {"warning", Level::Warn},
        {"warn", Level::Warn},   {"error", Level::Error},
    };
    for (const auto& [text, named] : s_Names)
    {
        if (name == text)
        {
            level = named;
            return true;
        }
    }
    return false;
}

bool SetLogLocation(const char* directory)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(SetupMutex());
    if (s_LoggerInitialized.load())
    {
        Warn("SetLogLocation", "Logger already initialized, cannot change log path.");
        return false;
    }

    const std::string resolved = PlatformSpecific::ResolveHomeDirectory(directory != nullptr ? directory : "");
    if (resolved.empty())
    {
        Error("SetLogLocation", "The log directory {} cannot be used: no home directory is known.", directory != nullptr ? directory : "");
        return false;
    }
    LogLocation() = resolved;
    InitializeLoggerLocked();
    return true;
}

void InitializeLogger()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(SetupMutex());
    InitializeLoggerLocked();
}

std::string GetLogLocation()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(SetupMutex());
    return LogLocation();
}

std::string GetLogFileName()
{
    return s_LogFileName;
}

bool IsLoggerInitialized()
{
    return s_LoggerInitialized.load();
}
} // namespace Log
} // namespace KalvoSDK
