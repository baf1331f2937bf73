/*
 * Builds a default LibraryTiming and sets six of its waits to between 10 and 500 milliseconds; a
 * field not assigned here keeps its default.
 */
#include "tests/Embedded/support/ShortLibraryTiming.h"

namespace KalvoFake
{
LibraryTiming ShortLibraryTiming()
{
    LibraryTiming timing;
    timing.hotplugStartDelay = std::chrono::milliseconds(20);
    timing.firstStageWait = std::chrono::milliseconds(300);
    timing.cancelWait = std::chrono::milliseconds(100);
    timing.dongleAckWait = std::chrono::milliseconds(60);
    timing.infoWait = std::chrono::milliseconds(500);
    timing.gloveInfoStartDelay = std::chrono::milliseconds(10);
    return timing;
}
} // namespace KalvoFake
