#pragma once

#include <chrono>
#include <cstdint>

namespace HubraLite
{
namespace Devices
{
namespace HID
{
// The HID bridge's timing. The defaults are the product's; tests shorten them.
//
// Plain value; no lock.
struct HIDTiming
{
    // Time between two passes of the bridge's update thread: enumeration,
    // advertisements and the silence check. The thread sleeps in between.
    double discoverySeconds = 0.2;
    // How long a newly enumerated path must stay present before it is opened.
    double settleSeconds = 1.0;
    // A glove that hands on no record for this long is dropped.
    double silenceSeconds = 10.0;
    // Time-out of one read of a device's input thread. A read returns as soon
    // as a report arrives, so the time-out costs no latency; it sets how
    // often the thread of a silent device wakes (ten times a second) and how
    // long stopping a device waits for the read in progress (the bridge asks
    // all its devices to stop before it waits for the first, so a stop waits
    // for one read, not one per device).
    int inputReadMilliseconds = 100;
    // A path that fails to open (or to identify) is tried again after one
    // pass, then after twice as long each time, up to this.
    double openRetryMaxSeconds = 5.0;
    // After a failed read the input thread waits this long before it reads
    // again (the device is dropped at a pass once its path is gone).
    std::chrono::milliseconds readErrorPause{100};
};
} // namespace HID
} // namespace Devices
} // namespace HubraLite
