#include "Embedded/LibraryCode/LibraryThread.h"

#include <utility>

#include "linux/PlatformThread.h"

namespace
{
thread_local bool t_libraryThread = false;
} // namespace

namespace LibraryThread
{
bool start(std::thread& thread, const char* name, std::function<void()> body, std::string& reason)
{
    // The dongle library's threads: the process-end hook stops the dongle
    // library and would have to join them from themselves.
    return KalvoSDK::PlatformSpecific::StartThread(
        thread, name, KalvoSDK::PlatformSpecific::ThreadRole::Worker,
        [body = std::move(body)] {
            t_libraryThread = true;
            body();
        },
        reason);
}

bool isCurrent()
{
    return t_libraryThread;
}
} // namespace LibraryThread
