/*
 * Keeps a map of opened HID devices in step with the paths the HID library lists, and routes
 * commands to them by device id. Init starts one thread that repeats a pass: open paths that have
 * been listed long enough, send on the gloves the devices hear, then age the devices and drop
 * silent ones. A path moves from the age map, with a failure record if opening goes wrong, into
 * the device map. Commands search that map under the lock the passes also take, so a device cannot
 * be destroyed while a command uses it.
 */
#include "HubraLite/Devices/HID/HIDAPIBridge.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "HubraLite/Devices/HID/HIDAPIDevice.h"
#include "HubraLite/Devices/HID/HidApi.h"
#include "HubraLite/Devices/ILibraryDataSink.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"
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
    // Reading stops at the first character that is not a hexadecimal digit, so "1A-2B" gives 0x1A
    // (26), and text without a leading digit gives 0.
    uint64_t value = 0;
    for (; *text != L'\0'; ++text)
    {
        const int digit = HexDigit(*text);
        if (digit < 0)
        {
            break;
        }
        // Each digit moves the value up four bits; a 17th digit therefore pushes the first one out
        // at the top.
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}
} // namespace

HIDAPIBridge::HIDAPIBridge() : HIDAPIBridge(Options{})
{
}

// The settle time is turned into a number of passes: 1.0 s at 0.25 s per pass gives 4. The lower
// bound on the divisor avoids a division by zero, and the minimum of 1 means that a path is never
// opened in the pass that first lists it.
HIDAPIBridge::HIDAPIBridge(Options options)
    : m_Api(options.api != nullptr ? options.api : &HID::HidApi::System())
    , m_Timing(options.timing)
    , m_SettlePasses(std::max(1, static_cast<int>(std::lround(options.timing.settleSeconds /
                                                               std::max(options.timing.discoverySeconds, 1e-6)))))
{
}

HIDAPIBridge::~HIDAPIBridge()
{
    Stop();
    m_PathAges.clear();
}

void HIDAPIBridge::Stop()
{
    {
        // The flag changes under the mutex the update thread waits with; otherwise the change
        // could fall between its check of the flag and its sleep, and the notification would be
        // lost.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
        m_Running = false;
    }
    m_StopCondition.notify_all();
    if (m_Thread.joinable())
    {
        // A thread cannot join itself, so on the update thread the devices stay in the map.
        if (m_Thread.get_id() == std::this_thread::get_id())
        {
            return;
        }
        m_Thread.join();
    }
    std::vector<std::unique_ptr<HIDAPIDevice>> devices;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        // The whole map is checked before any entry is moved, so returning early leaves every
        // device in place rather than a map of null pointers.
        for (const auto& entry : m_Devices)
        {
            if (entry.second->IsInputThread())
            {
                return;
            }
        }
        for (auto& entry : m_Devices)
        {
            devices.push_back(std::move(entry.second));
        }
        m_Devices.clear();
    }
    DestroyDevices(devices);
}

void HIDAPIBridge::DestroyDevices(std::vector<std::unique_ptr<HIDAPIDevice>>& devices)
{
    // Every input thread is asked first: they finish their reads together.
    for (const auto& device : devices)
    {
        device->RequestStop();
    }
    // Clearing runs the destructors, and each one joins its input thread. Three devices that are
    // each inside a 100 ms read end in about 100 ms together, not 300.
    devices.clear();
}

bool HIDAPIBridge::Init()
{
    static constexpr const char* tag = "Init";
    if (GetDeviceService() == nullptr)
    {
        KalvoSDK::Log::Error(tag, "No Device Service");
        return false;
    }
    // A thread that has finished stays joinable until it is joined, so a second Init needs a Stop
    // in between.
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
        // Set before the thread starts, because Update returns as soon as its wait finds the flag
        // false.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
        m_Running = true;
    }
    std::string reason;
    if (!KalvoSDK::PlatformSpecific::StartThread(m_Thread, s_ThreadName, KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit,
                                                 [this] { Update(); }, reason))
    {
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
            m_Running = false;
        }
        KalvoSDK::Log::Error(tag, "The HIDAPIBridge thread could not be started: {}", reason);
        return false;
    }
    return true;
}

void HIDAPIBridge::Update()
{
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_Timing.discoverySeconds));
    auto previous = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
    auto next = previous + interval;
    while (true)
    {
        // Nothing else is timed: the devices' silence is counted at the
        // passes, and input arrives on the devices' own threads.
        {
            KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_StopMutex);
            // The result is the predicate's: true means stop, false means the deadline came. A
            // spurious wake-up goes back to waiting. Since the wait comes first, the first
            // discovery happens one interval after the start.
            if (m_StopCondition.wait_until(lock, next, [this] { return !m_Running; }))
            {
                return;
            }
        }
        const auto now = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
        // The measured time is used instead of the nominal interval, so a pass held up by slow
        // opens counts in full towards the devices' silence.
        const double deltaSeconds = std::chrono::duration<double>(now - previous).count();
        previous = now;
        // Counted from the start of this pass. If the pass takes longer than the interval, the
        // next one starts at once, but missed passes are not made up for in a burst.
        next = now + interval;
        // A glove opened here starts with zero silence and is charged this pass's delta by
        // UpdateDevices below, so the silence limit has to be longer than one interval for it to
        // stay.
        DiscoverDevices(now);
        SendAdvertisements();
        UpdateDevices(static_cast<float>(deltaSeconds));
    }
}

// Marks every known path as gone, takes the mark off those still listed, and forgets the rest.
// Settled paths without a device are then opened, and devices whose path is no longer settled are
// removed.
void HIDAPIBridge::DiscoverDevices(std::chrono::steady_clock::time_point now)
{
    std::map<std::string, bool> gone;
    for (auto& [path, age] : m_PathAges)
    {
        // Ages rise before the listing is read, so a new path starts at 0. With 3 settle passes, a
        // path first listed in pass 1 is opened in pass 4. The cap keeps the count from growing
        // without end.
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
        // Missing from a single listing is enough: the path has to settle again from 0, and its
        // device is dropped further down in this same pass.
        m_PathAges.erase(entry.first);
        // Plugged again, it starts afresh (and is reported again).
        m_OpenFailures.erase(entry.first);
    }

    for (const auto& [path, age] : m_PathAges)
    {
        if (age < m_SettlePasses)
        {
            continue;
        }
        bool open = false;
        {
            // Held for the lookup alone, because AddDevice takes this lock itself. AddDevice
            // changes the failure and device maps but not the ages, so this loop's iterator stays
            // valid.
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
            open = m_Devices.count(path) != 0;
        }
        if (open)
        {
            continue;
        }
        // A record whose retry time has passed is kept, so that another failure goes on doubling
        // the pause.
        const auto failure = m_OpenFailures.find(path);
        if (failure != m_OpenFailures.end() && now < failure->second.retryAt)
        {
            continue;
        }
        AddDevice(path, now);
    }

    std::vector<std::unique_ptr<HIDAPIDevice>> removed;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        for (auto it = m_Devices.begin(); it != m_Devices.end();)
        {
            const auto age = m_PathAges.find(it->first);
            if (age == m_PathAges.end() || age->second < m_SettlePasses)
            {
                // Moved out before the entry is erased, so that erasing does not run the
                // destructor while the lock is held.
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
    DestroyDevices(removed);
}

void HIDAPIBridge::AddDevice(const std::string& path, std::chrono::steady_clock::time_point now)
{
    if (TryAddDevice(path))
    {
        // Forgets the failure count and the reported reason, so a later failure of this path
        // begins with the short pause and is logged again.
        m_OpenFailures.erase(path);
        return;
    }
    // Tried again after a pause that doubles with every failure.
    OpenFailure& failure = m_OpenFailures[path];
    // With passes 1 s apart and a maximum of 10 s, the pauses are 1, 2, 4, 8 and then 10 s. The
    // count is raised after use, so the first failure waits one interval. The exponent stops at
    // 30, which keeps the factor finite however long a path fails.
    const double pause = std::min(m_Timing.openRetryMaxSeconds,
                                  m_Timing.discoverySeconds * std::ldexp(1.0, std::min(failure.failures, 30)));
    ++failure.failures;
    failure.retryAt = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(pause));
}

bool HIDAPIBridge::IsNewFailure(const std::string& path, const std::string& reason)
{
    // Creates the record if there is none yet, with a failure count of 0, so AddDevice's first
    // pause is not affected by having reported first.
    OpenFailure& failure = m_OpenFailures[path];
    if (failure.reported == reason)
    {
        return false;
    }
    failure.reported = reason;
    return true;
}

void HIDAPIBridge::ReportOpenFailure(const std::string& path, const HIDAPIDevice& device)
{
    const int error = device.GetOpenError();
    // The error number is the key, not the text: a different text with the same number is not
    // logged again. The leading word keeps these reasons apart from the identify ones.
    if (!IsNewFailure(path, "open " + std::to_string(error)))
    {
        return;
    }
    // The library's own text is preferred, then the system's text for the error number, then a
    // fixed phrase when there is neither.
    const std::string text = !device.GetOpenErrorText().empty() ? device.GetOpenErrorText()
                             : error != 0                       ? std::strerror(error)
                                                                : std::string("unknown error");
    if (error == EACCES || error == EPERM)
    {
        KalvoSDK::Log::Error("HIDAPIDevice",
                             "Unable to open device: {} (permission denied: this user most likely has no read and "
                             "write access to {}; tried again every few seconds)",
                             text, path);
    }
    else
    {
        KalvoSDK::Log::Error("HIDAPIDevice", "Unable to open device: {} (tried again every few seconds)", text);
    }
}

void HIDAPIBridge::ReportIdentifyFailure(const std::string& path, const HIDAPIDevice& device)
{
    const std::string& text = device.GetIdentifyErrorText();
    // Empty text means that nothing went wrong while identifying, so this can be called for each
    // device that opens.
    if (text.empty() || !IsNewFailure(path, "identify " + text))
    {
        return;
    }
    KalvoSDK::Log::Error("HIDAPIDevice", "{} ({})", text, path);
}

bool HIDAPIBridge::TryAddDevice(const std::string& path)
{
    auto device = std::make_unique<HIDAPIDevice>(this, path);
    if (!device->IsOpen())
    {
        ReportOpenFailure(path, *device);
        return false;
    }
    const uint32_t id = device->GetRawDevice()->GetDeviceID();
    // A device without an id is tried again like one that does not open.
    ReportIdentifyFailure(path, *device);
    // Id 0 stands for no id. A device reachable through two paths is kept on the path opened
    // first; the other path is treated as a failure and tried again after its pause.
    if (!device->IsValid() || id == 0 || HasDeviceWithID(id))
    {
        // Destroyed here, outside the lock; it was never announced.
        return false;
    }
    // Initialised outside the lock: it may ask this bridge for a glove's
    // dongle, which takes the lock.
    if (!device->Initialize())
    {
        // If the connect had already been sent, the destructor sends the matching disconnect.
        return false;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        // Looked up again because the lock was let go between the first check and this one.
        if (m_Devices.count(path) == 0 && FindDevice(id) == nullptr)
        {
            // The input thread is already running by now. Between the connect sent in Initialize
            // and this line, commands for the id find no device and return false.
            m_Devices.emplace(path, std::move(device));
            return true;
        }
    }
    // Another device with the id came first: this one leaves without a
    // disconnect, which would take the other one's glove away.
    device->Discard();
    return false;
}

void HIDAPIBridge::UpdateDevices(float deltaSeconds)
{
    std::vector<std::unique_ptr<HIDAPIDevice>> dead;
    // The paths of the dropped devices that are said, once the lock is let go.
    std::vector<std::string> said;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        for (auto it = m_Devices.begin(); it != m_Devices.end();)
        {
            // Adds to the device's silence as well as judging it, so it must run once per device
            // and pass; a second call would count the time twice.
            if (it->second->Update(deltaSeconds))
            {
                ++it;
                continue;
            }
            const HID::RawDevice* raw = it->second->GetRawDevice();
            // Read before the device is moved from, since the raw device belongs to it. Devices
            // with no product id or the silent one are dropped without a log line.
            const uint16_t product = raw != nullptr ? raw->GetReportedProductID() : 0;
            if (product != 0 && product != HID::RawDevice::s_SilentProductID)
            {
                said.push_back(it->first);
            }
            dead.push_back(std::move(it->second));
            it = m_Devices.erase(it);
        }
    }
    for (const std::string& path : said)
    {
        KalvoSDK::Log::Error("UpdateDevices", "Device ({}) timed out or became invalid! Removing...", path);
    }
    DestroyDevices(dead);
}

void HIDAPIBridge::SendAdvertisements()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    for (const auto& entry : m_Devices)
    {
        const HID::RawDevice* raw = entry.second->GetRawDevice();
        if (raw == nullptr)
        {
            continue;
        }
        for (const HID::DeviceAdvertisement& glove : raw->GetAdvertisedGloves())
        {
            // Sent anew at each pass, with no memory of the last. A glove heard by two devices
            // gives two records that differ in the second id.
            SendLibraryData(std::make_unique<LibraryData::Advertisement>(
                glove.gloveID, raw->GetDeviceID(), Definitions::Version(), glove.family, glove.side, glove.haptics));
        }
    }
}

// The first match in path order is returned. The pointer is good only while the caller holds the
// lock, as a pass may remove the device afterwards.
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
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    return FindDevice(id) != nullptr;
}

uint32_t HIDAPIBridge::GetDongleIDForGlove(uint32_t gloveId)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    for (const auto& entry : m_Devices)
    {
        HIDAPIDevice& device = *entry.second;
        const HID::RawDevice* raw = device.GetRawDevice();
        // Asks each dongle for its pairs again rather than relying on what was read earlier, so a
        // call can cost one report read per dongle under the lock. A dongle whose read fails is
        // passed over.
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
    // No dongle has the glove; Initialize passes this 0 on in the connect record.
    return 0;
}

bool HIDAPIBridge::SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4)
{
    // Held during the write to the device as well, so the update thread cannot take the device out
    // and close it halfway.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(gloveId);
    return device != nullptr && device->SetLRAs(motor0, motor1, motor2, motor3, motor4);
}

bool HIDAPIBridge::Pair(uint32_t gloveId, uint32_t dongleId)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    // The dongle is looked up, not the glove: the glove need not be open as a device of its own,
    // since the dongle is what hears it.
    HIDAPIDevice* device = FindDevice(dongleId);
    return device != nullptr && device->Pair(gloveId);
}

bool HIDAPIBridge::Unpair(uint32_t gloveId, uint32_t dongleId)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(dongleId);
    return device != nullptr && device->Unpair(gloveId);
}

bool HIDAPIBridge::SetCalibration(uint32_t id, bool on)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    // Looks for a device that itself has the id, so a glove known only through a dongle's
    // advertisements gives false.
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
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(gloveId);
    return device != nullptr && device->IsValid();
}

bool HIDAPIBridge::SendToBootloaderMode(uint32_t deviceId)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    HIDAPIDevice* device = FindDevice(deviceId);
    // The device accepts this for dongles alone, so a glove's id gives false.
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
    // For "0000001234ABCDEF" the serial is 0x1234ABCDEF and the id 0x34ABCDEF. Text of up to 8
    // characters gives the same digits for both. A character that is no digit ends each reading by
    // itself: "ABCD-1234" gives serial 0xABCD but id 0xBCD. Text without usable digits gives 0 and
    // still returns true, so callers have to check for 0.
    id = static_cast<uint32_t>(ReadHex(text + (length > 8 ? length - 8 : 0)));
    return true;
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
