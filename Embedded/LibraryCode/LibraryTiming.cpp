#include "Embedded/LibraryCode/LibraryTiming.h"

#include <mutex>

namespace
{
std::mutex s_timingLock;
LibraryTiming s_timing;
} // namespace

LibraryTiming libraryTiming()
{
    std::lock_guard<std::mutex> lock(s_timingLock);
    return s_timing;
}

void setLibraryTiming(const LibraryTiming& timing)
{
    std::lock_guard<std::mutex> lock(s_timingLock);
    s_timing = timing;
}
