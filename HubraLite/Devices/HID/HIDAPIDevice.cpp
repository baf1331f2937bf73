/*
 * Runs one HID path from opening to closing. The constructor opens it and works out what the
 * device is, Initialize announces it and starts a thread that turns input reports into records,
 * and the destructor announces the disconnect, joins the thread and closes the handle. The input
 * thread and the bridge's passes share a silence count: passes add to it, records handed on set it
 * back to zero. Commands go out as reports on the same handle and are refused once the device is
 * not valid.
 */
#include "HubraLite/Devices/HID/HIDAPIDevice.h"

#include <string>
#include <vector>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Devices/HID/HIDAPIBridge.h"
#include "HubraLite/Devices/HID/HidApi.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceDisconnect.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

namespace
{
constexpr const char* s_InputThreadName = "HID input";
} // namespace

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
namespace
{
using HID::RawDevice;
using ReportID = RawDevice::ReportIDType;

constexpr size_t s_DescriptorBufferSize = 4096;
constexpr size_t s_DeviceInfoBufferSize = 256;
constexpr size_t s_ReportBufferSize = 1024;
// An entry of the paired gloves report larger than this is not one a dongle
// sends.
constexpr uint32_t s_MaxEntrySize = 64;

// SetCalibration sends either array with the size of this one, so the two must keep the same
// length.
constexpr unsigned char s_CalibrationOn[] = {0x06, 0xFF, 0xFF, 0x0F};
constexpr unsigned char s_CalibrationOff[] = {0x06, 0x00, 0x00, 0x00};
constexpr unsigned char s_Bootloader[] = {0x02, 0x01};

// An index past the end counts as 0 bytes, so a report with fewer fields gives a smaller sum
// instead of a read outside the list.
uint32_t ItemSize(const std::vector<HID::HIDReportIO>& items, size_t index)
{
    return index < items.size() ? items[index].GetByteSize() : 0;
}
} // namespace

// A failure does not throw. It leaves its error texts behind for the bridge, and the raw device
// exists from the start, so GetRawDevice can be used even when the path did not open.
HIDAPIDevice::HIDAPIDevice(HIDAPIBridge* bridge, std::string path)
    : m_Bridge(bridge), m_Path(std::move(path)), m_RawDevice(std::make_unique<RawDevice>(bridge, 0, 0))
{
    HID::HidApi& api = m_Bridge->GetApi();
    m_Handle = api.OpenPath(m_Path, m_OpenError);
    if (m_Handle == nullptr)
    {
        // The bridge reports it, once per path and reason.
        m_OpenErrorText = api.Error(nullptr);
        return;
    }
    // What keeps the device from being identified is reported by the bridge
    // too, once per path and reason: the path is tried again and again.
    const auto identifyError = [this](const char* text) {
        // When both the descriptor and the device information fail, the texts are joined by a
        // space into a single reason, which the bridge tells apart from either text alone.
        m_IdentifyErrorText += m_IdentifyErrorText.empty() ? text : std::string(" ") + text;
    };
    std::vector<unsigned char> descriptor(s_DescriptorBufferSize);
    const int length = api.GetReportDescriptor(m_Handle, descriptor.data(), descriptor.size());
    if (length < 0)
    {
        identifyError("Report Map not found!");
    }
    else
    {
        // Cut to the bytes received; the upper bound keeps a larger reported length from extending
        // the data beyond what the buffer held.
        descriptor.resize(std::min(static_cast<size_t>(length), descriptor.size()));
        ByteStream stream(descriptor);
        if (!m_RawDevice->SetReportMapData(stream))
        {
            identifyError("Report Map Data not set!");
        }
    }
    // Comes after the descriptor, because it asks the model for the device information report. A
    // failure does not end construction; TryAddDevice decides by validity and id.
    if (!UpdateDeviceInfo())
    {
        identifyError("Device Info not found!");
    }
}

HIDAPIDevice::~HIDAPIDevice()
{
    // A disconnect is sent only if Initialize got as far as sending the connect, so the service
    // does not hear of the end of a device it was never told about.
    if (m_RawDevice != nullptr && m_RawDevice->GetDeviceID() != 0 && m_Initialized.load())
    {
        m_Bridge->SendLibraryData(std::make_unique<LibraryData::DeviceDisconnect>(m_RawDevice->GetDeviceID()));
    }
    StopInput();
    if (m_InputThread.joinable())
    {
        // Joined before the handle is closed and the model released, because the input thread uses
        // both until it returns.
        m_InputThread.join();
    }
    if (m_Handle != nullptr)
    {
        m_Bridge->GetApi().Close(m_Handle);
        m_Handle = nullptr;
    }
    m_RawDevice.reset();
}

bool HIDAPIDevice::UpdateDeviceInfo()
{
    if (!IsValid())
    {
        return false;
    }
    HID::HidApi& api = m_Bridge->GetApi();
    HID::HidApi::DeviceInfo info;
    if (!api.GetDeviceInfo(m_Handle, info))
    {
        return false;
    }
    // Both product ids start out equal; Initialize asks for a dongle only when they have come to
    // differ.
    m_RawDevice->SetUSBProductID(info.productID);
    m_RawDevice->SetReportedProductID(info.productID);

    if (m_RawDevice->IsDongle())
    {
        // A dongle is identified by its serial text alone, without reading a report, so an empty
        // text leaves nothing to identify it by.
        if (info.serialNumber.empty())
        {
            return false;
        }
        uint32_t id = 0;
        uint64_t serial = 0;
        // The result can be ignored because c_str() is not null. Text without hexadecimal digits
        // gives id 0, which the bridge turns away.
        HIDAPIBridge::SerialToKalvoID(info.serialNumber.c_str(), id, serial);
        m_RawDevice->SetDeviceID(id);
        m_RawDevice->SetSerialNumber(serial);
        m_RawDevice->SetProductIdentity(info.productID);
        return true;
    }

    const HID::HIDReport* report = m_RawDevice->GetDeviceInfoReport();
    if (report == nullptr)
    {
        // Not having this report is no failure here; without an id the bridge will still turn the
        // device away.
        return true;
    }
    std::vector<unsigned char> buffer(s_DeviceInfoBufferSize, 0);
    // The HID library takes the wanted report's id from the first byte of the buffer.
    buffer[0] = static_cast<unsigned char>(ReportID::DeviceInfo);
    int result = 0;
    if (!report->GetFeatures().empty())
    {
        result = api.GetFeatureReport(m_Handle, buffer.data(), buffer.size());
        // With both kinds of field the input report is read into the same buffer and replaces the
        // feature data from the start, so it is the one interpreted below. A failed feature read
        // skips it.
        if (result >= 0 && !report->GetInputs().empty())
        {
            result = api.GetInputReport(m_Handle, buffer.data(), buffer.size());
        }
    }
    else
    {
        result = api.GetInputReport(m_Handle, buffer.data(), buffer.size());
    }
    if (result < 0)
    {
        return false;
    }
    // The first byte is the report id and is left out. The rest of the buffer goes in at full
    // length, with zeros where nothing was written.
    ByteStream stream(std::vector<uint8_t>(buffer.begin() + 1, buffer.end()));
    // Interpreted for what it stores in the model; a record that comes back is deleted, as the
    // device has not been announced yet.
    std::unique_ptr<LibraryData::BaseLibraryData> discarded(
        m_RawDevice->InterpretDataStream(static_cast<ReportID>(buffer[0]), stream));
    return true;
}

// Announces the device, reads its reports and starts its input thread, in that order. It returns
// false before anything is sent if the device is not valid or its id or serial number is 0.
bool HIDAPIDevice::Initialize()
{
    static constexpr const char* tag = "Initialize";
    if (!IsValid() || m_RawDevice->GetDeviceID() == 0 || m_RawDevice->GetSerialNumber() == 0)
    {
        return false;
    }
    const uint32_t id = m_RawDevice->GetDeviceID();
    const bool dongle = m_RawDevice->IsDongle();
    // Dongles and gloves attached directly give their own id as the dongle id. Only a glove whose
    // reported product differs from the USB one asks the bridge, and it gets 0 when no dongle has
    // it.
    uint32_t dongleID = id;
    if (!dongle && m_RawDevice->GetReportedProductID() != m_RawDevice->GetUSBProductID())
    {
        dongleID = m_Bridge->GetDongleIDForGlove(id);
    }
    const auto classType = dongle ? Definitions::DeviceClassType::Dongle : Definitions::DeviceClassType::Glove;
    if (!m_Bridge->SendLibraryData(std::make_unique<LibraryData::DeviceConnect>(
            id, m_RawDevice->GetSerialNumber(), dongleID, classType, m_RawDevice->GetFamily(),
            m_RawDevice->GetSide(), m_RawDevice->HasHaptics())))
    {
        // The initialized flag is still false here, so the destructor sends no disconnect for a
        // refused connect.
        return false;
    }
    // Must come before the reads below, which return false without it. From here on the destructor
    // sends a disconnect.
    m_Initialized.store(true);

    // This read and the two below only warn when they fail; the device is kept without that data.
    if (!UpdateVersionInfo())
    {
        KalvoSDK::Log::Warn(tag, "Version Info not found!");
    }
    if (dongle)
    {
        if (!UpdatePairedGloves())
        {
            KalvoSDK::Log::Warn(tag, "Paired Gloves not found!");
        }
        if (!UpdateDeviceList())
        {
            KalvoSDK::Log::Warn(tag, "Device List not found!");
        }
    }

    // Silence is counted from here, so the time spent on the reads above is not held against the
    // device.
    m_Silence.store(0.0f);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_InputMutex);
        // Set before the thread starts, since its loop would otherwise end at the first check.
        m_InputRunning = true;
    }
    std::string reason;
    if (!KalvoSDK::PlatformSpecific::StartThread(m_InputThread, s_InputThreadName, KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit, [this] { InputDataUpdate(); },
                                                 reason))
    {
        // Not added: the device leaves again (its disconnect follows the
        // connect above) and the next discovery pass tries it anew.
        StopInput();
        KalvoSDK::Log::Error(tag, "The input thread of {} could not be started: {}", m_Path, reason);
        return false;
    }
    return true;
}

bool HIDAPIDevice::ReadFeatureReport(const HID::HIDReport* report, const char* tag, const char* warning)
{
    if (report == nullptr)
    {
        // A device without this report has nothing to read, which counts as success.
        // GetDongleIDForGlove then goes on with the pairs the model already holds.
        return true;
    }
    std::vector<unsigned char> buffer(s_ReportBufferSize, 0);
    buffer[0] = report->GetID();
    if (m_Bridge->GetApi().GetFeatureReport(m_Handle, buffer.data(), buffer.size()) < 0)
    {
        KalvoSDK::Log::Warn(tag, "{}", warning);
        return false;
    }
    ByteStream stream(std::vector<uint8_t>(buffer.begin() + 1, buffer.end()));
    // The result is not needed: the read succeeded even if the report gave no record to hand on.
    HandOn(m_RawDevice->InterpretDataStream(static_cast<ReportID>(buffer[0]), stream));
    return true;
}

bool HIDAPIDevice::UpdateVersionInfo()
{
    if (!IsValid() || !m_Initialized.load())
    {
        return false;
    }
    return ReadFeatureReport(m_RawDevice->GetVersionInfoReport(), "UpdateVersionInfo", "Version Info Report not found!");
}

bool HIDAPIDevice::UpdatePairedGloves()
{
    if (!IsValid() || !m_Initialized.load() || !m_RawDevice->IsDongle())
    {
        return false;
    }
    return ReadFeatureReport(m_RawDevice->GetPairedDevicesReport(), "UpdatePairedGloves",
                             "Paired Devices Report not found!");
}

bool HIDAPIDevice::UpdateDeviceList()
{
    if (!IsValid() || !m_Initialized.load())
    {
        return false;
    }
    if (!m_RawDevice->IsDongle())
    {
        // A glove has no device list to read, so this is success and not a failure.
        return true;
    }
    return ReadFeatureReport(m_RawDevice->GetDeviceListReport(), "UpdateDeviceList", "Device List Report not found!");
}

// Takes ownership of the record. True means that there was a record and a device service, not that
// the service accepted it, so a refused record still counts as a sign of life.
bool HIDAPIDevice::HandOn(LibraryData::BaseLibraryData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    const bool hasService = m_Bridge->GetDeviceService() != nullptr;
    m_Bridge->SendLibraryData(std::unique_ptr<LibraryData::BaseLibraryData>(record));
    return hasService;
}

void HIDAPIDevice::InputDataUpdate()
{
    HID::HidApi& api = m_Bridge->GetApi();
    api.SetNonblocking(m_Handle, 0);
    std::vector<unsigned char> buffer(s_ReportBufferSize);
    // The stop flag is checked between reads, so this is also about the longest a stop has to wait
    // for a quiet device.
    const int timeout = m_Bridge->GetTiming().inputReadMilliseconds;
    bool failing = false;
    while (IsInputRunning())
    {
        if (!IsValid())
        {
            KalvoSDK::Log::Error("InputDataUpdate", "Device is no longer valid! ({})", m_Path);
            // Ends the thread alone; the bridge drops the device at a later pass, when Update
            // finds it invalid as well.
            StopInput();
            return;
        }
        const int length = api.ReadTimeout(m_Handle, buffer.data(), buffer.size(), timeout);
        if (length < 0)
        {
            // A device that is going away fails every read at once: wait
            // rather than spin until the bridge drops it.
            if (!failing)
            {
                KalvoSDK::Log::Warn("InputDataUpdate", "Reading from {} failed: {}", m_Path, api.Error(m_Handle));
                failing = true;
            }
            // The wait ends early when a stop is asked for. The flag above limits the log to one
            // line for each run of failures, until a report arrives again.
            WaitWhileInputRuns(m_Bridge->GetTiming().readErrorPause);
            continue;
        }
        if (length == 0)
        {
            // The read timed out without a report. The silence is left to grow, and a run of
            // failures is not taken as over.
            continue;
        }
        failing = false;
        const size_t size = std::min(static_cast<size_t>(length), buffer.size());
        // At least one byte was read, so the range is valid: 65 bytes give a stream of 64, and a
        // lone report id gives an empty one.
        ByteStream stream(std::vector<uint8_t>(buffer.begin() + 1, buffer.begin() + static_cast<long>(size)));
        const bool handed = HandOn(m_RawDevice->InterpretDataStream(static_cast<ReportID>(buffer[0]), stream));
        if (handed)
        {
            // Only a report that gave a record ends the silence; a device sending nothing but
            // reports without a record still times out.
            m_Silence.store(0.0f);
        }
        if (m_RawDevice->GetReportedProductID() == RawDevice::s_SilentProductID && !handed)
        {
            // Puts the silence at its limit, so the bridge's next Update returns false and drops
            // the device without waiting out the full time.
            m_Silence.store(static_cast<float>(m_Bridge->GetTiming().silenceSeconds));
            return;
        }
    }
}

void HIDAPIDevice::RequestStop()
{
    StopInput();
}

bool HIDAPIDevice::IsInputRunning()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_InputMutex);
    return m_InputRunning;
}

// Asks but does not join, so the input thread may call it on itself. The notification cuts short a
// pause after a read error; a read in progress runs to its end.
void HIDAPIDevice::StopInput()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_InputMutex);
        m_InputRunning = false;
    }
    m_InputCondition.notify_all();
}

void HIDAPIDevice::WaitWhileInputRuns(std::chrono::milliseconds duration)
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_InputMutex);
    // The condition is checked before sleeping too, so a stop asked for just before this call ends
    // it at once.
    m_InputCondition.wait_for(lock, duration, [this] { return !m_InputRunning; });
}

bool HIDAPIDevice::Update(float deltaSeconds)
{
    if (!IsValid())
    {
        return false;
    }
    if (m_RawDevice->IsDongle())
    {
        // Dongles do not time out: a quiet one stays until it becomes invalid or its path is gone.
        return true;
    }
    const float silence = m_Silence.load() + deltaSeconds;
    m_Silence.store(silence);
    // With a limit of 5 s and passes 1 s apart, a glove that sends nothing returns true at 1 to 4
    // s and false at 5 s.
    return silence < static_cast<float>(m_Bridge->GetTiming().silenceSeconds);
}

bool HIDAPIDevice::SetCalibration(bool on)
{
    if (!IsValid() || !m_Initialized.load())
    {
        return false;
    }
    const unsigned char* report = on ? s_CalibrationOn : s_CalibrationOff;
    return m_Bridge->GetApi().SendFeatureReport(m_Handle, report, sizeof(s_CalibrationOn)) >= 0;
}

bool HIDAPIDevice::SetBootloader()
{
    if (!IsValid() || !m_Initialized.load() || !m_RawDevice->IsDongle())
    {
        return false;
    }
    return m_Bridge->GetApi().SendFeatureReport(m_Handle, s_Bootloader, sizeof(s_Bootloader)) >= 0;
}

bool HIDAPIDevice::SetLRAs(float motor0, float motor1, float motor2, float motor3, float motor4)
{
    // Validity is tested first, so that no vibration is begun on an invalid device. Once begun it
    // has to be matched by EndVibration, so do not add a return in between.
    if (!IsValid() || !m_RawDevice->TryBeginVibration())
    {
        return false;
    }
    float levels[5] = {motor0, motor1, motor2, motor3, motor4};
    unsigned char report[6] = {static_cast<unsigned char>(ReportID::Vibration)};
    const bool halfRange = m_RawDevice->GetFamily() == Definitions::DeviceFamilyType::Tarvi3;
    for (size_t i = 0; i < 5; ++i)
    {
        // This family gets the upper half of the range: 0 becomes 0.5, 0.4 becomes 0.7 and 1 stays
        // 1. Other families get the level as given.
        const float level = halfRange ? levels[i] * 0.5f + 0.5f : levels[i];
        report[i + 1] = ILibraryBridge::ConvertHaptixFloatToUint8(level);
    }
    HID::HidApi& api = m_Bridge->GetApi();
    if (api.Write(m_Handle, report, sizeof(report)) < 0)
    {
        KalvoSDK::Log::Error("SetLRAs", "Unable to hid_write(): {}", api.Error(m_Handle));
    }
    // Reached after a failed write too, so that the vibration begun above is ended either way.
    m_RawDevice->EndVibration();
    return true;
}

bool HIDAPIDevice::SendPairedGloves(const std::optional<HID::DeviceAdvertisement>& left,
                                    const std::optional<HID::DeviceAdvertisement>& right)
{
    // Used without a null check: callers must have made sure that the report exists, as Pair and
    // Unpair do.
    const HID::HIDReport* report = m_RawDevice->GetPairedDevicesReport();
    const HID::HIDReport* nested = report->GetNestedReport(0);
    // One slot is the nested report's first field plus the outer report's first two. Fields of 4,
    // 1 and 1 bytes give 6 per slot and 1 + 2 * 6 = 13 bytes in all.
    const uint32_t entrySize = (nested != nullptr ? ItemSize(nested->GetFeatures(), 0) : 0) +
                               ItemSize(report->GetFeatures(), 0) + ItemSize(report->GetFeatures(), 1);
    if (entrySize == 0 || entrySize > s_MaxEntrySize)
    {
        KalvoSDK::Log::Warn("SendPairedGloves", "The paired gloves report has no usable entry size ({}).", entrySize);
        return false;
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(1 + 2 * entrySize);
    bytes.push_back(static_cast<unsigned char>(ReportID::PairedDevices));
    // Left comes first, then right, and both are written each time, so the position in the report
    // tells the side.
    for (const auto* entry : {&left, &right})
    {
        if (entry->has_value() && (*entry)->rawEntry.size() == entrySize)
        {
            bytes.insert(bytes.end(), (*entry)->rawEntry.begin(), (*entry)->rawEntry.end());
        }
        else
        {
            // An empty slot, or one whose stored bytes do not have the entry size, is filled with
            // zeros, so the right slot keeps its offset and the report its length.
            bytes.insert(bytes.end(), entrySize, 0);
        }
    }
    return m_Bridge->GetApi().SendFeatureReport(m_Handle, bytes.data(), bytes.size()) >= 0;
}

// Only a glove that this dongle is hearing can be paired, because the bytes for its slot are taken
// from its advertisement.
bool HIDAPIDevice::Pair(unsigned int glove)
{
    if (!IsValid() || m_RawDevice->GetPairedDevicesReport() == nullptr)
    {
        return false;
    }
    // A local copy, which keeps the pointer below valid until the report is sent.
    const std::vector<HID::DeviceAdvertisement> advertised = m_RawDevice->GetAdvertisedGloves();
    const HID::DeviceAdvertisement* found = nullptr;
    for (const HID::DeviceAdvertisement& entry : advertised)
    {
        if (entry.gloveID == glove)
        {
            found = &entry;
            break;
        }
    }
    if (found == nullptr)
    {
        KalvoSDK::Log::Warn("Pair", "Glove not found! {}", glove);
        return false;
    }
    if (found->side == Definitions::Side::Left)
    {
        // The report carries both slots, so the other side's present glove is sent along; leaving
        // it out would clear it. A glove already on this side is replaced.
        return SendPairedGloves(*found, m_RawDevice->GetPairedRight());
    }
    if (found->side == Definitions::Side::Right)
    {
        return SendPairedGloves(m_RawDevice->GetPairedLeft(), *found);
    }
    KalvoSDK::Log::Warn("Pair", "Glove Invalid Side! {}", glove);
    return false;
}

bool HIDAPIDevice::Unpair(unsigned int glove)
{
    if (!IsValid() || m_RawDevice->GetPairedDevicesReport() == nullptr)
    {
        return false;
    }
    // These are copies: clearing one below changes the report to be sent, not the model.
    std::optional<HID::DeviceAdvertisement> left = m_RawDevice->GetPairedLeft();
    std::optional<HID::DeviceAdvertisement> right = m_RawDevice->GetPairedRight();
    const bool onLeft = left.has_value() && left->gloveID == glove;
    const bool onRight = right.has_value() && right->gloveID == glove;
    if (!onLeft && !onRight)
    {
        KalvoSDK::Log::Warn("Unpair",
                            "Glove {} is not found connected to this dongle, so can't be unpaired from this dongle!",
                            glove);
        return false;
    }
    if (onLeft)
    {
        left.reset();
    }
    if (onRight)
    {
        right.reset();
    }
    // The slots are dropped only once the dongle took the report, so that a
    // refused unpair can be tried again.
    if (!SendPairedGloves(left, right))
    {
        return false;
    }
    // The model is brought in line with the dongle here, without reading the paired gloves report
    // again.
    m_RawDevice->DropPairedGlove(glove);
    return true;
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
