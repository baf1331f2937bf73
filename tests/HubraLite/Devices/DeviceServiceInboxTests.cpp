/*
 * Checks who owns a record handed to the service, by counting deletions of CountedRecord. A
 * refused record stays with the caller; an accepted one is released by a tick or, if no tick took
 * it, when the service is destroyed. HeldDeviceService skips the base class's Update while m_Held
 * is set, which is how the last test leaves records waiting. The counter is atomic because a tick
 * may delete records while the test thread polls it.
 */
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "tests/HubraLite/Devices/CountedRecord.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace DeviceServiceInboxTests
{
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Devices::DeviceService;
using KalvoTest::CountedRecord;
using KalvoTest::LogCapture;
using KalvoTest::WaitUntil;

namespace
{
constexpr int s_Error = 3;

SettingsLocation InboxLocation()
{
    SettingsLocation location;
    location.SetDirectory(KalvoTest::TempRoot() + "/inbox/");
    return location;
}

// A device service whose ticks can be held back, so that accepted records stay
// in the inbox.
class HeldDeviceService final : public DeviceService
{
public:
    HeldDeviceService() : DeviceService(InboxLocation()) {}
    // Stops here rather than in the base destructor, because a tick reads m_Held through the
    // overridden Update and that member is gone once this destructor ends.
    ~HeldDeviceService() override { Stop(true); }

    std::atomic<bool> m_Held{false};

protected:
    void Update(double deltaSeconds) override
    {
        if (!m_Held)
        {
            DeviceService::Update(deltaSeconds);
        }
    }
};
} // namespace

TEST(DeviceServiceInboxTest, RecordsAreRefusedAndLeftWithTheCallerWhileTheServiceIsNotRunning)
{
    DeviceService service(InboxLocation());
    std::atomic<int> deletions{0};
    for (const bool wasStarted : {false, true})
    {
        SCOPED_TRACE(wasStarted ? "stopped" : "never started");
        if (wasStarted)
        {
            service.Start();
            service.Stop(true);
        }
        LogCapture log;
        auto record = std::make_unique<CountedRecord>(1, deletions);
        // Passes get(), not release(): after a refusal the record still belongs to this test, and
        // the reset below makes the single deletion.
        EXPECT_FALSE(service.AddIncomingLibraryData(record.get()));
        EXPECT_EQ(deletions.load(), 0);
        record.reset();
        EXPECT_EQ(deletions.load(), 1);
        deletions = 0;
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(DeviceServiceInboxTest, ANullRecordIsRefusedWithOneErrorLine)
{
    DeviceService service(InboxLocation());
    service.Start();
    LogCapture log;
    EXPECT_FALSE(service.AddIncomingLibraryData(nullptr));
    EXPECT_EQ(log.Count("AddIncomingLibraryData - ", s_Error), 1u);
    EXPECT_EQ(log.Count("", s_Error), 1u);
    service.Stop(true);
}

TEST(DeviceServiceInboxTest, ATickTakesAndReleasesEveryAcceptedRecordOnce)
{
    DeviceService service(InboxLocation());
    service.Start();
    std::atomic<int> deletions{0};
    for (uint32_t id = 1; id <= 20; ++id)
    {
        EXPECT_TRUE(service.AddIncomingLibraryData(new CountedRecord(id, deletions)));
    }
    EXPECT_TRUE(WaitUntil([&] { return deletions.load() == 20; }));
    service.Stop(true);
    EXPECT_EQ(deletions.load(), 20);
}

TEST(DeviceServiceInboxTest, RecordsStillInTheInboxAreReleasedWithTheService)
{
    std::atomic<int> deletions{0};
    {
        HeldDeviceService service;
        // Set before Start, so that not even the first tick can empty the inbox.
        service.m_Held = true;
        service.Start();
        for (uint32_t id = 1; id <= 3; ++id)
        {
            EXPECT_TRUE(service.AddIncomingLibraryData(new CountedRecord(id, deletions)));
        }
        service.Stop(true);
        // Stopping alone releases nothing; the three deletions come when the block ends and the
        // service is destroyed.
        EXPECT_EQ(deletions.load(), 0);
    }
    EXPECT_EQ(deletions.load(), 3);
}
} // namespace DeviceServiceInboxTests
