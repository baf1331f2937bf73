#include "Embedded/LibraryCode/LibraryThread.h"

#include <exception>
#include <utility>

#include "linux/PlatformThread.h"

namespace
{
thread_local bool t_libraryThread = false;
} // namespace

namespace LibraryThread
{
bool start(std::thread& thread, std::function<void()> body, std::string& reason)
{
    // Wrapping the body allocates: without memory the start fails as one the
    // system refuses.
    std::function<void()> marked;
    try
    {
        marked = [body = std::move(body)] {
            const KalvoSDK::PlatformSpecific::LibraryThreadMark mark;
            t_libraryThread = true;
            body();
        };
    }
    catch (const std::exception& error)
    {
        try
        {
            reason = error.what();
        }
        catch (const std::exception&)
        {
            reason.clear();
        }
        return false;
    }
    return KalvoSDK::PlatformSpecific::StartThread(thread, std::move(marked), reason);
}

bool isCurrent()
{
    return t_libraryThread;
}
} // namespace LibraryThread
