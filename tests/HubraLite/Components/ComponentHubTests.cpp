// The component hub: the components of the component APIs, created and shut
// down in any order, linked to each other while they run, and unlinked
// before they go.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Components/ComponentHub.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "tests/HubraLite/InterHubra/InterHubraTestPeers.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::Components::ComponentHub;
using HubraLite::Definitions::Settings::SettingsLocation;
using Component = ComponentHub::Component;
using KalvoTest::WaitUntil;
namespace Brotocol = HubraLite::Brotocol;

// Each component has a folder of its own below the temporary root, and creating it again uses the
// same folder name.
SettingsLocation LocationIn(const std::string& folder)
{
    SettingsLocation location;
    location.SetDirectory(KalvoTest::TempRoot() + "/" + folder + "/");
    return location;
}

HubraLite::InterHubra::InterHubraPeerOptions Loopback(uint16_t port)
{
    return InterHubraTest::LoopbackOptions(port);
}

// Creating and starting are separate steps, and the service must exist before Start is called on
// it. A failed ASSERT leaves just this function, which prevents a call through null but does not
// stop the caller. The port matters for the InterHubra component alone.
void Create(ComponentHub& hub, Component component, uint16_t port)
{
    switch (component)
    {
    case Component::Devices:
        ASSERT_NE(hub.CreateDevices(LocationIn("devices")), nullptr);
        hub.GetDeviceService()->Start();
        break;
    case Component::Calibration:
        ASSERT_NE(hub.CreateCalibration(LocationIn("calibration")), nullptr);
        hub.GetCalibrationService()->Start();
        break;
    case Component::InterHubra:
        ASSERT_NE(hub.CreateInterHubra(Loopback(port)), nullptr);
        hub.GetInterHubraService()->Start();
        break;
    }
}

// The links the hub must keep between the components that run now.
::testing::AssertionResult LinkedAsExpected(const ComponentHub& hub)
{
    // A component that does not run is null here, so comparing the pointers also catches a link
    // that still names a service already shut down.
    auto* devices = hub.GetDeviceService();
    auto* calibration = hub.GetCalibrationService();
    auto* interHubra = hub.GetInterHubraService();
    const HubraLite::ServiceLinks::Members linked = hub.GetLinked();
    // None of the three components is a coordinator, so that link must stay null throughout.
    if (linked.devices != devices || linked.calibration != calibration || linked.interHubra != interHubra ||
        linked.coordinator != nullptr)
    {
        return ::testing::AssertionFailure() << "the links name other services than those running";
    }
    if (devices != nullptr)
    {
        // The comparison covers order as well as content: interHubra comes before calibration
        // whichever was created first. After creating calibration, interHubra and devices in turn,
        // the list must still be interHubra, calibration.
        HubraLite::Devices::DeviceService::GloveDataSinks expected;
        if (interHubra != nullptr)
        {
            expected.push_back(interHubra);
        }
        if (calibration != nullptr)
        {
            expected.push_back(calibration);
        }
        if (devices->GetGloveDataSinks() != expected)
        {
            return ::testing::AssertionFailure() << "the device service's sinks are not the host-to-host and "
                                                    "calibration services, in that order";
        }
    }
    // These ports are compared by presence alone: each must be set exactly when its component
    // runs. The coordinator's port must stay empty.
    if (interHubra != nullptr &&
        ((interHubra->GetDeviceServicePtr() != nullptr) != (devices != nullptr) ||
         (interHubra->GetCalibrationServicePtr() != nullptr) != (calibration != nullptr) ||
         interHubra->GetCoordinatorPtr() != nullptr))
    {
        return ::testing::AssertionFailure() << "the host-to-host service's ports do not follow the components";
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::array<Component, 3>> EveryOrder()
{
    // next_permutation goes up in sorted order and returns false when it wraps round, so the
    // components have to be listed in ascending enumerator order for all 3! = 6 orders to come
    // out.
    std::array<Component, 3> order{Component::Devices, Component::Calibration, Component::InterHubra};
    std::vector<std::array<Component, 3>> orders;
    // Stores before stepping on, so the starting order is included.
    do
    {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

TEST(ComponentHub, LinksTheComponentsRunningInEveryOrderOfCreationAndShutDown)
{
    // One port serves all the rounds, so each new InterHubra component takes up the port that the
    // one before it used.
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    ComponentHub hub;
    // The 6 creation orders times the 6 shutdown orders make 36 rounds on the same hub. With the
    // links checked after each of the six steps of a round, leftovers from an earlier round would
    // show up too.
    for (const auto& creation : EveryOrder())
    {
        for (const auto& shutDown : EveryOrder())
        {
            for (const Component component : creation)
            {
                Create(hub, component, port);
                ASSERT_TRUE(LinkedAsExpected(hub));
            }
            // The first device component is still running, so the hub must refuse another one by
            // returning null.
            EXPECT_EQ(hub.CreateDevices(LocationIn("devices")), nullptr) << "a second device component";
            for (const Component component : shutDown)
            {
                ASSERT_TRUE(hub.ShutDown(component));
                ASSERT_TRUE(LinkedAsExpected(hub));
            }
            // Everything is down by now, and shutting down a component that does not run must be
            // answered with false.
            EXPECT_FALSE(hub.ShutDown(Component::Devices));
        }
    }
    // After the last round no thread with a service's name may be left. The check polls, to give
    // ending threads a moment to disappear.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Devices"); }));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Calibration"); }));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("InterHubra"); }));
}

// A client of the hub's net device, calling its remote procedures by name.
class Client : public InterHubraTest::TestConnector
{
public:
    Client()
    {
        RegisterOnBrotoMessageCallback(Brotocol::BrotoMessageType::InterHubraStream,
                                       [this](Brotocol::BrotoMessage* message, const HubraLite::InterHubra::Context&) {
                                           // The cast relies on the registration above, which is
                                           // for stream messages alone.
                                           const auto* frame = static_cast<Brotocol::InterHubraStreamMessage*>(message);
                                           for (const auto& glove : frame->m_Gloves)
                                           {
                                               // Counts the fake bridge's simulated glove and
                                               // ignores gloves with another device id.
                                               gloves += glove->GetInfo().GetDeviceID() ==
                                                                 HubraLite::Devices::LibraryBridge::FakeBridge::s_SimulatedDeviceID
                                                             ? 1
                                                             : 0;
                                           }
                                           // A frame may come without a landscape, so these are
                                           // counted apart from the gloves.
                                           landscapes += frame->m_DeviceLandscape != nullptr ? 1 : 0;
                                           return true;
                                       });
    }

    // The answer to the call; null when none came.
    std::unique_ptr<Brotocol::BrotoMessage> Ask(const std::string& name, Brotocol::BrotoMessage&& arguments)
    {
        uint32_t callID = 0;
        // Gives up with null when the call could not be sent or when no response came within the
        // bound of WaitUntil. The call fills in callID, which ties the response to this request.
        if (!CallRPCFunction(name, arguments, callID) || !WaitUntil([&] { return HasResponse(callID); }))
        {
            return nullptr;
        }
        return GetResponse(callID);
    }

    // Atomic because a test polls the counters while frames may be arriving. They are never reset,
    // so a value above 0 tells that a glove came at some time, not that one is coming now.
    std::atomic<int> gloves{0};
    std::atomic<int> landscapes{0};
};

// The text of an error answer, or what the answer was instead.
std::string Answered(const std::unique_ptr<Brotocol::BrotoMessage>& answer)
{
    // The null check has to come first, since the checks below read the answer's type.
    if (answer == nullptr)
    {
        return "no answer";
    }
    if (answer->GetType() == Brotocol::BrotoMessageType::RPCError)
    {
        return static_cast<const Brotocol::RPCError&>(*answer).m_Error;
    }
    // The value of the bool is not looked at: a service that answers false still counts as having
    // given a result.
    return answer->GetType() == Brotocol::BrotoMessageType::RPCBool ? "result" : "another answer";
}

class HubWithNetDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(port, 0);
        // The InterHubra component is created first, so whatever a test adds later has to be
        // linked to a service that is already running with a client connected.
        Create(hub, Component::InterHubra, port);
        auto mode = std::make_shared<HubraLite::InterHubra::Command::SetIsNetDevice>(true);
        // Returns when the command is done, so its result can be checked at once and the service
        // is a net device before the client starts.
        hub.GetInterHubraService()->EnqueueAndWaitForCommand(mode);
        ASSERT_EQ(mode->GetResult(), HubraLite::CommandResult::Succeeded);
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(WaitUntil([&] {
            // Asks for a connection again as long as there is none. One that exists but is still
            // negotiating is left alone, so no second one is opened beside it.
            if (!client.IsNegotiated() && client.GetTransportPeer()->NumberOfConnections() == 0)
            {
                client.Connect(port);
            }
            return client.IsNegotiated();
        }));
    }

    void CreateDevicesWithGlove()
    {
        Create(hub, Component::Devices, port);
        // The bridge is moved into the device service, so each new device component needs a bridge
        // of its own.
        ASSERT_TRUE(hub.GetDeviceService()->AddLibraryBridge(
            std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
    }

    uint16_t port = 0;
    ComponentHub hub;
    // Declared after the hub and therefore destroyed before it, so the net device is still there
    // while the client goes down.
    Client client;
};

TEST_F(HubWithNetDevice, TheNetDeviceStreamsTheGloveOfTheDeviceComponentCreatedAfterIt)
{
    CreateDevicesWithGlove();
    // Nothing is sent to the client by hand: the glove has to come from the device service through
    // the link the hub made, and the landscape has to arrive as well.
    EXPECT_TRUE(WaitUntil([&] { return client.gloves.load() > 0 && client.landscapes.load() > 0; }));
    // The net device keeps running here and must lose its link to the device service that goes.
    ASSERT_TRUE(hub.ShutDown(Component::Devices));
    EXPECT_TRUE(LinkedAsExpected(hub));
    EXPECT_EQ(hub.GetInterHubraService()->GetDeviceServicePtr(), nullptr);
}

TEST_F(HubWithNetDevice, RemoteRequestsReachTheLocalServicesOnlyWhileTheyRun)
{
    // With the service missing, the request still has to be answered, with an error text. A
    // request that got no reply would show up as "no answer".
    EXPECT_EQ(Answered(client.Ask("UnpairGlove", Brotocol::RPCUInt(5))), "No device service.");
    EXPECT_EQ(Answered(client.Ask("GloveCalibrationStart", Brotocol::GloveCalibrationArgs(5))),
              "No calibration service.");

    CreateDevicesWithGlove();
    Create(hub, Component::Calibration, port);
    // Neither service knows glove 5: both answer with a result of false.
    EXPECT_EQ(Answered(client.Ask("UnpairGlove", Brotocol::RPCUInt(5))), "result");
    EXPECT_EQ(Answered(client.Ask("GloveCalibrationStart", Brotocol::GloveCalibrationArgs(5))), "result");

    ASSERT_TRUE(hub.ShutDown(Component::Devices));
    // Only the device service is gone, so its request is back to the error text while the
    // calibration request below still gets a result.
    EXPECT_EQ(Answered(client.Ask("UnpairGlove", Brotocol::RPCUInt(5))), "No device service.");
    EXPECT_EQ(Answered(client.Ask("GloveCalibrationStart", Brotocol::GloveCalibrationArgs(5))), "result");
    ASSERT_TRUE(hub.ShutDown(Component::Calibration));
    EXPECT_EQ(Answered(client.Ask("GloveCalibrationStart", Brotocol::GloveCalibrationArgs(5))),
              "No calibration service.");
}

// The device and calibration components come and go while requests and
// frames flow: every request is answered, by a service or with the text of
// the missing one, and nothing reaches a service once it is deleted (which
// the sanitizer would report).
TEST_F(HubWithNetDevice, ComponentsComeAndGoWhileRequestsAndFramesFlow)
{
    std::atomic<bool> asking{true};
    std::atomic<int> answered{0};
    std::atomic<int> unexpected{0};
    // Keeps one request of each kind going while the main thread creates and shuts down the
    // components. Which answer comes depends on timing, so both a result and the missing service's
    // text are accepted, and anything else, "no answer" included, is counted as unexpected.
    std::thread requests([&] {
        while (asking.load())
        {
            const std::string device = Answered(client.Ask("UnpairGlove", Brotocol::RPCUInt(5)));
            const std::string calibration =
                Answered(client.Ask("GloveCalibrationStart", Brotocol::GloveCalibrationArgs(5)));
            unexpected += (device != "result" && device != "No device service.") ? 1 : 0;
            unexpected += (calibration != "result" && calibration != "No calibration service.") ? 1 : 0;
            // Raised after both answers, so one step stands for a full pair of requests.
            answered++;
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        // Taken before the components are created. The wait below then ensures that a pair of
        // requests was completed during this cycle before the shutdown begins, even if it started
        // while the services were still missing.
        const int before = answered.load();
        // The creation order follows cycle % 2 and the shutdown order cycle % 3, so the two vary
        // independently. Cycles 0 to 3 already cover the four combinations: devices first with
        // calibration down first, calibration first with devices down first, then devices first
        // with devices down first, and calibration first with calibration down first.
        if (cycle % 2 == 0)
        {
            CreateDevicesWithGlove();
            Create(hub, Component::Calibration, port);
        }
        else
        {
            Create(hub, Component::Calibration, port);
            CreateDevicesWithGlove();
        }
        ASSERT_TRUE(WaitUntil([&] { return answered.load() > before; }));
        // The glove counter is never reset, so in later cycles this wait would pass at once and
        // show nothing new.
        if (cycle == 0)
        {
            // Frames flow too, from here on whenever the device component runs.
            ASSERT_TRUE(WaitUntil([&] { return client.gloves.load() > 0; }));
        }
        // Both calls test the same condition with the outcomes swapped, so each cycle takes down
        // both components, once each.
        ASSERT_TRUE(hub.ShutDown(cycle % 3 == 0 ? Component::Calibration : Component::Devices));
        ASSERT_TRUE(hub.ShutDown(cycle % 3 == 0 ? Component::Devices : Component::Calibration));
    }
    // The request loop ends on this flag alone, so it must be cleared before the join.
    asking = false;
    requests.join();
    EXPECT_EQ(unexpected.load(), 0);
}
} // namespace
