#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
#include "HubraLite/Devices/Device.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// The step of an Unpair command on a connected glove: gloves with magnetic
// fingertip sensors first stop their sensor board (on a worker thread, since
// the bridge call blocks until the glove answers), then the unpair request
// goes to the command's dongle through the glove's bridge. Both requests are
// tried at most ten times, 0.1 seconds apart. A glove registers it for Unpair
// with AddStep<GloveUnpair>().
//
// Threads: built and advanced on the device service thread; the worker thread
// only calls the bridge, writes m_WorkerResult and clears m_Busy (an atomic,
// released after the result is written). The destructor joins a running
// worker, so deleting the glove mid-request waits for the bridge call instead
// of ending the process.
class GloveUnpair final : public CommandStep<Unpair, Device>
{
public:
    static constexpr uint32_t s_MaxAttempts = 10;
    static constexpr double s_RetryDelaySeconds = 0.1;
    // The name of the sensor-stop worker thread.
    static constexpr const char* s_WorkerThreadName = "GloveUnpair";

    GloveUnpair(std::shared_ptr<Unpair> command, Device* glove);
    ~GloveUnpair() override;

    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, Device* glove);

private:
    StepResult SetRunningStart();
    StepResult SetRunningWait();
    StepResult SetRunningFinish();
    StepResult TryUnpair();
    void JoinWorker();

    uint32_t m_UnpairAttempts = 0;
    uint32_t m_StopAttempts = 0;
    std::atomic<bool> m_Busy{false};
    std::thread m_Worker;
    bool m_WorkerResult = false;
};
} // namespace Command
} // namespace Devices
} // namespace HubraLite
