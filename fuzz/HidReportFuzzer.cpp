// Fuzzes the interpretation of glove and dongle reports and the commands
// built from them: the first input byte picks the device (glove or dongle,
// over the fixed descriptors the tests use) and the report id, the rest is
// the report body. Every record made is read back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/ByteStream.h"
#include "HubraLite/Devices/HID/HIDText.h"
#include "HubraLite/Devices/HID/RawDevice.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "SDKBase/Log.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"

namespace
{
using namespace HubraLite::Devices::HID;
using namespace HubraLite::Devices::LibraryData;

// Volatile, so the reads that feed the sum cannot be dropped as having no effect.
volatile float g_Sum = 0.0f;

void Quiet(int, const char*, uint32_t) {}

// The stream lives only for this call, while the device that took the report map from it is handed
// to the caller.
std::unique_ptr<RawDevice> Bound(const std::vector<uint8_t>& descriptor)
{
    auto device = std::make_unique<RawDevice>(nullptr, 0, 0);
    HubraLite::ByteStream stream(descriptor);
    device->SetReportMapData(stream);
    return device;
}

void Read(const BaseLibraryData& record)
{
    // The type tag alone decides the static_cast, so a record whose tag did not match its class
    // would be read as the wrong type here. Other types have only their device ID read.
    switch (record.GetType())
    {
    case LibraryDataType::FlexData:
        for (const float value : static_cast<const FlexData&>(record).GetData())
        {
            g_Sum = g_Sum + value;
        }
        break;
    case LibraryDataType::IMUData:
        for (const auto& q : static_cast<const IMUData&>(record).GetData())
        {
            g_Sum = g_Sum + q.w + q.x + q.y + q.z;
        }
        break;
    case LibraryDataType::DeviceInfo:
    {
        const auto* firmware = static_cast<const DeviceInfo&>(record).GetFirmwareVersion();
        // A device info record may come without a firmware version; it then adds 0.
        g_Sum = g_Sum + static_cast<float>(firmware != nullptr ? firmware->GetTag().size() : 0);
        break;
    }
    default:
        g_Sum = g_Sum + static_cast<float>(record.GetDeviceID());
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Quiet = (KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet)), true);
    (void)s_Quiet;
    if (size < 1)
    {
        return 0;
    }
    // Bit 7 picks the device and the low four bits the report id, 0 to 15. For example 0x83 is the
    // dongle with id 3, and 0x03 the glove with id 3. Bits 4 to 6 do not affect the choice.
    const bool dongle = (data[0] & 0x80) != 0;
    const auto id = static_cast<RawDevice::ReportIDType>(data[0] & 0x0F);
    std::unique_ptr<RawDevice> device =
        Bound(dongle ? KalvoTest::Hid::DongleDescriptor() : KalvoTest::Hid::GloveDescriptor());
    if (!dongle)
    {
        // Announced first, so that sensor reports are interpreted.
        HubraLite::ByteStream info(KalvoTest::Hid::DeviceInfoBody(0x424, 7));
        // The record is held only so that it is freed; the call matters for the state it leaves in
        // the device.
        std::unique_ptr<BaseLibraryData> connect(device->InterpretDataStream(RawDevice::ReportIDType::DeviceInfo, info));
    }

    // A one-byte input gives an empty body, which is still interpreted.
    HubraLite::ByteStream body(std::vector<uint8_t>(data + 1, data + size));
    // The caller owns the returned record, and null means that none was made.
    std::unique_ptr<BaseLibraryData> record(device->InterpretDataStream(id, body));
    if (record != nullptr)
    {
        Read(*record);
    }
    // Looked at even when no record came back, and for the glove as well as the dongle.
    for (const DeviceAdvertisement& glove : device->GetAdvertisedGloves())
    {
        g_Sum = g_Sum + static_cast<float>(glove.rawEntry.size());
    }

    // The version and text helpers on the raw bytes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    g_Sum = g_Sum + static_cast<float>(ParseVersion(text).GetMajor());
    // Halving rounds down, so an odd last byte is left out: 5 bytes give 2 units.
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
    {
        // Low byte first: 0x00 0xD8 becomes 0xD800, so unpaired surrogates reach the converter
        // too.
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    // The length goes along because the units have no terminating zero; a one-byte input passes
    // length 0.
    g_Sum = g_Sum + static_cast<float>(UTF16StrToUTF8(units.data(), static_cast<int>(units.size())).size());
    return 0;
}
