/*
 * Drives a running DeviceService through bridges and checks which gloves, dongles, log lines and
 * landscapes come out. Records enter by SendingBridge or FakeBridge and are handled on the
 * service's ticks, so a test sends, waits for ticks, and then reads. Published keeps what the two
 * stream handlers receive, while ObservedDeviceService copies the service's own lists after each
 * tick. Both share their data with the test thread under a mutex. Published has to be declared
 * before the service it listens to, since the handlers point back into it.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Definitions/DeviceTypeNames.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceDisconnect.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "tests/HubraLite/Devices/ScriptedBridge.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace DeviceServiceRegistryTests
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::Side;
using HubraLite::Devices::DeviceService;
using HubraLite::Devices::LibraryBridge::FakeBridge;
using HubraLite::Devices::LibraryData::Advertisement;
using HubraLite::Devices::LibraryData::BaseLibraryData;
using HubraLite::Devices::LibraryData::BatteryData;
using HubraLite::Devices::LibraryData::ConnectedGloves;
using HubraLite::Devices::LibraryData::DeviceConnect;
using HubraLite::Devices::LibraryData::DeviceDisconnect;
using HubraLite::Devices::LibraryData::FlexData;
using KalvoTest::LogCapture;
using KalvoTest::WaitUntil;

namespace
{
constexpr int s_Info = 1;
constexpr int s_Warning = 2;

HubraLite::Definitions::Settings::SettingsLocation RegistryLocation(const std::string& folder)
{
    HubraLite::Definitions::Settings::SettingsLocation location;
    location.SetDirectory(KalvoTest::TempRoot() + "/" + folder + "/");
    return location;
}

// What the test reads of a glove's landscape entry.
struct GloveEntry
{
    // OnLandscape fills these fields by position from a braced list, so adding or reordering one
    // here means changing that list as well.
    uint32_t id = 0;
    DeviceClassType classType = DeviceClassType::Unknown;
    DeviceFamilyType family = DeviceFamilyType::Unknown;
    Side side = Side::Invalid;
    uint32_t dongleId = 0;
};

// What the test reads of a dongle's landscape entry.
struct DongleEntry
{
    uint32_t id = 0;
    uint32_t left = 0;
    uint32_t right = 0;
};

// Collects what the service publishes through its two handlers.
//
// Threads: the service thread writes, the test thread reads; m_Mutex guards
// everything.
class Published
{
public:
    // The handlers capture this object's address, so it must neither move nor be destroyed while
    // the service can still call them. The tests register before Start, so early landscapes are
    // not missed.
    void Register(DeviceService& service)
    {
        service.RegisterOnLandscapeDataStream([this](DeviceLandscape* landscape) { OnLandscape(*landscape); });
        service.RegisterOnDeviceDataStream([this](Glove* glove) { OnGlove(*glove); });
    }

    // Returns a copy made under the lock, so a test can go through it while the service thread
    // replaces the list.
    std::vector<GloveEntry> LandscapeGloves() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_LandscapeGloves;
    }
    std::vector<DongleEntry> LandscapeDongles() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_LandscapeDongles;
    }
    size_t Landscapes() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Landscapes;
    }
    // Holds one value for each glove frame in order of arrival and is not cleared, which lets
    // Frames() use its size as the frame count.
    std::vector<float> FirstFlexValues() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_FirstFlex;
    }
    size_t Frames() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_FirstFlex.size();
    }

private:
    void OnLandscape(const DeviceLandscape& landscape)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Landscapes;
        EXPECT_EQ(landscape.GetID(), "DeviceService");
        // Both lists are rebuilt from each landscape, so they show the latest one alone: a device
        // that has dropped out of the landscape disappears here too. The ids and fields are
        // copied, and no pointer into the landscape is kept.
        m_LandscapeGloves.clear();
        for (const auto& [id, entry] : landscape.GetGloves())
        {
            m_LandscapeGloves.push_back(
                {id, entry->GetClassType(), entry->GetFamilyType(), entry->GetSide(), entry->GetDongleID()});
        }
        m_LandscapeDongles.clear();
        for (const auto& [id, entry] : landscape.GetDongles())
        {
            m_LandscapeDongles.push_back({id, entry->GetLeftGloveID(), entry->GetRightGloveID()});
        }
    }

    void OnGlove(const Glove& glove)
    {
        // The cast gives null when the raw data is not of this glove type. Such a frame is stored
        // as -1, so it still counts as a frame but stands out among the flex values.
        const auto* raw = dynamic_cast<const HubraLite::Definitions::Tarvi3GloveRaw*>(glove.GetRaw());
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FirstFlex.push_back(raw != nullptr ? raw->GetFlex()[0] : -1.0f);
    }

    mutable std::mutex m_Mutex;
    size_t m_Landscapes = 0;
    std::vector<GloveEntry> m_LandscapeGloves;
    std::vector<DongleEntry> m_LandscapeDongles;
    std::vector<float> m_FirstFlex;
};

bool HasSimulatedGlove(const Published& published)
{
    // Takes one copy and searches that. Calling LandscapeGloves() separately for begin and end
    // would give iterators of two different vectors.
    const auto gloves = published.LandscapeGloves();
    return std::any_of(gloves.begin(), gloves.end(),
                       [](const GloveEntry& entry) { return entry.id == FakeBridge::s_SimulatedDeviceID; });
}

// A scripted bridge that hands records to its service as a device library
// would.
class SendingBridge final : public KalvoTest::ScriptedBridge
{
public:
    bool Send(std::unique_ptr<BaseLibraryData> record) { return HandOver(std::move(record)); }
};

// The ids in the service's lists after each tick, read by the test thread.
//
// Threads: the service thread writes after its tick, the test thread reads;
// m_Mutex guards the snapshot and the tick count.
class ObservedDeviceService final : public DeviceService
{
public:
    struct Snapshot
    {
        std::vector<uint32_t> gloves;
        std::vector<uint32_t> dongles;
        // FindGlove of the ids 0xB1 to 0xB5.
        std::vector<int> found;
        // Ids of the list for which FindGlove did not give the first index
        // with that id.
        size_t misfound = 0;
    };

    ObservedDeviceService() : DeviceService(RegistryLocation("registry")) {}
    // Stops the service while the mutex, snapshot and tick count still exist; a tick running after
    // this destructor would write to destroyed members.
    ~ObservedDeviceService() override { Stop(true); }

    Snapshot Get() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Snapshot;
    }
    uint64_t Ticks() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Ticks;
    }
    // Waits until a tick that began after this call has ended, so that every
    // record handed in before the call has been handled.
    bool WaitForTicks()
    {
        // Two ticks are needed because one may already be under way. If Ticks() is 7, tick 8 may
        // have begun before a record was sent and passed it by; tick 9 begins after 8 has ended,
        // so the wait is for 9.
        const uint64_t start = Ticks();
        return WaitUntil([&] { return Ticks() >= start + 2; });
    }

protected:
    void Update(double deltaSeconds) override
    {
        // The base tick runs first, so the snapshot shows the lists after this tick's records were
        // handled.
        DeviceService::Update(deltaSeconds);
        Snapshot snapshot;
        for (const auto& glove : GetGloves())
        {
            snapshot.gloves.push_back(glove->GetID());
        }
        for (size_t index = 0; index < snapshot.gloves.size(); ++index)
        {
            const auto first = std::find(snapshot.gloves.begin(), snapshot.gloves.end(), snapshot.gloves[index]);
            // std::find gives the first index holding the id, so a duplicate must resolve to the
            // earlier glove. With the ids B1, B2, B1, FindGlove must return 0 for the entry at
            // index 2 as well; any other result adds one to misfound.
            snapshot.misfound += FindGlove(snapshot.gloves[index]) != first - snapshot.gloves.begin() ? 1 : 0;
        }
        // Position in the vector stands for the id: found[0] belongs to 0xB1 and found[4] to 0xB5.
        for (uint32_t id = 0xB1; id <= 0xB5; ++id)
        {
            snapshot.found.push_back(FindGlove(id));
        }
        for (const auto& dongle : GetDongles())
        {
            snapshot.dongles.push_back(dongle->GetID());
        }
        // The lock is taken just for the hand-over, after the lists have been gathered. Snapshot
        // and count change under the same lock, so a reader that has seen a tick counted gets that
        // tick's snapshot or a newer one.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Snapshot = std::move(snapshot);
        ++m_Ticks;
    }

private:
    mutable std::mutex m_Mutex;
    Snapshot m_Snapshot;
    uint64_t m_Ticks = 0;
};

// Builds a connect record that uses the id for both of its first two arguments and Right as the
// side. A dongle id of 0 is the default for tests where the pairing does not matter.
std::unique_ptr<BaseLibraryData> Connect(uint32_t id,
                                         DeviceClassType classType,
                                         DeviceFamilyType family,
                                         uint32_t dongleId = 0)
{
    return std::make_unique<DeviceConnect>(id, id, dongleId, classType, family, Side::Right, false);
}

std::unique_ptr<BaseLibraryData> Disconnect(uint32_t id)
{
    return std::make_unique<DeviceDisconnect>(id);
}

// The log lines expected below spell these two ids out as 0xA1 and 0xD1, so a changed value has to
// be changed in those strings too.
constexpr uint32_t s_GloveID = 0xA1;
constexpr uint32_t s_DongleID = 0xD1;
} // namespace

TEST(DeviceServiceRegistryTest, AFakeBridgeGloveShowsInTheLandscapeAndStreamsRampingFrames)
{
    // Declared first: it outlives the service that calls into it.
    Published published;
    KalvoTest::ServiceUnderTest service("registry-fake");
    published.Register(*service);
    // Capturing starts before the service and the bridge do, so the start line and the later
    // connect line both fall within it.
    LogCapture log;
    service->Start();
    ASSERT_TRUE(service->AddLibraryBridge(std::make_unique<FakeBridge>()));
    EXPECT_EQ(log.Count("Succesfully started the Library Bridge named: FakeBridge.", s_Info), 1u);

    // The glove's connect is handled on the service's thread, so its arrival in the landscape has
    // to be polled for rather than read straight after adding the bridge.
    ASSERT_TRUE(WaitUntil([&] { return HasSimulatedGlove(published); }));
    const auto gloves = published.LandscapeGloves();
    ASSERT_EQ(gloves.size(), 1u);
    EXPECT_EQ(gloves[0].classType, DeviceClassType::Glove);
    EXPECT_EQ(HubraLite::Definitions::DeviceFamilyTypeName(gloves[0].family), "Tarvi3");
    EXPECT_EQ(gloves[0].side, Side::Left);
    EXPECT_EQ(log.Count("0x12345678 is connected as Tarvi3 Glove", s_Info), 1u);

    // About 90 frames a second: 30 arrive within half a second.
    EXPECT_TRUE(WaitUntil([&] { return published.Frames() >= 30; }));
    const std::vector<float> flex = published.FirstFlexValues();
    // Counts the steps where the value grew; level or falling steps are tolerated up to a point.
    // With 30 frames there are 29 steps, and at least 15 of them must rise.
    size_t rises = 0;
    for (size_t index = 1; index < flex.size(); ++index)
    {
        rises += flex[index] > flex[index - 1] ? 1 : 0;
    }
    EXPECT_GE(rises, flex.size() / 2) << "the simulated flex values ramp up";
    // The count must grow beyond the value read here, which shows that landscapes keep coming
    // after the glove was first listed.
    const size_t landscapes = published.Landscapes();
    EXPECT_TRUE(WaitUntil([&] { return published.Landscapes() > landscapes; }));
    service->Stop(true);
}

TEST(DeviceServiceRegistryTest, ConnectAndDisconnectRecordsCreateAndDeleteDevices)
{
    // One row of the table: the records to send in order, the ids left in each list afterwards,
    // and one log line that must appear exactly once.
    struct Case
    {
        const char* name;
        // Functions that make the records, not the records themselves: the table is copied out of
        // an initializer list, and a unique_ptr cannot be copied.
        std::vector<std::function<std::unique_ptr<BaseLibraryData>()>> records;
        std::vector<uint32_t> gloves;
        std::vector<uint32_t> dongles;
        const char* logLine;
        int severity;
    };
    using C = DeviceClassType;
    using F = DeviceFamilyType;
    // The lists give the state after the last record of a row. A second connect with the same id
    // must add neither a glove nor a log line. In the shared-id row a glove and a dongle both hold
    // 0xA1, and a single disconnect removes both, though the row checks the dongle's line alone.
    const std::vector<Case> cases = {
        {"glove connects", {[] { return Connect(s_GloveID, C::Glove, F::Tarvi3); }}, {s_GloveID}, {},
         "0xA1 is connected as Tarvi3 Glove", s_Info},
        {"dongle connects", {[] { return Connect(s_DongleID, C::Dongle, F::Tarvi3); }}, {}, {s_DongleID},
         "0xD1 is connected as Tarvi3 Dongle", s_Info},
        {"glove connects twice", {[] { return Connect(s_GloveID, C::Glove, F::Tarvi3); },
                                  [] { return Connect(s_GloveID, C::Glove, F::Tarvi3); }},
         {s_GloveID}, {}, "0xA1 is connected as Tarvi3 Glove", s_Info},
        {"glove goes", {[] { return Connect(s_GloveID, C::Glove, F::Tarvi3); }, [] { return Disconnect(s_GloveID); }},
         {}, {}, "0xA1 Tarvi3 Glove is disconnected", s_Info},
        {"dongle goes",
         {[] { return Connect(s_DongleID, C::Dongle, F::Tarvi3); }, [] { return Disconnect(s_DongleID); }},
         {}, {}, "0xD1 Tarvi3 Dongle is disconnected", s_Info},
        {"glove and dongle share an id",
         {[] { return Connect(s_GloveID, C::Glove, F::Tarvi3); }, [] { return Connect(s_GloveID, C::Dongle, F::Tarvi3); },
          [] { return Disconnect(s_GloveID); }},
         {}, {}, "0xA1 Tarvi3 Dongle is disconnected", s_Info},
        {"glove of no line", {[] { return Connect(s_GloveID, C::Glove, F::Unknown); }}, {}, {},
         "CreateDevice - Invalid Device type! ", s_Warning},
        {"unknown disconnects", {[] { return Disconnect(s_GloveID); }}, {}, {}, "DeleteDevice - 0xA1 does not exist?!",
         s_Warning},
    };

    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Each row gets a fresh service, so its lists start empty and no device from an earlier
        // row can satisfy the expectations.
        ObservedDeviceService service;
        auto owned = std::make_unique<SendingBridge>();
        // The pointer is taken before ownership moves to the service. It is used for sending while
        // the service is alive and must not be deleted here.
        SendingBridge* bridge = owned.get();
        ASSERT_TRUE(service.AddLibraryBridge(std::move(owned)));
        service.Start();
        LogCapture log;
        for (const auto& make : testCase.records)
        {
            ASSERT_TRUE(bridge->Send(make()));
        }
        // Sending merely puts a record in the service's hands; the lists and the log line are
        // checked once a full tick has handled it.
        ASSERT_TRUE(service.WaitForTicks());
        const ObservedDeviceService::Snapshot snapshot = service.Get();
        EXPECT_EQ(snapshot.gloves, testCase.gloves);
        EXPECT_EQ(snapshot.dongles, testCase.dongles);
        EXPECT_EQ(log.Count(testCase.logLine, testCase.severity), 1u);
        service.Stop(true);
    }
}

// A glove is found by its id at its place in the list, the first of two with
// one id, also after gloves joined and one left before it.
TEST(DeviceServiceRegistryTest, GlovesAreFoundByIdAtTheirPlaceInTheList)
{
    using HubraLite::Devices::Gloves::BaseGlove;
    ObservedDeviceService service;
    auto owned = std::make_unique<SendingBridge>();
    SendingBridge* bridge = owned.get();
    ASSERT_TRUE(service.AddLibraryBridge(std::move(owned)));
    // The gloves go in directly from the test thread, which works without a lock because the
    // service has not been started. The list becomes B1, B2, B1, B3, so the lookups below expect 0
    // for B1, 1 for B2, 3 for B3 and -1 for the absent B4.
    for (const uint32_t id : {0xB1u, 0xB2u, 0xB1u, 0xB3u})
    {
        service.AddGlove(std::unique_ptr<BaseGlove>(
            BaseGlove::Create(nullptr, nullptr, {id, id, 0, DeviceFamilyType::Tarvi3, Side::Right, false})));
    }
    EXPECT_EQ(service.FindGlove(0xB1), 0);
    EXPECT_EQ(service.FindGlove(0xB2), 1);
    EXPECT_EQ(service.FindGlove(0xB3), 3);
    EXPECT_EQ(service.FindGlove(0xB4), -1);

    service.Start();
    ASSERT_TRUE(bridge->Send(Connect(0xB4, DeviceClassType::Glove, DeviceFamilyType::Tarvi3)));
    // The connect has appended B4, giving B1, B2, B1, B3, B4. This disconnect removes the first B1
    // and leaves the second, so the list ends as B2, B1, B3, B4.
    ASSERT_TRUE(bridge->Send(Disconnect(0xB1)));
    ASSERT_TRUE(service.WaitForTicks());
    const ObservedDeviceService::Snapshot snapshot = service.Get();
    EXPECT_EQ(snapshot.gloves, (std::vector<uint32_t>{0xB2, 0xB1, 0xB3, 0xB4}));
    // Looked up in the order B1 to B5: B1 is now at 1, B2 has moved up to 0, B3 is at 2, B4 at 3,
    // and B5 was not added.
    EXPECT_EQ(snapshot.found, (std::vector<int>{1, 0, 2, 3, -1}));
    EXPECT_EQ(snapshot.misfound, 0u);
    service.Stop(true);
}

TEST(DeviceServiceRegistryTest, TheLandscapeListsGlovesThenNewAdvertisementsAndOnlyTheDongleSlotsItHolds)
{
    // The four ids cover the ways a glove can relate to the dongle: connected with its id,
    // connected with another dongle's id, advertised without being connected, and named in a slot
    // but otherwise unknown.
    constexpr uint32_t pairedHere = 0xA1;
    constexpr uint32_t pairedElsewhere = 0xB2;
    constexpr uint32_t advertisedOnly = 0xC3;
    constexpr uint32_t notListed = 0xE4;
    Published published;
    ObservedDeviceService service;
    published.Register(service);
    auto owned = std::make_unique<SendingBridge>();
    SendingBridge* bridge = owned.get();
    ASSERT_TRUE(service.AddLibraryBridge(std::move(owned)));
    service.Start();

    const auto advertise = [](uint32_t id) {
        return std::make_unique<Advertisement>(id, s_DongleID, HubraLite::Definitions::Version(),
                                               DeviceFamilyType::Tarvi3, Side::Left, false);
    };
    // The dongle has to connect before the ConnectedGloves record that fills its slots, because
    // such a record for a missing dongle is dropped with a warning.
    ASSERT_TRUE(bridge->Send(Connect(s_DongleID, DeviceClassType::Dongle, DeviceFamilyType::Tarvi3)));
    ASSERT_TRUE(bridge->Send(Connect(pairedHere, DeviceClassType::Glove, DeviceFamilyType::Tarvi3, s_DongleID)));
    // The 0x99 is a dongle id other than s_DongleID. The slot record below still names this glove,
    // and that mismatch is what must empty the right slot in the landscape.
    ASSERT_TRUE(bridge->Send(Connect(pairedElsewhere, DeviceClassType::Glove, DeviceFamilyType::Tarvi3, 0x99)));
    ASSERT_TRUE(bridge->Send(std::make_unique<ConnectedGloves>(s_DongleID, pairedHere, pairedElsewhere)));
    ASSERT_TRUE(bridge->Send(advertise(pairedHere)));
    ASSERT_TRUE(bridge->Send(advertise(advertisedOnly)));
    ASSERT_TRUE(service.WaitForTicks());
    // Read after the ticks that handled the records, so the next landscape to arrive was delivered
    // later than those and the lists checked below are not left over from an earlier state.
    const size_t before = published.Landscapes();
    ASSERT_TRUE(WaitUntil([&] { return published.Landscapes() > before; }));

    const auto gloves = published.LandscapeGloves();
    // Two connects and two advertisements give three entries, because the advertisement for 0xA1
    // concerns a glove that is already listed.
    ASSERT_EQ(gloves.size(), 3u);
    EXPECT_EQ(gloves[0].id, pairedHere);
    EXPECT_EQ(gloves[0].dongleId, s_DongleID) << "the connected glove's entry wins over its advertisement";
    EXPECT_EQ(gloves[1].id, pairedElsewhere);
    EXPECT_EQ(gloves[2].id, advertisedOnly);
    const auto dongles = published.LandscapeDongles();
    ASSERT_EQ(dongles.size(), 1u);
    EXPECT_EQ(dongles[0].left, pairedHere);
    EXPECT_EQ(dongles[0].right, 0u) << "paired to another dongle";

    // A slot naming a glove the landscape does not list is cleared too.
    ASSERT_TRUE(bridge->Send(std::make_unique<ConnectedGloves>(s_DongleID, notListed, pairedHere)));
    ASSERT_TRUE(service.WaitForTicks());
    const size_t later = published.Landscapes();
    ASSERT_TRUE(WaitUntil([&] { return published.Landscapes() > later; }));
    const auto slots = published.LandscapeDongles();
    ASSERT_EQ(slots.size(), 1u);
    // 0xE4 has neither connected nor advertised, so its slot reads 0. Glove 0xA1 carries this
    // dongle's id and is kept, now in the right slot instead of the left.
    EXPECT_EQ(slots[0].left, 0u);
    EXPECT_EQ(slots[0].right, pairedHere);
    service.Stop(true);
}

TEST(DeviceServiceRegistryTest, RecordsForUnknownIdsAreDroppedWithAWarning)
{
    struct Case
    {
        std::function<std::unique_ptr<BaseLibraryData>()> make;
        const char* warning;
    };
    // Nothing with id 0x77 is connected in this test. For the first two records it stands for a
    // glove, for ConnectedGloves it is the dongle whose slots would be set.
    const std::vector<Case> cases = {
        {[] { return std::make_unique<FlexData>(0x77, std::vector<float>(10, 0.5f)); },
         "ProcessIncomingLibraryData - FlexData for missing device: 0x77"},
        {[] { return std::make_unique<BatteryData>(0x77, 50); },
         "ProcessIncomingLibraryData - BatteryData for missing device: 0x77"},
        {[] { return std::make_unique<ConnectedGloves>(0x77, 1, 2); },
         "ProcessIncomingLibraryData - ConnectedGloves for missing device: 0x77"},
    };
    ObservedDeviceService service;
    auto owned = std::make_unique<SendingBridge>();
    SendingBridge* bridge = owned.get();
    ASSERT_TRUE(service.AddLibraryBridge(std::move(owned)));
    service.Start();
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.warning);
        // A new capture for each case keeps the count of one from including lines of the cases
        // before it.
        LogCapture log;
        ASSERT_TRUE(bridge->Send(testCase.make()));
        ASSERT_TRUE(service.WaitForTicks());
        EXPECT_EQ(log.Count(testCase.warning, s_Warning), 1u);
        // A dropped record must not create a device as a side effect, so both lists stay empty
        // from case to case.
        EXPECT_TRUE(service.Get().gloves.empty());
        EXPECT_TRUE(service.Get().dongles.empty());
    }
    service.Stop(true);
}

TEST(DeviceServiceRegistryTest, StartingAndStoppingWithAFakeBridgeFiftyTimesLeavesNothingBehind)
{
    // Even rounds add the bridge first and odd rounds start the service first, 25 of each. No
    // round calls Stop: the service goes down as the scope ends, and before Published does, since
    // that was declared earlier and its handlers may be called until then.
    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        Published published;
        KalvoTest::ServiceUnderTest service("registry-loop");
        published.Register(*service);
        // Half the rounds start the bridge before the service: its connect is
        // refused until the service runs, then offered again.
        const bool bridgeFirst = round % 2 == 0;
        if (bridgeFirst)
        {
            ASSERT_TRUE(service->AddLibraryBridge(std::make_unique<FakeBridge>()));
        }
        service->Start();
        if (!bridgeFirst)
        {
            ASSERT_TRUE(service->AddLibraryBridge(std::make_unique<FakeBridge>()));
        }
        // Records are in flight while the service and its bridge go down.
        ASSERT_TRUE(WaitUntil([&] { return published.Frames() > 0; }));
    }
    // Checked after the last round, when each service and bridge has been destroyed, so a thread
    // left by any of the 50 rounds would still show under its name.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(DeviceService::s_Name); }));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(FakeBridge::s_ThreadName); }));
}

namespace
{
// The parameter is the automatic pairing setting itself. The fixture holds no state, as the test
// builds its own service for each value.
class AutoPairTest : public ::testing::TestWithParam<bool>
{
};

// With automatic pairing on, a glove a dongle advertises is paired to it
// without anybody asking; with it off, nothing is paired.
TEST_P(AutoPairTest, AnAdvertisedGloveIsPairedOnlyWhenAutoPairIsOn)
{
    constexpr uint32_t advertised = 0xC3;
    const bool autoPair = GetParam();
    ObservedDeviceService service;
    ASSERT_NE(service.GetDeviceSettings(), nullptr);
    // Set before Start, so that the advertisement cannot be handled under a different setting.
    service.GetDeviceSettings()->SetAutoPair(autoPair);
    auto owned = std::make_unique<SendingBridge>();
    SendingBridge* bridge = owned.get();
    ASSERT_TRUE(service.AddLibraryBridge(std::move(owned)));
    service.Start();

    // The dongle connects first, so it is already known when the advertisement that names it is
    // handled.
    ASSERT_TRUE(bridge->Send(Connect(s_DongleID, DeviceClassType::Dongle, DeviceFamilyType::Tarvi3)));
    ASSERT_TRUE(bridge->Send(std::make_unique<Advertisement>(advertised, s_DongleID, HubraLite::Definitions::Version(),
                                                             DeviceFamilyType::Tarvi3, Side::Left, false)));
    ASSERT_TRUE(service.WaitForTicks());
    if (autoPair)
    {
        // Polled, because the tick that handles the advertisement need not be the one in which the
        // bridge receives the Pair call.
        ASSERT_TRUE(WaitUntil([&] { return bridge->Count("Pair") > 0; }));
        const auto calls = bridge->Calls();
        // Searches by name, since the bridge may have recorded other calls before this one. The
        // check after it keeps the end iterator from being dereferenced.
        const auto pair = std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.name == "Pair"; });
        ASSERT_NE(pair, calls.end());
        EXPECT_EQ(pair->gloveId, advertised);
        EXPECT_EQ(pair->dongleId, s_DongleID);
    }
    else
    {
        // Give queued commands a few more ticks to run before looking.
        ASSERT_TRUE(service.WaitForTicks());
        // A call that must not happen cannot be waited for, so the test lets time pass instead.
        // Each wait covers at least two ticks, which makes six or more after the advertisement was
        // sent.
        ASSERT_TRUE(service.WaitForTicks());
        EXPECT_EQ(bridge->Count("Pair"), 0u);
    }
    service.Stop(true);
}

// Bool() runs the test with false and with true, and the function names the runs Off and On.
// GoogleTest requires these suffixes to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Setting, AutoPairTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });
} // namespace
} // namespace DeviceServiceRegistryTests
