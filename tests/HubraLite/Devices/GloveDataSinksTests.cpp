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
    // The sinks and what they write to outlive the service, which calls them
    // until it stops, a failed assertion's early return included.
    std::mutex mutex;
    std::vector<std::string> log;
    NotingSink first("first", mutex, log);
    NotingSink second("second", mutex, log);
    ServiceUnderTest service("sinks-order");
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
    std::mutex mutex;
    std::vector<std::string> log;
    std::unique_ptr<NotingSink> current;
    ServiceUnderTest service("sinks-replaced");
    ASSERT_TRUE(service->AddLibraryBridge(std::make_unique<FakeBridge>()));
    service->Start();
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

namespace
{
// Keeps a copy of every frame it is given.
class KeepingSink final : public IGloveDataSink
{
public:
    void CloneAndAddGloveData(const Glove* glove) override
    {
        ASSERT_NE(glove, nullptr);
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(*glove);
    }

    std::mutex mutex;
    std::vector<Glove> frames;
};

void ExpectSameFrame(const Glove& expected, const Glove& actual)
{
    EXPECT_EQ(expected.GetInfo().GetDeviceID(), actual.GetInfo().GetDeviceID());
    EXPECT_EQ(expected.GetInfo().GetSide(), actual.GetInfo().GetSide());
    EXPECT_EQ(expected.GetInfo().GetFamilyType(), actual.GetInfo().GetFamilyType());
    EXPECT_EQ(expected.GetGeneratedTime(), actual.GetGeneratedTime());
    EXPECT_EQ(expected.GetLastFrameTime(), actual.GetLastFrameTime());
    ASSERT_NE(expected.GetRaw(), nullptr);
    ASSERT_NE(actual.GetRaw(), nullptr);
    ASSERT_EQ(expected.GetRaw()->GetType(), HubraLite::Definitions::GloveRawType::Tarvi3GloveRaw);
    ASSERT_EQ(actual.GetRaw()->GetType(), HubraLite::Definitions::GloveRawType::Tarvi3GloveRaw);
    const auto& want = static_cast<const HubraLite::Definitions::Tarvi3GloveRaw&>(*expected.GetRaw());
    const auto& got = static_cast<const HubraLite::Definitions::Tarvi3GloveRaw&>(*actual.GetRaw());
    EXPECT_EQ(want.GetFlex(), got.GetFlex());
    EXPECT_EQ(want.GetIMUs(), got.GetIMUs());
    EXPECT_EQ(want.GetSameIMUData(), got.GetSameIMUData());
}
} // namespace

// The sinks copy the glove's own frame and the device data handler gets a copy
// the service keeps and copies over for every frame: both see the same frames,
// and a handler that changes or empties what it is given changes nothing that
// the sinks or the handler see afterwards.
TEST(DeviceServiceGloveDataSinks, TheHandlerGetsACopyOfEachFrameTheSinksGet)
{
    KeepingSink sink;
    std::mutex mutex;
    std::vector<Glove> handled;
    ServiceUnderTest service("sinks-handler");
    service->SetGloveDataSinks({&sink});
    service->RegisterOnDeviceDataStream([&](Glove* glove) {
        ASSERT_NE(glove, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex);
            handled.push_back(*glove);
        }
        // Vandalised in turns: another sample class, none, another glove.
        switch (handled.size() % 3)
        {
        case 0:
            glove->SetRaw(new HubraLite::Definitions::LumarGloveRaw());
            break;
        case 1:
            glove->SetRaw(nullptr);
            break;
        default:
            static_cast<HubraLite::Definitions::Tarvi3GloveRaw*>(glove->GetRaw())->SetFlexData(0, -5.0f);
            glove->SetInfo(HubraLite::Definitions::GloveInfo());
            break;
        }
    });
    ASSERT_TRUE(service->AddLibraryBridge(std::make_unique<FakeBridge>()));
    service->Start();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return handled.size() >= 7;
    }));
    service->Stop(true);

    std::lock_guard<std::mutex> lock(mutex);
    std::lock_guard<std::mutex> sinkLock(sink.mutex);
    ASSERT_EQ(sink.frames.size(), handled.size());
    for (size_t i = 0; i < handled.size(); ++i)
    {
        SCOPED_TRACE(i);
        ExpectSameFrame(sink.frames[i], handled[i]);
        EXPECT_EQ(sink.frames[i].GetInfo().GetDeviceID(), FakeBridge::s_SimulatedDeviceID);
    }
}
