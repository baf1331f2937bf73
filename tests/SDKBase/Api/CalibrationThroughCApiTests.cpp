// Glove calibration through the exported HubraSdk_ functions on the integrated
// engine: capture calibrations of both magnetic-sensor lines with scripted
// frames, on-glove calibrations of both flex lines against a bridge that
// carries the glove's calibration requests, and the simulated glove, whose
// bridge carries none.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "linux/Clock.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/Calibration/CalibratorTestSupport.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/HubraLite/Definitions/Calibration/SyntheticHand.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace CalibrationThroughCApiTests
{
namespace
{
namespace Definitions = HubraLite::Definitions;
namespace LibraryBridge = HubraLite::Devices::LibraryBridge;
using EngineFamily = Definitions::DeviceFamilyType;
using KalvoTest::WaitUntil;

constexpr int s_Error = 3;
constexpr uint32_t s_VeldraGlove = 0x71;
constexpr uint32_t s_ProGlove = 0x72;
constexpr uint32_t s_Tarvi2Glove = 0x73;
constexpr uint32_t s_Tarvi3Glove = 0x74;
constexpr uint32_t s_SimulatedGlove = LibraryBridge::FakeBridge::s_SimulatedDeviceID;

// How long a capture step may take to see its frames on a loaded machine (the
// finger motion needs at least 1320 of them, one per poll), and a profile its
// computation.
constexpr std::chrono::milliseconds s_CaptureDeadline{120000};

// The engine's steady clock, running with the real one but moved on by the
// test, so that the timed steps of the flex gloves pass without waiting them
// out. Installed for the object's lifetime, which spans the engine's.
//
// Threads: the offset is an atomic; any thread may read the clock.
class MovableSteadyClock
{
public:
    MovableSteadyClock()
    {
        s_Offset.store(0);
        KalvoSDK::PlatformSpecific::Clock::SetClocks(&Now, nullptr);
    }
    ~MovableSteadyClock() { KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks(); }

    MovableSteadyClock(const MovableSteadyClock&) = delete;
    MovableSteadyClock& operator=(const MovableSteadyClock&) = delete;

    void Advance(std::chrono::milliseconds step) { s_Offset.fetch_add(std::chrono::nanoseconds(step).count()); }

private:
    static std::chrono::steady_clock::time_point Now()
    {
        return std::chrono::steady_clock::now() + std::chrono::nanoseconds(s_Offset.load());
    }
    static inline std::atomic<int64_t> s_Offset{0};
};

// A device library that carries glove calibration: it announces gloves,
// accepts the start-up requests of the magnetic-sensor gloves, and records
// each glove calibration request ("Begin:73", "Low:73:0011111111", ...) in
// the order it came, accepting them all.
//
// Threads: the test thread announces; the device service thread and its
// workers call. m_Mutex guards the record.
class CalibratingBridge final : public LibraryBridge::ILibraryBridge
{
public:
    std::string GetName() const override { return "CalibratingBridge"; }
    bool Init() override { return true; }

    bool Announce(uint32_t gloveId, EngineFamily family)
    {
        return HandOver(std::make_unique<HubraLite::Devices::LibraryData::DeviceConnect>(
            gloveId, 0x1000u + gloveId, 0x50, Definitions::DeviceClassType::Glove, family, Definitions::Side::Right,
            false));
    }

    bool LumarSetSensorEnabled(uint32_t, bool, bool, bool, bool, bool) override { return true; }
    bool LumarSetRunning(uint32_t, bool) override { return true; }
    bool LumarRequestRho(uint32_t) override { return true; }
    bool RequestGloveHapticCapabilities(uint32_t) override { return true; }

    bool CarriesGloveCalibration() const override { return true; }
    bool CalibrationBegin(uint32_t gloveId) override { return Record("Begin", gloveId); }
    bool CalibrationEnd(uint32_t gloveId) override { return Record("End", gloveId); }
    bool CalibrationStore(uint32_t gloveId) override { return Record("Store", gloveId); }
    bool CalibrationCaptureLow(uint32_t gloveId, std::array<bool, 10> sensors) override
    {
        return Record("Low", gloveId, &sensors);
    }
    bool CalibrationCaptureHigh(uint32_t gloveId, std::array<bool, 10> sensors) override
    {
        return Record("High", gloveId, &sensors);
    }

    // The requests for one glove, in order.
    std::vector<std::string> Requests(uint32_t gloveId) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::string> requests;
        for (const auto& [id, request] : m_Requests)
        {
            if (id == gloveId)
            {
                requests.push_back(request);
            }
        }
        return requests;
    }

    static std::string Hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", value);
        return text;
    }

private:
    bool Record(const char* name, uint32_t gloveId, const std::array<bool, 10>* sensors = nullptr)
    {
        std::string request = std::string(name) + ":" + Hex(gloveId);
        if (sensors != nullptr)
        {
            request += ":";
            for (const bool sensor : *sensors)
            {
                request += sensor ? '1' : '0';
            }
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.emplace_back(gloveId, std::move(request));
        return true;
    }

    mutable std::mutex m_Mutex;
    std::vector<std::pair<uint32_t, std::string>> m_Requests;
};

class CalibrationThroughCApi : public KalvoApiTest::InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        m_Clock = std::make_unique<MovableSteadyClock>();
        // The engine's own settings, without telemetry.
        const std::string directory = "./calibration-capi/";
        {
            HubraLite::Settings::HubraLiteSettings settings;
            settings.GetTelemetrySettingsPtr()->m_EnableTelemetry = false;
            ASSERT_TRUE(HubraLite::Settings::HubraLiteSettings::SaveToFile(&settings, directory));
        }
        ASSERT_EQ(HubraSdk_SetSettingsLocation(directory.c_str()), SdkResult_Success);
        ASSERT_EQ(HubraSdk_InitializeCoordinateSystemWithVUH(KalvoTest::UnityLike(), false), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        m_Connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
        ASSERT_NE(m_Connection, nullptr);
        ASSERT_NE(m_Connection->GetDeviceService(), nullptr);
        ASSERT_NE(m_Connection->GetCalibrationService(), nullptr);
    }

    void TearDown() override
    {
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        InitializedApiTest::TearDown();
        // The engine is gone: its clock can go back to the real one.
        m_Clock.reset();
    }

    // The engine's internal hook: hand the device service a bridge.
    template <typename Bridge>
    Bridge* AddBridge()
    {
        auto owned = std::make_unique<Bridge>();
        Bridge* bridge = owned.get();
        EXPECT_TRUE(m_Connection->GetDeviceService()->AddLibraryBridge(std::move(owned)));
        return bridge;
    }

    // Whether the engine keeps a calibrator for the glove (it answers the
    // number of steps); the count when it does.
    static bool HasCalibrator(uint32_t gloveId, uint32_t* steps = nullptr)
    {
        uint32_t count = 0;
        KalvoTest::LogCapture quiet;
        const bool answered = HubraSdk_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{gloveId}, &count) ==
                              SdkResult_Success;
        if (steps != nullptr)
        {
            *steps = count;
        }
        return answered;
    }

    // Runs the step on a thread of its own, as an application would, and
    // calls `meanwhile` until it has returned; its success flag, or false when
    // it did not return in time.
    static bool RunStep(uint32_t gloveId, uint32_t step, const std::function<void()>& meanwhile)
    {
        SdkResult result = SdkResult_Error;
        bool success = false;
        const bool inTime = KalvoApiTest::ReturnsWhile(
            [&] { result = HubraSdk_GloveCalibrationStartStep(GloveCalibrationStepArgs{gloveId, step}, &success); },
            meanwhile,
            // Stopping the engine aborts the step, so the caller returns.
            [] { EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success); }, s_CaptureDeadline);
        EXPECT_EQ(result, success ? SdkResult_Success : SdkResult_Error);
        return inTime && success;
    }

    // The glove's stored profile as bytes, fetched as an application does.
    static std::vector<uint8_t> StoredProfile(uint32_t gloveId)
    {
        uint32_t size = 0;
        if (HubraSdk_GetGloveCalibrationSize(gloveId, &size) != SdkResult_Success || size == 0)
        {
            return {};
        }
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(HubraSdk_GetGloveCalibration(bytes.data(), size), SdkResult_Success);
        return bytes;
    }

    std::unique_ptr<MovableSteadyClock> m_Clock;
    HubraLite::HubraLiteConnection* m_Connection = nullptr;
};
} // namespace

// Veldra and VeldraPro gloves announced by a device library; while each step
// runs, frames of a known hand reach the engine's calibration service as the
// device service hands them on. Finish computes and stores the profile, which
// the application reads back.
TEST_F(CalibrationThroughCApi, CaptureCalibrationsOfBothMagneticLinesRunToFinishAndStoreTheProfile)
{
    CalibratingBridge* bridge = AddBridge<CalibratingBridge>();
    struct Line
    {
        const char* name;
        uint32_t glove;
        EngineFamily family;
        SyntheticHand::KnownHandCalibration hand;
    };
    const std::vector<Line> lines{
        {"Veldra", s_VeldraGlove, EngineFamily::Veldra, SyntheticHand::KnownHandCalibration::Veldra()},
        {"VeldraPro", s_ProGlove, EngineFamily::VeldraPro, SyntheticHand::KnownHandCalibration::Pro()},
    };
    for (const Line& line : lines)
    {
        ASSERT_TRUE(bridge->Announce(line.glove, line.family));
    }

    int64_t time = 0;
    for (const Line& line : lines)
    {
        SCOPED_TRACE(line.name);
        uint32_t steps = 0;
        ASSERT_TRUE(WaitUntil([&] { return HasCalibrator(line.glove, &steps); }));
        EXPECT_EQ(steps, line.hand.GetStepCount());
        GloveCalibrationStepData data;
        ASSERT_EQ(HubraSdk_GloveCalibrationGetStepData(GloveCalibrationStepArgs{line.glove, 1}, &data),
                  SdkResult_Success);
        EXPECT_STREQ(data.title, "Make a fist");
        // The glove got a default profile when its calibrator was made.
        std::vector<uint8_t> before;
        ASSERT_TRUE(WaitUntil([&] {
            KalvoTest::LogCapture quiet;
            before = StoredProfile(line.glove);
            return !before.empty();
        }));

        bool success = false;
        ASSERT_EQ(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{line.glove}, &success), SdkResult_Success);
        ASSERT_TRUE(success);
        HubraLite::Calibration::CalibrationService* calibration = m_Connection->GetCalibrationService();
        for (uint32_t step = 0; step < line.hand.GetStepCount(); ++step)
        {
            SCOPED_TRACE(step);
            size_t frame = 0;
            ASSERT_TRUE(RunStep(line.glove, step, [&] {
                const auto glove = KalvoTest::Calibrators::SensorFrame(line.glove, line.family,
                                                                       line.hand.Frame(step, frame++), time += 1000);
                calibration->CloneAndAddGloveData(glove.get());
            }));
        }
        success = false;
        ASSERT_EQ(HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs{line.glove}, &success), SdkResult_Success);
        EXPECT_TRUE(success);

        const std::vector<uint8_t> after = StoredProfile(line.glove);
        ASSERT_FALSE(after.empty());
        EXPECT_NE(after, before);
        // The bytes are the computed profile of the line.
        SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
        ASSERT_EQ(HubraSdk_SetGloveCalibration(line.glove, const_cast<uint8_t*>(after.data()),
                                               static_cast<uint32_t>(after.size()), &code),
                  SdkResult_Success);
        EXPECT_EQ(code, SetGloveCalibrationReturnCode_Success);
        EXPECT_EQ(StoredProfile(line.glove), after);
        // A capture calibration sends nothing to the glove itself.
        EXPECT_TRUE(bridge->Requests(line.glove).empty());
    }
}

// Tarvi2 and Tarvi3 gloves announced by a device library that carries
// calibration: each request of the application becomes the glove's own
// calibration requests, in order, with the Tarvi2 steps' sensor selections;
// the steps' waits pass on the engine's clock.
TEST_F(CalibrationThroughCApi, OnGloveCalibrationsOfBothFlexLinesSendTheGlovesRequestsInOrder)
{
    CalibratingBridge* bridge = AddBridge<CalibratingBridge>();
    struct Line
    {
        const char* name;
        uint32_t glove;
        EngineFamily family;
        uint32_t steps;
        std::vector<std::string> requests;
    };
    const std::string t2 = CalibratingBridge::Hex(s_Tarvi2Glove);
    const std::string t3 = CalibratingBridge::Hex(s_Tarvi3Glove);
    const std::vector<Line> lines{
        {"Tarvi2",
         s_Tarvi2Glove,
         EngineFamily::Tarvi2,
         3,
         {"Begin:" + t2, "Low:" + t2 + ":0000000000", "High:" + t2 + ":0011111111", "Low:" + t2 + ":0011111111",
          "High:" + t2 + ":1100000000", "Low:" + t2 + ":1100000000", "High:" + t2 + ":0000000000", "Store:" + t2,
          "End:" + t2}},
        {"Tarvi3", s_Tarvi3Glove, EngineFamily::Tarvi3, 2, {"Begin:" + t3, "Store:" + t3, "End:" + t3}},
    };
    for (const Line& line : lines)
    {
        ASSERT_TRUE(bridge->Announce(line.glove, line.family));
    }
    for (const Line& line : lines)
    {
        SCOPED_TRACE(line.name);
        uint32_t steps = 0;
        ASSERT_TRUE(WaitUntil([&] { return HasCalibrator(line.glove, &steps); }));
        EXPECT_EQ(steps, line.steps);

        bool success = false;
        ASSERT_EQ(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{line.glove}, &success), SdkResult_Success);
        ASSERT_TRUE(success);
        for (uint32_t step = 0; step < line.steps; ++step)
        {
            SCOPED_TRACE(step);
            EXPECT_TRUE(RunStep(line.glove, step, [&] { m_Clock->Advance(std::chrono::milliseconds(100)); }));
        }
        // A step past the table fails and sends nothing.
        success = true;
        KalvoTest::LogCapture log;
        EXPECT_EQ(HubraSdk_GloveCalibrationStartStep(GloveCalibrationStepArgs{line.glove, line.steps}, &success),
                  SdkResult_Error);
        EXPECT_FALSE(success);
        success = false;
        ASSERT_EQ(HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs{line.glove}, &success), SdkResult_Success);
        EXPECT_TRUE(success);
        EXPECT_EQ(log.Count("", s_Error), 0u);
        EXPECT_EQ(bridge->Requests(line.glove), line.requests);

        // Finished: the glove is no longer in calibration.
        KalvoTest::LogCapture refused;
        EXPECT_EQ(HubraSdk_GloveCalibrationStop(GloveCalibrationArgs{line.glove}, &success), SdkResult_Error);
        EXPECT_EQ(refused.Count("Function - Could not stop calibration, calibration is not started yet", s_Error), 1u);
    }
}

// The simulated glove gets a calibrator like any Tarvi3 glove, but its bridge
// carries no calibration: a request fails with one line that says so, and
// does not wait for retries.
TEST_F(CalibrationThroughCApi, TheSimulatedGloveCannotBeCalibratedAndSaysWhy)
{
    AddBridge<LibraryBridge::FakeBridge>();
    ASSERT_TRUE(WaitUntil([] { return HasCalibrator(s_SimulatedGlove); }));

    KalvoTest::LogCapture log;
    bool success = true;
    EXPECT_EQ(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{s_SimulatedGlove}, &success), SdkResult_Error);
    EXPECT_FALSE(success);
    EXPECT_EQ(log.Count("GloveCalibration - Glove 12345678 cannot be calibrated: its bridge FakeBridge does not carry "
                        "glove calibration (GloveCalibrationBegin failed)",
                        s_Error),
              1u);
    EXPECT_EQ(log.Count("", s_Error), 1u);
    // The glove is not in calibration afterwards.
    EXPECT_EQ(HubraSdk_GloveCalibrationStartStep(GloveCalibrationStepArgs{s_SimulatedGlove, 0}, &success),
              SdkResult_Error);
    EXPECT_EQ(log.Count("Function - Could not start calibration step, calibration is not started yet", s_Error), 1u);
}

namespace
{
// Stands between the calibration service and the coordinator for its
// lifetime: counts the glove profiles handed to the coordinator per glove and
// passes everything on. It goes in and out while the service's thread stands
// still; the service's start hands every stored profile on again.
//
// Threads: the calibration service's thread calls; the test reads. m_Mutex
// guards the counts.
class ProfileWatch final : public HubraLite::Coordinator::ICoordinatorInputs
{
public:
    ProfileWatch(HubraLite::Calibration::CalibrationService* calibration,
                 HubraLite::Coordinator::ICoordinatorInputs* coordinator)
        : m_Calibration(calibration)
        , m_Coordinator(coordinator)
    {
        m_Calibration->Stop(true);
        m_Calibration->SetCoordinatorServicePtr(this);
        m_Calibration->Start();
    }
    ~ProfileWatch() override
    {
        m_Calibration->Stop(true);
        m_Calibration->SetCoordinatorServicePtr(m_Coordinator);
        m_Calibration->Start();
    }
    ProfileWatch(const ProfileWatch&) = delete;
    ProfileWatch& operator=(const ProfileWatch&) = delete;

    size_t GloveProfiles(uint32_t gloveId) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t count = 0;
        for (const uint32_t id : m_GloveProfiles)
        {
            count += id == gloveId ? 1 : 0;
        }
        return count;
    }

    void AddGloveProfile(uint32_t gloveID, Definitions::Calibration::GloveProfile* profile) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_GloveProfiles.push_back(gloveID);
        }
        m_Coordinator->AddGloveProfile(gloveID, profile);
    }
    void AddUserGloveProfile(uint32_t userID, Definitions::Calibration::GloveProfile* profile) override
    {
        m_Coordinator->AddUserGloveProfile(userID, profile);
    }
    void AddTrackerData(Definitions::Tracker* tracker) override { m_Coordinator->AddTrackerData(tracker); }
    void AddGestureData(Definitions::GestureStream* stream) override { m_Coordinator->AddGestureData(stream); }
    uint32_t LoadSkeleton(Definitions::Skeleton* skeleton, uint32_t& id) override
    {
        return m_Coordinator->LoadSkeleton(skeleton, id);
    }
    uint32_t UnloadSkeleton(uint32_t id) override { return m_Coordinator->UnloadSkeleton(id); }
    void CloneAndAddGloveData(const Definitions::Glove* glove) override { m_Coordinator->CloneAndAddGloveData(glove); }
    void CloneAndAddLandscapeData(const Definitions::GenericLandscape* piece) override
    {
        m_Coordinator->CloneAndAddLandscapeData(piece);
    }

private:
    HubraLite::Calibration::CalibrationService* const m_Calibration;
    HubraLite::Coordinator::ICoordinatorInputs* const m_Coordinator;
    mutable std::mutex m_Mutex;
    std::vector<uint32_t> m_GloveProfiles;
};

// While it lives, a file stands where the engine's settings directory was (as
// root, too, nothing can be written below it); the directory waits beside it.
class BlockedDirectory
{
public:
    explicit BlockedDirectory(std::string path)
        : m_Path(std::move(path))
    {
        std::filesystem::rename(m_Path, m_Path + ".aside");
        std::ofstream(m_Path) << "not a directory";
    }
    ~BlockedDirectory() { Unblock(); }
    BlockedDirectory(const BlockedDirectory&) = delete;
    BlockedDirectory& operator=(const BlockedDirectory&) = delete;

    void Unblock()
    {
        std::error_code error;
        if (!std::filesystem::is_directory(m_Path, error))
        {
            std::filesystem::remove(m_Path, error);
            std::filesystem::rename(m_Path + ".aside", m_Path, error);
        }
    }

private:
    const std::string m_Path;
};
} // namespace

// A Finish whose profile the calibrations file cannot take answers 1 with one
// line naming the file, and the engine does not put the profile in use: the
// coordinator keeps the glove's earlier profile. Once the directory can be
// written again, the service's next save writes the profile and only then
// hands it to the coordinator.
TEST_F(CalibrationThroughCApi, AFailedFinishPutsTheProfileInUseOnlyOnceTheFileHoldsIt)
{
    CalibratingBridge* bridge = AddBridge<CalibratingBridge>();
    ASSERT_TRUE(bridge->Announce(s_VeldraGlove, EngineFamily::Veldra));
    ASSERT_TRUE(WaitUntil([&] { return HasCalibrator(s_VeldraGlove); }));

    // The glove's default profile goes to the coordinator again as the watch
    // goes in.
    HubraLite::Calibration::CalibrationService* calibration = m_Connection->GetCalibrationService();
    ProfileWatch watch(calibration, m_Connection->GetCoordinatorService());
    ASSERT_TRUE(WaitUntil([&] { return watch.GloveProfiles(s_VeldraGlove) == 1; }));
    const std::vector<uint8_t> before = StoredProfile(s_VeldraGlove);
    ASSERT_FALSE(before.empty());

    const SyntheticHand::KnownHandCalibration hand = SyntheticHand::KnownHandCalibration::Veldra();
    bool success = false;
    ASSERT_EQ(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{s_VeldraGlove}, &success), SdkResult_Success);
    ASSERT_TRUE(success);
    int64_t time = 0;
    for (uint32_t step = 0; step < hand.GetStepCount(); ++step)
    {
        SCOPED_TRACE(step);
        size_t frame = 0;
        ASSERT_TRUE(RunStep(s_VeldraGlove, step, [&] {
            const auto glove = KalvoTest::Calibrators::SensorFrame(s_VeldraGlove, EngineFamily::Veldra,
                                                                   hand.Frame(step, frame++), time += 1000);
            calibration->CloneAndAddGloveData(glove.get());
        }));
    }

    BlockedDirectory blocked("calibration-capi");
    {
        KalvoTest::LogCapture log;
        success = true;
        EXPECT_EQ(HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs{s_VeldraGlove}, &success), SdkResult_Error);
        EXPECT_FALSE(success);
        size_t lines = 0;
        for (const auto& line : log.Lines())
        {
            lines += line.severity == s_Error && line.text.find("Finish - Failed to save profile: ") == 0 &&
                     line.text.find("calibration-capi/HubraLite.Settings.3.1.1.Calibrations.json") != std::string::npos;
        }
        EXPECT_EQ(lines, 1u);
    }
    // Finish hands a profile on before it answers: none went to the
    // coordinator.
    EXPECT_EQ(watch.GloveProfiles(s_VeldraGlove), 1u) << "a failed Finish put the profile in use";
    const std::vector<uint8_t> computed = StoredProfile(s_VeldraGlove);
    EXPECT_NE(computed, before);

    blocked.Unblock();
    ASSERT_TRUE(WaitUntil([&] { return watch.GloveProfiles(s_VeldraGlove) == 2; }));
    EXPECT_TRUE(std::filesystem::is_regular_file("calibration-capi/HubraLite.Settings.3.1.1.Calibrations.json"));
    EXPECT_EQ(StoredProfile(s_VeldraGlove), computed);
}

// The profile's computation needs threads: its own and, for the VeldraPro
// line, one per finger. When one of them finds no memory, Finish fails with
// one line and the glove keeps its profile; once memory is back, the
// calibration run again finishes and stores the computed profile.
TEST_F(CalibrationThroughCApi, AFinishWhoseComputationFindsNoThreadFailsWithOneLineAndTheNextRunFinishes)
{
    const KalvoTest::ThreadStartsAllowedAtEnd allowed;
    CalibratingBridge* bridge = AddBridge<CalibratingBridge>();
    ASSERT_TRUE(bridge->Announce(s_ProGlove, EngineFamily::VeldraPro));
    ASSERT_TRUE(WaitUntil([&] { return HasCalibrator(s_ProGlove); }));
    std::vector<uint8_t> before;
    ASSERT_TRUE(WaitUntil([&] {
        KalvoTest::LogCapture quiet;
        before = StoredProfile(s_ProGlove);
        return !before.empty();
    }));

    const SyntheticHand::KnownHandCalibration hand = SyntheticHand::KnownHandCalibration::Pro();
    HubraLite::Calibration::CalibrationService* calibration = m_Connection->GetCalibrationService();
    int64_t time = 0;
    const auto capture = [&] {
        bool started = false;
        ASSERT_EQ(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{s_ProGlove}, &started), SdkResult_Success);
        ASSERT_TRUE(started);
        for (uint32_t step = 0; step < hand.GetStepCount(); ++step)
        {
            SCOPED_TRACE(step);
            size_t frame = 0;
            ASSERT_TRUE(RunStep(s_ProGlove, step, [&] {
                const auto glove = KalvoTest::Calibrators::SensorFrame(s_ProGlove, EngineFamily::VeldraPro,
                                                                       hand.Frame(step, frame++), time += 1000);
                calibration->CloneAndAddGloveData(glove.get());
            }));
        }
    };

    const struct
    {
        const char* thread;
        uint32_t allowedStarts;
        const char* line;
    } cases[] = {
        {"the computation's", 0, "StartCompute - Could not start the calibration computation: std::bad_alloc"},
        {"the last finger's", 4, "ProcessCalibrationData - Calibration failed: a worker thread could not be started."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.thread);
        capture();
        if (HasFatalFailure())
        {
            return;
        }
        KalvoTest::LogCapture log;
        KalvoTest::RefuseThreadStartsAfter(c.allowedStarts,
                                                            KalvoSDK::PlatformSpecific::ThreadStartRefusal::OutOfMemory);
        bool success = true;
        const SdkResult finished = HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs{s_ProGlove}, &success);
        KalvoTest::AllowThreadStarts();
        EXPECT_EQ(finished, SdkResult_Error);
        EXPECT_FALSE(success);
        EXPECT_EQ(log.Count(c.line, s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        EXPECT_EQ(StoredProfile(s_ProGlove), before);
    }

    capture();
    bool success = false;
    ASSERT_EQ(HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs{s_ProGlove}, &success), SdkResult_Success);
    EXPECT_TRUE(success);
    const std::vector<uint8_t> after = StoredProfile(s_ProGlove);
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after, before);
}
} // namespace CalibrationThroughCApiTests
