#include "Embedded/base/LibraryLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "linux/ApplicationCallback.h"
#include "linux/Lock.h"
#include "linux/Lock.h"

namespace
{

// The plain writer keeps "log.txt" in the working directory: it creates the
// file and restarts it once it grows past this size, but writes no text of
// its own into it.
constexpr long kLogFileLimit = 20000000;
constexpr char kLogFileName[] = "log.txt";
constexpr char kOpenFailedText[] = "opening file returned null pointer\n";

// State of the plain writer: any thread may log; the writer's lock serialises
// the calls and guards the first-message flag.
struct PlainWriter
{
    KalvoSDK::Mutex lock;
    bool firstMessage = true;
};

PlainWriter& plainWriter()
{
    static PlainWriter writer;
    return writer;
}

// The engine's route: a plain function pointer, set and read atomically; a
// line in delivery calls the route it read.
std::atomic<KalvoOnLibraryLogLineCallback> g_route{nullptr};

// Size of the buffer a routed line is formatted into: 2,047 characters and
// the terminating zero.
constexpr size_t kRoutedLineSize = 2048;

// A line kept for the route or the log callback until the calling thread
// lets its lock go: the route (with the level and the format, one of the
// library's string literals) or else the callback takes it.
struct KeptLine
{
    KalvoOnLibraryLogLineCallback route;
    KalvoLinePrintCallback print;
    int level;
    const char* format;
    std::string text;
};

// The lines the calling thread keeps while it holds a lock (made when the
// first is kept, given back when it lets its last lock go).
// Threads: each thread's own, no lock.
struct KeptLines
{
    std::vector<KeptLine>* lines = nullptr;
};
thread_local KeptLines t_kept;

// True when the line was kept for later (the thread holds a lock). A line that finds no memory to be kept is not: it
// is handed on at once rather than lost (the library's lines of a system
// without memory among them).
bool keptForLater(KalvoOnLibraryLogLineCallback route, KalvoLinePrintCallback print, int level, const char* format,
    const char* text)
{
    if (KalvoSDK::LocksHeld() == 0)
        return false;
    try
    {
        if (t_kept.lines == nullptr)
            t_kept.lines = new std::vector<KeptLine>();
        t_kept.lines->push_back(KeptLine{route, print, level, format, text});
        KalvoSDK::NoteKeptWork(KalvoSDK::KeptWork::LibraryLines);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The calling thread let its last lock go: its kept lines go on.
void handOnKeptLines() noexcept
{
    if (t_kept.lines == nullptr)
        return;
    // Taken off the thread first: a line the callback causes goes out at once.
    const std::unique_ptr<std::vector<KeptLine>> kept(t_kept.lines);
    t_kept.lines = nullptr;
    for (KeptLine& line : *kept)
    {
        if (line.route != nullptr)
            line.route(line.level, line.format, line.text.c_str());
        else
            KalvoSDK::PlatformSpecific::CallApplication(line.print, reinterpret_cast<uint8_t*>(&line.text[0]));
    }
}
[[maybe_unused]] const bool s_keptLinesHandedOn =
    (KalvoSDK::SetKeptWorkHandOn(KalvoSDK::KeptWork::LibraryLines, &handOnKeptLines), true);

} // namespace

void kalvoPrintLine(KalvoLinePrintCallback print, char* text)
{
    if (!keptForLater(nullptr, print, KALVO_LOG_LEVEL_INFO, nullptr, text))
        KalvoSDK::PlatformSpecific::CallApplication(print, reinterpret_cast<uint8_t*>(text));
}

int kalvoLogLevelOf(const char* prefix)
{
    if (prefix == nullptr)
        return KALVO_LOG_LEVEL_INFO;
    if (std::strcmp(prefix, KALVO_LOG_DEBUG) == 0)
        return KALVO_LOG_LEVEL_DEBUG;
    if (std::strcmp(prefix, KALVO_LOG_ERROR) == 0)
        return KALVO_LOG_LEVEL_ERROR;
    if (std::strcmp(prefix, KALVO_LOG_FATAL) == 0)
        return KALVO_LOG_LEVEL_FATAL;
    return KALVO_LOG_LEVEL_INFO;
}

void kalvoSetLibraryLogRoute(KalvoOnLibraryLogLineCallback route)
{
    g_route.store(route, std::memory_order_release);
}

bool kalvoLibraryLogRouted()
{
    return g_route.load(std::memory_order_acquire) != nullptr;
}

int vkalvoRouteLine(const char* prefix, const char* format, va_list arguments)
{
    const KalvoOnLibraryLogLineCallback route = g_route.load(std::memory_order_acquire);
    if (route == nullptr)
        return -1;
    // On the stack: lines may be logged on several threads at once, and the
    // library keeps no buffer in thread-local storage (its block lives in the
    // static TLS area: kalvo_initial_exec_tls in cmake/CompilerOptions.cmake).
    char line[kRoutedLineSize];
    line[0] = '\0';
    const int length = format != nullptr ? std::vsnprintf(line, sizeof line, format, arguments) : 0;
    const int level = kalvoLogLevelOf(prefix);
    const char* const kind = format != nullptr ? format : "";
    if (!keptForLater(route, nullptr, level, kind, line))
        route(level, kind, line);
    return length;
}

int kalvoRouteLine(const char* prefix, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = vkalvoRouteLine(prefix, format, arguments);
    va_end(arguments);
    return result;
}

void kalvoSystemError(const char* plainText, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int routed = vkalvoRouteLine(KALVO_LOG_ERROR, format, arguments);
    va_end(arguments);
    if (routed < 0 && plainText != nullptr)
        std::fputs(plainText, stderr);
}

int vdebug_printf_console(const char* prefix, const char* format, va_list arguments)
{
    // Inside the engine its log takes the line; the working directory is
    // left alone.
    if (vkalvoRouteLine(prefix, format, arguments) >= 0)
        return 0;

    PlainWriter& writer = plainWriter();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> guard(writer.lock);

    int written = 0;
    FILE* file = std::fopen(kLogFileName, "a");
    if (file != nullptr)
    {
        if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > kLogFileLimit)
        {
            std::fclose(file);
            file = std::fopen(kLogFileName, "w");
        }
    }
    else if (writer.firstMessage)
    {
        const int printed = std::printf("%s%s", KALVO_LOG_ERROR, kOpenFailedText);
        if (printed > 0)
            written = printed;
    }
    // The output stage writes no text: the file keeps what it holds.
    if (file != nullptr)
        std::fclose(file);
    std::fflush(stdout);
    writer.firstMessage = false;
    return written;
}

int debug_printf_console(const char* prefix, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = vdebug_printf_console(prefix, format, arguments);
    va_end(arguments);
    return result;
}
