#include "HubraLite/Devices/HID/HIDAPIBridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

#include "HubraLite/Devices/HID/HIDAPIDevice.h"
#include "HubraLite/Devices/HID/HidApi.h"
#include "HubraLite/Devices/ILibraryDataSink.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "SDKBase/Log.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
namespace
{
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
    {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f')
    {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F')
    {
        return c - L'A' + 10;
    }
    return -1;
}

// Leading hexadecimal digits of the text (wrapping beyond 64 bits).
uint64_t ReadHex(const wchar_t* text)
{
    uint64_t value = 0;
    for (; *text != L'\0'; ++text)
    {
        const int digit = HexDigit(*text);
        if (digit < 0)
        {
            break;
        }
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}
} // namespace

HIDAPIBridge::HIDAPIBridge() : HIDAPIBridge(Options{})
{
}

HIDAPIBridge::HIDAPIBridge(Options options)
    : m_Api(options.api != nullptr ? options.api : &HID::HidApi::System())
    , m_VendorID(options.vendorID)
    , m_Timing(options.timing)
    , m_SettlePasses(std::max(1, static_cast<int>(std::lround(options.timing.settleSeconds /
                                                               std::max(options.timing.discoverySeconds, 1e-6)))))
{
}

HIDAPIBridge::~HIDAPIBridge()
{
    {
        std::lock_guard<std::mutex> lock(m_StopMutex);
        m_Running = false;
    }
    m_StopCondition.notify_all();
    if (m_Thread.joinable())
    {
        m_Thread.join();
    }
    std::map<std::string, std::unique_ptr<HIDAPIDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMutex);
        devices.swap(m_Devices);
    }
    devices.clear();
    m_PathAges.clear();
}

bool HIDAPIBridge::Init()
{
    static constexpr const char* tag = "Init";
    if (GetDeviceService() == nullptr)
    {
        KalvoSDK::Log::Error(tag, "No Device Service");
        return false;
    }
    if (m_Thread.joinable())
    {
        KalvoSDK::Log::Error(tag, "The HIDAPIBridge is already running.");
        return false;
    }
    if (m_Api->Init() != 0)
    {
        KalvoSDK::Log::Error(tag, "HID not initialized!");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_StopMutex);
        m_Running = true;
    }
    try
    {
        m_Thread = std::thread(&HIDAPIBridge::Update, this);
    }
    catch (const std::system_error& error)
    {
        std::lock_guard<std::mutex> lock(m_StopMutex);
        m_Running = false;
        KalvoSDK::Log::Error(tag, "The HIDAPIBridge thread could not be started: {}", error.what());
        return false;
    }
    return true;
}

void HIDAPIBridge::Update()
{
    KalvoSDK::PlatformSpecific::SetCurrentThreadName(s_ThreadName);
    auto previous = std::chrono::steady_clock::now();
    while (true)
    {
        const auto now = std::chrono::steady_clock::now();
        const double deltaSeconds = std::chrono::duration<double>(now - previous).count();
        previous = now;
        m_DiscoveryClock += deltaSeconds;
        if (m_DiscoveryClock > m_Timing.discoverySeconds)
        {
            DiscoverDevices();
            SendAdvertisements();
            m_DiscoveryClock = 0.0;
        }
        UpdateDevices(static_cast<float>(deltaSeconds));

        std::unique_lock<std::mutex> lock(m_StopMutex);
        if (m_StopCondition.wait_for(lock, m_Timing.updateInterval, [this] { return !m_Running; }))
        {
            return;
        }
    }
}

void HIDAPIBridge::DiscoverDevices()
{
    std::map<std::string, bool> gone;
    for (auto& [path, age] : m_PathAges)
    {
        age = std::min(m_SettlePasses, age + 1);
        gone[path] = true;
    }
    for (const std::string& path : m_Api->Enumerate(GetMakerVendorID()))
    {
        auto found = m_PathAges.find(path);
        if (found != m_PathAges.end())
        {
            gone.erase(path);
        }
        else
        {
            m_PathAges.emplace(path, 0);
        }
    }
    for (const auto& entry : gone)
    {
        m_PathAges.erase(entry.first);
    }

    for (const auto& [path, age] : m_PathAges)
    {
        if (age < m_SettlePasses)
        {
            continue;
        }
        bool open = false;
        {
            std::lock_guard<std::mutex> lock(m_DevicesMutex);
            open = m_Devices.count(path) != 0;
        }
        if (!open)
        {
            AddDevice(path);
        }
    }

    std::vector<std::unique_ptr<HIDAPIDevice>> removed;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMutex);
        for (auto it = m_Devices.begin(); it != m_Devices.end();)
        {
            const auto age = m_PathAges.find(it->first);
            if (age == m_PathAges.end() || age->second < m_SettlePasses)
            {
                removed.push_back(std::move(it->second));
                it = m_Devices.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Destroyed outside the lock: each joins its input thread.
    removed.clear();
}

void HIDAPIBridge::AddDevice(const std::string& path)
{
    auto device = std::make_unique<HIDAPIDevice>(this, path);
    const uint32_t id = device->GetRawDevice()->GetDeviceID();
    if (!device->IsValid() || id == 0 || HasDeviceWithID(id))
    {
        // Destroyed here, outside the lock; it was never announced.
        return;
    }
    // Initialised outside the lock: it may ask this bridge for a glove's
    // dongle, which takes the lock.
    if (!device->Initialize())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_DevicesMutex);
        if (m_Devices.count(path) == 0 && FindDevice(id) == nullptr)
        {
            m_Devices.emplace(path, std::move(device));
            return;
        }
    }
    // Another device with the id came first: this one leaves without a
    // disconnect, which would take the other one's glove away.
    device->Discard();
}

void HIDAPIBridge::UpdateDevices(float deltaSeconds)
{
    std::vector<std::unique_ptr<HIDAPIDevice>> dead;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMutex);
        for (auto it = m_Devices.begin(); it != m_Devices.end();)
        {
            if (it->second->Update(deltaSeconds))
            {
                ++it;
                continue;
            }
            const HID::RawDevice* raw = it->second->GetRawDevice();
            const uint16_t product = raw != nullptr ? raw->GetReportedProductID() : 0;
            if (product != 0 && product != HID::RawDevice::s_SilentProductID)
            {
                KalvoSDK::Log::Error("UpdateDevices", "Device ({}) timed out or became invalid! Removing...",
                                     it->first);
            }
            dead.push_back(std::move(it->second));
            it = m_Devices.erase(it);
        }
    }
    dead.clear();
}

void HIDAPIBridge::SendAdvertisements()
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    for (const auto& entry : m_Devices)
    {
        const HID::RawDevice* raw = entry.second->GetRawDevice();
        if (raw == nullptr)
        {
            continue;
        }
        for (const HID::DeviceAdvertisement& glove : raw->GetAdvertisedGloves())
        {
            SendLibraryData(std::make_unique<LibraryData::Advertisement>(
                glove.gloveID, raw->GetDeviceID(), Definitions::Version(), glove.family, glove.side, glove.haptics));
        }
    }
}

HIDAPIDevice* HIDAPIBridge::FindDevice(uint32_t id) const
{
    for (const auto& entry : m_Devices)
    {
        const HID::RawDevice* raw = entry.second->GetRawDevice();
        if (raw != nullptr && raw->GetDeviceID() == id)
        {
            return entry.second.get();
        }
    }
    return nullptr;
}

bool HIDAPIBridge::HasDeviceWithID(uint32_t id)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    return FindDevice(id) != nullptr;
}

uint32_t HIDAPIBridge::GetDongleIDForGlove(uint32_t gloveId)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    for (const auto& entry : m_Devices)
    {
        HIDAPIDevice& device = *entry.second;
        const HID::RawDevice* raw = device.GetRawDevice();
        if (raw == nullptr || !raw->IsDongle() || !device.UpdatePairedGloves())
        {
            continue;
        }
        const auto left = raw->GetPairedLeft();
        const auto right = raw->GetPairedRight();
        if ((left.has_value() && left->gloveID == gloveId) || (right.has_value() && right->gloveID == gloveId))
        {
            return raw->GetDeviceID();
        }
    }
    return 0;
}

bool HIDAPIBridge::SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(gloveId);
    return device != nullptr && device->SetLRAs(motor0, motor1, motor2, motor3, motor4);
}

bool HIDAPIBridge::Pair(uint32_t gloveId, uint32_t dongleId)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(dongleId);
    return device != nullptr && device->Pair(gloveId);
}

bool HIDAPIBridge::Unpair(uint32_t gloveId, uint32_t dongleId)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(dongleId);
    return device != nullptr && device->Unpair(gloveId);
}

bool HIDAPIBridge::SetCalibration(uint32_t id, bool on)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(id);
    return device != nullptr && device->SetCalibration(on);
}

bool HIDAPIBridge::CalibrationBegin(uint32_t gloveId)
{
    return SetCalibration(gloveId, true);
}

bool HIDAPIBridge::CalibrationEnd(uint32_t gloveId)
{
    return SetCalibration(gloveId, false);
}

bool HIDAPIBridge::CalibrationStore(uint32_t gloveId)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(gloveId);
    return device != nullptr && device->IsValid();
}

bool HIDAPIBridge::SendToBootloaderMode(uint32_t deviceId)
{
    std::lock_guard<std::mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(deviceId);
    return device != nullptr && device->SetBootloader();
}

bool HIDAPIBridge::SendLibraryData(std::unique_ptr<LibraryData::BaseLibraryData> record)
{
    return HandOver(std::move(record));
}

bool HIDAPIBridge::SerialToKalvoID(const wchar_t* text, uint32_t& id, uint64_t& serial)
{
    id = 0;
    serial = 0;
    if (text == nullptr)
    {
        return false;
    }
    serial = ReadHex(text);
    const size_t length = std::wcslen(text);
    id = static_cast<uint32_t>(ReadHex(text + (length > 8 ? length - 8 : 0)));
    return true;
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
