#include "Embedded/LibraryCode/LibraryThread.h"

#include <utility>

#include "linux/PlatformThread.h"

namespace
{
// Set on the dongle library's own threads only. Narrower than the platform's
// mark (IsCurrentThreadALibraryThread), which the engine's threads carry too:
// a lifecycle call on one of those (the engine's KalvoStop and KalvoExit at
// the end of the process, on a service thread) is no call from inside this
// library and is carried out.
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
