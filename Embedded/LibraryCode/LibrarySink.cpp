#include "Embedded/LibraryCode/LibrarySink.h"

#include <pthread.h>

#include <cstdarg>
#include <cstring>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"

std::atomic<ICallbacks*> LibrarySink::callbacks{nullptr};

int LibrarySink::debug_printf(const char* prefix, const char* format, ...)
{
    if (!prefix || std::strcmp(prefix, KALVO_LOG_DEBUG) == 0)
        return 0;
    ICallbacks* sink = callbacks.load();
    if (!sink)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    const int result = sink->onLibraryDebugPrintf(prefix, format, arguments);
    va_end(arguments);
    return result;
}

void LibrarySink::setThreadName(const std::string& name)
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
