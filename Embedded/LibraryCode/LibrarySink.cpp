/*
 * Sends each log line either to the engine's route or to the registered sink, and names threads.
 */
#include "Embedded/LibraryCode/LibrarySink.h"

#include <pthread.h>

#include <cstdarg>
#include <cstring>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"

std::atomic<ICallbacks*> LibrarySink::callbacks{nullptr};

int LibrarySink::debug_printf(const char* prefix, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = 0;
    // Inside the engine every level goes to its log, whose level decides.
    if (kalvoLibraryLogRouted())
        result = vkalvoRouteLine(prefix, format, arguments);
    else if (prefix != nullptr && std::strcmp(prefix, KALVO_LOG_DEBUG) != 0)
    {
        // Loaded once, so the null test and the call use the same pointer even if another thread
        // changes the sink in between.
        if (ICallbacks* sink = callbacks.load())
            result = sink->onLibraryDebugPrintf(prefix, format, arguments);
    }
    va_end(arguments);
    return result < 0 ? 0 : result;
}

void LibrarySink::setThreadName(const std::string& name)
{
    // Linux rejects longer names outright instead of shortening them.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
