/*
 * Keeps one process-wide timing record, copied in and out under a lock so that no reader sees it
 * half replaced.
 */
#include "Embedded/LibraryCode/LibraryTiming.h"

#include "linux/Lock.h"


namespace
{
KalvoSDK::Mutex s_timingLock;
LibraryTiming s_timing;
} // namespace

LibraryTiming libraryTiming()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_timingLock);
    return s_timing;
}

void setLibraryTiming(const LibraryTiming& timing)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_timingLock);
    s_timing = timing;
}
