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
    // Pause between two passes of the bridge's update thread.
    std::chrono::milliseconds updateInterval{5};
    // Time between two discovery passes (enumeration and advertisements).
    double discoverySeconds = 0.2;
    // How long a newly enumerated path must stay present before it is opened.
    double settleSeconds = 1.0;
    // A glove that hands on no record for this long is dropped.
    double silenceSeconds = 10.0;
    // Time-out of one read of a device's input thread.
    int inputReadMilliseconds = 1;
};
} // namespace HID
} // namespace Devices
} // namespace HubraLite
