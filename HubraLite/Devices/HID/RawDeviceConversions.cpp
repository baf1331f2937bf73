// The report bodies of glove and dongle turned into values: device and
// version information, flex and IMU values, battery, and the dongle's paired
// and heard gloves.
#include "HubraLite/Devices/HID/RawDevice.h"
#include "linux/Lock.h"

#include <array>
#include <utility>

#include "HubraLite/Devices/HID/HIDReportFields.h"
#include "HubraLite/Devices/HID/HIDText.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
using Definitions::Side;
using ReportFields::HasField;
using ReportFields::ItemAt;
using ReportFields::NestedFeature;
using ReportFields::NestedInput;
using ReportFields::ReadLE;
using ReportFields::SkipField;
using ReportFields::ValueShape;

// Takes three items in order: one byte that is read past and not used, the two-byte product ID and
// the four-byte device ID. The product ID is applied as soon as it is read, so a false caused by
// the last item still leaves the new product identity set.
bool RawDevice::ConvertBLEStreamToDeviceInfo(ByteStream& stream)
{
    const HIDReport* report = m_DeviceInfoReport;
    if (report == nullptr)
    {
        return false;
    }
    // A report that declares feature items is read by those; only one without them falls back to
    // its input items.
    const std::vector<HIDReportIO>& items = report->GetFeatures().empty() ? report->GetInputs() : report->GetFeatures();
    uint64_t value = 0;
    if (!HasField(stream, ItemAt(items, 0)) || !ReadLE(stream, 1, value))
    {
        return false;
    }
    if (!HasField(stream, ItemAt(items, 1)) || !ReadLE(stream, 2, value))
    {
        return false;
    }
    const auto productID = static_cast<uint16_t>(value);
    SetReportedProductID(productID);
    SetProductIdentity(productID);
    if (!HasField(stream, ItemAt(items, 2)) || !ReadLE(stream, 4, value))
    {
        return false;
    }
    // An ID that is already known is kept, and the serial number with it, so a repeated report
    // cannot rename the device.
    if (GetDeviceID() == 0)
    {
        SetDeviceID(static_cast<uint32_t>(value));
        SetSerialNumber(static_cast<uint32_t>(value));
    }
    return true;
}

// Reads the glove layout: four UTF-16 texts, then one byte of board revision. Dongles are refused
// because their texts have another encoding and count. Each output is written as soon as its field
// is parsed, so after a false the earlier ones may already hold new values.
bool RawDevice::ConvertBLEStreamToVersionInfo(ByteStream& stream,
                                              Definitions::Version& text0,
                                              Definitions::Version& text1,
                                              Definitions::Version& text2,
                                              Definitions::Version& text3,
                                              unsigned char& boardRevision)
{
    const HIDReport* report = m_VersionInfoReport;
    if (report == nullptr || m_Dongle)
    {
        return false;
    }
    Definitions::Version* texts[4] = {&text0, &text1, &text2, &text3};
    for (size_t k = 0; k < 4; ++k)
    {
        std::array<uint8_t, s_TextFieldBytes> bytes{};
        if (!HasField(stream, NestedFeature(report, k)) || !stream.ReadBytes(bytes.data(), bytes.size()))
        {
            return false;
        }
        std::array<char16_t, s_TextFieldBytes / 2> units{};
        for (size_t i = 0; i < units.size(); ++i)
        {
            // The low byte comes first: 0x32 followed by 0x00 gives 0x0032, the character "2".
            units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        *texts[k] = ParseVersion(UTF16StrToUTF8(units.data(), static_cast<int>(units.size())));
    }
    if (!HasField(stream, NestedFeature(report, 4)) || !stream.ReadBytes(&boardRevision, 1))
    {
        return false;
    }
    return true;
}

// The dongle's counterpart of ConvertBLEStreamToVersionInfo: two texts of single-byte characters,
// with the board revision in nested feature 2 instead of 4. Here too a false can leave the first
// outputs already changed.
bool RawDevice::ConvertBLEStreamToDongleVersionInfo(ByteStream& stream,
                                                    Definitions::Version& text0,
                                                    Definitions::Version& text1,
                                                    unsigned char& boardRevision)
{
    const HIDReport* report = m_VersionInfoReport;
    if (report == nullptr || !m_Dongle)
    {
        return false;
    }
    Definitions::Version* texts[2] = {&text0, &text1};
    for (size_t k = 0; k < 2; ++k)
    {
        std::array<char, s_TextFieldBytes> bytes{};
        if (!HasField(stream, NestedFeature(report, k)) ||
            !stream.ReadBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()))
        {
            return false;
        }
        // The search is bounded by the field because a text that fills it has no terminator.
        // Passing the length explicitly keeps std::string from reading beyond the array in that
        // case.
        size_t length = 0;
        while (length < bytes.size() && bytes[length] != '\0')
        {
            ++length;
        }
        *texts[k] = ParseVersion(std::string(bytes.data(), length));
    }
    if (!HasField(stream, NestedFeature(report, 2)) || !stream.ReadBytes(&boardRevision, 1))
    {
        return false;
    }
    return true;
}

// The second input item describes the flex values and the first is only skipped. The item gives
// both the number of values and the width of each, so the count follows the report's description
// and is not fixed here.
bool RawDevice::ConvertBLEStreamToFlexData(ByteStream& stream, std::vector<float>& values)
{
    const HIDReport* report = m_FlexReport;
    if (report == nullptr)
    {
        return false;
    }
    const HIDReportIO* item = ItemAt(report->GetInputs(), 1);
    uint32_t width = 0;
    if (!SkipField(stream, ItemAt(report->GetInputs(), 0), s_MaxFlexLeadingBytes) || item == nullptr ||
        !ValueShape(*item, width) || !HasField(stream, item))
    {
        return false;
    }
    // Cleared only after the layout has been accepted, so a refused report leaves the caller's old
    // values. A read that fails inside the loop leaves the values converted so far.
    values.clear();
    values.reserve(item->reportCount);
    for (uint32_t i = 0; i < item->reportCount; ++i)
    {
        uint64_t raw = 0;
        if (!ReadLE(stream, width, raw))
        {
            KalvoSDK::Log::Error("ConvertBLEStreamToFlexData", "No more data in Flex stream?!");
            return false;
        }
        // The raw value goes in without sign extension, unlike the two-byte IMU values: 0xFFFF is
        // remapped as 65535, not as -1.
        values.push_back(RemapToFloat(item, static_cast<long>(raw)));
    }
    return true;
}

// Makes one quaternion per input item of the first nested report, after skipping the leading item.
// A first pass checks the shapes and the total size, a second converts, so a layout that does not
// match leaves the caller's orientations untouched.
bool RawDevice::ConvertBLEStreamToIMUData(ByteStream& stream, std::vector<glm::quat>& orientations)
{
    const HIDReport* report = m_IMUReport;
    if (report == nullptr || !SkipField(stream, ItemAt(report->GetInputs(), 0), s_MaxIMULeadingBytes))
    {
        return false;
    }
    const HIDReport* nested = report->GetNestedReport(0);
    static const std::vector<HIDReportIO>& s_NoItems = *new const std::vector<HIDReportIO>();
    // Without a nested report the list is empty and the total 0, so the call succeeds, with no
    // orientations, only when nothing is left in the stream.
    const std::vector<HIDReportIO>& items = nested != nullptr ? nested->GetInputs() : s_NoItems;
    uint64_t total = 0;
    for (const HIDReportIO& item : items)
    {
        uint32_t width = 0;
        if (!ValueShape(item, width))
        {
            return false;
        }
        total += item.GetByteSize();
    }
    // The sizes must match exactly: surplus bytes are refused just as missing ones are, since
    // either means that the items do not describe this body.
    if (total != stream.GetRemainingSize())
    {
        return false;
    }
    orientations.clear();
    orientations.reserve(items.size());
    for (const HIDReportIO& item : items)
    {
        uint32_t width = 0;
        // The result can be ignored because the first pass has already returned for an item whose
        // shape is refused; the call is only needed for the width.
        ValueShape(item, width);
        // Components an item does not carry stay those of the identity.
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 1.0f;
        for (uint32_t j = 0; j < item.reportCount; ++j)
        {
            uint64_t raw = 0;
            if (!ReadLE(stream, width, raw))
            {
                KalvoSDK::Log::Error("ConvertBLEStreamToIMUData", "No more data in IMU stream?!");
                return false;
            }
            // Only two-byte values are sign-extended: 0xC000 becomes -16384 instead of 49152.
            // Other widths are passed on as they were read.
            const long value = width == 2 ? static_cast<long>(static_cast<int16_t>(raw)) : static_cast<long>(raw);
            const float scaled = RemapToFloat(&item, value);
            // The usage, not the position, selects the component. An item starting at 0x49 with
            // four values fills x, y, z and w; one starting at 0x4A with two fills y and z. A
            // value with another usage is still read, which keeps the stream aligned, and then
            // dropped.
            switch (static_cast<uint32_t>(item.usageMinimum) + j)
            {
            case 0x49: x = scaled; break;
            case 0x4A: y = scaled; break;
            case 0x4B: z = scaled; break;
            case 0x4C: w = scaled; break;
            default: break;
            }
        }
        // This glm constructor takes w first, although the usages count it last.
        orientations.emplace_back(w, x, y, z);
    }
    return true;
}

// The report only decides whether the device has a battery reading; its items do not shape the
// value, which is the next byte unscaled. On failure the output is left alone.
bool RawDevice::ConvertBLEStreamToBatteryData(ByteStream& stream, unsigned short& value)
{
    if (m_BatteryReport == nullptr || m_BatteryReport->GetInputs().empty())
    {
        return false;
    }
    unsigned char byte = 0;
    if (!stream.ReadBytes(&byte, 1))
    {
        KalvoSDK::Log::Error("ConvertBLEStreamToBatteryData", "No more data in Battery stream?!");
        return false;
    }
    value = byte;
    return true;
}

// Reads one glove entry, shared by the paired and the heard lists. The fields of 2, 4 and 6 bytes
// go to offsets 0, 2 and 6 of raw, so the entry is kept as bytes beside the two decoded IDs. The
// number read from the last field is not used. After a false the outputs may be partly filled.
bool RawDevice::ReadEntry(ByteStream& stream,
                          const HIDReportIO* productItem,
                          const HIDReportIO* idItem,
                          const HIDReportIO* opaqueItem,
                          uint16_t& productID,
                          uint32_t& gloveID,
                          std::vector<uint8_t>& raw)
{
    raw.assign(DeviceAdvertisement::s_EntrySize, 0);
    uint64_t value = 0;
    if (!HasField(stream, productItem) || !ReadLE(stream, 2, value, raw.data()))
    {
        return false;
    }
    productID = static_cast<uint16_t>(value);
    if (!HasField(stream, idItem) || !ReadLE(stream, 4, value, raw.data() + 2))
    {
        return false;
    }
    gloveID = static_cast<uint32_t>(value);
    return HasField(stream, opaqueItem) && ReadLE(stream, 6, value, raw.data() + 6);
}

// Both entries are parsed into locals before the members change, so a body that is cut short keeps
// the previous pairing.
bool RawDevice::ConvertBLEStreamToPairedDevices(ByteStream& stream)
{
    const HIDReport* report = m_PairedDevicesReport;
    if (report == nullptr)
    {
        return false;
    }
    std::optional<DeviceAdvertisement> left;
    std::optional<DeviceAdvertisement> right;
    for (size_t e = 0; e < 2; ++e)
    {
        uint16_t productID = 0;
        uint32_t gloveID = 0;
        std::vector<uint8_t> raw;
        // Nested reports and plain items are counted separately: entry 1 takes its product ID from
        // nested feature 1 and its other fields from items 2 and 3.
        if (!ReadEntry(stream, NestedFeature(report, e), ItemAt(report->GetFeatures(), 2 * e),
                       ItemAt(report->GetFeatures(), 2 * e + 1), productID, gloveID, raw))
        {
            return false;
        }
        DeviceAdvertisement entry(gloveID, productID, std::move(raw));
        // The entry's side, not its position, decides where it goes. If both entries have the same
        // side the second wins, and an entry with neither side is dropped.
        if (entry.side == Side::Left)
        {
            left = std::move(entry);
        }
        else if (entry.side == Side::Right)
        {
            right = std::move(entry);
        }
    }
    // Both sides are replaced under one lock, so a reader holding it cannot see a mix of old and
    // new. A side without an entry becomes empty.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AdvertisedMutex);
    m_PairedLeft = std::move(left);
    m_PairedRight = std::move(right);
    return true;
}

bool RawDevice::ConvertBLEStreamToDeviceList(ByteStream& stream)
{
    const HIDReport* report = m_DeviceListReport;
    if (report == nullptr)
    {
        return false;
    }
    // Unlike the paired gloves, this list is cleared and rebuilt in place, with the lock held
    // throughout. If an entry cannot be read, the list keeps just the gloves before it.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AdvertisedMutex);
    m_AdvertisedGloves.clear();
    for (size_t i = 0; i < s_DeviceListEntries; ++i)
    {
        uint16_t productID = 0;
        uint32_t gloveID = 0;
        std::vector<uint8_t> raw;
        if (!ReadEntry(stream, NestedInput(report, i), ItemAt(report->GetInputs(), 2 * i),
                       ItemAt(report->GetInputs(), 2 * i + 1), productID, gloveID, raw))
        {
            return false;
        }
        // Product ID 0 marks an unused slot. Its bytes have been consumed by then, so the next
        // slot starts at the right place.
        if (productID != 0)
        {
            m_AdvertisedGloves.emplace_back(gloveID, productID, std::move(raw));
        }
    }
    return true;
}
} // namespace HID
} // namespace Devices
} // namespace HubraLite
