#include "Embedded/base/LibraryLog.h"

#include <cstdio>
#include <mutex>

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
    std::mutex lock;
    bool firstMessage = true;
};

PlainWriter& plainWriter()
{
    static PlainWriter writer;
    return writer;
}

} // namespace

int vdebug_printf_console(const char* /*prefix*/, const char* /*format*/, va_list /*arguments*/)
{
    PlainWriter& writer = plainWriter();
    std::lock_guard<std::mutex> guard(writer.lock);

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
