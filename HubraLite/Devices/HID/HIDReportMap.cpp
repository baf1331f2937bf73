/*
 * Turns a HID report descriptor into a tree of collections, reports and items, and scales report
 * values by the ranges stored in those items. The map's parse handles the top level and hands each
 * collection's body to a recursive parse that consumes bytes up to its end marker. One item state
 * and one report id are passed by reference through all levels, so a setting made in a nested
 * collection still holds after it closes. The scaling functions are independent of the parse and
 * need only an item and a value.
 */
#include "HubraLite/Devices/HID/HIDReportMap.h"

#include <cmath>
#include <limits>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
namespace
{
constexpr const char* s_Tag = "Parse";

// Little-endian data bytes of an item; false when the stream ends first.
bool ReadData(ByteStream& stream, unsigned count, uint32_t& value)
{
    unsigned char bytes[4] = {};
    if (!stream.ReadBytes(bytes, count))
    {
        return false;
    }
    value = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        // Least significant byte first: F4 01 becomes 0x01F4, or 500.
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return true;
}

// The sign depends on how many bytes the item carried: FF in one byte is -1, while FF 00 in two
// bytes is 255.
int32_t SignExtend(uint32_t value, unsigned count)
{
    if (count == 1)
    {
        return static_cast<int8_t>(value);
    }
    if (count == 2)
    {
        return static_cast<int16_t>(value);
    }
    return static_cast<int32_t>(value);
}

// Converting NaN or an out-of-range double to long is undefined in C++, so those cases are settled
// before the cast. The upper bound is a literal because the largest 64-bit long is not
// representable as a double and would round up to 2^63.
long ClampToLong(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    constexpr double low = static_cast<double>(std::numeric_limits<long>::min());
    // The largest double below 2^63.
    constexpr double high = 9223372036854774784.0;
    if (value <= low)
    {
        return std::numeric_limits<long>::min();
    }
    if (value >= high)
    {
        return std::numeric_limits<long>::max();
    }
    return static_cast<long>(value);
}
} // namespace

// Defined here, where HIDReportCollection is complete; the header only declares it before
// HIDReport, and destroying the owned collections needs the full type.
HIDReport::~HIDReport() = default;

const HIDReport* HIDReport::GetNestedReport(size_t collectionIndex) const
{
    if (collectionIndex >= m_Collections.size() || m_Collections[collectionIndex]->GetReports().empty())
    {
        return nullptr;
    }
    return m_Collections[collectionIndex]->GetReports().front().get();
}

// Reports are held by pointer, so a returned address stays valid when the list grows. Items read
// before a report id was set are filed under id 0.
HIDReport* HIDReportCollection::GetOrCreateReport(unsigned char id)
{
    for (const auto& report : m_Reports)
    {
        if (report->GetID() == id)
        {
            return report.get();
        }
    }
    m_Reports.push_back(std::make_unique<HIDReport>(id));
    return m_Reports.back().get();
}

bool HIDReportCollection::Parse(ByteStream& stream, HIDReportIO& state, unsigned char& reportID)
{
    // Depth counts from 1 for the outermost collection, so 16 levels parse and a 17th fails.
    return ParseAtDepth(stream, state, reportID, 1);
}

bool HIDReportCollection::ParseAtDepth(ByteStream& stream, HIDReportIO& state, unsigned char& reportID, int depth)
{
    while (true)
    {
        if (stream.GetRemainingSize() == 0)
        {
            KalvoSDK::Log::Error(s_Tag, "unexpected end of collection.");
            return false;
        }
        unsigned char prefix = 0;
        if (!stream.ReadBytes(&prefix, 1))
        {
            KalvoSDK::Log::Error(s_Tag, "collection is corrupt.");
            return false;
        }

        unsigned count = 0;
        // Picks the number of data bytes; in HID short items the low two bits of the prefix encode
        // it, with 3 meaning four bytes (0x26 has two, 0x27 four). A new prefix must be added both
        // here and in the switch below: missing here it fails the parse, missing there its data is
        // read and ignored.
        switch (prefix)
        {
        case 0xC0:
            return true;
        case 0x05: case 0x09: case 0x15: case 0x19: case 0x25: case 0x29: case 0x35: case 0x45:
        case 0x75: case 0x85: case 0x95: case 0x81: case 0x91: case 0xB1: case 0xA1:
            count = 1;
            break;
        case 0x0A: case 0x16: case 0x1A: case 0x26: case 0x2A: case 0x96: case 0x82: case 0xB2:
            count = 2;
            break;
        case 0x17: case 0x27:
            count = 4;
            break;
        default:
            KalvoSDK::Log::Warn(s_Tag, "unexpected data in collection.");
            return false;
        }

        uint32_t data = 0;
        if (!ReadData(stream, count, data))
        {
            KalvoSDK::Log::Error(s_Tag, "report is corrupt.");
            return false;
        }

        switch (prefix)
        {
        case 0x05: state.usagePage = static_cast<uint8_t>(data); break;
        case 0x09: case 0x0A: state.usage = static_cast<uint16_t>(data); break;
        case 0x15: case 0x16: case 0x17: state.logicalMinimum = SignExtend(data, count); break;
        case 0x19: case 0x1A: state.usageMinimum = static_cast<uint16_t>(data); break;
        case 0x25: case 0x26: case 0x27: state.logicalMaximum = SignExtend(data, count); break;
        case 0x29: case 0x2A: state.usageMaximum = static_cast<uint16_t>(data); break;
        case 0x35: state.physicalMinimum = SignExtend(data, count); break;
        case 0x45: state.physicalMaximum = SignExtend(data, count); break;
        case 0x75: state.reportSize = static_cast<uint8_t>(data); break;
        case 0x85: reportID = static_cast<unsigned char>(data); break;
        case 0x95: case 0x96: state.reportCount = static_cast<uint16_t>(data); break;
        case 0x81: case 0x82:
            // The item is stored as a copy of the whole state. Nothing is reset afterwards, so
            // usages and ranges carry over to the following items until they are overwritten.
            state.data = data;
            GetOrCreateReport(reportID)->Inputs().push_back(state);
            break;
        case 0x91:
            state.data = data;
            GetOrCreateReport(reportID)->Outputs().push_back(state);
            break;
        case 0xB1: case 0xB2:
            state.data = data;
            GetOrCreateReport(reportID)->Features().push_back(state);
            break;
        case 0xA1:
        {
            if (depth >= s_MaxNesting)
            {
                KalvoSDK::Log::Warn(s_Tag, "collections nested deeper than {} levels.", s_MaxNesting);
                return false;
            }
            auto nested = std::make_unique<HIDReportCollection>(static_cast<unsigned char>(data));
            if (!nested->ParseAtDepth(stream, state, reportID, depth + 1))
            {
                return false;
            }
            // The report is looked up after the nested body was read, so a report id set inside
            // that body decides which report owns the collection. If the nested parse fails, the
            // collection is dropped before it gets here.
            GetOrCreateReport(reportID)->Collections().push_back(std::move(nested));
            break;
        }
        default:
            break;
        }
    }
}

bool HIDReportMap::Parse(ByteStream& stream)
{
    HIDReportIO state;
    unsigned char reportID = 0;
    while (stream.GetRemainingSize() > 0)
    {
        unsigned char prefix = 0;
        // The result can go unchecked: a failed read leaves prefix at 0, which the test below
        // rejects.
        stream.ReadBytes(&prefix, 1);
        if (prefix != 0x05 && prefix != 0x09 && prefix != 0xA1)
        {
            KalvoSDK::Log::Warn(s_Tag, "unexpected data in Report Map.");
            return false;
        }
        unsigned char data = 0;
        if (!stream.ReadBytes(&data, 1))
        {
            KalvoSDK::Log::Error(s_Tag, "report is corrupt.");
            return false;
        }
        if (prefix == 0x05)
        {
            // Page and usage at this level go to the map and not into state, so items do not
            // inherit them. With several top-level collections the last values win.
            m_UsagePage = data;
        }
        else if (prefix == 0x09)
        {
            m_Usage = data;
        }
        else
        {
            // Added before it is parsed, so a failed parse leaves the partly filled collection in
            // the map.
            m_Collections.push_back(std::make_unique<HIDReportCollection>(data));
            if (!m_Collections.back()->Parse(stream, state, reportID))
            {
                return false;
            }
        }
    }
    return true;
}

float RemapToFloat(const HIDReportIO* item, long value)
{
    if (item == nullptr)
    {
        return static_cast<float>(value);
    }
    const int64_t logicalRange = static_cast<int64_t>(item->logicalMaximum) - item->logicalMinimum;
    const int64_t physicalRange = static_cast<int64_t>(item->physicalMaximum) - item->physicalMinimum;
    if (physicalRange == 0)
    {
        return static_cast<float>(value);
    }
    // The division is on integers and drops the fraction before 1 is added. Logical 0 to 255 over
    // physical 0 to 1 gives 256, so a value of 128 becomes 0.5. Opposite ranges of equal size,
    // such as 10 and -10, give -1 + 1 = 0, hence the check that follows.
    const int64_t divisor = logicalRange / physicalRange + 1;
    if (divisor == 0)
    {
        return static_cast<float>(value);
    }
    const double result = (static_cast<double>(value) - item->logicalMinimum) / static_cast<double>(divisor) +
                          item->physicalMinimum;
    return static_cast<float>(result);
}

long RemapData(const HIDReportIO* item, long value)
{
    if (item == nullptr)
    {
        return value;
    }
    if (item->reportSize == 0)
    {
        return item->logicalMinimum;
    }
    // The largest raw value the field can hold, 255 for 8 bits. It is stretched over the logical
    // range and the fraction is cut toward zero: with logical 0 to 100, a raw 128 gives 50.19 and
    // returns 50.
    const double bits = std::ldexp(1.0, item->reportSize) - 1.0;
    const double logicalRange = static_cast<double>(item->logicalMaximum) - item->logicalMinimum;
    const double result =
        logicalRange / bits * (static_cast<double>(value) - item->logicalMinimum) + item->logicalMinimum;
    return ClampToLong(std::trunc(result));
}

float RemapPhysicalData(const HIDReportIO* item, int value)
{
    if (item == nullptr)
    {
        return static_cast<float>(value);
    }
    if (item->reportSize == 0)
    {
        return static_cast<float>(item->physicalMinimum);
    }
    // Same full-scale divisor as in RemapData, but the result lands in the physical range and
    // keeps its fraction: 8 bits, logical minimum 0 and physical 0 to 90 turn 51 into 18. Input
    // beyond the field's range is not clamped.
    const double bits = std::ldexp(1.0, item->reportSize) - 1.0;
    const double physicalRange = static_cast<double>(item->physicalMaximum) - item->physicalMinimum;
    const double result =
        (static_cast<double>(value) - item->logicalMinimum) / bits * physicalRange + item->physicalMinimum;
    return static_cast<float>(result);
}
} // namespace HID
} // namespace Devices
} // namespace HubraLite
