#include "HubraLite/Devices/HID/RawDevice.h"

#include <array>
#include <utility>

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
namespace
{
using Definitions::DeviceFamilyType;
using Definitions::Side;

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

// A field declared by the item: the stream must still hold the item's byte
// size; a missing item fails.
bool HasField(const ByteStream& stream, const HIDReportIO* item)
{
    return item != nullptr && stream.GetRemainingSize() >= item->GetByteSize();
}

// width (1 to 8) little-endian bytes; false when the stream ends first.
bool ReadLE(ByteStream& stream, unsigned width, uint64_t& value, uint8_t* raw = nullptr)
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

// Skips a field of up to maxBytes bytes; a larger one fails.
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

// The values of one item: count values of 1 or 2 bytes; checks the caps.
bool ValueShape(const HIDReportIO& item, uint32_t& width)
{
    width = item.reportSize / 8u;
    if (item.reportCount > RawDevice::s_MaxValueCount)
    {
        return false;
    }
    return item.reportCount == 0 || (width >= 1 && width <= RawDevice::s_MaxValueBytes);
}

void AppendUTF8(std::string& text, uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        text += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Digits at the position as a number (saturating); false when there is none.
bool ReadNumber(const std::string& text, size_t& position, uint32_t& value, uint32_t limit)
{
    const size_t start = position;
    uint64_t number = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
    {
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[position] - '0'), limit);
        ++position;
    }
    value = static_cast<uint32_t>(number);
    return position > start;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

DeviceAdvertisement::DeviceAdvertisement(uint32_t id, uint16_t productID, std::vector<uint8_t> raw)
    : gloveID(id)
    , family(RawDevice::ToFamilyType(productID))
    , side(RawDevice::ToSide(productID))
    , haptics(RawDevice::IsHaptics(productID))
    , rawEntry(std::move(raw))
{
}

RawDevice::RawDevice(LibraryBridge::ILibraryBridge* bridge, unsigned int id, unsigned long serial)
    : m_DeviceID(id), m_SerialNumber(serial), m_Bridge(bridge), m_ReportMap(std::make_unique<HIDReportMap>())
{
}

RawDevice::~RawDevice() = default;

DeviceFamilyType RawDevice::ToFamilyType(uint16_t productID)
{
    switch (productID)
    {
    case 0x401:
    case 0x414:
    case 0x415:
    case 0x424:
    case 0x425:
        return DeviceFamilyType::Tarvi3;
    default:
        return DeviceFamilyType::Unknown;
    }
}

Side RawDevice::ToSide(uint16_t productID)
{
    switch (productID)
    {
    case 0x414:
    case 0x424:
        return Side::Left;
    case 0x415:
    case 0x425:
        return Side::Right;
    default:
        return Side::Invalid;
    }
}

bool RawDevice::IsHaptics(uint16_t productID)
{
    return productID == 0x401 || productID == 0x424 || productID == 0x425;
}

void RawDevice::SetProductIdentity(uint16_t productID)
{
    m_Family.store(ToFamilyType(productID));
    m_Side.store(ToSide(productID));
    m_Haptics.store(IsHaptics(productID));
}

void RawDevice::ResetReportMap()
{
    m_ReportMap = std::make_unique<HIDReportMap>();
    m_FlexReport = nullptr;
    m_IMUReport = nullptr;
    m_DeviceInfoReport = nullptr;
    m_VersionInfoReport = nullptr;
    m_BatteryReport = nullptr;
    m_PairedDevicesReport = nullptr;
    m_DeviceListReport = nullptr;
    m_Dongle = false;
}

bool RawDevice::SetReportMapData(ByteStream& stream)
{
    ResetReportMap();
    auto map = std::make_unique<HIDReportMap>();
    if (!map->Parse(stream) || map->GetCollections().empty())
    {
        return false;
    }
    m_ReportMap = std::move(map);
    m_Dongle = m_ReportMap->GetUsagePage() == 0x01 && m_ReportMap->GetUsage() == 0x0D;
    for (const auto& report : m_ReportMap->GetCollections().front()->GetReports())
    {
        const HIDReport* slot = report.get();
        switch (report->GetID())
        {
        case 1:
            (m_Dongle ? m_VersionInfoReport : m_FlexReport) = slot;
            break;
        case 2:
            if (!m_Dongle)
            {
                m_IMUReport = slot;
            }
            break;
        case 3:
            if (m_Dongle)
            {
                m_PairedDevicesReport = slot;
            }
            break;
        case 4:
            (m_Dongle ? m_DeviceListReport : m_DeviceInfoReport) = slot;
            break;
        case 7:
            if (!m_Dongle)
            {
                m_VersionInfoReport = slot;
            }
            break;
        case 8:
            if (!m_Dongle)
            {
                m_BatteryReport = slot;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

std::vector<DeviceAdvertisement> RawDevice::GetAdvertisedGloves() const
{
    std::lock_guard<std::mutex> lock(m_AdvertisedMutex);
    return m_AdvertisedGloves;
}

std::optional<DeviceAdvertisement> RawDevice::GetPairedLeft() const
{
    std::lock_guard<std::mutex> lock(m_AdvertisedMutex);
    return m_PairedLeft;
}

std::optional<DeviceAdvertisement> RawDevice::GetPairedRight() const
{
    std::lock_guard<std::mutex> lock(m_AdvertisedMutex);
    return m_PairedRight;
}

bool RawDevice::DropPairedGlove(uint32_t gloveID)
{
    std::lock_guard<std::mutex> lock(m_AdvertisedMutex);
    bool dropped = false;
    if (m_PairedLeft.has_value() && m_PairedLeft->gloveID == gloveID)
    {
        m_PairedLeft.reset();
        dropped = true;
    }
    if (m_PairedRight.has_value() && m_PairedRight->gloveID == gloveID)
    {
        m_PairedRight.reset();
        dropped = true;
    }
    return dropped;
}

LibraryData::BaseLibraryData* RawDevice::InterpretDataStream(ReportIDType id, ByteStream& stream)
{
    return m_Dongle ? InterpretDongleDataStream(id, stream) : InterpretGloveDataStream(id, stream);
}

LibraryData::BaseLibraryData* RawDevice::MakeDeviceInfo(const Definitions::Version& firmware, unsigned char board) const
{
    const Definitions::Version boardRevision(board, 0, 0);
    const Definitions::Version bootloader(1, 0, 0);
    return new LibraryData::DeviceInfo(GetDeviceID(), &boardRevision, 0, &bootloader, &firmware, nullptr);
}

LibraryData::BaseLibraryData* RawDevice::InterpretGloveDataStream(ReportIDType id, ByteStream& stream)
{
    const uint16_t reported = GetReportedProductID();
    const bool silent = reported == 0 || reported == s_SilentProductID;
    if (silent && id != ReportIDType::DeviceInfo)
    {
        return nullptr;
    }
    switch (static_cast<uint8_t>(id))
    {
    case 1:
    {
        std::vector<float> values;
        if (!ConvertBLEStreamToFlexData(stream, values))
        {
            return nullptr;
        }
        return new LibraryData::FlexData(GetDeviceID(), std::move(values));
    }
    case 2:
    {
        std::vector<glm::quat> orientations;
        if (!ConvertBLEStreamToIMUData(stream, orientations))
        {
            return nullptr;
        }
        return new LibraryData::IMUData(GetDeviceID(), std::move(orientations));
    }
    case 4:
    {
        if (!ConvertBLEStreamToDeviceInfo(stream))
        {
            return nullptr;
        }
        const uint16_t product = GetReportedProductID();
        if (product == 0 || product == s_SilentProductID)
        {
            return nullptr;
        }
        const uint32_t deviceID = GetDeviceID();
        uint32_t dongleID = deviceID;
        if (product != GetUSBProductID())
        {
            dongleID = m_Bridge != nullptr ? m_Bridge->GetDongleIDForGlove(deviceID) : 0;
        }
        return new LibraryData::DeviceConnect(deviceID, GetSerialNumber(), dongleID,
                                              Definitions::DeviceClassType::Glove, GetFamily(), GetSide(),
                                              HasHaptics());
    }
    case 7:
    {
        Definitions::Version versions[4];
        unsigned char board = 0;
        if (!ConvertBLEStreamToVersionInfo(stream, versions[0], versions[1], versions[2], versions[3], board))
        {
            KalvoSDK::Log::Error("InterpretGloveDataStream", "BLEEEEEEE: Version data is corrupt.");
            return nullptr;
        }
        return MakeDeviceInfo(versions[0], board);
    }
    case 8:
    {
        unsigned short value = 0;
        if (!ConvertBLEStreamToBatteryData(stream, value))
        {
            return nullptr;
        }
        return new LibraryData::BatteryData(GetDeviceID(), value);
    }
    default:
        return nullptr;
    }
}

LibraryData::BaseLibraryData* RawDevice::InterpretDongleDataStream(ReportIDType id, ByteStream& stream)
{
    switch (static_cast<uint8_t>(id))
    {
    case 1:
    {
        Definitions::Version versions[2];
        unsigned char board = 0;
        if (!ConvertBLEStreamToDongleVersionInfo(stream, versions[0], versions[1], board))
        {
            KalvoSDK::Log::Error("InterpretDongleDataStream", "BLEEEEEEE: Version data is corrupt.");
            return nullptr;
        }
        return MakeDeviceInfo(versions[0], board);
    }
    case 3:
    {
        if (!ConvertBLEStreamToPairedDevices(stream))
        {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(m_AdvertisedMutex);
        return new LibraryData::ConnectedGloves(GetDeviceID(), m_PairedLeft ? m_PairedLeft->gloveID : 0,
                                                m_PairedRight ? m_PairedRight->gloveID : 0);
    }
    case 4:
        ConvertBLEStreamToDeviceList(stream);
        return nullptr;
    default:
        return nullptr;
    }
}

bool RawDevice::ConvertBLEStreamToDeviceInfo(ByteStream& stream)
{
    const HIDReport* report = m_DeviceInfoReport;
    if (report == nullptr)
    {
        return false;
    }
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
    if (GetDeviceID() == 0)
    {
        SetDeviceID(static_cast<uint32_t>(value));
        SetSerialNumber(static_cast<uint32_t>(value));
    }
    return true;
}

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
        values.push_back(RemapToFloat(item, static_cast<long>(raw)));
    }
    return true;
}

bool RawDevice::ConvertBLEStreamToIMUData(ByteStream& stream, std::vector<glm::quat>& orientations)
{
    const HIDReport* report = m_IMUReport;
    if (report == nullptr || !SkipField(stream, ItemAt(report->GetInputs(), 0), s_MaxIMULeadingBytes))
    {
        return false;
    }
    const HIDReport* nested = report->GetNestedReport(0);
    static const std::vector<HIDReportIO> s_NoItems;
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
    if (total != stream.GetRemainingSize())
    {
        return false;
    }
    orientations.clear();
    orientations.reserve(items.size());
    for (const HIDReportIO& item : items)
    {
        uint32_t width = 0;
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
            const long value = width == 2 ? static_cast<long>(static_cast<int16_t>(raw)) : static_cast<long>(raw);
            const float scaled = RemapToFloat(&item, value);
            switch (static_cast<uint32_t>(item.usageMinimum) + j)
            {
            case 0x49: x = scaled; break;
            case 0x4A: y = scaled; break;
            case 0x4B: z = scaled; break;
            case 0x4C: w = scaled; break;
            default: break;
            }
        }
        orientations.emplace_back(w, x, y, z);
    }
    return true;
}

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
        if (!ReadEntry(stream, NestedFeature(report, e), ItemAt(report->GetFeatures(), 2 * e),
                       ItemAt(report->GetFeatures(), 2 * e + 1), productID, gloveID, raw))
        {
            return false;
        }
        DeviceAdvertisement entry(gloveID, productID, std::move(raw));
        if (entry.side == Side::Left)
        {
            left = std::move(entry);
        }
        else if (entry.side == Side::Right)
        {
            right = std::move(entry);
        }
    }
    std::lock_guard<std::mutex> lock(m_AdvertisedMutex);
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
    std::lock_guard<std::mutex> lock(m_AdvertisedMutex);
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
        if (productID != 0)
        {
            m_AdvertisedGloves.emplace_back(gloveID, productID, std::move(raw));
        }
    }
    return true;
}

Definitions::Version ParseVersion(std::string text)
{
    uint32_t numbers[3] = {0, 0, 0};
    std::string tag;
    size_t position = 0;
    if (position < text.size() && text[position] == 'v')
    {
        ++position;
        for (int i = 0; i < 3; ++i)
        {
            // The major stays below the number that marks an invalid version.
            const uint32_t limit = i == 0 ? Definitions::Version::s_InvalidNumber - 1 : 0xFFFFFFFFu;
            if (!ReadNumber(text, position, numbers[i], limit))
            {
                break;
            }
            const char separator = i < 2 ? '.' : '+';
            if (position >= text.size() || text[position] != separator)
            {
                break;
            }
            ++position;
            if (i == 2)
            {
                while (position < text.size() && IsSpace(text[position]))
                {
                    ++position;
                }
                while (position < text.size() && !IsSpace(text[position]) && tag.size() < 63)
                {
                    tag += text[position++];
                }
            }
        }
    }
    return Definitions::Version(numbers[0], numbers[1], numbers[2], "", "", tag);
}

std::string UTF16StrToUTF8(const char16_t* units, int count)
{
    std::string text;
    if (units == nullptr || count <= 0)
    {
        return text;
    }
    constexpr uint32_t replacement = 0xFFFD;
    for (int i = 0; i < count && units[i] != 0; ++i)
    {
        const uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            if (i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                AppendUTF8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
                ++i;
            }
            else
            {
                AppendUTF8(text, replacement);
            }
        }
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
        {
            AppendUTF8(text, replacement);
        }
        else
        {
            AppendUTF8(text, unit);
        }
    }
    return text;
}
} // namespace HID
} // namespace Devices
} // namespace HubraLite
