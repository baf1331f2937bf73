// Magnetic-sensor gloves announced by a bridge to a running device service.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Devices/DataFiltering/EMFCalculation.h"
#include "HubraLite/Devices/DataFiltering/SensorFilter.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Gloves/Veldra/VeldraGlove.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace HubraLite::Devices;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Side;
using HubraLite::Devices::DataFiltering::Lumar::EMFCalculation;
using HubraLite::Devices::DataFiltering::Lumar::SensorFilter;
using KalvoTest::WaitUntil;

// Announces devices and sends their records; records the InitGlove requests
// per glove, in order, and accepts them.
//
// Threads: the test thread sends; the service thread and the InitGlove
// workers call. m_Mutex guards the calls.
class AnnouncingBridge final : public LibraryBridge::ILibraryBridge
{
public:
    std::string GetName() const override { return "AnnouncingBridge"; }
    bool Init() override { return true; }

    // Opens the inherited HandOver to the test, which uses it for connect records and sensor
    // records alike. The result is asserted for connects and ignored while streaming.
    bool Send(std::unique_ptr<LibraryData::BaseLibraryData> record) { return HandOver(std::move(record)); }

    bool LumarSetSensorEnabled(uint32_t gloveId, bool, bool, bool, bool, bool) override
    {
        // The enable flags are dropped, so the test sees that the request came and when, not what
        // it asked for. The same goes for the running flag below.
        return Record(gloveId, "Enable");
    }
    bool LumarSetRunning(uint32_t gloveId, bool) override { return Record(gloveId, "Run"); }
    bool LumarRequestRho(uint32_t gloveId) override { return Record(gloveId, "Rho"); }
    bool RequestGloveHapticCapabilities(uint32_t gloveId) override { return Record(gloveId, "Haptics"); }

    std::vector<std::string> Calls(uint32_t gloveId) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Looked up with find because operator[] would insert an entry and cannot be used in a
        // const method. A glove without calls gives an empty list, and the result is a copy that
        // later calls do not change.
        const auto found = m_Calls.find(gloveId);
        return found == m_Calls.end() ? std::vector<std::string>() : found->second;
    }

private:
    bool Record(uint32_t gloveId, const char* name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls[gloveId].push_back(name);
        return true;
    }

    mutable std::mutex m_Mutex;
    std::map<uint32_t, std::vector<std::string>> m_Calls;
};

// The latest frame per glove. Threads: the service thread writes, the test
// thread reads; m_Mutex guards the frames.
class Frames
{
public:
    void Add(const Glove& glove)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Each frame becomes a new object instead of overwriting the old one, so a pointer handed
        // out by Latest keeps its contents while the service thread goes on adding frames.
        m_Latest[glove.GetInfo().GetDeviceID()] = std::make_shared<Glove>(glove);
    }
    std::shared_ptr<Glove> Latest(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Latest.find(id);
        // Null until the glove has shown its first frame; HasAllTransforms takes that as not
        // ready.
        return found == m_Latest.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex m_Mutex;
    std::map<uint32_t, std::shared_ptr<Glove>> m_Latest;
};

// One position per sensor index. They all differ, so swapped sensors would show up in the
// comparison, and none is zero, which HasAllTransforms reads as not yet evaluated.
const glm::vec3 s_Positions[5] = {{0.02f, -0.03f, 0.05f},
                                  {0.03f, 0.01f, 0.06f},
                                  {-0.01f, 0.02f, 0.07f},
                                  {0.01f, -0.02f, 0.08f},
                                  {0.04f, 0.03f, 0.05f}};

glm::mat3 Field(size_t index)
{
    return glm::mat3(EMFCalculation::CalculateMagneticFieldMatrix(s_Positions[index], glm::length(s_Positions[index])));
}

// A frame of a glove whose five sensors have all been evaluated (the frames
// published before the first sample carry zero positions).
bool HasAllTransforms(const std::shared_ptr<Glove>& frame)
{
    // The order matters: null frame, then null raw data, then the type, which must be known before
    // the static_cast below.
    if (frame == nullptr || frame->GetRaw() == nullptr ||
        frame->GetRaw()->GetType() != HubraLite::Definitions::GloveRawType::LumarGloveRaw)
    {
        return false;
    }
    for (const auto& sensor : static_cast<const LumarGloveRaw&>(*frame->GetRaw()).GetSensorData())
    {
        // An exact comparison with zero; a single such sensor makes the whole frame unready. An
        // empty sensor list would pass, which is why the test checks for five sensors separately.
        if (glm::length(sensor.GetPosition()) == 0.0f)
        {
            return false;
        }
    }
    return true;
}

// One glove to announce, with the InitGlove requests expected for it in their exact order.
struct Announced
{
    uint32_t id;
    DeviceFamilyType family;
    Side side;
    std::vector<std::string> initCalls;
};

TEST(VeldraServiceTest, AnnouncedGlovesInitialiseAndStreamTheirFieldTransforms)
{
    Frames frames; // outlives the service, which calls into it until it stops
    KalvoTest::ServiceUnderTest service("veldra-service");
    auto owned = std::make_unique<AnnouncingBridge>();
    // Ownership moves to the service on the next line, so this plain pointer is the test's only
    // way to reach the bridge afterwards. It must not be used once the service has let go of the
    // bridge.
    AnnouncingBridge* bridge = owned.get();
    ASSERT_TRUE(service->AddLibraryBridge(std::move(owned)));
    service->RegisterOnDeviceDataStream([&frames](Glove* glove) { frames.Add(*glove); });
    service->Start();

    // The two families expect different sequences: Veldra two requests, VeldraPro the same two
    // preceded by "Rho" and "Haptics".
    const Announced gloves[] = {
        {0x51, DeviceFamilyType::Veldra, Side::Left, {"Enable", "Run"}},
        {0x61, DeviceFamilyType::VeldraPro, Side::Right, {"Rho", "Haptics", "Enable", "Run"}},
    };
    for (const Announced& glove : gloves)
    {
        // The second argument is derived from the id so that it differs per glove: 0x1051 for 0x51
        // and 0x1061 for 0x61.
        ASSERT_TRUE(bridge->Send(std::make_unique<LibraryData::DeviceConnect>(
            glove.id, 0x1000 + glove.id, 0x50, DeviceClassType::Glove, glove.family, glove.side, false)));
    }
    for (const Announced& glove : gloves)
    {
        SCOPED_TRACE(glove.id);
        // The requests arrive from worker threads, so the test waits for their number first and
        // compares contents and order afterwards. If the wait fails, the comparison still runs and
        // shows which calls did arrive.
        EXPECT_TRUE(WaitUntil([&] { return bridge->Calls(glove.id).size() >= glove.initCalls.size(); }));
        EXPECT_EQ(glove.initCalls, bridge->Calls(glove.id));
    }

    // Stream constant fields until both gloves have shown a frame.
    const bool streamed = WaitUntil([&] {
        // The condition itself sends: each evaluation hands over ten records, five sensors for
        // each of two gloves, before it looks at the latest frames. Results of the send are
        // ignored because the next round repeats it.
        for (const Announced& glove : gloves)
        {
            for (uint32_t index = 0; index < 5; ++index)
            {
                bridge->Send(std::make_unique<LibraryData::LumarData>(glove.id, index, Field(index)));
            }
        }
        return HasAllTransforms(frames.Latest(0x51)) && HasAllTransforms(frames.Latest(0x61));
    });
    // Must stop the test on failure, since the code below dereferences the latest frames without a
    // null check.
    ASSERT_TRUE(streamed);

    for (const Announced& glove : gloves)
    {
        SCOPED_TRACE(glove.id);
        const auto frame = frames.Latest(glove.id);
        ASSERT_EQ(HubraLite::Definitions::GloveRawType::LumarGloveRaw, frame->GetRaw()->GetType());
        const auto& sensors = static_cast<const LumarGloveRaw&>(*frame->GetRaw()).GetSensorData();
        ASSERT_EQ(5u, sensors.size());
        // The reference filter has to use the same default rho as the glove's family, or its
        // positions would not be comparable with the streamed ones.
        const float rho = glove.family == DeviceFamilyType::Veldra ? Gloves::VeldraGlove::s_DefaultVeldraCalibratedRho
                                                                   : Gloves::VeldraGlove::s_DefaultVeldraProCalibratedRho;
        for (size_t index = 0; index < 5; ++index)
        {
            // A constant field: every evaluation gives the first one's result.
            SensorFilter reference(static_cast<int>(index), glove.side, glove.family,
                                   Gloves::VeldraGlove::s_SensorAxes, Gloves::VeldraGlove::s_CalibratedDistance, rho);
            glm::vec3 position;
            glm::quat rotation;
            ASSERT_TRUE(reference.Evaluate(Field(index), position, rotation));
            const glm::vec3 shown = sensors[index].GetPosition();
            EXPECT_NEAR(position.x, shown.x, 1e-5f) << index;
            EXPECT_NEAR(position.y, shown.y, 1e-5f) << index;
            EXPECT_NEAR(position.z, shown.z, 1e-5f) << index;
            // A quaternion and its negation describe the same rotation, so the sign of the dot
            // product is dropped: both 1 and -1 count as equal.
            EXPECT_NEAR(1.0f, std::fabs(glm::dot(rotation, sensors[index].GetRotation())), 1e-5f) << index;
        }
    }
    service->Stop(true);
    // Worker threads are looked for by name, and polled for, so one that ends shortly after Stop
    // still passes.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(Gloves::VeldraGlove::InitGlove::s_WorkerThreadName); }));
}
} // namespace
