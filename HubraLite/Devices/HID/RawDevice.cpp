/*
 * Binds a device's report descriptor to named report slots and turns report bodies into library
 * records. SetReportMapData has to run first: it decides whether the device is a dongle, and that
 * choice selects both the meaning of the report ids and the interpreter used later. Each
 * interpreter hands the stream to a conversion method and wraps the values in a newly allocated
 * record, or returns null when there is nothing to pass on. Paired and advertised gloves are
 * shared between threads, so they are read and changed under m_AdvertisedMutex and handed out as
 * copies.
 */
#include "HubraLite/Devices/HID/RawDevice.h"

#include <array>
#include <utility>

#include "HubraLite/Devices/HID/HIDText.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"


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
} // namespace

// Family, side and haptics are all derived from the product id, so an id missing from the tables
// gives an advertisement with an Unknown family, an Invalid side and no haptics.
DeviceAdvertisement::DeviceAdvertisement(uint32_t id, uint16_t productID, std::vector<uint8_t> raw)
    : gloveID(id)
    , family(RawDevice::ToFamilyType(productID))
    , side(RawDevice::ToSide(productID))
    , haptics(RawDevice::IsHaptics(productID))
    , rawEntry(std::move(raw))
{
}

// Starting with an empty map means m_ReportMap is never null, even before a descriptor arrives.
RawDevice::RawDevice(LibraryBridge::ILibraryBridge* bridge, unsigned int id, unsigned long serial)
    : m_DeviceID(id), m_SerialNumber(serial), m_Bridge(bridge), m_ReportMap(std::make_unique<HIDReportMap>())
{
}

RawDevice::~RawDevice() = default;

// The product ids are spread over three lookups: this one, ToSide and IsHaptics. A new id has to
// be added to each one that applies, or it falls to that lookup's default.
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

// 0x401 has a family and haptics but no side, so it ends up as Invalid here.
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

// The slots point at reports owned by the map, so they must be cleared whenever it is replaced;
// otherwise they would dangle. The identity fields and the paired gloves are left as they are.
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
    // Resetting first means a failed parse leaves the device with an empty map and no slots, not
    // with those of the previous descriptor.
    ResetReportMap();
    // Parsing goes into a local map, so a partly read descriptor never becomes the device's map.
    auto map = std::make_unique<HIDReportMap>();
    if (!map->Parse(stream) || map->GetCollections().empty())
    {
        return false;
    }
    m_ReportMap = std::move(map);
    // This must be known before the loop, because the same report id fills different slots on a
    // dongle and on a glove: id 4 is the device list on one and the device info on the other.
    m_Dongle = m_ReportMap->GetUsagePage() == 0x01 && m_ReportMap->GetUsage() == 0x0D;
    // Taking the front is valid because a map without collections was rejected above. Should an id
    // occur twice, the later report takes the slot.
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
        // Reports with other ids stay in the map but get no slot.
        default:
            break;
        }
    }
    return true;
}

std::vector<DeviceAdvertisement> RawDevice::GetAdvertisedGloves() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AdvertisedMutex);
    return m_AdvertisedGloves;
}

std::optional<DeviceAdvertisement> RawDevice::GetPairedLeft() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AdvertisedMutex);
    return m_PairedLeft;
}

std::optional<DeviceAdvertisement> RawDevice::GetPairedRight() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AdvertisedMutex);
    return m_PairedRight;
}

// Both slots are tested independently, so a glove held in both is removed from both. The
// advertised list is not touched.
bool RawDevice::DropPairedGlove(uint32_t gloveID)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AdvertisedMutex);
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

// The board number becomes the major part of its version, so board 3 is passed on as 3.0.0, and
// the bootloader is always given as 1.0.0.
LibraryData::BaseLibraryData* RawDevice::MakeDeviceInfo(const Definitions::Version& firmware, unsigned char board) const
{
    const Definitions::Version boardRevision(board, 0, 0);
    const Definitions::Version bootloader(1, 0, 0);
    return new LibraryData::DeviceInfo(GetDeviceID(), &boardRevision, 0, &bootloader, &firmware, nullptr);
}

LibraryData::BaseLibraryData* RawDevice::InterpretGloveDataStream(ReportIDType id, ByteStream& stream)
{
    const uint16_t reported = GetReportedProductID();
    // The reported id starts at 0, so a glove yields no sensor, battery or version records until
    // an id has been set. Device info reports pass this check regardless, since they are what can
    // announce the glove.
    const bool silent = reported == 0 || reported == s_SilentProductID;
    if (silent && id != ReportIDType::DeviceInfo)
    {
        return nullptr;
    }
    // Several ReportIDType names share a value, such as Flex and DongleVersionInfo with 1, so the
    // bare number is compared and given its glove meaning here.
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
        // The id is read again because the conversion may have changed it since the check at the
        // top. A glove whose id is still 0 or the silent one is not announced.
        const uint16_t product = GetReportedProductID();
        if (product == 0 || product == s_SilentProductID)
        {
            return nullptr;
        }
        const uint32_t deviceID = GetDeviceID();
        uint32_t dongleID = deviceID;
        // When the reported id equals the USB product id, the glove is itself the USB device and
        // its own id stands in for the dongle's. Otherwise the bridge is asked which dongle
        // carries the glove, and 0 is used when there is no bridge.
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
        // Only the first of the four versions goes into the record, as the firmware; the
        // conversion fills the others as well, but they are dropped here.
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

// Unlike for gloves, no check of the reported product id comes first, so a dongle's reports are
// interpreted from the start.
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
        // One lock covers both slots, so the record shows the pair as it was at a single moment.
        // An empty slot is sent as glove id 0.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AdvertisedMutex);
        return new LibraryData::ConnectedGloves(GetDeviceID(), m_PairedLeft ? m_PairedLeft->gloveID : 0,
                                                m_PairedRight ? m_PairedRight->gloveID : 0);
    }
    case 4:
        // A device list never produces a record, whether or not the conversion succeeds; callers
        // get the advertised gloves from GetAdvertisedGloves.
        ConvertBLEStreamToDeviceList(stream);
        return nullptr;
    default:
        return nullptr;
    }
}
} // namespace HID
} // namespace Devices
} // namespace HubraLite
