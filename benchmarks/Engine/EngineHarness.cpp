// EngineHarness: times the whole engine without hardware, through the same
// exported functions an application calls.
//
//   1. Latency: a simulated left Tarvi3 glove (wired, its own dongle) hands one
//      sample at a time (an IMU record, then the flex record that completes the
//      sample) to the device service; the clock is read just before the first
//      record goes in, and again in the application's raw-skeleton callback and
//      skeleton callback. The next sample follows a random gap after both
//      callbacks came, so that the samples land at every phase of the service
//      ticks and of the glove's output grid. The device service also reports
//      when the glove frame left it (its device data handler), which splits the
//      latency into "waiting for the glove's output moment" and "coordinator
//      plus callbacks".
//   2. CPU: the CPU time of the engine's threads (scheduler run time from
//      /proc/self/task, so neither the harness's own threads nor other load on
//      the machine count) over a fixed run with the main thread asleep: with
//      the engine's own built-in device bridges and no device attached, then
//      (the built-in bridges left out) without a glove, with the glove
//      streaming, and with the glove streaming into a loaded hand skeleton; and the HID bridge (the product's
//      timing, its silence limit lifted) over an in-memory HID library with one HID glove that is plugged in
//      but sends nothing, whose input thread ("HID input") should sleep in its reads. A per-thread split shows
//      which thread spends it, and the wake-ups per second (voluntary plus involuntary
//      context switches from /proc/self/task/*/status) how often the engine's
//      threads ran.
//   3. Scaling: 4 and then 16 simulated gloves, each with its own automatic
//      user and its own hand skeleton; the other gloves stream while the first
//      one is timed, then all of them stream for the CPU run.
//
// Usage: EngineHarness [frames] [seconds] [--rate=Hz] [--max-gap-us=N] [--gloves=N,N] [--hid-only] [--verbose]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/HID/HIDAPIBridge.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "benchmarks/support/ThreadTimes.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/Devices/HID/FakeHidApi.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"

namespace
{
using KalvoBench::ReadThreadTimes;
using KalvoBench::ThreadTimes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The timed glove; the others follow it (s_GloveID + 1, + 2, ...).
constexpr uint32_t s_GloveID = 0x12345678;
constexpr size_t s_FlexCount = 10;
constexpr size_t s_IMUCount = 6;
// Samples sent before the timed ones: the glove's pacing settles first.
constexpr int s_WarmupFrames = 50;
// A sample whose callbacks have not come by then counts as lost.
constexpr auto s_CallbackTimeout = 250ms;

// ---- Options ----------------------------------------------------------------

struct Options
{
    int frames = 2000;
    double seconds = 10.0;
    double streamRateHz = 120.0;
    int maxGapMicroseconds = 12000;
    // Glove counts of the scaling runs after the one-glove runs.
    std::vector<int> scaleGloves{4, 16};
    // Only the CPU run with the silent HID glove.
    bool hidOnly = false;
    bool verbose = false;
};

void PrintUsage()
{
    std::printf(
        "Usage: EngineHarness [frames] [seconds] [--rate=Hz] [--max-gap-us=N] [--gloves=N,N] [--hid-only] "
        "[--verbose]\n"
        "  frames         timed samples per latency run (default 2000, at least 1)\n"
        "  seconds        length of each CPU run (default 10)\n"
        "  --rate=Hz      samples per second of the streaming glove in the CPU runs (default 120)\n"
        "  --max-gap-us=N largest random gap between latency samples (default 12000, about one\n"
        "                 output period of the glove plus one)\n"
        "  --gloves=N,N   glove counts of the scaling runs (default 4,16; 'none' skips them)\n"
        "  --hid-only     only the CPU run of the HID bridge with one silent HID glove\n"
        "  --verbose      print the engine's log lines\n");
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help")
        {
            PrintUsage();
            std::exit(0);
        }
        if (argument == "--verbose")
        {
            options.verbose = true;
        }
        else if (argument == "--hid-only")
        {
            options.hidOnly = true;
        }
        else if (argument.rfind("--rate=", 0) == 0)
        {
            options.streamRateHz = std::atof(argument.c_str() + 7);
        }
        else if (argument.rfind("--gloves=", 0) == 0)
        {
            options.scaleGloves.clear();
            const std::string list = argument.substr(9);
            size_t start = 0;
            while (list != "none" && start < list.size())
            {
                const size_t comma = list.find(',', start);
                const int count = std::atoi(list.substr(start, comma - start).c_str());
                if (count < 2 || count > 32)
                {
                    return false;
                }
                options.scaleGloves.push_back(count);
                start = comma == std::string::npos ? list.size() : comma + 1;
            }
        }
        else if (argument.rfind("--max-gap-us=", 0) == 0)
        {
            options.maxGapMicroseconds = std::atoi(argument.c_str() + 13);
        }
        else if (positional == 0)
        {
            options.frames = std::atoi(argument.c_str());
            ++positional;
        }
        else if (positional == 1)
        {
            options.seconds = std::atof(argument.c_str());
            ++positional;
        }
        else
        {
            return false;
        }
    }
    return options.frames >= 1 && options.seconds > 0.0 && options.streamRateHz > 0.0 &&
           options.maxGapMicroseconds >= 0;
}

// ---- What the application's callbacks saw ----------------------------------

// Written on the "Callbacks" thread (and the glove frame stamp on the "Devices"
// thread); read by the main thread. Everything under the one mutex.
struct Observed
{
    std::mutex mutex;
    std::condition_variable changed;

    // Landscape: whether the automatic user holds the timed glove, and the
    // user holding each harness glove (absent: none).
    bool userHoldsGlove = false;
    std::map<uint32_t, uint32_t> userOfGlove;
    // The skeleton driven by the timed glove's user (0: none loaded).
    uint32_t timedSkeletonID = 0;

    // Totals, to check that every sample gave one callback of each kind.
    uint64_t rawSkeletons = 0;
    uint64_t skeletons = 0;
    uint64_t gloveFrames = 0;

    // Armed by the main thread before a sample goes in; the first callback
    // afterwards stamps its arrival and disarms.
    bool rawArmed = false;
    bool skeletonArmed = false;
    bool frameArmed = false;
    Clock::time_point rawArrival{};
    Clock::time_point skeletonArrival{};
    Clock::time_point frameArrival{};

    // Log lines of warning and error severity.
    uint64_t warnings = 0;
    uint64_t errors = 0;
};
Observed* s_Observed = nullptr;
bool s_VerboseLog = false;

void OnLog(int severity, const char* text, uint32_t length)
{
    if (severity >= 2 && s_Observed != nullptr)
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        ++(severity >= 3 ? s_Observed->errors : s_Observed->warnings);
    }
    if (s_VerboseLog)
    {
        std::fprintf(stderr, "[engine %d] %.*s\n", severity, static_cast<int>(length), text);
    }
}

void OnLandscape(const Landscape* landscape)
{
    std::map<uint32_t, uint32_t> users;
    for (uint32_t i = 0; i < landscape->gloveDevices.gloveCount; ++i)
    {
        const uint32_t id = landscape->gloveDevices.gloves[i].id;
        if (id < s_GloveID || id >= s_GloveID + 64 || landscape->gloveDevices.gloves[i].excluded)
        {
            continue;
        }
        for (uint32_t u = 0; u < landscape->users.userCount; ++u)
        {
            if (landscape->users.users[u].leftGloveID == id)
            {
                users[id] = landscape->users.users[u].id;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        s_Observed->userHoldsGlove = users.count(s_GloveID) != 0;
        s_Observed->userOfGlove.swap(users);
    }
    s_Observed->changed.notify_all();
}

void OnRawSkeleton(const SkeletonStreamInfo* info)
{
    const Clock::time_point now = Clock::now();
    // Only a stream that carries the timed glove's hand counts.
    bool timed = false;
    for (uint32_t i = 0; i < info->skeletonsCount && !timed; ++i)
    {
        RawSkeletonInfo skeleton;
        RawSkeletonInfo_Init(&skeleton);
        timed = HubraSdk_GetRawSkeletonInfo(i, &skeleton) == SdkResult_Success && skeleton.gloveId == s_GloveID;
    }
    if (!timed)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        ++s_Observed->rawSkeletons;
        if (s_Observed->rawArmed)
        {
            s_Observed->rawArmed = false;
            s_Observed->rawArrival = now;
        }
    }
    s_Observed->changed.notify_all();
}

void OnSkeleton(const SkeletonStreamInfo* info)
{
    const Clock::time_point now = Clock::now();
    uint32_t timedID = 0;
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        timedID = s_Observed->timedSkeletonID;
    }
    // Only a stream that carries the timed glove's skeleton counts.
    bool timed = false;
    for (uint32_t i = 0; i < info->skeletonsCount && !timed; ++i)
    {
        SkeletonInfo skeleton;
        SkeletonInfo_Init(&skeleton);
        timed = HubraSdk_GetSkeletonInfo(i, &skeleton) == SdkResult_Success && skeleton.id == timedID;
    }
    if (timedID == 0 || !timed)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        ++s_Observed->skeletons;
        if (s_Observed->skeletonArmed)
        {
            s_Observed->skeletonArmed = false;
            s_Observed->skeletonArrival = now;
        }
    }
    s_Observed->changed.notify_all();
}

// Device service thread: a glove frame leaves the device service. The service
// calls this just after handing the frame to the coordinator (and the
// calibration service), so the stamp is a few microseconds late, more when the
// thread is preempted in between.
void OnGloveFrame(HubraLite::Definitions::Glove* frame)
{
    const Clock::time_point now = Clock::now();
    if (frame == nullptr || frame->GetInfo().GetDeviceID() != s_GloveID)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        ++s_Observed->gloveFrames;
        if (s_Observed->frameArmed)
        {
            s_Observed->frameArmed = false;
            s_Observed->frameArrival = now;
        }
    }
    // The callbacks may come first (the coordinator is woken by the frame
    // before this handler runs): the sample is complete only with all three.
    s_Observed->changed.notify_all();
}

// ---- The simulated glove ----------------------------------------------------

// One left Tarvi3 glove connected by cable (its dongle id is its own id), as
// the engine's FakeBridge announces it. A Tarvi3 frame needs ten flex values
// and six IMU orientations; the glove queues a sample when the flex record
// arrives, so a sample is an IMU record followed by a flex record.
//
// Once started, the worker offers the connect until the device service takes
// it. Afterwards the glove either streams samples at a fixed rate on its worker
// (Stream) or sends nothing by itself, and the main thread sends single
// samples (SendSample).
//
// Threads: Init and the destructor run on the thread that owns the bridge;
// the worker and the main thread send samples under m_SendMutex.
class HarnessBridge final : public HubraLite::Devices::LibraryBridge::ILibraryBridge
{
public:
    explicit HarnessBridge(uint32_t gloveID) : m_GloveID(gloveID) {}

    ~HarnessBridge() override
    {
        {
            std::lock_guard<std::mutex> lock(m_StateMutex);
            m_Running = false;
        }
        m_StateChanged.notify_all();
        if (m_Thread.joinable())
        {
            m_Thread.join();
        }
    }

    std::string GetName() const override { return "EngineHarnessBridge"; }
    uint32_t GetGloveID() const { return m_GloveID; }

    bool Init() override
    {
        if (GetDeviceService() == nullptr || m_Thread.joinable())
        {
            return false;
        }
        m_Running = true;
        m_Thread = std::thread(&HarnessBridge::RunningThread, this);
        return true;
    }

    bool WaitUntilAccepted(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_StateMutex);
        return m_StateChanged.wait_for(lock, timeout, [this] { return m_Accepted; });
    }

    // Streams samples at the rate on the worker; 0 stops streaming.
    void Stream(double rateHz)
    {
        {
            std::lock_guard<std::mutex> lock(m_StateMutex);
            m_StreamRateHz = rateHz;
        }
        m_StateChanged.notify_all();
    }

    // Hands one sample to the device service. `sent` receives the moment just
    // before the first record went in. False when the service refused one.
    bool SendSample(Clock::time_point& sent)
    {
        std::lock_guard<std::mutex> lock(m_SendMutex);
        ++m_Counter;
        // Every sample differs from the one before, in flex and orientation.
        const float phase = static_cast<float>(m_Counter % 200) / 200.0f;
        const float flex = 0.5f + 0.4f * std::sin(phase * 6.2831853f);
        const glm::quat turn = glm::angleAxis(0.3f * std::sin(phase * 6.2831853f), glm::vec3(0.0f, 0.0f, 1.0f));
        std::vector<glm::quat> orientations(s_IMUCount, turn);
        auto imu = std::make_unique<HubraLite::Devices::LibraryData::IMUData>(m_GloveID, std::move(orientations));
        auto flexRecord = std::make_unique<HubraLite::Devices::LibraryData::FlexData>(
            m_GloveID, std::vector<float>(s_FlexCount, flex));
        sent = Clock::now();
        const bool imuTaken = HandOver(std::move(imu));
        const bool flexTaken = HandOver(std::move(flexRecord));
        return imuTaken && flexTaken;
    }

private:
    void RunningThread()
    {
        KalvoSDK::PlatformSpecific::SetCurrentThreadName("HarnessGlove");
        std::unique_lock<std::mutex> lock(m_StateMutex);
        while (m_Running && !m_Accepted)
        {
            lock.unlock();
            const bool accepted = HandOver(std::make_unique<HubraLite::Devices::LibraryData::DeviceConnect>(
                m_GloveID, m_GloveID, m_GloveID, HubraLite::Definitions::DeviceClassType::Glove,
                HubraLite::Definitions::DeviceFamilyType::Tarvi3, HubraLite::Definitions::Side::Left, false));
            lock.lock();
            if (accepted)
            {
                m_Accepted = true;
                m_StateChanged.notify_all();
            }
            else
            {
                m_StateChanged.wait_for(lock, 3ms, [this] { return !m_Running; });
            }
        }

        Clock::time_point next = Clock::now();
        while (m_Running)
        {
            if (m_StreamRateHz <= 0.0)
            {
                m_StateChanged.wait(lock, [this] { return !m_Running || m_StreamRateHz > 0.0; });
                next = Clock::now();
                continue;
            }
            const auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / m_StreamRateHz));
            lock.unlock();
            Clock::time_point sent;
            SendSample(sent);
            lock.lock();
            next += period;
            // Far behind (a stall): restart the grid rather than burst.
            if (Clock::now() > next + 10 * period)
            {
                next = Clock::now();
            }
            m_StateChanged.wait_until(lock, next, [this] { return !m_Running || m_StreamRateHz <= 0.0; });
        }
    }

    const uint32_t m_GloveID;
    std::mutex m_StateMutex;
    std::condition_variable m_StateChanged;
    bool m_Running = false;
    bool m_Accepted = false;
    double m_StreamRateHz = 0.0;

    std::mutex m_SendMutex;
    uint32_t m_Counter = 0;

    std::thread m_Thread;
};

// ---- Statistics -------------------------------------------------------------

struct Summary
{
    size_t count = 0;
    double min = 0, median = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
};

// Nearest-rank percentiles of microsecond values, reported in milliseconds.
Summary Summarise(std::vector<double> values)
{
    Summary summary;
    if (values.empty())
    {
        return summary;
    }
    std::sort(values.begin(), values.end());
    const auto rank = [&](double fraction) {
        const size_t index = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
        return values[std::min(values.size() - 1, index == 0 ? 0 : index - 1)] / 1000.0;
    };
    double sum = 0;
    for (const double value : values)
    {
        sum += value;
    }
    summary.count = values.size();
    summary.min = values.front() / 1000.0;
    summary.median = rank(0.5);
    summary.p90 = rank(0.9);
    summary.p99 = rank(0.99);
    summary.max = values.back() / 1000.0;
    summary.mean = sum / static_cast<double>(values.size()) / 1000.0;
    return summary;
}

double Microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// ---- Latency run ------------------------------------------------------------

struct LatencyRun
{
    std::vector<double> toGloveFrame; // input -> frame leaves the device service
    std::vector<double> toRaw;        // input -> raw-skeleton callback
    std::vector<double> frameToRaw;   // frame leaves the device service -> raw-skeleton callback
    std::vector<double> toSkeleton;   // input -> skeleton callback
    int lost = 0;
    int refused = 0;
    uint64_t rawCallbacks = 0;
    uint64_t skeletonCallbacks = 0;
    uint64_t gloveFrames = 0;
    int sentSamples = 0;
};

LatencyRun MeasureLatency(HarnessBridge& bridge, const Options& options, bool withSkeleton, std::mt19937& random)
{
    LatencyRun run;
    std::uniform_int_distribution<int> gap(0, options.maxGapMicroseconds);
    uint64_t rawAtStart = 0, skeletonsAtStart = 0, framesAtStart = 0;
    const int total = s_WarmupFrames + options.frames;
    for (int index = 0; index < total; ++index)
    {
        if (index == s_WarmupFrames)
        {
            std::lock_guard<std::mutex> lock(s_Observed->mutex);
            rawAtStart = s_Observed->rawSkeletons;
            skeletonsAtStart = s_Observed->skeletons;
            framesAtStart = s_Observed->gloveFrames;
        }
        {
            std::lock_guard<std::mutex> lock(s_Observed->mutex);
            s_Observed->rawArmed = true;
            s_Observed->skeletonArmed = withSkeleton;
            s_Observed->frameArmed = true;
        }
        Clock::time_point sent;
        if (!bridge.SendSample(sent))
        {
            ++run.refused;
        }
        bool complete = false;
        Clock::time_point raw, skeleton, frame;
        {
            std::unique_lock<std::mutex> lock(s_Observed->mutex);
            complete = s_Observed->changed.wait_for(lock, s_CallbackTimeout, [] {
                return !s_Observed->rawArmed && !s_Observed->skeletonArmed && !s_Observed->frameArmed;
            });
            raw = s_Observed->rawArrival;
            skeleton = s_Observed->skeletonArrival;
            frame = s_Observed->frameArrival;
            const bool frameSeen = !s_Observed->frameArmed;
            s_Observed->rawArmed = s_Observed->skeletonArmed = s_Observed->frameArmed = false;
            complete = complete && frameSeen;
        }
        if (index >= s_WarmupFrames)
        {
            ++run.sentSamples;
            if (complete)
            {
                run.toGloveFrame.push_back(Microseconds(frame - sent));
                run.toRaw.push_back(Microseconds(raw - sent));
                run.frameToRaw.push_back(Microseconds(raw - frame));
                if (withSkeleton)
                {
                    run.toSkeleton.push_back(Microseconds(skeleton - sent));
                }
            }
            else
            {
                ++run.lost;
            }
        }
        if (!complete)
        {
            // Let a late callback of this sample pass before the next is armed.
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
    }
    // The last sample's callbacks have come; a stray one would still show.
    std::this_thread::sleep_for(20ms);
    std::lock_guard<std::mutex> lock(s_Observed->mutex);
    run.rawCallbacks = s_Observed->rawSkeletons - rawAtStart;
    run.skeletonCallbacks = s_Observed->skeletons - skeletonsAtStart;
    run.gloveFrames = s_Observed->gloveFrames - framesAtStart;
    return run;
}

// ---- CPU run ----------------------------------------------------------------

// Threads of the harness itself: the main thread and the simulated gloves.
bool IsHarnessThread(const std::string& name)
{
    return name == "EngineHarness" || name == "HarnessGlove";
}

struct CpuRun
{
    std::string label;
    double wallSeconds = 0;
    // CPU-ms per second of the engine's threads (the harness's excluded).
    double engineCpuMsPerSecond = 0;
    // Wake-ups per second of the engine's threads.
    double engineWakeupsPerSecond = 0;
    // CPU-ms per second and wake-ups per second of each thread name (threads
    // of one name summed).
    std::map<std::string, double> perThread;
    std::map<std::string, double> wakeupsPerThread;
    uint64_t rawCallbacks = 0;
    uint64_t skeletonCallbacks = 0;
};

CpuRun MeasureCpu(const std::string& label, double seconds)
{
    // Whatever was just started settles first.
    std::this_thread::sleep_for(1s);
    CpuRun run;
    run.label = label;
    uint64_t rawBefore = 0, skeletonsBefore = 0;
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        rawBefore = s_Observed->rawSkeletons;
        skeletonsBefore = s_Observed->skeletons;
    }
    const ThreadTimes threadsBefore = ReadThreadTimes();
    const Clock::time_point start = Clock::now();

    // The application's main thread does nothing meanwhile.
    {
        std::mutex idle;
        std::condition_variable never;
        std::unique_lock<std::mutex> lock(idle);
        never.wait_until(lock, start + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds)),
                         [] { return false; });
    }

    const Clock::time_point end = Clock::now();
    const ThreadTimes threadsAfter = ReadThreadTimes();
    run.wallSeconds = std::chrono::duration<double>(end - start).count();
    for (const auto& [tid, after] : threadsAfter.byThread)
    {
        const auto before = threadsBefore.byThread.find(tid);
        const bool known = before != threadsBefore.byThread.end();
        const double cpu =
            static_cast<double>(after.runNanoseconds - (known ? before->second.runNanoseconds : 0)) / 1e6 /
            run.wallSeconds;
        const double wakeups =
            static_cast<double>(after.switches - (known ? before->second.switches : 0)) / run.wallSeconds;
        run.perThread[after.name] += cpu;
        run.wakeupsPerThread[after.name] += wakeups;
        if (!IsHarnessThread(after.name))
        {
            run.engineCpuMsPerSecond += cpu;
            run.engineWakeupsPerSecond += wakeups;
        }
    }
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        run.rawCallbacks = s_Observed->rawSkeletons - rawBefore;
        run.skeletonCallbacks = s_Observed->skeletons - skeletonsBefore;
    }
    return run;
}

// ---- Reporting --------------------------------------------------------------

void PrintLatencyHeader()
{
    std::printf("%-44s %6s %8s %8s %8s %8s %8s %8s\n", "latency (ms)", "n", "min", "median", "p90", "p99",
                "max", "mean");
}

void PrintLatencyRow(const char* name, const std::vector<double>& values)
{
    const Summary s = Summarise(values);
    std::printf("%-44s %6zu %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", name, s.count, s.min, s.median, s.p90, s.p99,
                s.max, s.mean);
}

void PrintLatencyChecks(const LatencyRun& run, bool withSkeleton)
{
    std::printf("  samples %d, lost (no callback within %lld ms) %d, refused %d; glove frames %llu, "
                "raw-skeleton callbacks %llu",
                run.sentSamples, static_cast<long long>(s_CallbackTimeout.count()), run.lost, run.refused,
                static_cast<unsigned long long>(run.gloveFrames), static_cast<unsigned long long>(run.rawCallbacks));
    if (withSkeleton)
    {
        std::printf(", skeleton callbacks %llu", static_cast<unsigned long long>(run.skeletonCallbacks));
    }
    std::printf("\n");
}

void PrintCpu(const std::vector<CpuRun>& runs)
{
    std::printf("%-44s %7s %10s %10s %10s %9s %9s\n", "CPU (engine threads)", "wall s", "CPU-ms/s", "% of core",
                "wake-ups/s", "raw cb/s", "skel cb/s");
    for (const CpuRun& run : runs)
    {
        std::printf("%-44s %7.2f %10.2f %9.2f%% %10.0f %9.1f %9.1f\n", run.label.c_str(), run.wallSeconds,
                    run.engineCpuMsPerSecond, run.engineCpuMsPerSecond / 10.0, run.engineWakeupsPerSecond,
                    static_cast<double>(run.rawCallbacks) / run.wallSeconds,
                    static_cast<double>(run.skeletonCallbacks) / run.wallSeconds);
    }
    std::map<std::string, bool> names;
    for (const CpuRun& run : runs)
    {
        for (const auto& entry : run.perThread)
        {
            names[entry.first] = true;
        }
    }
    const auto table = [&](const char* title, const char* format, bool wakeups) {
        std::printf("\n%s\n%-18s", title, "thread");
        for (size_t i = 0; i < runs.size(); ++i)
        {
            std::printf(" %9s", ("run " + std::to_string(i + 1)).c_str());
        }
        std::printf("\n");
        for (const auto& name : names)
        {
            std::printf("%-18s", name.first.c_str());
            for (const CpuRun& run : runs)
            {
                const auto& values = wakeups ? run.wakeupsPerThread : run.perThread;
                const auto found = values.find(name.first);
                std::printf(format, found != values.end() ? found->second : 0.0);
            }
            std::printf("\n");
        }
    };
    table("CPU-ms per second by thread (scheduler run time; harness threads not in the engine total):", " %9.3f",
          false);
    table("Wake-ups per second by thread (voluntary + involuntary context switches):", " %9.0f", true);
}

bool Check(SdkResult result, const char* what)
{
    if (result != SdkResult_Success)
    {
        std::fprintf(stderr, "EngineHarness: %s failed with %d\n", what, static_cast<int>(result));
        return false;
    }
    return true;
}

// A scratch home, settings and working folder, so that the run writes nothing
// into the real home directory (and sends no telemetry); removed at the end.
struct ScratchFolder
{
    std::filesystem::path root;

    bool Create()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kalvo-harness-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            return false;
        }
        root = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "work");
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // As in the test suite: the engines of a run post no telemetry.
        setenv("DO_NOT_TRACK", "1", 1);
        return chdir((root / "work").c_str()) == 0;
    }

    ~ScratchFolder()
    {
        if (!root.empty())
        {
            std::error_code ignored;
            std::filesystem::current_path(root.parent_path(), ignored);
            std::filesystem::remove_all(root, ignored);
        }
    }
};
// Initialises the library and connects the engine with the harness's
// callbacks; false (shut down again) on failure.
bool ConnectEngine()
{
    if (!Check(HubraSdk_RegisterCallbackForOnLog(&OnLog), "HubraSdk_RegisterCallbackForOnLog") ||
        !Check(HubraSdk_InitializeIntegrated(), "HubraSdk_InitializeIntegrated"))
    {
        return false;
    }
    CoordinateSystemVUH coordinateSystem;
    CoordinateSystemVUH_Init(&coordinateSystem);
    coordinateSystem.view = AxisView_NegativeZ;
    coordinateSystem.up = AxisPolarity_PositiveY;
    coordinateSystem.handedness = Side_Left;
    coordinateSystem.unitScale = 1.0f;
    // The built-in hand files hold local transforms.
    if (!Check(HubraSdk_InitializeCoordinateSystemWithVUH(coordinateSystem, false), "coordinate system") ||
        !Check(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscape), "landscape callback") ||
        !Check(HubraSdk_RegisterCallbackForRawSkeletonStream(&OnRawSkeleton), "raw skeleton callback") ||
        !Check(HubraSdk_RegisterCallbackForSkeletonStream(&OnSkeleton), "skeleton callback") ||
        !Check(HubraSdk_ConnectGRPC(), "HubraSdk_ConnectGRPC"))
    {
        HubraSdk_ShutDown();
        return false;
    }
    return true;
}

// ---- The silent HID glove ---------------------------------------------------

// A Tarvi3 HID glove as the in-memory HID library presents it: it opens, has
// its report descriptor, device and version information, and never sends a
// report.
KalvoTest::FakeHidApi::Device SilentHidGlove()
{
    using namespace KalvoTest::Hid;
    KalvoTest::FakeHidApi::Device glove;
    glove.descriptor = GloveDescriptor();
    glove.productID = 0x424;
    std::vector<uint8_t> info{4};
    const std::vector<uint8_t> body = DeviceInfoBody(0x424, s_GloveID + 100);
    info.insert(info.end(), body.begin(), body.end());
    glove.features[4] = info;
    std::vector<uint8_t> version{7};
    for (const std::u16string& text : {std::u16string(u"v2.10.3"), std::u16string(), std::u16string(), std::u16string()})
    {
        AppendText16(version, text);
    }
    version.push_back(1);
    glove.features[7] = version;
    return glove;
}

// Connects the engine with only the HID bridge built in, over the in-memory
// HID library with one silent glove, and measures its CPU and wake-ups.
// False (shut down again) when the glove's input thread never started.
bool MeasureSilentHidGlove(const Options& options, std::vector<CpuRun>& cpuRuns)
{
    // Outlives the engine: the bridge reads it until the engine stops.
    static KalvoTest::FakeHidApi s_Api;
    s_Api.Add("/dev/hidraw-harness", SilentHidGlove());
    HubraLite::Devices::LibraryBridge::SetBuiltInBridgeFactory([] {
        HubraLite::Devices::LibraryBridge::HIDAPIBridge::Options hid;
        hid.api = &s_Api;
        // The product's timing, but a silent glove stays attached for the
        // whole run instead of being dropped after ten seconds.
        hid.timing.silenceSeconds = 1e9;
        std::vector<std::unique_ptr<HubraLite::Devices::LibraryBridge::ILibraryBridge>> bridges;
        bridges.push_back(std::make_unique<HubraLite::Devices::LibraryBridge::HIDAPIBridge>(hid));
        return bridges;
    });
    if (!ConnectEngine())
    {
        return false;
    }
    // Opened once its path has settled (a second), then its input thread reads.
    const Clock::time_point deadline = Clock::now() + 10s;
    while (s_Api.WaitingReads() == 0 && Clock::now() < deadline)
    {
        std::this_thread::sleep_for(10ms);
    }
    if (s_Api.WaitingReads() == 0)
    {
        std::fprintf(stderr, "EngineHarness: the silent HID glove was never opened\n");
        HubraSdk_Disconnect();
        HubraSdk_ShutDown();
        return false;
    }
    cpuRuns.push_back(MeasureCpu("0b HID bridge, one silent HID glove", options.seconds));
    HubraSdk_Disconnect();
    HubraSdk_ShutDown();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
    {
        PrintUsage();
        return 2;
    }
    ScratchFolder scratch;
    if (!scratch.Create())
    {
        std::perror("EngineHarness: scratch folder");
        return 2;
    }
    Observed observed;
    s_Observed = &observed;
    s_VerboseLog = options.verbose;
    std::mt19937 random(20240611u);

    std::printf("EngineHarness: %d timed samples per latency run (after %d warm-up), %.1f s per CPU run, "
                "streaming glove at %.0f Hz, random gap 0-%d us\n",
                options.frames, s_WarmupFrames, options.seconds, options.streamRateHz, options.maxGapMicroseconds);
    std::printf("machine: %u hardware threads\n\n", std::thread::hardware_concurrency());
    std::fflush(stdout);

    std::vector<CpuRun> cpuRuns;
    if (options.hidOnly)
    {
        std::printf("[0b] CPU, connected, HID bridge, one silent HID glove ...\n");
        std::fflush(stdout);
        if (!MeasureSilentHidGlove(options, cpuRuns))
        {
            return 1;
        }
        std::printf("\n");
        PrintCpu(cpuRuns);
        s_Observed = nullptr;
        return 0;
    }
    // First the engine as an application gets it: the built-in device bridges
    // (HID and the dongle library) running, with no device attached.
    std::printf("[0] CPU, connected, built-in bridges, no device ...\n");
    std::fflush(stdout);
    if (!ConnectEngine())
    {
        return 1;
    }
    cpuRuns.push_back(MeasureCpu("0 connected, built-in bridges, no device", options.seconds));
    HubraSdk_Disconnect();
    HubraSdk_ShutDown();

    std::printf("[0b] CPU, connected, HID bridge, one silent HID glove ...\n");
    std::fflush(stdout);
    if (!MeasureSilentHidGlove(options, cpuRuns))
    {
        return 1;
    }

    // From here only the harness's own simulated gloves: no device library of
    // the engine.
    HubraLite::Devices::LibraryBridge::SetBuiltInBridgeFactory(
        [] { return std::vector<std::unique_ptr<HubraLite::Devices::LibraryBridge::ILibraryBridge>>(); });
    if (!ConnectEngine())
    {
        return 1;
    }

    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    HubraLite::Devices::DeviceService* devices = connection != nullptr ? connection->GetDeviceService() : nullptr;
    if (devices == nullptr)
    {
        std::fprintf(stderr, "EngineHarness: the engine has no device service\n");
        HubraSdk_Disconnect();
        HubraSdk_ShutDown();
        return 1;
    }

    std::printf("[1] CPU, connected, no glove ...\n");
    std::fflush(stdout);
    cpuRuns.push_back(MeasureCpu("1 connected, no glove", options.seconds));

    // The gloves: owned by the device service from here on.
    std::vector<HarnessBridge*> bridges;
    const auto addGloves = [&](size_t count) {
        while (bridges.size() < count)
        {
            auto owned = std::make_unique<HarnessBridge>(s_GloveID + static_cast<uint32_t>(bridges.size()));
            HarnessBridge* bridge = owned.get();
            if (!devices->AddLibraryBridge(std::move(owned)) || !bridge->WaitUntilAccepted(5000ms))
            {
                std::fprintf(stderr, "EngineHarness: the device service did not take simulated glove %zu\n",
                             bridges.size() + 1);
                return false;
            }
            bridges.push_back(bridge);
        }
        // Frames only come with data: a few samples until every glove has its user.
        const Clock::time_point deadline = Clock::now() + 15s;
        for (;;)
        {
            size_t held = 0;
            {
                std::lock_guard<std::mutex> lock(s_Observed->mutex);
                for (HarnessBridge* bridge : bridges)
                {
                    held += s_Observed->userOfGlove.count(bridge->GetGloveID());
                }
            }
            if (held == bridges.size())
            {
                return true;
            }
            if (Clock::now() > deadline)
            {
                std::fprintf(stderr, "EngineHarness: only %zu of %zu gloves got a user within 15 s\n", held,
                             bridges.size());
                return false;
            }
            for (HarnessBridge* bridge : bridges)
            {
                Clock::time_point sent;
                bridge->SendSample(sent);
            }
            std::unique_lock<std::mutex> lock(s_Observed->mutex);
            s_Observed->changed.wait_for(lock, 20ms);
        }
    };
    const auto streamOthers = [&](double rateHz) {
        for (size_t i = 1; i < bridges.size(); ++i)
        {
            bridges[i]->Stream(rateHz);
        }
    };
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "EngineHarness: %s\n", what);
        HubraSdk_Disconnect();
        HubraSdk_ShutDown();
        return 1;
    };
    if (!addGloves(1))
    {
        return fail("no glove");
    }

    int exitCode = 0;
    devices->RegisterOnDeviceDataStream(&OnGloveFrame);
    std::printf("[2] latency, one glove, no skeleton loaded ...\n");
    std::fflush(stdout);
    const LatencyRun rawOnly = MeasureLatency(*bridges[0], options, false, random);
    devices->RegisterOnDeviceDataStream(nullptr);

    std::printf("[3] CPU, one glove streaming, no skeleton ...\n");
    std::fflush(stdout);
    bridges[0]->Stream(options.streamRateHz);
    cpuRuns.push_back(MeasureCpu("2 one glove streaming", options.seconds));
    bridges[0]->Stream(0.0);

    // One built-in left hand per glove, each driven by that glove's user.
    std::vector<unsigned char> file = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
    std::vector<uint32_t> skeletonIDs;
    const auto loadSkeletons = [&]() {
        while (skeletonIDs.size() < bridges.size())
        {
            const uint32_t index = static_cast<uint32_t>(skeletonIDs.size());
            uint32_t userID = 0;
            {
                std::lock_guard<std::mutex> lock(s_Observed->mutex);
                userID = s_Observed->userOfGlove[bridges[index]->GetGloveID()];
            }
            SkeletonSetupInfo setup;
            SkeletonSetupInfo_Init(&setup);
            uint32_t id = 0;
            if (!Check(HubraSdk_GetTemporarySkeletonFromCompressedData(index, 0, file.data(),
                                                                       static_cast<uint32_t>(file.size())),
                       "HubraSdk_GetTemporarySkeletonFromCompressedData") ||
                !Check(HubraSdk_GetSkeletonSetupInfo(index, &setup), "HubraSdk_GetSkeletonSetupInfo"))
            {
                return false;
            }
            // The file's skeleton follows the first user; this one follows the
            // glove's own user. Overwriting the setup replaces it whole, so its
            // nodes and chains go back in afterwards.
            SkeletonSetupArraySizes sizes{};
            if (!Check(HubraSdk_GetSkeletonSetupArraySizes(index, &sizes), "HubraSdk_GetSkeletonSetupArraySizes"))
            {
                return false;
            }
            std::vector<NodeSetup> nodes(sizes.nodesCount);
            std::vector<ChainSetup> chains(sizes.chainsCount);
            if (!Check(HubraSdk_GetSkeletonSetupNodesArray(index, nodes.data(), sizes.nodesCount),
                       "HubraSdk_GetSkeletonSetupNodesArray") ||
                !Check(HubraSdk_GetSkeletonSetupChainsArray(index, chains.data(), sizes.chainsCount),
                       "HubraSdk_GetSkeletonSetupChainsArray"))
            {
                return false;
            }
            setup.settings.targetType = SkeletonTargetType_UserData;
            setup.settings.skeletonTargetUserData.userID = userID;
            bool rebuilt = Check(HubraSdk_OverwriteSkeletonSetup(index, setup), "HubraSdk_OverwriteSkeletonSetup");
            for (const NodeSetup& node : nodes)
            {
                rebuilt = rebuilt && Check(HubraSdk_AddNodeToSkeletonSetup(index, node), "HubraSdk_AddNodeToSkeletonSetup");
            }
            for (const ChainSetup& chain : chains)
            {
                rebuilt =
                    rebuilt && Check(HubraSdk_AddChainToSkeletonSetup(index, chain), "HubraSdk_AddChainToSkeletonSetup");
            }
            if (!rebuilt || !Check(HubraSdk_LoadSkeleton(index, &id), "HubraSdk_LoadSkeleton"))
            {
                return false;
            }
            skeletonIDs.push_back(id);
            if (index == 0)
            {
                std::lock_guard<std::mutex> lock(s_Observed->mutex);
                s_Observed->timedSkeletonID = id;
            }
        }
        // Until the timed glove's skeleton moves.
        const uint64_t before = [] {
            std::lock_guard<std::mutex> lock(s_Observed->mutex);
            return s_Observed->skeletons;
        }();
        for (int i = 0; i < 500; ++i)
        {
            Clock::time_point sent;
            bridges[0]->SendSample(sent);
            std::unique_lock<std::mutex> lock(s_Observed->mutex);
            if (s_Observed->changed.wait_for(lock, 10ms, [&] { return s_Observed->skeletons > before; }))
            {
                return true;
            }
        }
        std::fprintf(stderr, "EngineHarness: the hand skeleton of the timed glove never moved\n");
        return false;
    };
    if (!loadSkeletons())
    {
        return fail("no hand skeleton");
    }

    devices->RegisterOnDeviceDataStream(&OnGloveFrame);
    std::printf("[4] latency, one glove, hand skeleton loaded ...\n");
    std::fflush(stdout);
    const LatencyRun withSkeleton = MeasureLatency(*bridges[0], options, true, random);
    devices->RegisterOnDeviceDataStream(nullptr);

    std::printf("[5] CPU, one glove streaming, hand skeleton loaded ...\n");
    std::fflush(stdout);
    bridges[0]->Stream(options.streamRateHz);
    cpuRuns.push_back(MeasureCpu("3 one glove streaming + hand skeleton", options.seconds));
    bridges[0]->Stream(0.0);

    std::printf("[6] CPU, connected, glove silent, hand skeleton loaded ...\n");
    std::fflush(stdout);
    cpuRuns.push_back(MeasureCpu("4 glove silent + hand skeleton", options.seconds));

    struct ScaleRun
    {
        int gloves = 0;
        LatencyRun latency;
    };
    std::vector<ScaleRun> scaleRuns;
    for (const int count : options.scaleGloves)
    {
        std::printf("[%d gloves] adding gloves, users and hand skeletons ...\n", count);
        std::fflush(stdout);
        if (!addGloves(static_cast<size_t>(count)) || !loadSkeletons())
        {
            exitCode = 1;
            break;
        }
        std::printf("[%d gloves] latency of the first glove while %d others stream ...\n", count, count - 1);
        std::fflush(stdout);
        streamOthers(options.streamRateHz);
        devices->RegisterOnDeviceDataStream(&OnGloveFrame);
        ScaleRun run;
        run.gloves = count;
        run.latency = MeasureLatency(*bridges[0], options, true, random);
        devices->RegisterOnDeviceDataStream(nullptr);
        scaleRuns.push_back(std::move(run));

        std::printf("[%d gloves] CPU, all streaming into their hand skeletons ...\n", count);
        std::fflush(stdout);
        bridges[0]->Stream(options.streamRateHz);
        cpuRuns.push_back(MeasureCpu(std::to_string(cpuRuns.size() + 1) + " " + std::to_string(count) +
                                         " gloves streaming + hand skeletons",
                                     options.seconds));
        bridges[0]->Stream(0.0);
        streamOthers(0.0);
    }
    std::printf("\n");

    for (const uint32_t id : skeletonIDs)
    {
        HubraSdk_UnloadSkeleton(id);
    }
    // Stops the engine, and times how long that takes; the device service
    // deletes the bridges with itself.
    const Clock::time_point disconnectStart = Clock::now();
    if (!Check(HubraSdk_Disconnect(), "HubraSdk_Disconnect"))
    {
        exitCode = 1;
    }
    const double disconnectMs = std::chrono::duration<double, std::milli>(Clock::now() - disconnectStart).count();
    HubraSdk_ShutDown();
    HubraSdk_RegisterCallbackForOnLog(nullptr);

    PrintLatencyHeader();
    PrintLatencyRow("no skeleton: input -> glove frame out", rawOnly.toGloveFrame);
    PrintLatencyRow("no skeleton: glove frame -> raw-skeleton cb", rawOnly.frameToRaw);
    PrintLatencyRow("no skeleton: input -> raw-skeleton cb", rawOnly.toRaw);
    PrintLatencyChecks(rawOnly, false);
    PrintLatencyRow("hand skeleton: input -> glove frame out", withSkeleton.toGloveFrame);
    PrintLatencyRow("hand skeleton: glove frame -> raw-skel cb", withSkeleton.frameToRaw);
    PrintLatencyRow("hand skeleton: input -> raw-skeleton cb", withSkeleton.toRaw);
    PrintLatencyRow("hand skeleton: input -> skeleton cb", withSkeleton.toSkeleton);
    PrintLatencyChecks(withSkeleton, true);
    for (const ScaleRun& run : scaleRuns)
    {
        const std::string prefix = std::to_string(run.gloves) + " gloves: ";
        PrintLatencyRow((prefix + "glove frame -> raw-skel cb").c_str(), run.latency.frameToRaw);
        PrintLatencyRow((prefix + "input -> skeleton cb").c_str(), run.latency.toSkeleton);
        PrintLatencyChecks(run.latency, true);
    }
    std::printf("\n");
    PrintCpu(cpuRuns);
    {
        std::lock_guard<std::mutex> lock(s_Observed->mutex);
        std::printf("\nengine log: %llu warnings, %llu errors (--verbose prints them); disconnect took %.1f ms\n",
                    static_cast<unsigned long long>(s_Observed->warnings),
                    static_cast<unsigned long long>(s_Observed->errors), disconnectMs);
    }
    std::printf(
        "\nNotes: the glove frame leaves the device service only at the glove's next output moment (90 Hz grid,\n"
        "one period %.2f ms), so 'input -> glove frame out' is mostly that wait; 'glove frame -> callback' is the\n"
        "coordinator's and the callbacks service's way to the application. The frame is stamped in the device\n"
        "service's data handler, which runs just after the coordinator got the frame: a preempted device service\n"
        "thread can stamp it late (even after the callback, a small negative value). With several gloves only\n"
        "the first glove is timed and counted; the others stream at the CPU runs' rate meanwhile.\n"
        "CPU and wake-ups count the engine's threads only (not this harness's main thread nor its simulated\n"
        "gloves' workers): scheduler run time, so other load on the machine does not count.\n",
        1000.0 / 90.0);
    if (rawOnly.toRaw.empty() || withSkeleton.toSkeleton.empty())
    {
        exitCode = 1;
    }
    s_Observed = nullptr;
    return exitCode;
}
