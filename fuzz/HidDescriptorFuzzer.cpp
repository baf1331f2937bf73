// Fuzzes the report descriptor parser and the binding of its reports: bytes
// in, a report map (or a refusal) out, every report walked afterwards so that
// a broken tree shows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HubraLite/ByteStream.h"
#include "HubraLite/Devices/HID/HIDReportMap.h"
#include "HubraLite/Devices/HID/RawDevice.h"
#include "SDKBase/Log.h"

namespace
{
using namespace HubraLite::Devices::HID;

// Volatile keeps the stores, and so the reads and conversions that feed them, from being optimised
// away.
volatile double g_Sum = 0.0;

void Quiet(int, const char*, uint32_t) {}

// Goes depth first: a report's own input, output and feature items, then the collections nested in
// it, so each level of the tree is dereferenced.
void Walk(const HIDReportCollection& collection, int depth)
{
    for (const auto& report : collection.GetReports())
    {
        for (const auto* items : {&report->GetInputs(), &report->GetOutputs(), &report->GetFeatures()})
        {
            for (const HIDReportIO& item : *items)
            {
                // The sample values are the item's own logical limits, so the conversions run at
                // the ends of whatever range the input declared.
                g_Sum = g_Sum + item.GetByteSize() + static_cast<double>(RemapData(&item, item.logicalMaximum)) +
                        RemapToFloat(&item, item.logicalMinimum) + RemapPhysicalData(&item, item.logicalMaximum);
            }
        }
        for (const auto& nested : report->GetCollections())
        {
            Walk(*nested, depth + 1);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once per process, so the callback is registered on the first input
    // only; the comma expression yields the true that is stored.
    static const bool s_Quiet = (KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet)), true);
    (void)s_Quiet;

    const std::vector<uint8_t> bytes(data, data + size);
    HubraLite::ByteStream stream(bytes);
    HIDReportMap map;
    // The result is not looked at: whatever the map holds afterwards is walked, even after a
    // refusal.
    map.Parse(stream);
    for (const auto& collection : map.GetCollections())
    {
        Walk(*collection, 0);
    }

    // The device gets a fresh stream from the first byte, as the first one was already handed to
    // the map's parser.
    HubraLite::ByteStream again(bytes);
    RawDevice device(nullptr, 1, 1);
    device.SetReportMapData(again);
    return 0;
}
