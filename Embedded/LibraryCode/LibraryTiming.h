#pragma once

#include <chrono>

// The library's waits and time-outs. The defaults are the values the library
// ships with; tests set short ones before they create the manager.
struct LibraryTiming
{
    // Delay of the hot-plug thread before it handles its first event.
    std::chrono::milliseconds hotplugStartDelay{1000};
    // How often the hot-plug thread looks again while a removed dongle is
    // still held by a command and cannot be reaped yet.
    std::chrono::milliseconds hotplugPollInterval{3};
    // Time-out of one libusb event handling call.
    std::chrono::milliseconds eventsTimeout{1000};
    // How long the manager waits for a dongle's first stage.
    std::chrono::milliseconds firstStageWait{10000};
    // How long a dongle's destruction waits for a cancelled IN transfer.
    std::chrono::milliseconds cancelWait{1000};
    // First acknowledgement time-out of every glove request type, and its cap
    // after a time-out.
    std::chrono::microseconds gloveAckTimeout{200000};
    // Acknowledgement wait of the dongle channel request.
    std::chrono::milliseconds dongleAckWait{500};
    // Wait for an info answer during the second stage.
    std::chrono::milliseconds infoWait{1000};
    // Delay before the second stage asks directly attached gloves.
    std::chrono::milliseconds gloveInfoStartDelay{1000};
    // Pause before the second read of a serial-number string.
    std::chrono::milliseconds serialRetryDelay{5};
};

// The timing in force (read when a wait starts). Any thread.
LibraryTiming libraryTiming();
// Replaces the timing; for tests, before the manager exists.
void setLibraryTiming(const LibraryTiming& timing);

// The vendor id of the older revision's radio chip maker.
constexpr int KALVO_NORDIC_VENDOR_ID = 0x1915;
