// The host-to-host component as a net device, and clients behind one socket
// (one address and port) that each start a recording and vanish.
#include <gtest/gtest.h>

#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "HubraLite/Transport/TransportTypes.h"
#include "HubraSdkInterHubra.h"
#include "tests/HubraLite/Transport/SharedSocketRemotes.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"

namespace
{
using namespace InterHubraEdgeTest;
namespace Transport = HubraLite::Transport;


class InterHubraSharedSocketRecorders : public InterHubraEdges
{
};

TEST_F(InterHubraSharedSocketRecorders, OnlyTheRecordingConnectionKeepsItsSlot)
{
    // The component is the net device; a lost connection is noticed soon.
    IH::InterHubraPeerOptions options = LoopbackOptions(ownPort);
    options.transport.connectionTimeoutMs = 300;
    KalvoSDK::Api::SetInterHubraPeerOptions(options);
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    ASSERT_EQ(InterHubra_SetIsNetDevice(true), SdkResult_Success);
    IH::InterHubraNetDevice* device = KalvoSDK::Api::GetStandaloneInterHubraService()->GetNetDevice();
    ASSERT_NE(device, nullptr);

    // Every slot taken from one socket, a recording started on each.
    Transport::SystemAddress target;
    target.SetFromText("127.0.0.1", ownPort);
    TransportTest::SharedSocketRemotes recorders("127.0.0.7", IH::InterHubraPeer::s_MaxConnections);
    ASSERT_TRUE(recorders.IsOpen());
    ASSERT_EQ(recorders.Connect(target, IH::InterHubraPeer::s_Password, 5000), IH::InterHubraPeer::s_MaxConnections);
    ASSERT_EQ(recorders.CallEach("StartInterHubraRecording", 5000), IH::InterHubraPeer::s_MaxConnections);
    EXPECT_EQ(device->GetClientCount(), IH::InterHubraPeer::s_MaxConnections);
    recorders.Vanish();

    // The connections without a recording are lost after the usual time-out
    // and free their slots for a client that comes later; the one whose
    // recording runs keeps its slot.
    TransportTest::SharedSocketRemotes later("127.0.0.8", 1);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return later.Connect(target, IH::InterHubraPeer::s_Password, 200) == 1; }))
        << "no slot came free";
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        later.Service(5);
        return device->GetClientCount() == 2;
    })) << device->GetClientCount() << " clients";
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
}
} // namespace
