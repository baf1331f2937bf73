/*
 * Helps interpret reports by linking the items of a parsed descriptor to the bytes of a stream.
 * Lookups give an item or null, and the field helpers take that null as a failure, so callers can
 * chain them without checking between. Sizes come from the descriptor, which the device supplies,
 * so each is checked before bytes are copied into a fixed buffer.
 */
#include "HubraLite/Devices/HID/HIDReportFields.h"

#include <array>

#include "HubraLite/Devices/HID/RawDevice.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
namespace ReportFields
{
const HIDReportIO* ItemAt(const std::vector<HIDReportIO>& items, size_t index)
{
    return index < items.size() ? &items[index] : nullptr;
}

const HIDReportIO* NestedFeature(const HIDReport* report, size_t collection)
{
    const HIDReport* nested = report != nullptr ? report->GetNestedReport(collection) : nullptr;
    return nested != nullptr ? ItemAt(nested->GetFeatures(), 0) : nullptr;
}

const HIDReportIO* NestedInput(const HIDReport* report, size_t collection)
{
    const HIDReport* nested = report != nullptr ? report->GetNestedReport(collection) : nullptr;
    return nested != nullptr ? ItemAt(nested->GetInputs(), 0) : nullptr;
}

bool HasField(const ByteStream& stream, const HIDReportIO* item)
{
    return item != nullptr && stream.GetRemainingSize() >= item->GetByteSize();
}

// On failure value and raw stay untouched. Bytes 34 12 with width 2 give 0x1234, and raw, which
// needs room for width bytes, keeps stream order.
bool ReadLE(ByteStream& stream, unsigned width, uint64_t& value, uint8_t* raw)
{
    std::array<uint8_t, 8> bytes{};
    if (width == 0 || width > bytes.size() || !stream.ReadBytes(bytes.data(), width))
    {
        return false;
    }
    value = 0;
    for (unsigned i = 0; i < width; ++i)
    {
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        if (raw != nullptr)
        {
            raw[i] = bytes[i];
        }
    }
    return true;
}

// Keep maxBytes at 8 or less, the size of the local buffer.
bool SkipField(ByteStream& stream, const HIDReportIO* item, uint32_t maxBytes)
{
    if (!HasField(stream, item))
    {
        return false;
    }
    const uint32_t size = item->GetByteSize();
    if (size > maxBytes)
    {
        return false;
    }
    std::array<uint8_t, 8> ignored{};
    return size == 0 || stream.ReadBytes(ignored.data(), size);
}

bool ValueShape(const HIDReportIO& item, uint32_t& width)
{
    width = item.reportSize / 8u;
    if (item.reportCount > RawDevice::s_MaxValueCount)
    {
        return false;
    }
    // A count of 0 passes with whatever width, even 0.
    return item.reportCount == 0 || (width >= 1 && width <= RawDevice::s_MaxValueBytes);
}
} // namespace ReportFields
} // namespace HID
} // namespace Devices
} // namespace HubraLite
