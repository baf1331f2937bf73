// The host-to-host component switched into net-device mode on a port that
// another socket holds.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace InterHubraEdgeTest;

class InterHubraTakenPort : public InterHubraEdges
{
};

// The component learns that its port is taken only when it tries to listen, so the test checks the
// mode twice: while another socket holds the port, and after that socket is closed.
TEST_F(InterHubraTakenPort, TheNetDeviceIsNotReportedUntilItListens)
{
    // Another socket holds the component's port.
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(ownPort);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    KalvoTest::LogCapture log;
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    EXPECT_EQ(InterHubra_SetIsNetDevice(true), SdkResult_Success);
    // Starts true, so that the false expected below has to be written by the call.
    bool isNetDevice = true;
    EXPECT_EQ(InterHubra_GetIsNetDevice(&isNetDevice), SdkResult_Success);
    EXPECT_FALSE(isNetDevice) << "it does not listen";
    EXPECT_EQ(log.Count("Address already in use"), 1u);

    // Once the port is free, the next attempt listens.
    close(holder);
    // Nothing asks for the mode again here: the wait only polls the getter, so the component has
    // to listen without a second InterHubra_SetIsNetDevice.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        return InterHubra_GetIsNetDevice(&isNetDevice) == SdkResult_Success && isNetDevice;
    }));
    EXPECT_EQ(log.Count("Address already in use"), 1u);
    EXPECT_EQ(log.Count("Server| Server failed to start"), 1u);
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
}
} // namespace
