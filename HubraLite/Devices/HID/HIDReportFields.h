#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HubraLite/ByteStream.h"
#include "HubraLite/Devices/HID/HIDReportMap.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
// Reading the fields a report descriptor declares from a report's bytes, for
// the report interpreters of RawDevice. Pure functions; no state, no lock.
namespace ReportFields
{
// The item at the index; null past the end.
const HIDReportIO* ItemAt(const std::vector<HIDReportIO>& items, size_t index);
// The first feature or input item of the report's nested report at the
// collection; null when there is none.
const HIDReportIO* NestedFeature(const HIDReport* report, size_t collection);
const HIDReportIO* NestedInput(const HIDReport* report, size_t collection);
// A field declared by the item: the stream must still hold the item's byte
// size; a missing item fails.
bool HasField(const ByteStream& stream, const HIDReportIO* item);
// width (1 to 8) little-endian bytes; false when the stream ends first.
bool ReadLE(ByteStream& stream, unsigned width, uint64_t& value, uint8_t* raw = nullptr);
// Skips a field of up to maxBytes bytes; a larger one fails.
bool SkipField(ByteStream& stream, const HIDReportIO* item, uint32_t maxBytes);
// The values of one item: count values of 1 or 2 bytes; checks the caps.
bool ValueShape(const HIDReportIO& item, uint32_t& width);
} // namespace ReportFields
} // namespace HID
} // namespace Devices
} // namespace HubraLite
