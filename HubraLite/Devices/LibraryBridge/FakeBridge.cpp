/*
 * Simulates a glove with one worker thread that hands records to the device service. Init starts
 * the worker, which repeats the connect record until the service accepts it and only then sends
 * sensor records. A counter advanced once per tick chooses which records are due and supplies
 * their values. Stop clears the running flag and joins the worker, and the destructor relies on
 * it.
 */
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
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
constexpr std::chrono::milliseconds s_TickInterval(3);
constexpr size_t s_FlexValueCount = 10;
constexpr size_t s_IMUCount = 6;
} // namespace

FakeBridge::~FakeBridge()
{
    Stop();
}

void FakeBridge::Stop()
{
    m_Running = false;
    // A thread cannot join itself, so a call from the worker only clears the flag and leaves the
    // join to a later Stop or the destructor.
    if (m_Thread != nullptr && m_Thread->joinable() && m_Thread->get_id() != std::this_thread::get_id())
    {
        m_Thread->join();
    }
}

bool FakeBridge::Init()
{
    if (GetDeviceService() == nullptr)
    {
        KalvoSDK::Log::Error("Init", "No Device Service");
        return false;
    }
    // Stop does not reset m_Thread, so a stopped bridge cannot be started again either.
    if (m_Thread != nullptr)
    {
        KalvoSDK::Log::Error("Init", "The FakeBridge is already running.");
        return false;
    }

    // Set before the worker starts, so that a bridge destroyed right after
    // Init always stops its worker.
    m_Running = true;
    std::string reason;
    std::unique_ptr<std::thread> thread(new (std::nothrow) std::thread);
    if (thread == nullptr)
    {
        reason = "no memory";
    }
    if (thread == nullptr ||
        !KalvoSDK::PlatformSpecific::StartThread(*thread, s_ThreadName, KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit,
                                                  [this] { RunningThread(); }, reason))
    {
        m_Running = false;
        KalvoSDK::Log::Error("Init", "The FakeBridge thread could not be started: {}", reason);
        return false;
    }
    // Only the pointer moves; the thread object stays where StartThread filled it.
    m_Thread = std::move(thread);
    return true;
}

void FakeBridge::RunningThread()
{
    bool accepted = false;
    while (m_Running)
    {
        accepted = Tick(accepted);
        std::this_thread::sleep_for(s_TickInterval);
    }
}

bool FakeBridge::Tick(bool accepted)
{
    if (!accepted)
    {
        return OfferConnect();
    }

    // The pattern repeats every six ticks: 1 and 5 send both records, 2 and 4 only flex, 3 only
    // IMU, and 6 none.
    ++m_Counter;
    if (m_Counter % 3 != 0)
    {
        SendFlexData();
    }
    if (m_Counter % 2 != 0)
    {
        SendIMUData();
    }
    return true;
}

// Builds a new record for each attempt, because HandOver deletes a refused one.
bool FakeBridge::OfferConnect()
{
    // The simulated glove shows as a glove connected by cable (its own
    // dongle), so that automatic assignment gives it a user as it gives one
    // to a real wired glove; a glove without dongle would get none.
    return HandOver(std::make_unique<LibraryData::DeviceConnect>(
        s_SimulatedDeviceID, s_SimulatedDeviceID, s_SimulatedDeviceID, Definitions::DeviceClassType::Glove,
        Definitions::DeviceFamilyType::Tarvi3, Definitions::Side::Left, false));
}

void FakeBridge::SendFlexData()
{
    // A ramp from 0 to 0.99 that restarts every 100 ticks: counter 250 gives 0.5 for all ten
    // values. A refused record is simply lost; the connect is not offered again.
    const float value = static_cast<float>(m_Counter % 100) * 0.01f;
    HandOver(std::make_unique<LibraryData::FlexData>(s_SimulatedDeviceID, std::vector<float>(s_FlexValueCount, value)));
}

void FakeBridge::SendIMUData()
{
    // Counter 51 gives w = 0.2, while z stays 1, so all six orientations turn together as the
    // counter runs.
    const float w = static_cast<float>((m_Counter % 255) / 255.0);
    std::vector<glm::quat> orientations(s_IMUCount, glm::quat(w, 0.0f, 0.0f, 1.0f));
    HandOver(std::make_unique<LibraryData::IMUData>(s_SimulatedDeviceID, std::move(orientations)));
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
