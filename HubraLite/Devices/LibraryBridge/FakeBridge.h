#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
// A bridge without hardware: once started it announces one simulated left
// Tarvi3 glove to the device service and then streams changing flex and IMU
// records for it every 3 milliseconds, so that the device service and
// everything after it can run without a dongle or glove. Every command
// operation keeps the interface's refusal; in particular it carries no glove
// calibration, so the simulated glove cannot be calibrated.
//
// The device service must outlive the bridge (or at least its destruction):
// the worker hands records to it until the destructor has joined the worker.
// A stopped service refuses the records, and the bridge deletes them.
//
// Threads: the running flag is an atomic shared between the worker and the
// thread that destroys the bridge; the counter belongs to the worker thread
// ("FakeBridge"). Init, Stop and the destructor run on the owning thread (Stop
// also on the thread that ends the process). No lock.
class FakeBridge final : public ILibraryBridge
{
public:
    static constexpr uint32_t s_SimulatedDeviceID = 0x12345678;
    static constexpr const char* s_ThreadName = "FakeBridge";

    FakeBridge() = default;
    ~FakeBridge() override;

    std::string GetName() const override { return "FakeBridge"; }
    // Starts the worker; false (with an error line) without a device service
    // or when the worker is already started or cannot be started.
    bool Init() override;
    // Ends the worker (joined unless it is the calling thread).
    void Stop() override;

private:
    void RunningThread();
    // One tick of the worker: offers the connect until it is accepted, then
    // sends the tick's flex and IMU records. Returns the accepted flag.
    bool Tick(bool accepted);
    bool OfferConnect();
    void SendFlexData();
    void SendIMUData();

    std::atomic<bool> m_Running{false};
    uint32_t m_Counter = 0;
    std::unique_ptr<std::thread> m_Thread;
};
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
