/*
 * Drives the exported device calls against a real device service whose hardware is a bridge
 * supplied by the test: the simulated glove where data should flow by itself, the scripted bridge
 * where the test feeds records in and checks what was sent. The usual order is initialise, add the
 * bridge, start, exercise, shut down. The callbacks are plain functions without a context
 * argument, so they reach the test through file-level variables. They run on the service's thread,
 * which is why the tests poll for results and read shared data under a mutex or through an atomic.
 * For calls made inside a callback, a test arms a function, lets a glove frame run it and checks
 * the stored results afterwards.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraSdk.h"
#include "HubraSdkDevices.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "tests/HubraLite/Devices/Firmware/FirmwareTestSupport.h"
#include "tests/HubraLite/Devices/ScriptedBridge.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedRefusalClock.h"
#include "tests/support/TestSupport.h"

namespace DevicesComponentTests
{
namespace
{
namespace Definitions = HubraLite::Definitions;
namespace LibraryData = HubraLite::Devices::LibraryData;
using HubraLite::Devices::LibraryBridge::FakeBridge;
using KalvoTest::WaitUntil;

// The ids differ from each other and from the 0xBAD used for a glove that does not exist, so a
// request that reached the wrong device shows up in the checks.
constexpr uint32_t s_DongleID = 0xD1;
constexpr uint32_t s_AdvertisedGlove = 0xC3;
constexpr uint32_t s_PairedGlove = 0xA1;

// What the component's callbacks received.
//
// Threads: the callbacks write on the device service thread, the test reads;
// the mutex guards everything.
struct Received
{
    std::mutex mutex;
    size_t gloveFrames = 0;
    // Repeated ids collapse into one entry, so comparing with a one-element set proves that no
    // other glove sent a frame.
    std::set<uint32_t> gloveIds;
    // Holds the family of the latest frame; Unknown also means that no frame has come yet.
    DeviceFamilyType gloveFamily = DeviceFamilyType_Unknown;
    size_t landscapes = 0;
    // Gathers the ids of all landscapes so far; a glove that drops out of a later landscape stays
    // in the set.
    std::set<uint32_t> landscapeGloves;
    std::set<uint32_t> landscapeDongles;
};
// Points at the running test's record, which the fixture owns. It has to be set for as long as
// OnGlove or OnLandscape can be called, since neither checks it for null.
Received* s_Received = nullptr;

void OnGlove(const Glove* glove)
{
    std::lock_guard<std::mutex> lock(s_Received->mutex);
    ++s_Received->gloveFrames;
    s_Received->gloveIds.insert(glove->id);
    s_Received->gloveFamily = glove->familyType;
}

void OnLandscape(const DeviceLandscape* landscape)
{
    std::lock_guard<std::mutex> lock(s_Received->mutex);
    ++s_Received->landscapes;
    // The counts bound the loops, so array entries past them are not read.
    for (uint32_t i = 0; i < landscape->gloveCount; ++i)
    {
        s_Received->landscapeGloves.insert(landscape->gloves[i].id);
    }
    for (uint32_t i = 0; i < landscape->dongleCount; ++i)
    {
        s_Received->landscapeDongles.insert(landscape->dongles[i].id);
    }
}

// What Devices_ShutDown gave inside the glove callback; -1 before the call.
std::atomic<int> s_ShutDownInCallback{-1};

void ShutDownFromCallback(const Glove*)
{
    int none = -1;
    // The argument is evaluated before the exchange, so every frame calls the shut-down again, but
    // just the first answer replaces the -1. Later answers are dropped and cannot hide it.
    s_ShutDownInCallback.compare_exchange_strong(none, Devices_ShutDown());
}

// The scripted bridge that also hands in records and records motor levels.
//
// Threads: as ScriptedBridge; m_LevelsMutex guards the levels.
class ComponentBridge final : public KalvoTest::ScriptedBridge
{
public:
    // Gives the record away, so the caller needs a new one for each send. The result tells whether
    // it was taken, and the tests assert it before waiting for any effect.
    bool Send(std::unique_ptr<LibraryData::BaseLibraryData> record) { return HandOver(std::move(record)); }

    // Stores the call and reports success without any hardware. The id goes in front of the five
    // levels as a float, which is exact for whole numbers up to 2^24: glove 0xA1 is kept as 161.0.
    bool SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4) override
    {
        std::lock_guard<std::mutex> lock(m_LevelsMutex);
        m_Levels.push_back({static_cast<float>(gloveId), motor0, motor1, motor2, motor3, motor4});
        return true;
    }
    // Searches every call so far, not just the latest, so a match is not lost when further levels
    // follow. The comparison is exact, so the levels have to arrive unchanged, without scaling or
    // rounding on the way.
    bool HasSent(const std::array<float, 6>& levels) const
    {
        std::lock_guard<std::mutex> lock(m_LevelsMutex);
        for (const auto& sent : m_Levels)
        {
            if (sent == levels)
            {
                return true;
            }
        }
        return false;
    }

private:
    // Mutable because HasSent is const and still has to lock.
    mutable std::mutex m_LevelsMutex;
    std::vector<std::array<float, 6>> m_Levels;
};

// The dongle's own id fills the first two arguments and the third is 0; the connect record of the
// paired glove puts the dongle's id third instead.
std::unique_ptr<LibraryData::BaseLibraryData> DongleConnects()
{
    return std::make_unique<LibraryData::DeviceConnect>(s_DongleID, s_DongleID, 0, Definitions::DeviceClassType::Dongle,
                                                        Definitions::DeviceFamilyType::Tarvi3,
                                                        Definitions::Side::Invalid, false);
}

class DevicesComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Received = std::make_unique<Received>();
        s_Received = m_Received.get();
    }
    void TearDown() override
    {
        // Several tests shut the component down themselves. A second shut-down would answer
        // not-initialised and fail the check, so the service's presence is asked first.
        if (KalvoSDK::Api::GetStandaloneDeviceService() != nullptr)
        {
            EXPECT_EQ(Devices_ShutDown(), SdkResult_Success);
        }
        // The registrations are held apart from the component, so its shut-down is not relied on
        // to remove them. They are cleared after the service has stopped and before the pointer
        // goes, so that no callback finds it null and the next test starts with none.
        EXPECT_EQ(Devices_RegisterCallbackForGloveData(nullptr), SdkResult_Success);
        EXPECT_EQ(Devices_RegisterCallbackForDeviceLandscapeData(nullptr), SdkResult_Success);
        s_Received = nullptr;
    }

    // Initialises the component and hands it a bridge of the test's.
    ComponentBridge* StartWithScriptedBridge()
    {
        // The bridge has to be added between these two calls: before the initialisation there is
        // no service to take it, and the tests want it present when the service starts.
        EXPECT_EQ(Devices_Initialize(), SdkResult_Success);
        auto bridge = std::make_unique<ComponentBridge>();
        // Taken before the move, which leaves the unique_ptr empty. The service owns the bridge
        // from then on, so the returned pointer must not be used once the component is shut down.
        ComponentBridge* raw = bridge.get();
        EXPECT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::move(bridge)));
        EXPECT_EQ(Devices_Start(), SdkResult_Success);
        return raw;
    }

    std::unique_ptr<Received> m_Received;
};

// Without a component a request must still write its outputs, so a caller that reads the flag and
// ignores the result does not take an old true for success.
TEST_F(DevicesComponent, EveryRequestBeforeInitializeAnswersFiveWithItsFlagCleared)
{
    bool flag = true;
    char response[256] = "stale";
    const bool sensors[10] = {};
    const float powers[5] = {};
    EXPECT_EQ(Devices_Start(), SdkResult_SdkNotInitialized);
    EXPECT_EQ(Devices_ShutDown(), SdkResult_SdkNotInitialized);
    struct Case
    {
        const char* name;
        // One signature for all rows: it carries every argument that some request needs, and each
        // row uses its own share. The lambdas capture nothing, which lets them convert to plain
        // function pointers.
        int (*call)(bool*, char*, const bool*, const float*);
    };
    const Case cases[] = {
        {"PairGlove", [](bool* f, char*, const bool*, const float*) { return Devices_PairGlove(1, f); }},
        {"PairGloveToDongle", [](bool* f, char*, const bool*, const float*) { return Devices_PairGloveToDongle(1, 2, f); }},
        {"UnpairGlove", [](bool* f, char*, const bool*, const float*) { return Devices_UnpairGlove(1, f); }},
        {"UpdateFirmware", [](bool* f, char* r, const bool*, const float*) { return Devices_UpdateFirmware(1, f, r); }},
        {"CalibrationBegin", [](bool* f, char*, const bool*, const float*) { return Devices_GloveCalibrationBegin(1, f); }},
        {"CalibrationEnd", [](bool* f, char*, const bool*, const float*) { return Devices_GloveCalibrationEnd(1, f); }},
        {"CalibrationStore", [](bool* f, char*, const bool*, const float*) { return Devices_GloveCalibrationStore(1, f); }},
        {"CalibrationSetMin", [](bool* f, char*, const bool* s, const float*) { return Devices_GloveCalibrationSetMin(1, s, f); }},
        {"CalibrationSetMax", [](bool* f, char*, const bool* s, const float*) { return Devices_GloveCalibrationSetMax(1, s, f); }},
    };
    for (const Case& c : cases)
    {
        // Set to true again for each row; otherwise the false left by the row before would pass
        // for a cleared flag.
        flag = true;
        std::strcpy(response, "stale");
        EXPECT_EQ(c.call(&flag, response, sensors, powers), SdkResult_SdkNotInitialized) << c.name;
        EXPECT_FALSE(flag) << c.name;
    }
    // The table checks the result and the flag of this request. The text is looked at here, as no
    // other request has one.
    std::strcpy(response, "stale");
    EXPECT_EQ(Devices_UpdateFirmware(1, &flag, response), SdkResult_SdkNotInitialized);
    EXPECT_STREQ(response, "");
    // This request has no output, so its result is all there is to check.
    EXPECT_EQ(Devices_SetHapticsForGlove(1, powers), SdkResult_SdkNotInitialized);
}

// Follows the data from the simulated glove through the service to both callbacks, then takes one
// callback away while the other stays.
TEST_F(DevicesComponent, TheSimulatedGloveArrivesAsPublicRecords)
{
    // Registered before the component exists.
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(&OnGlove), SdkResult_Success);
    ASSERT_EQ(Devices_RegisterCallbackForDeviceLandscapeData(&OnLandscape), SdkResult_Success);
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    // The refused second call must leave the first component intact, because the rest of the test
    // goes on with it.
    EXPECT_EQ(Devices_Initialize(), SdkResult_FunctionCalledAtWrongTime);
    // The settings file is expected as soon as the component is initialised, before its start.
    EXPECT_TRUE(std::filesystem::exists(KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/KalvoHubra.Devices.json"));
    ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));
    ASSERT_EQ(Devices_Start(), SdkResult_Success);

    // Frames and landscapes arrive separately, so ten frames alone do not mean that a landscape
    // has listed the glove yet. The lock is taken anew for each poll, which lets the callbacks
    // write in between.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        return m_Received->gloveFrames >= 10 && m_Received->landscapeGloves.count(FakeBridge::s_SimulatedDeviceID) != 0;
    }));
    {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        EXPECT_EQ(m_Received->gloveIds, std::set<uint32_t>{FakeBridge::s_SimulatedDeviceID});
        EXPECT_NE(m_Received->gloveFamily, DeviceFamilyType_Unknown);
    }
    // Removing the callback stops the calls.
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(nullptr), SdkResult_Success);
    // Read after the removal has returned. The equality checked later holds only if no glove call
    // is still under way at that point or comes after it.
    size_t frames = 0;
    {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        frames = m_Received->gloveFrames;
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        return m_Received->landscapes >= 3;
    }));
    {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        EXPECT_EQ(m_Received->gloveFrames, frames);
    }
    EXPECT_EQ(Devices_ShutDown(), SdkResult_Success);
    EXPECT_EQ(Devices_ShutDown(), SdkResult_SdkNotInitialized);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Devices"); }));
}

// Without a callback the service's glove frames and landscapes are handed on
// but not converted into public records; with one, each record the callback
// receives was converted once.
TEST_F(DevicesComponent, RecordsAreConvertedOnlyForARegisteredCallback)
{
    using KalvoSDK::Api::GetDevicesComponentConversions;
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));
    // The counts are used as differences, so whatever earlier tests in the process added does not
    // matter. This snapshot is taken before the start, while no data flows yet.
    const auto before = GetDevicesComponentConversions();
    ASSERT_EQ(Devices_Start(), SdkResult_Success);
    // Waits for real traffic, at least 20 frames and 2 landscapes. Without it, unchanged
    // conversion counts would prove nothing, as nothing might have needed converting.
    ASSERT_TRUE(WaitUntil([&] {
        const auto now = GetDevicesComponentConversions();
        return now.gloveFramesHanded >= before.gloveFramesHanded + 20 &&
               now.landscapesHanded >= before.landscapesHanded + 2;
    }));
    // Serves twice: as the end of the stretch without callbacks and as the base for the stretch
    // with them.
    const auto unwatched = GetDevicesComponentConversions();
    EXPECT_EQ(unwatched.gloveFramesConverted, before.gloveFramesConverted);
    EXPECT_EQ(unwatched.landscapesConverted, before.landscapesConverted);

    ASSERT_EQ(Devices_RegisterCallbackForGloveData(&OnGlove), SdkResult_Success);
    ASSERT_EQ(Devices_RegisterCallbackForDeviceLandscapeData(&OnLandscape), SdkResult_Success);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        return m_Received->gloveFrames >= 10 && m_Received->landscapes >= 2;
    }));
    // Shut down before the counts are compared, so no frame can be converted but not yet received.
    // If the callback got 12 frames, the converted count must have grown by exactly 12.
    ASSERT_EQ(Devices_ShutDown(), SdkResult_Success);
    const auto watched = GetDevicesComponentConversions();
    std::lock_guard<std::mutex> lock(m_Received->mutex);
    EXPECT_EQ(watched.gloveFramesConverted - unwatched.gloveFramesConverted, m_Received->gloveFrames);
    EXPECT_EQ(watched.landscapesConverted - unwatched.landscapesConverted, m_Received->landscapes);
}

// A shut-down joins the service's thread, so carried out on that thread it would wait for itself.
// The test checks that it is refused and that the service survives the attempt.
TEST_F(DevicesComponent, ShuttingDownInsideACallbackIsRefusedAndTheComponentKeepsRunning)
{
    // The variable outlives a single test, so the mark for "not called yet" is set again before
    // the callback can run.
    s_ShutDownInCallback.store(-1);
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(&ShutDownFromCallback), SdkResult_Success);
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));
    ASSERT_EQ(Devices_Start(), SdkResult_Success);

    ASSERT_TRUE(WaitUntil([] { return s_ShutDownInCallback.load() != -1; }));
    EXPECT_EQ(s_ShutDownInCallback.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_NE(KalvoSDK::Api::GetStandaloneDeviceService(), nullptr);
    // Removed first, so that the callback makes no more shut-down calls of its own while the real
    // one runs.
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(nullptr), SdkResult_Success);
    EXPECT_EQ(Devices_ShutDown(), SdkResult_Success);
}

// Takes the requests through a dongle and two gloves, one merely advertised and one connected as
// paired. A Success result says that the request was carried out; the flag says whether it
// achieved anything.
TEST_F(DevicesComponent, PairingHapticsAndUnpairingAreCarriedOut)
{
    ComponentBridge* bridge = StartWithScriptedBridge();
    ASSERT_TRUE(bridge->Send(DongleConnects()));
    ASSERT_TRUE(bridge->Send(std::make_unique<LibraryData::Advertisement>(
        s_AdvertisedGlove, s_DongleID, Definitions::Version(), Definitions::DeviceFamilyType::Tarvi3,
        Definitions::Side::Left, false)));
    bool success = false;
    // The records are handled on the service's thread, so an early request may not find the glove
    // yet and answers Success with the flag false. It is repeated until the flag turns true, and
    // therefore the bridge may have seen more than one "Pair".
    ASSERT_TRUE(WaitUntil([&] {
        return Devices_PairGlove(s_AdvertisedGlove, &success) == SdkResult_Success && success;
    }));
    EXPECT_GE(bridge->Count("Pair"), 1u);
    // Set to true so that the false expected next has to come from the request for the unknown
    // glove.
    success = true;
    EXPECT_EQ(Devices_PairGloveToDongle(0xBAD, s_DongleID, &success), SdkResult_Success);
    EXPECT_FALSE(success);

    ASSERT_TRUE(bridge->Send(std::make_unique<LibraryData::DeviceConnect>(
        s_PairedGlove, s_PairedGlove, s_DongleID, Definitions::DeviceClassType::Glove,
        Definitions::DeviceFamilyType::Tarvi3, Definitions::Side::Left, true)));
    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // The haptics request has no flag, so whether the levels went out can be seen only at the
    // bridge. It is repeated until the service knows the glove and the exact five levels have been
    // recorded.
    ASSERT_TRUE(WaitUntil([&] {
        return Devices_SetHapticsForGlove(s_PairedGlove, powers) == SdkResult_Success &&
               bridge->HasSent({static_cast<float>(s_PairedGlove), 0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    }));
    // No such glove: still 0 once the request has been carried out.
    EXPECT_EQ(Devices_SetHapticsForGlove(0xBAD, powers), SdkResult_Success);
    EXPECT_EQ(Devices_SetHapticsForGlove(s_PairedGlove, nullptr), SdkResult_NullPointer);

    success = false;
    // Needs no retry: the levels recorded above show that the service already knows this glove.
    // Hence exactly one "Unpair" is expected.
    EXPECT_EQ(Devices_UnpairGlove(s_PairedGlove, &success), SdkResult_Success);
    EXPECT_TRUE(success);
    EXPECT_EQ(bridge->Count("Unpair"), 1u);
    EXPECT_EQ(Devices_UnpairGlove(s_PairedGlove, nullptr), SdkResult_NullPointer);
}

// Brings a dongle to the point where an update is on offer, then has the update fail at a known
// step to see the reason come back as text.
TEST_F(DevicesComponent, AFirmwareRequestAnswersWithTheResponseText)
{
    KalvoTest::FirmwareTree tree;
    KalvoTest::FakeUploadTool tool;
    // The version is part of the file name: 2.1.4 here, against the 2.0.0 that the dongle reports
    // below, makes the file an update.
    tree.Add("T3Dongle", "T3FW_v2.1.4-rc_a1b2c3d.zip");
    ComponentBridge* bridge = StartWithScriptedBridge();
    // Capturing begins before the records are sent, so the line awaited below cannot slip by.
    KalvoTest::LogCapture log;
    ASSERT_TRUE(bridge->Send(DongleConnects()));
    const Definitions::Version firmware(2, 0, 0);
    // Of the optional parts just the firmware version is given; the others stay null.
    ASSERT_TRUE(bridge->Send(std::make_unique<LibraryData::DeviceInfo>(s_DongleID, nullptr, 0, nullptr, &firmware, nullptr)));
    // Without this wait the request could come before the update is known and fail for another
    // reason than the one checked.
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Firmware update available, new: v2.1.4"); }));
    bool success = true;
    char response[256] = "stale";
    // The scripted bridge refuses bootloader mode.
    EXPECT_EQ(Devices_UpdateFirmware(s_DongleID, &success, response), SdkResult_Success);
    // The call as such succeeded, so the result stays Success; the failure is told by the flag and
    // the text, which replaces "stale".
    EXPECT_FALSE(success);
    EXPECT_STREQ(response, "failed to sent device to bootloader mode.");
    // A missing flag is refused even though the response buffer is valid.
    EXPECT_EQ(Devices_UpdateFirmware(s_DongleID, nullptr, response), SdkResult_NullPointer);
}

// Starts and ends the component many times in one process, where a thread left over from a single
// cycle would still be there at the end.
TEST_F(DevicesComponent, TwentyCyclesLeaveNoThreadBehind)
{
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(&OnGlove), SdkResult_Success);
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        ASSERT_EQ(Devices_Initialize(), SdkResult_Success) << cycle;
        ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));
        ASSERT_EQ(Devices_Start(), SdkResult_Success);
        // The first cycle shows that data really flows. The other 19 shut down right after the
        // start, so the service is also stopped while it is barely under way.
        if (cycle == 0)
        {
            ASSERT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> lock(m_Received->mutex);
                return m_Received->gloveFrames > 0;
            }));
        }
        ASSERT_EQ(Devices_ShutDown(), SdkResult_Success) << cycle;
        // Checked in every cycle, so the next initialisation finds no old service.
        EXPECT_EQ(KalvoSDK::Api::GetStandaloneDeviceService(), nullptr);
    }
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Devices"); }));
    // The bridge runs a thread of its own, which has to go as well as the service's.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(FakeBridge::s_ThreadName); }));
}

// The lines OnLog received, registered through the export.
//
// Threads: OnLog writes on any thread, the test reads; the mutex guards the
// lines.
std::mutex s_OnLogMutex;
std::vector<std::string> s_OnLogLines;

void CollectOnLog(int, const char* text, uint32_t length)
{
    std::lock_guard<std::mutex> lock(s_OnLogMutex);
    // Built from the given length, so the text is not required to end in a zero character.
    s_OnLogLines.emplace_back(text, length);
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
size_t OnLogLinesWith(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_OnLogMutex);
    size_t count = 0;
    for (const std::string& line : s_OnLogLines)
    {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// A shut-down tells the device service to stop once: the engine behind the
// component, stopped with the component's end, is not stopped again when it
// is deleted. The service's destruction writes the stop's line once more
// (the service's own doing, beside the stops it is asked for), so a shut-down
// says "Stopping Service: Devices" at most twice, and not three times.
TEST_F(DevicesComponent, AShutDownTellsItsServiceToStopOnce)
{
    {
        // The lines outlive a test, so old ones are dropped. The block releases the lock before
        // the callback is registered, since CollectOnLog needs the same mutex.
        std::lock_guard<std::mutex> lock(s_OnLogMutex);
        s_OnLogLines.clear();
    }
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&CollectOnLog), SdkResult_Success);
    for (const bool started : {true, false})
    {
        SCOPED_TRACE(started ? "started" : "initialised only");
        ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
        if (started)
        {
            ASSERT_EQ(Devices_Start(), SdkResult_Success);
        }
        // Lines from the round before are still in the list, so each round counts the difference.
        // If the started round left one line, the second begins at 1 and has to end at 1, giving
        // 0.
        const size_t before = OnLogLinesWith("Stopping Service: Devices");
        ASSERT_EQ(Devices_ShutDown(), SdkResult_Success);
        const size_t stops = OnLogLinesWith("Stopping Service: Devices") - before;
        // A service that runs is stopped once; one that never ran is not.
        EXPECT_EQ(stops, started ? 1u : 0u);
    }
    EXPECT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);
}

// Calls armed by a test, run inside the glove data callback.
KalvoApiTest::InsideCallback s_Inside;

void OnGloveRunArmed(const Glove*)
{
    s_Inside.RunArmed();
}

// Inside a callback, on the device service's thread: the calls that would
// wait for that very thread (every request) and the shut-down, which would
// join it, are refused at once with their outputs cleared; the others answer
// as outside. The component keeps running and shuts down from an application
// thread afterwards.
TEST_F(DevicesComponent, InsideACallbackEveryRequestAndTheShutDownAreRefusedAtOnce)
{
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(&OnGloveRunArmed), SdkResult_Success);
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));

    // What the refused ones must have cleared: a flag left true or a
    // response left as it was shows as a negative result.
    bool flag = true;
    char response[256] = "stale";
    const bool sensors[10] = {};
    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // Adds the flag check to a request so that a table row names just the request. The returned
    // call refers to this test's flag, so it has to run before the test's locals are gone.
    const auto withFlag = [&flag](int (*call)(bool*)) {
        return [&flag, call] { return KalvoApiTest::ResultIfCleared(flag, true, false, call); };
    };
    std::vector<KalvoApiTest::InsideCase> cases = {
        // The lifecycle calls are refused; the rest answer as outside.
        {"Devices_Initialize", [] { return Devices_Initialize(); }, SdkResult_FunctionCalledAtWrongTime},
        {"Devices_Start", [] { return Devices_Start(); }, SdkResult_FunctionCalledAtWrongTime},
        {"Devices_RegisterCallbackForGloveData",
         [] { return Devices_RegisterCallbackForGloveData(&OnGloveRunArmed); }, SdkResult_Success},
        {"Devices_RegisterCallbackForDeviceLandscapeData",
         [] { return Devices_RegisterCallbackForDeviceLandscapeData(nullptr); }, SdkResult_Success},
        // Refused.
        {"Devices_ShutDown", [] { return Devices_ShutDown(); }, SdkResult_FunctionCalledAtWrongTime},
        {"Devices_PairGlove", withFlag([](bool* f) { return Devices_PairGlove(s_AdvertisedGlove, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_PairGloveToDongle",
         withFlag([](bool* f) { return Devices_PairGloveToDongle(s_AdvertisedGlove, s_DongleID, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_UnpairGlove", withFlag([](bool* f) { return Devices_UnpairGlove(FakeBridge::s_SimulatedDeviceID, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_UpdateFirmware",
         [&flag, &response] {
             // This request has two outputs. The inner call spoils the text, makes the request and
             // gives a special value if the text was not emptied; the flag is then checked around
             // it as for the other rows.
             return KalvoApiTest::ResultIfCleared(flag, true, false, [&response](bool* f) {
                 std::strcpy(response, "stale");
                 const int result = Devices_UpdateFirmware(FakeBridge::s_SimulatedDeviceID, f, response);
                 return response[0] == '\0' ? result : KalvoApiTest::s_OutputNotCleared;
             });
         },
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_SetHapticsForGlove",
         [&powers] { return Devices_SetHapticsForGlove(FakeBridge::s_SimulatedDeviceID, powers); },
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_GloveCalibrationBegin",
         withFlag([](bool* f) { return Devices_GloveCalibrationBegin(FakeBridge::s_SimulatedDeviceID, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_GloveCalibrationEnd",
         withFlag([](bool* f) { return Devices_GloveCalibrationEnd(FakeBridge::s_SimulatedDeviceID, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_GloveCalibrationStore",
         withFlag([](bool* f) { return Devices_GloveCalibrationStore(FakeBridge::s_SimulatedDeviceID, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_GloveCalibrationSetMin",
         [&flag, &sensors] {
             return KalvoApiTest::ResultIfCleared(flag, true, false, [&sensors](bool* f) {
                 return Devices_GloveCalibrationSetMin(FakeBridge::s_SimulatedDeviceID, sensors, f);
             });
         },
         SdkResult_FunctionCalledAtWrongTime},
        {"Devices_GloveCalibrationSetMax",
         [&flag, &sensors] {
             return KalvoApiTest::ResultIfCleared(flag, true, false, [&sensors](bool* f) {
                 return Devices_GloveCalibrationSetMax(FakeBridge::s_SimulatedDeviceID, sensors, f);
             });
         },
         SdkResult_FunctionCalledAtWrongTime},
    };
    // Sized in advance, so the callback fills in slots without growing the vector. A slot that was
    // never reached keeps -1, which no row expects.
    std::vector<int> results(cases.size(), -1);
    // Armed before the start, so a frame finds the calls ready. They run in table order on the
    // service's thread and only store their results; the checks follow on the test's thread, where
    // each failure can name its row.
    s_Inside.Arm([&] {
        for (size_t index = 0; index < cases.size(); ++index)
        {
            results[index] = cases[index].call();
        }
    });
    ASSERT_EQ(Devices_Start(), SdkResult_Success);
    s_Inside.WaitOrEnd("the calls inside the glove data callback");
    for (size_t index = 0; index < cases.size(); ++index)
    {
        EXPECT_EQ(results[index], cases[index].expected) << cases[index].name;
    }

    // The service still carries out requests from an application thread.
    flag = true;
    // The glove is unknown, so Success with a cleared flag means that the service took the request
    // and found nothing to pair. That shows its thread is not stuck after the refusals.
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Devices_PairGlove",
                                          [&flag] { return Devices_PairGlove(0xBAD, &flag); }),
              SdkResult_Success);
    EXPECT_FALSE(flag);
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Devices_ShutDown", [] { return Devices_ShutDown(); }), SdkResult_Success);
}

// A refusal line names the export the request was made through, from that
// export's own mark: on the device component's "Devices" thread (inside its
// glove data callback) the engine's pairing and the component's wait for a
// thread of that very kind. Each is asked until its line has come through the
// limiter of refusal lines; every answer is 10.
TEST_F(DevicesComponent, ARefusalLineNamesTheExportTheRequestCameThrough)
{
    // The engine is needed beside the component, because one of the two requests compared goes
    // through the engine's own export.
    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    struct ShutDownAtEnd
    {
        // In a destructor, so that an assertion that leaves the test early shuts the engine down
        // too. When the test runs to its end, the component is already down by then.
        ~ShutDownAtEnd() { EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success); }
    } shutDownAtEnd;
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(&OnGloveRunArmed), SdkResult_Success);
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));
    KalvoTest::LogCapture log;
    struct Case
    {
        const char* line;
        SdkResult (*call)(bool* success);
    };
    const Case cases[] = {
        {"HubraSdk_PairGlove - Refused: called on the thread it waits for",
         [](bool* success) { return HubraSdk_PairGlove(1, success); }},
        {"Devices_PairGlove - Refused: called on the thread it waits for",
         [](bool* success) { return static_cast<SdkResult>(Devices_PairGlove(1, success)); }},
    };
    // Grows by two in each round of asking, so three rounds leave six answers. The callback fills
    // it while the test waits.
    std::vector<int> answers;
    bool logged = false;
    s_Inside.Arm([&] {
        // The polling itself happens inside the callback and keeps the service's thread busy
        // there. That is needed because the requests are refused for being made on this very
        // thread.
        logged = KalvoTest::WaitUntil([&] {
            bool all = true;
            for (const Case& test : cases)
            {
                bool success = true;
                answers.push_back(test.call(&success));
                // A missing line makes the round count as incomplete, but the loop still goes on,
                // so both requests are made in every round.
                all = log.Contains(test.line, 3) && all;
            }
            return all;
        });
    });
    ASSERT_EQ(Devices_Start(), SdkResult_Success);
    s_Inside.WaitOrEnd("the requests inside the glove data callback");
    for (const Case& test : cases)
    {
        // Checked line by line besides the overall result, so that a failure names the line that
        // did not come.
        EXPECT_TRUE(log.Contains(test.line, 3)) << test.line;
    }
    EXPECT_TRUE(logged);
    // Without any answer the loop below would pass with nothing checked.
    ASSERT_FALSE(answers.empty());
    for (const int answer : answers)
    {
        EXPECT_EQ(answer, SdkResult_FunctionCalledAtWrongTime);
    }
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Devices_ShutDown", [] { return Devices_ShutDown(); }), SdkResult_Success);
}

// A callback that calls a refused function again and again: its error line is
// written at most once a second, whatever the number of calls, and the next
// one says how many were held back. The limiter's clock is scripted: the
// calls of each second are made while it stands still, so that neither a line
// an earlier test wrote nor a thread the machine leaves waiting moves a
// second's line out of its second.
TEST_F(DevicesComponent, ARefusedCallRepeatedInsideACallbackWritesItsLineAtMostOnceASecond)
{
    ASSERT_EQ(Devices_RegisterCallbackForGloveData(&OnGloveRunArmed), SdkResult_Success);
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));
    KalvoTest::LogCapture log;
    // In place before the start, so the limiter already follows it when the first armed call is
    // refused.
    KalvoTest::ScriptedRefusalClock clock;
    constexpr int s_Seconds = 3;
    constexpr int s_CallsEachSecond = 200;
    int calls = 0;
    int refused = 0;
    s_Inside.Arm([&] {
        for (int second = 0; second < s_Seconds; ++second)
        {
            // Within the second, not on its first millisecond.
            clock.Set(std::chrono::milliseconds(1000 * second + 250));
            // The inner counter starts over each second while calls runs on, reaching 3 * 200 =
            // 600.
            for (int call = 0; call < s_CallsEachSecond; ++call, ++calls)
            {
                bool success = true;
                refused += Devices_ShutDown() == SdkResult_FunctionCalledAtWrongTime ? 1 : 0;
                refused += Devices_PairGlove(1, &success) == SdkResult_FunctionCalledAtWrongTime ? 1 : 0;
            }
        }
    });
    ASSERT_EQ(Devices_Start(), SdkResult_Success);
    s_Inside.WaitOrEnd("the calls inside the glove data callback");
    // Two functions are called each time, so 600 rounds must bring 1200 refusals: holding back
    // lines must not change the answers.
    EXPECT_EQ(refused, 2 * calls);
    // Of 200 calls in a second the first writes the line and the other 199 are held back, so the
    // next second's line has to say 199.
    const std::string heldBack = "(" + std::to_string(s_CallsEachSecond - 1) + " similar lines suppressed)";
    for (const char* function : {"Devices_ShutDown - Refused: called on one of the library's own threads",
                                 "Devices_PairGlove - Refused: called on the thread it waits for"})
    {
        // Gathered for each function by itself. Both are called equally often, so three lines for
        // each show that one function's refusals do not use up the other's line.
        std::vector<std::string> written;
        for (const auto& line : log.Lines())
        {
            if (line.text.find(function) != std::string::npos)
            {
                written.push_back(line.text);
            }
        }
        // Asserted rather than expected, because the next check reads the first entry.
        ASSERT_EQ(written.size(), static_cast<size_t>(s_Seconds)) << function << ": one line each second";
        // Nothing was held back before the first line, so it carries no count.
        EXPECT_EQ(written[0].find("suppressed"), std::string::npos) << written[0];
        // The later lines each report the second before them. The 199 held back in the last second
        // appear nowhere, as no further call follows to report them.
        for (size_t index = 1; index < written.size(); ++index)
        {
            EXPECT_NE(written[index].find(heldBack), std::string::npos) << written[index];
        }
    }
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Devices_ShutDown", [] { return Devices_ShutDown(); }), SdkResult_Success);
}
} // namespace
} // namespace DevicesComponentTests
