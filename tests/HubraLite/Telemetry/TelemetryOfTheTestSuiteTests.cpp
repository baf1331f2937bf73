// The engines the tests connect post no telemetry to whatever listens on the
// default endpoint's port: the test main declines tracking for every test
// process (DO_NOT_TRACK), which leaves the engine's telemetry without an HTTP
// client. Tests of telemetry give their service a client and a port of their
// own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "linux/PlatformSpecific.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace TelemetryOfTheTestSuiteTests
{
namespace
{
// A listening TCP socket on a loopback port, when the port is free.
//
// Threads: used by the test thread only.
class LoopbackListener
{
public:
    explicit LoopbackListener(uint16_t port)
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (m_Socket < 0 || ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_Socket, 4) != 0)
        {
            Close();
        }
    }
    ~LoopbackListener() { Close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool IsListening() const { return m_Socket >= 0; }

    // What the connections waiting to be accepted have sent so far, one text
    // each; each is read until it stays quiet for 100 ms.
    std::vector<std::string> TakeReceived()
    {
        std::vector<std::string> received;
        pollfd entry{m_Socket, POLLIN, 0};
        while (IsListening() && ::poll(&entry, 1, 0) > 0)
        {
            const int connection = ::accept4(m_Socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
            {
                break;
            }
            std::string text;
            pollfd reading{connection, POLLIN, 0};
            char buffer[4096];
            ssize_t count = 0;
            while (::poll(&reading, 1, 100) > 0 && (count = ::recv(connection, buffer, sizeof(buffer), 0)) > 0)
            {
                text.append(buffer, static_cast<size_t>(count));
            }
            ::close(connection);
            received.push_back(text);
        }
        return received;
    }

private:
    void Close()
    {
        if (m_Socket >= 0)
        {
            ::close(m_Socket);
        }
        m_Socket = -1;
    }

    int m_Socket = -1;
};
} // namespace

TEST(TelemetryOfTheTestSuite, AConnectedEngineHasNoHttpClientAndTheDefaultEndpointHearsNothing)
{
    EXPECT_TRUE(KalvoSDK::PlatformSpecific::IsDoNotTrackSet()) << "the test main declines tracking";

    // Where the default settings post to, when no other program holds it.
    LoopbackListener listener(HubraLite::Telemetry::TelemetryService::s_EndpointPort);

    KalvoTest::LongUpConnection connection;
    connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
    ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
    const HubraLite::Telemetry::TelemetryService* telemetry = connection.GetTelemetryService();
    ASSERT_NE(telemetry, nullptr);
    ASSERT_NE(connection.GetEngineSettings(), nullptr);
    // The product's defaults are left alone: telemetry on, to 127.0.0.1.
    const HubraLite::Settings::TelemetrySettings& settings = *connection.GetEngineSettings()->GetTelemetrySettingsPtr();
    EXPECT_TRUE(settings.m_EnableTelemetry);
    EXPECT_EQ(settings.m_EndpointHost, "127.0.0.1");
    EXPECT_EQ(telemetry->GetURL(), "http://127.0.0.1:8080/session");
    // ... but there is nothing to post with.
    EXPECT_FALSE(telemetry->HasHttpClient());

    // The first report is due at the service's first tick, right after its
    // thread starts: the engine runs on until the coordinator's second
    // landscape (about a second later) has reached telemetry.
    std::shared_ptr<HubraLite::Definitions::Landscape> first;
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return (first = telemetry->GetLatestLandscape()) != nullptr; }));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        const auto latest = telemetry->GetLatestLandscape();
        return latest != nullptr && latest != first;
    }));
    // A report of this engine carries its MAC address digest, made with the
    // salt of this test's settings; engines of other programs on this machine
    // (whose reports the listener may hear) have salts of their own.
    const std::string digest = telemetry->GetSession().hardwareStatistics.macAddress;
    ASSERT_EQ(connection.Disconnect(), SdkResult_Success);
    if (listener.IsListening() && !digest.empty())
    {
        for (const std::string& received : listener.TakeReceived())
        {
            EXPECT_EQ(received.find(digest), std::string::npos) << received;
        }
    }
}
} // namespace TelemetryOfTheTestSuiteTests
