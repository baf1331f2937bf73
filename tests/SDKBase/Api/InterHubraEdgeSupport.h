#pragma once

// What the tests of the host-to-host component at its edges share: a net
// device of their own on loopback, the component as its client (or as a net
// device itself), and the end of a test whose call hangs.

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/InterHubra/InterHubraPorts.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace InterHubraEdgeTest
{
namespace IH = HubraLite::InterHubra;
namespace Definitions = HubraLite::Definitions;

inline std::unique_ptr<Definitions::Glove> MakeGlove(uint32_t id)
{
    return std::make_unique<Definitions::Glove>(
        Definitions::GloveInfo(id, Definitions::Side::Left, Definitions::DeviceFamilyType::Tarvi2),
        new Definitions::TarviGloveRaw());
}

inline InterHubraPeerInfo LoopbackPeer(uint16_t port)
{
    InterHubraPeerInfo peer{};
    std::strcpy(peer.name, "bench");
    std::strcpy(peer.address, "127.0.0.1");
    peer.port = port;
    return peer;
}

inline uint32_t NetDeviceCount()
{
    static NetDevicesLandscape s_Landscape;
    if (InterHubra_GetNetDeviceLandscapeData(&s_Landscape) != SdkResult_Success)
    {
        return 0;
    }
    return s_Landscape.netDeviceCount;
}

// Whether the component's connection to the net device on that loopback port
// has agreed on a protocol version with it: only then can a request or a
// message go out on it. The available list shows a connection's agreed
// version, and 0 until the net device has answered the negotiation.
inline bool NegotiatedWith(uint16_t port)
{
    uint32_t count = 0;
    if (InterHubra_GetNumberOfAvailableNetDevices(&count) != SdkResult_Success || count == 0)
    {
        return false;
    }
    std::vector<InterHubraPeerInfo> peers(count);
    if (InterHubra_GetAvailableNetDevices(peers.data(), count) != SdkResult_Success)
    {
        return false;
    }
    for (const InterHubraPeerInfo& peer : peers)
    {
        if (peer.port == port && std::strcmp(peer.address, "127.0.0.1") == 0 && peer.version.major != 0)
        {
            return true;
        }
    }
    return false;
}

inline IH::InterHubraPeerOptions LoopbackOptions(uint16_t port)
{
    IH::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = port;
    return options;
}

// The net device's local device service: carries out every request at once,
// or (held) keeps them waiting until released.
//
// Threads: the net device's network thread hands in requests, the test's
// thread counts and releases them; m_Mutex guards everything.
class LocalDevices : public IH::IRemoteDeviceRequests
{
public:
    explicit LocalDevices(bool hold = false) : m_Hold(hold) {}
    void EnqueueDeviceCommand(std::shared_ptr<HubraLite::ICommand> command) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Requests;
        if (m_Hold)
        {
            m_Held.push_back(std::move(command));
            return;
        }
        command->Finish(HubraLite::CommandResult::Succeeded);
    }
    int Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& command : m_Held)
        {
            command->Finish(HubraLite::CommandResult::Succeeded);
        }
        m_Held.clear();
        m_Hold = false;
    }

private:
    std::mutex m_Mutex;
    bool m_Hold;
    int m_Requests = 0;
    std::vector<std::shared_ptr<HubraLite::ICommand>> m_Held;
};

// A call that should return at once and did not: the threads it blocks are
// the component's own, so nothing can end them; the process ends at once
// rather than at the test's time-out.
using KalvoApiTest::EndBecauseItHangs;

// The component under test (the client, or the net device), on a loopback
// port of its own, shut down after each test.
class InterHubraEdges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ownPort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(ownPort, 0);
        KalvoSDK::Api::SetInterHubraPeerOptions(LoopbackOptions(ownPort));
    }
    void TearDown() override
    {
        InterHubra_ShutDown();
        InterHubra_RegisterCallbackForInterHubraStream(nullptr);
        KalvoSDK::Api::SetInterHubraPeerOptions(IH::InterHubraPeerOptions());
    }

    // A net device of its own on a free loopback port (netDevicePort).
    void StartNetDevice(IH::IRemoteDeviceRequests* devices)
    {
        netDevicePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(netDevicePort, 0);
        netDevice = std::make_unique<IH::InterHubraService>(true, LoopbackOptions(netDevicePort));
        netDevice->SetDeviceService(devices);
        netDevice->Start();
    }

    // The component as a client of that net device, connected and with the
    // protocol version agreed, so that a request made next goes out. The
    // landscape counts the connection as soon as the transport holds it,
    // which can be before the net device has answered the negotiation.
    void ConnectComponent()
    {
        ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
        ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
        ASSERT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(netDevicePort)), SdkResult_Success);
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 1; }));
        const uint16_t port = netDevicePort;
        ASSERT_TRUE(KalvoTest::WaitUntil([port] { return NegotiatedWith(port); }))
            << "the connection to the net device agreed on a protocol version";
    }

    uint16_t ownPort = 0;
    uint16_t netDevicePort = 0;
    std::unique_ptr<IH::InterHubraService> netDevice;
};
} // namespace InterHubraEdgeTest
