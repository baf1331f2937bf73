// The device service's tick: the inbox dispatch, the creation and deletion of
// device objects, the device updates and the publishing of glove frames and
// device landscapes.
#include "HubraLite/Devices/DeviceService.h"
#include "linux/Lock.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "HubraLite/Definitions/IGloveDataSink.h"
#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Devices/Advertisements/AdvertisedGlove.h"
#include "HubraLite/Definitions/DeviceTypeNames.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/HapticCapabilitiesData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "HubraLite/Devices/LibraryData/RhoData.h"

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Devices
{
namespace
{
// Log tag shared by the dispatch and its handlers, so a warning from ApplyToGlove or OnDeviceInfo
// appears under the same tag as the inbox loop that led to it.
constexpr const char* s_DispatchTag = "ProcessIncomingLibraryData";
// In seconds. The countdown must fall below 0 before a landscape goes out, so the real spacing is
// this value plus the overshoot of the tick that ends it.
constexpr double s_LandscapeInterval = 0.2;
constexpr float s_DatarateWindow = 10.0f;

std::string IDText(uint32_t id)
{
    return Definitions::Utils::IDToHexString(id);
}

// Keeps a dongle's slot only when the landscape lists that glove as paired to
// this dongle.
uint32_t SlotInLandscape(const Definitions::DeviceLandscape& landscape, uint32_t gloveId, uint32_t dongleId)
{
    const Definitions::GloveLandscapeData* glove = landscape.GetGloveLandscapeDataPtr(gloveId);
    // If dongle 0x10 reports glove 0x21, the id stays only while the entry of 0x21 names 0x10 as
    // its dongle. An entry naming dongle 0x30, or no entry, empties the slot to 0. An empty slot
    // stays 0 either way.
    return glove != nullptr && glove->GetDongleID() == dongleId ? gloveId : 0;
}
} // namespace

// The order matters. The inbox comes first, so commands, updates and publishing see the devices
// and sensor data that arrived before this tick. UpdateDevices fills m_TimedOutDevices and
// DeleteTimedOutDevices empties it, so a device deleted there is left out of what is published
// afterwards. UpdateWaitingGloves runs last because it reads the glove list and the streaming
// states the tick ends with.
void DeviceService::Update(double deltaSeconds)
{
    ProcessIncomingLibraryData();
    ProcessCommandQueue();
    UpdateDevices(static_cast<float>(deltaSeconds));
    DeleteTimedOutDevices();
    SendDeviceDataToCoordinator(deltaSeconds);
    ProcessDatarate(deltaSeconds);

    // The clock is read only for a record that waits to be saved.
    if (m_DeviceSettings != nullptr && m_DeviceSettings->IsModifiedSinceLastSave())
    {
        m_SettingsSaver.SaveIfModified(m_DeviceSettings.get(), KalvoSDK::PlatformSpecific::Clock::SteadyNow());
    }
    UpdateWaitingGloves();
}

void DeviceService::UpdateWaitingGloves()
{
    m_StreamingGloves.clear();
    for (const auto& glove : m_Gloves)
    {
        if (glove->IsStreaming())
        {
            m_StreamingGloves.push_back(glove->GetID());
        }
    }
    // Only this thread changes the list, so it may read it without the lock.
    if (m_StreamingGloves == m_InboxWakes.GetWaitingGloves())
    {
        return;
    }
    bool wake = false;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_IncomingMutex);
        // The new list and the state of the inbox are handed over under one hold of the lock. A
        // record appended between the two would be judged by the old list while the inbox was
        // reported empty, and might then wait without a wake.
        wake = m_InboxWakes.SetWaitingGloves(m_StreamingGloves, !m_IncomingLibraryData.empty());
    }
    if (wake)
    {
        // Called after the lock is released, because no other lock may be taken while
        // m_IncomingMutex is held.
        Wake();
    }
}

// The result is the earliest deadline of all duties. Each later step can only lower it, and the
// landscape countdown caps it at little more than 0.2 s, even with no devices.
double DeviceService::GetSecondsUntilNextDuty() const
{
    // A command still queued or running its steps needs the next tick at once, so the deadlines
    // below need not be looked at.
    if (m_Commands.HasCommands())
    {
        return 0.0;
    }
    // The countdowns end when they fall below 0 (the landscape) or reach it
    // (the data rate): a microsecond past them.
    constexpr double s_Past = 1.0e-6;
    // With 0.2 s left this gives 0.200001 s. A sleep of exactly 0.2 s would bring the countdown to
    // 0, which SendDeviceDataToCoordinator does not yet count as ended, and a further tick would
    // be needed.
    double until = std::max(m_LandscapeCountdown, 0.0) + s_Past;
    until = std::min(until, std::max(static_cast<double>(m_DatarateCountdown), 0.0) + s_Past);
    if (m_DeviceSettings != nullptr && m_DeviceSettings->IsModifiedSinceLastSave())
    {
        const auto wait = m_SettingsSaver.GetNextAttempt() - KalvoSDK::PlatformSpecific::Clock::SteadyNow();
        // The next attempt may already lie in the past, which makes the wait negative. It is then
        // cut to 0, meaning due now.
        until = std::min(until, std::max(std::chrono::duration<double>(wait).count(), 0.0));
    }
    for (const auto& glove : m_Gloves)
    {
        until = std::min(until, glove->GetSecondsUntilNextDuty());
    }
    for (const auto& dongle : m_Dongles)
    {
        until = std::min(until, dongle->GetSecondsUntilNextDuty());
    }
    for (const auto& advertised : m_AdvertisedGloves)
    {
        until = std::min(until, advertised->GetSecondsUntilNextDuty());
    }
    return until;
}

void DeviceService::ProcessIncomingLibraryData()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_IncomingMutex);
        // Called before the check for an empty inbox, so the wake state is also reset on ticks
        // that find no records. It must share the lock with the swap, or a record could arrive
        // between the two.
        m_InboxWakes.OnInboxTaken();
        if (m_IncomingLibraryData.empty())
        {
            return;
        }
        // m_ProcessingLibraryData was cleared at the end of the previous round, so the inbox is
        // empty after the swap. Dispatch then runs without the lock: bridges can go on appending,
        // and what they add waits for the next tick.
        m_ProcessingLibraryData.swap(m_IncomingLibraryData);
    }
    for (const auto& record : m_ProcessingLibraryData)
    {
        if (record == nullptr)
        {
            KalvoSDK::Log::Error(s_DispatchTag, "Library data to process is null!");
            continue;
        }
        DispatchLibraryData(*record);
    }
    // Deletes the records and keeps the capacity for the next swap.
    m_ProcessingLibraryData.clear();
}

void DeviceService::DispatchLibraryData(const LibraryData::BaseLibraryData& record)
{
    using Type = LibraryData::LibraryDataType;
    using Gloves::BaseGlove;
    // The casts below are unchecked. They rely on each record's type matching its class, so a new
    // record type needs its value, its class and its case here to agree.
    switch (record.GetType())
    {
    case Type::DeviceConnect:
        OnDeviceConnect(static_cast<const LibraryData::DeviceConnect&>(record));
        break;
    case Type::DeviceDisconnect:
        DeleteDevice(record.GetDeviceID());
        break;
    case Type::DeviceInfo:
        OnDeviceInfo(record);
        break;
    case Type::FlexData:
        ApplyToGlove(record, &BaseGlove::ApplyFlexData, "FlexData");
        break;
    case Type::IMUData:
        ApplyToGlove(record, &BaseGlove::ApplyIMUData, "IMUData");
        break;
    case Type::BatteryData:
        ApplyToGlove(record, &BaseGlove::ApplyBatteryData, "BatteryData");
        break;
    case Type::LumarData:
        ApplyToGlove(record, &BaseGlove::ApplyLumarData, "LumarData");
        break;
    case Type::ConnectedGloves:
        OnConnectedGloves(record);
        break;
    case Type::Advertisement:
        OnAdvertisement(record);
        break;
    case Type::RhoData:
        ApplyToGlove(record, &BaseGlove::ApplyRhoData, "RhoData");
        break;
    case Type::HapticCapabilitiesData:
        ApplyToGlove(record, &BaseGlove::ApplyHapticCapabilitiesData, "Haptic capabilities data");
        break;
    default:
        // The record is only logged here. It is deleted with the others when the round ends.
        KalvoSDK::Log::Error(s_DispatchTag, "Invalid Library data type! {}", record.GetType());
        break;
    }
}

// Record is deduced from the method pointer, so the cast at the end always goes to the type that
// method takes. The caller must still pick the method that fits the record's type.
template <typename Record>
void DeviceService::ApplyToGlove(const LibraryData::BaseLibraryData& record,
                                 bool (Gloves::BaseGlove::*apply)(const Record*),
                                 const char* recordName)
{
    const int index = FindGlove(record.GetDeviceID());
    if (index < 0)
    {
        KalvoSDK::Log::Warn(s_DispatchTag, "{} for missing device: {}", recordName, IDText(record.GetDeviceID()));
        return;
    }
    (m_Gloves[index].get()->*apply)(static_cast<const Record*>(&record));
}

void DeviceService::OnDeviceConnect(const LibraryData::DeviceConnect& record)
{
    // False also covers a known device that connects again, so a reconnect neither queues pairings
    // nor writes the line below.
    if (!CreateDevice(record))
    {
        return;
    }
    const bool isDongle = record.GetClassType() == Definitions::DeviceClassType::Dongle;
    if (isDongle)
    {
        // Gloves may have been advertised before this dongle was there, so its arrival starts
        // another pairing round.
        AutoPair();
    }
    KalvoSDK::Log::Info(s_DispatchTag, "{} is connected as {} {}", IDText(record.GetDeviceID()),
                        record.GetFamilyType(), isDongle ? "Dongle" : "Glove");
}

void DeviceService::OnDeviceInfo(const LibraryData::BaseLibraryData& record)
{
    const auto& info = static_cast<const LibraryData::DeviceInfo&>(record);
    const int glove = FindGlove(record.GetDeviceID());
    if (glove >= 0)
    {
        m_Gloves[glove]->ApplyDeviceInfo(&info);
    }
    // The dongles are searched even after a glove was found, because both may carry the same id.
    // Each match gets the information, and only an id in neither list is warned about.
    const int dongle = FindDongle(record.GetDeviceID());
    if (dongle >= 0)
    {
        m_Dongles[dongle]->ApplyDeviceInfo(&info);
    }
    if (glove < 0 && dongle < 0)
    {
        KalvoSDK::Log::Warn(s_DispatchTag, "{} does not exist?!", IDText(record.GetDeviceID()));
    }
}

void DeviceService::OnConnectedGloves(const LibraryData::BaseLibraryData& record)
{
    // The record's device id is that of the dongle reporting its gloves, not of a glove.
    const int index = FindDongle(record.GetDeviceID());
    if (index < 0)
    {
        KalvoSDK::Log::Warn(s_DispatchTag, "{} for missing device: {}", "ConnectedGloves",
                            IDText(record.GetDeviceID()));
        return;
    }
    m_Dongles[index]->ApplyConnectedGlovesInfo(static_cast<const LibraryData::ConnectedGloves*>(&record));
}

void DeviceService::OnAdvertisement(const LibraryData::BaseLibraryData& record)
{
    const auto& advertisement = static_cast<const LibraryData::Advertisement&>(record);
    const int index = FindAdvertisedGlove(record.GetDeviceID());
    if (index >= 0)
    {
        // A repeated advertisement only notes the dongle that saw it. Pairing is not started
        // again, so a glove that keeps advertising does not queue commands each time.
        m_AdvertisedGloves[index]->SeenByDongle(advertisement.GetDongleID());
        return;
    }
    auto glove = std::make_unique<Advertisements::AdvertisedGlove>(this, advertisement);
    // The dongle is noted and the glove is in the list before AutoPair runs, since AutoPair works
    // on the advertised gloves in the list.
    glove->SeenByDongle(advertisement.GetDongleID());
    m_AdvertisedGloves.push_back(std::move(glove));
    AutoPair();
}

bool DeviceService::CreateDevice(const LibraryData::DeviceConnect& record)
{
    if (record.GetClassType() == Definitions::DeviceClassType::Dongle)
    {
        return CreateDongle(record);
    }
    // Every class other than Dongle is treated as a glove. If no glove can be made of it,
    // CreateGlove logs the family type and returns false.
    return CreateGlove(record);
}

bool DeviceService::CreateDongle(const LibraryData::DeviceConnect& record)
{
    const int index = FindDongle(record.GetDeviceID());
    if (index >= 0)
    {
        // DeleteDevice keeps a dongle that is updating when it disconnects, so the same object is
        // still here when it connects again. That reconnect ends the update.
        if (m_Dongles[index]->IsUpdatingFirmware())
        {
            m_Dongles[index]->FinishFirmwareUpdate();
        }
        return false;
    }
    std::unique_ptr<Dongles::Dongle> dongle =
        Dongles::Dongle::Create(this, record.GetSourceLibrary(), record.GetDeviceID(), record.GetSerialNumber(),
                                record.GetFamilyType(), record.HasHaptics());
    if (dongle == nullptr)
    {
        return false;
    }
    AddDongle(std::move(dongle));
    return true;
}

bool DeviceService::CreateGlove(const LibraryData::DeviceConnect& record)
{
    const uint32_t id = record.GetDeviceID();
    const int index = FindGlove(id);
    if (index >= 0)
    {
        Gloves::BaseGlove& known = *m_Gloves[index];
        if (known.IsUpdatingFirmware())
        {
            known.FinishFirmwareUpdate();
        }
        // Done on each reconnect, with or without an update, because the glove may come back
        // through another dongle.
        known.SetDongleID(record.GetDongleID());
        return false;
    }
    std::unique_ptr<Gloves::BaseGlove> glove(
        Gloves::BaseGlove::Create(this, record.GetSourceLibrary(), record.GetIdentity()));
    if (glove == nullptr)
    {
        KalvoSDK::Log::Warn("CreateDevice", "Invalid Device type! {}", record.GetFamilyType());
        return false;
    }
    AddGlove(std::move(glove));
    // The glove is now connected, so its advertisement is dropped and later pairing rounds skip
    // it. This comes after the null check: a glove that could not be created keeps its
    // advertisement.
    const int advertised = FindAdvertisedGlove(id);
    if (advertised >= 0)
    {
        m_AdvertisedGloves.erase(m_AdvertisedGloves.begin() + advertised);
    }
    return true;
}

bool DeviceService::DeleteDevice(uint32_t id)
{
    std::string description;
    bool found = false;
    bool deleted = false;
    const int glove = FindGlove(id);
    if (glove >= 0)
    {
        found = true;
        // Built before the erase, which destroys the glove, because the log line at the end still
        // needs the text.
        description = fmt::format("{} Glove", m_Gloves[glove]->GetFamily());
        if (!m_Gloves[glove]->IsUpdatingFirmware())
        {
            m_Gloves.erase(m_Gloves.begin() + glove);
            // Erasing moves every later glove down by one: with gloves at 0, 1 and 2, removing 1
            // puts the last at 1 while the map still says 2. The map must be rebuilt before the
            // next lookup.
            IndexGloves();
            AutoPair();
            deleted = true;
        }
    }
    const int dongle = FindDongle(id);
    if (dongle >= 0)
    {
        found = true;
        description = fmt::format("{} Dongle", m_Dongles[dongle]->GetFamily());
        if (!m_Dongles[dongle]->IsUpdatingFirmware())
        {
            m_Dongles.erase(m_Dongles.begin() + dongle);
            deleted = true;
        }
    }
    if (!found)
    {
        KalvoSDK::Log::Warn("DeleteDevice", "{} does not exist?!", IDText(id));
    }
    else if (deleted)
    {
        KalvoSDK::Log::Info("DeleteDevice", "{} {} is disconnected", IDText(id), description);
    }
    return deleted;
}

void DeviceService::UpdateDevices(float deltaSeconds)
{
    for (const auto& dongle : m_Dongles)
    {
        dongle->Update(deltaSeconds);
        if (dongle->IsTimedOut())
        {
            // Only the id is noted, because erasing from the list here would invalidate the
            // running loop.
            m_TimedOutDevices.push_back(dongle->GetID());
        }
    }
    for (const auto& glove : m_Gloves)
    {
        glove->Update(deltaSeconds);
        if (glove->IsTimedOut())
        {
            m_TimedOutDevices.push_back(glove->GetID());
        }
    }
    for (size_t index = 0; index < m_AdvertisedGloves.size();)
    {
        m_AdvertisedGloves[index]->Update(deltaSeconds);
        if (m_AdvertisedGloves[index]->IsExpired())
        {
            // The next glove moves into this index, so the index stays as it is. With A, B and C
            // and B expired at 1, C is now at 1 and is still updated in this tick.
            m_AdvertisedGloves.erase(m_AdvertisedGloves.begin() + static_cast<std::ptrdiff_t>(index));
        }
        else
        {
            ++index;
        }
    }
}

void DeviceService::DeleteTimedOutDevices()
{
    for (const uint32_t id : m_TimedOutDevices)
    {
        // DeleteDevice still refuses a device that reports a running update. Its id is dropped
        // with the list and noted again next tick if it is still timed out.
        DeleteDevice(id);
    }
    m_TimedOutDevices.clear();
}

void DeviceService::SendDeviceDataToCoordinator(double deltaSeconds)
{
    const double remaining = m_LandscapeCountdown - deltaSeconds;
    // The countdown starts at 0, so the first tick of any length publishes a landscape. It
    // restarts at the full interval, without subtracting the overshoot.
    if (remaining < 0.0)
    {
        m_LandscapeCountdown = s_LandscapeInterval;
        PublishDeviceLandscape();
    }
    else
    {
        m_LandscapeCountdown = remaining;
    }
    // Runs after the landscape, so on a tick that sends both, the sinks get the landscape first.
    PublishGloveFrames();
}

void DeviceService::PublishGloveFrames()
{
    for (const auto& glove : m_Gloves)
    {
        if (!glove->HasGloveDataToSend())
        {
            continue;
        }
        // The sinks copy what they keep from the glove's own frame; the
        // handler, which may change what it is given, gets the service's copy.
        const Definitions::Glove* frame = glove->GetLatestFrame();
        {
            // The hold ends with this block, before the handler is called, so SetGloveDataSinks
            // waits for the sink calls only and not for a slow handler.
            const Hook<const GloveDataSinks>::Hold sinks = m_GloveDataSinks.Take();
            if (sinks)
            {
                for (Definitions::IGloveDataSink* sink : *sinks)
                {
                    sink->CloneAndAddGloveData(frame);
                }
            }
        }
        std::shared_ptr<const DeviceDataHandler> handler;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_HandlersMutex);
            handler = m_OnDeviceData;
        }
        if (handler != nullptr && frame != nullptr)
        {
            // The next frame, of this or another glove, overwrites this copy, so a handler must
            // copy whatever it wants to keep.
            m_HandlerFrame = *frame;
            (*handler)(&m_HandlerFrame);
        }
        // Also reached with no sinks and no handler set, so a frame nobody took counts as sent.
        glove->SentNewGloveData();
    }
}

void DeviceService::PublishDeviceLandscape()
{
    Definitions::DeviceLandscape landscape("DeviceService");
    landscape.SetLastSeen(KalvoSDK::PlatformSpecific::Clock::SystemNow());
    // Gloves go in first, then advertised gloves, then dongles: the check for an existing entry
    // and SlotInLandscape both read the glove entries already added.
    for (const auto& glove : m_Gloves)
    {
        landscape.AddGlove(glove->GetGloveLandscapeData().release());
    }
    for (const auto& advertised : m_AdvertisedGloves)
    {
        std::unique_ptr<Definitions::GloveLandscapeData> entry = advertised->GetGloveLandscapeData();
        // A connected glove's own entry wins over its advertisement.
        if (landscape.GetGloveLandscapeDataPtr(entry->GetID()) == nullptr)
        {
            landscape.AddGlove(entry.release());
        }
    }
    for (const auto& dongle : m_Dongles)
    {
        std::unique_ptr<Definitions::DongleLandscapeData> entry = dongle->GetLandscapeData();
        entry->SetLeftGloveID(SlotInLandscape(landscape, entry->GetLeftGloveID(), entry->GetID()));
        entry->SetRightGloveID(SlotInLandscape(landscape, entry->GetRightGloveID(), entry->GetID()));
        landscape.AddDongle(entry.release());
    }

    {
        const Hook<const GloveDataSinks>::Hold sinks = m_GloveDataSinks.Take();
        if (sinks)
        {
            for (Definitions::IGloveDataSink* sink : *sinks)
            {
                sink->CloneAndAddLandscapeData(&landscape);
            }
        }
    }
    std::shared_ptr<const LandscapeDataHandler> handler;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_HandlersMutex);
        handler = m_OnLandscapeData;
    }
    // The handler comes after the sinks, so changes it makes do not reach them. The landscape is a
    // local object, and the pointer is invalid once this method returns.
    if (handler != nullptr)
    {
        (*handler)(&landscape);
    }
}

void DeviceService::ProcessDatarate(double deltaSeconds)
{
    const float remaining = m_DatarateCountdown - static_cast<float>(deltaSeconds);
    if (remaining > 0.0f)
    {
        m_DatarateCountdown = remaining;
        return;
    }
    m_DatarateCountdown = s_DatarateWindow;
    for (const auto& glove : m_Gloves)
    {
        // The overshoot is added to the window: with 0.25 s left and a tick of 0.5 s, remaining is
        // -0.25 and the gloves are given 10.25 s.
        glove->ProcessDatarate(s_DatarateWindow - remaining);
    }
}
} // namespace Devices
} // namespace HubraLite
