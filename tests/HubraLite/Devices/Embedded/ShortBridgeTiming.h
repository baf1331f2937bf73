#pragma once

#include <chrono>

#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"

namespace KalvoTest
{
// The embedded bridge's waits cut short for tests: glove information asked
// every 20 ms, the board type every 50 ms.
inline HubraLite::Devices::LibraryBridge::EmbeddedBridgeTiming ShortBridgeTiming()
{
    HubraLite::Devices::LibraryBridge::EmbeddedBridgeTiming timing;
    timing.gloveInfoRequestInterval = std::chrono::milliseconds(20);
    timing.boardTypeRequestSeconds = 0.05f;
    return timing;
}
} // namespace KalvoTest
