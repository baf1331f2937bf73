#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "tests/HubraLite/InterHubra/InterHubraTestPeers.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace InterHubraTest;

// A UDP socket on 127.0.0.1 holding the port until it is released.
class PortHolder
{
public:
    explicit PortHolder(uint16_t port) : m_Descriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_Held = m_Descriptor >= 0 && bind(m_Descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~PortHolder() { Release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool IsHeld() const { return m_Held; }
    void Release()
    {
        if (m_Descriptor >= 0)
        {
            close(m_Descriptor);
            m_Descriptor = -1;
        }
    }

private:
    int m_Descriptor;
    bool m_Held = false;
};

// A net device whose port another socket holds fails to start, and the
// service tries it again every second: each reason is said once, not at
// every try; once the port is free it starts.
TEST(NetDeviceTakenPort, EachReasonIsLoggedOnceHoweverOftenTheStartIsTried)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    PortHolder holder(port);
    ASSERT_TRUE(holder.IsHeld());
    const Brotocol::BrotocolVersion& own = Brotocol::s_CompiledVersion;
    InterHubraNetDevice device(own, Brotocol::MatchmakingInfo(own.GetMajor(), own.GetMinor(), own.GetPatch(), "bench"),
                               LoopbackOptions(port));

    KalvoTest::LogCapture log;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_FALSE(device.Start());
        EXPECT_FALSE(device.IsRunning());
    }
    EXPECT_EQ(log.Count("Address already in use"), 1u);
    EXPECT_EQ(log.Count("Server| Server failed to start"), 1u);

    holder.Release();
    EXPECT_TRUE(device.Start());
    EXPECT_EQ(device.GetBoundPort(), port);
    EXPECT_EQ(log.Count("Server| Server failed to start"), 1u);
    device.Stop();
}
} // namespace
