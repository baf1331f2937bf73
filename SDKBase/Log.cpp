#include "SDKBase/Log.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "linux/CallPlace.h"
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

// Guards the log location and the set-up of the file log.
std::mutex& SetupMutex()
{
    static std::mutex s_Mutex;
    return s_Mutex;
}

std::string& LogLocation()
{
    static std::string s_LogLocation = "log/";
    return s_LogLocation;
}

const std::string s_LogFileName = "KalvoSDK.log";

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
        spdlog::drop(s_LoggerName);
        spdlog::set_default_logger(logger);
        spdlog::set_pattern(s_LogPattern, spdlog::pattern_time_type::local);
    }
    catch (const spdlog::spdlog_ex& exception)
    {
        // No file: keep logging to the console alone and do not try again.
        auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        consoleSink->set_level(consoleLevel);
        auto logger = std::make_shared<spdlog::logger>(s_LoggerName, consoleSink);
        logger->set_level(consoleLevel);
        spdlog::drop(s_LoggerName);
        spdlog::set_default_logger(logger);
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
} // namespace

namespace Log
{
bool ShouldLog(Level level)
{
    if (s_RegisteredLoggingCallback.load(std::memory_order_acquire) != nullptr)
    {
        return true;
    }
    return spdlog::default_logger()->should_log(ToSpdlogLevel(level));
}

void Write(Level level, std::string_view tag, std::string_view message)
{
    const LoggingCallback_t callback = s_RegisteredLoggingCallback.load(std::memory_order_acquire);
    if (callback == nullptr)
    {
        // The message alone; the logging library never reads it as a format.
        spdlog::default_logger()->log(ToSpdlogLevel(level), spdlog::string_view_t(message.data(), message.size()));
        return;
    }

    const std::string text = Tagged(tag, message);
    // The application's callback: what it calls knows where it runs.
    const PlatformSpecific::CallbackMark insideCallback;
    callback(static_cast<int>(level), text.c_str(), static_cast<uint32_t>(text.size()));
}

void WriteWithTag(Level level, std::string_view tag, std::string_view message)
{
    if (s_RegisteredLoggingCallback.load(std::memory_order_acquire) != nullptr)
    {
        Write(level, tag, message);
        return;
    }
    const std::string text = Tagged(tag, message);
    spdlog::default_logger()->log(ToSpdlogLevel(level), spdlog::string_view_t(text.data(), text.size()));
}

void Debug(std::string_view tag, std::string_view message)
{
    Write(Level::Debug, tag, message);
}

void Info(std::string_view tag, std::string_view message)
{
    Write(Level::Info, tag, message);
}

void Warn(std::string_view tag, std::string_view message)
{
    Write(Level::Warn, tag, message);
}

void Error(std::string_view tag, std::string_view message)
{
    Write(Level::Error, tag, message);
}

void RegisterCallback(void* callback)
{
    s_RegisteredLoggingCallback.store(reinterpret_cast<LoggingCallback_t>(callback), std::memory_order_release);
}

void SetLevel(Level level)
{
    std::lock_guard<std::mutex> lock(SetupMutex());
    s_ChosenLevel.store(static_cast<int>(level));
    // Before the file log: the logging library's own default logger, the
    // console alone. After it: both of its sinks and the logger itself, so
    // that lines below the level are not even formatted.
    const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
    const spdlog::level::level_enum chosen = ToSpdlogLevel(level);
    for (const spdlog::sink_ptr& sink : logger->sinks())
    {
        sink->set_level(chosen);
    }
    logger->set_level(chosen);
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
    std::lock_guard<std::mutex> lock(SetupMutex());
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
    std::lock_guard<std::mutex> lock(SetupMutex());
    InitializeLoggerLocked();
}

std::string GetLogLocation()
{
    std::lock_guard<std::mutex> lock(SetupMutex());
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
