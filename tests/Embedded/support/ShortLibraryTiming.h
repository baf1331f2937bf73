#pragma once

#include "Embedded/LibraryCode/LibraryTiming.h"

namespace KalvoFake
{
// The dongle library's waits cut to tens of milliseconds, so that tests of the
// library, the bridge and the engine on the in-memory USB backend start, stage
// and give up quickly. The glove acknowledgement time-out keeps its default.
LibraryTiming ShortLibraryTiming();
} // namespace KalvoFake
