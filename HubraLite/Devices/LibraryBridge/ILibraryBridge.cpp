/*
 * Supplies what bridges have in common: refusals for the commands they do not override, the
 * conversion of motor levels, and the path of records to the device service. A derived bridge
 * passes each record to HandOver, which settles who owns it, so the sink must be set before
 * records can get through.
 */
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"

#include <algorithm>
#include <cmath>

#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Devices/ILibraryDataSink.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
uint8_t ILibraryBridge::ConvertHaptixFloatToUint8(float intensity)
{
    // Clamped first: a level outside 0 to 1 would wrap around in the byte.
    const float level = std::isnan(intensity) ? 0.0f : std::clamp(intensity, 0.0f, 1.0f);
    // Truncation makes 0.5 (127.5) into 127, and only a full 1.0 reaches 255. NaN is caught
    // beforehand because clamping would let it through to a cast that is undefined for it.
    return static_cast<uint8_t>(level * 255.0f);
}

uint16_t ILibraryBridge::GetMakerVendorID() const
{
    return m_MakerVendorID != 0 ? m_MakerVendorID : Definitions::Settings::DeviceSettings::GetDefaultMakerVendorID();
}

uint32_t ILibraryBridge::GetDongleIDForGlove(uint32_t /*gloveId*/)
{
    return 0;
}

bool ILibraryBridge::SetLRAs(uint32_t /*gloveId*/, float, float, float, float, float)
{
    return false;
}

bool ILibraryBridge::Pair(uint32_t /*gloveId*/, uint32_t /*dongleId*/)
{
    return false;
}

bool ILibraryBridge::Unpair(uint32_t /*gloveId*/, uint32_t /*dongleId*/)
{
    return false;
}

bool ILibraryBridge::LumarSetSensorEnabled(uint32_t /*gloveId*/, bool, bool, bool, bool, bool)
{
    return false;
}

bool ILibraryBridge::LumarSetRunning(uint32_t /*gloveId*/, bool /*running*/)
{
    return false;
}

bool ILibraryBridge::LumarRequestRho(uint32_t /*gloveId*/)
{
    return false;
}

bool ILibraryBridge::RequestGloveHapticCapabilities(uint32_t /*gloveId*/)
{
    return false;
}

bool ILibraryBridge::CalibrationBegin(uint32_t /*gloveId*/)
{
    return false;
}

bool ILibraryBridge::CalibrationEnd(uint32_t /*gloveId*/)
{
    return false;
}

bool ILibraryBridge::CalibrationStore(uint32_t /*gloveId*/)
{
    return false;
}

bool ILibraryBridge::CalibrationCaptureLow(uint32_t /*gloveId*/, std::array<bool, 10> /*sensors*/)
{
    return false;
}

bool ILibraryBridge::CalibrationCaptureHigh(uint32_t /*gloveId*/, std::array<bool, 10> /*sensors*/)
{
    return false;
}

bool ILibraryBridge::GetSlaveUsbDeviceID(uint32_t /*deviceId*/, uint32_t& slaveId)
{
    // Written even on refusal, so the caller does not go on with an old ID.
    slaveId = 0;
    return false;
}

bool ILibraryBridge::SendToBootloaderMode(uint32_t /*deviceId*/)
{
    return false;
}

bool ILibraryBridge::HandOver(std::unique_ptr<LibraryData::BaseLibraryData> record)
{
    if (record == nullptr || m_DeviceService == nullptr)
    {
        return false;
    }
    // Must come before the hand-over: once accepted, the record may be in use on another thread.
    record->SetSourceLibrary(this);
    if (!m_DeviceService->AddIncomingLibraryData(record.get()))
    {
        return false;
    }
    // Ownership is given up only after acceptance. On the refusal path above, the unique_ptr still
    // holds the record and deletes it.
    record.release();
    return true;
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
