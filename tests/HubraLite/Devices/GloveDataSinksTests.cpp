#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/IGloveDataSink.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::Definitions::GenericLandscape;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::IGloveDataSink;
using HubraLite::Devices::DeviceService;
using HubraLite::Devices::LibraryBridge::FakeBridge;
using KalvoTest::ServiceUnderTest;
using KalvoTest::WaitUntil;

// Notes every call in one log shared by the sinks of a test, so the order of
// the sinks shows. A sink told it is retired must not be called any more.
class NotingSink final : public IGloveDataSink
{
public:
    NotingSink(std::string name, std::mutex& mutex, std::vector<std::string>& log)
        : m_Name(std::move(name)), m_Mutex(mutex), m_Log(log)
    {
    }

    void CloneAndAddGloveData(const Glove* glove) override
    {
        EXPECT_FALSE(retired.load()) << m_Name << " was called after it was left out";
        EXPECT_EQ(glove->GetInfo().GetDeviceID(), FakeBridge::s_SimulatedDeviceID);
        gloves++;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Log.push_back(m_Name + " glove");
    }
    void CloneAndAddLandscapeData(const GenericLandscape*) override
    {
        EXPECT_FALSE(retired.load()) << m_Name << " was called after it was left out";
        pieces++;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Log.push_back(m_Name + " piece");
    }

    std::atomic<int> gloves{0};
    std::atomic<int> pieces{0};
    std::atomic<bool> retired{false};

private:
    const std::string m_Name;
    std::mutex& m_Mutex;
    std::vector<std::string>& m_Log;
};

TEST(DeviceServiceGloveDataSinks, EveryFrameAndPieceGoesToTheSinksInTheOrderListed)
{
    ServiceUnderTest service("sinks-order");
    std::mutex mutex;
    std::vector<std::string> log;
    NotingSink first("first", mutex, log);
    NotingSink second("second", mutex, log);
    service->SetGloveDataSinks({&first, nullptr, &second});
    const DeviceService::GloveDataSinks listed{&first, &second};
    EXPECT_EQ(service->GetGloveDataSinks(), listed);

    ASSERT_TRUE(service->AddLibraryBridge(std::make_unique<FakeBridge>()));
    service->Start();
    ASSERT_TRUE(WaitUntil([&] { return second.gloves.load() >= 3 && second.pieces.load() >= 1; }));
    service->Stop(true);

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(log.size() % 2, 0u);
    for (size_t index = 0; index + 1 < log.size(); index += 2)
    {
        EXPECT_EQ(log[index].substr(0, 6), "first ");
        EXPECT_EQ(log[index + 1], "second" + log[index].substr(5));
    }
}

// Lists are replaced while frames flow, and each sink left out is deleted as
// soon as the new list is set: a call to it afterwards would be a use after
// free (reported by the sanitizer) or a call to a retired sink.
TEST(DeviceServiceGloveDataSinks, ASinkLeftOutIsNeverCalledOnceTheNewListIsSet)
{
    ServiceUnderTest service("sinks-replaced");
    ASSERT_TRUE(service->AddLibraryBridge(std::make_unique<FakeBridge>()));
    service->Start();
    std::mutex mutex;
    std::vector<std::string> log;
    std::unique_ptr<NotingSink> current;
    for (int round = 0; round < 50; ++round)
    {
        auto next = std::make_unique<NotingSink>("sink " + std::to_string(round), mutex, log);
        service->SetGloveDataSinks({next.get()});
        if (current != nullptr)
        {
            current->retired = true;
        }
        current = std::move(next);
        ASSERT_TRUE(WaitUntil([&] { return current->gloves.load() > 0; })) << "round " << round;
        std::lock_guard<std::mutex> lock(mutex);
        log.clear();
    }
    service->SetGloveDataSinks({});
    current->retired = true;
    EXPECT_TRUE(service->GetGloveDataSinks().empty());
    service->Stop(true);
}
} // namespace
