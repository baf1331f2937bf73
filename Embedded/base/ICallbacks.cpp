/*
 * Forwards the variadic log call to the argument-list overload, which sinks can override.
 */
#include "Embedded/base/ICallbacks.h"

int ICallbacks::onLibraryDebugPrintf(const char* prefix, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = onLibraryDebugPrintf(prefix, format, arguments);
    va_end(arguments);
    return result;
}
