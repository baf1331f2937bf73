// How a request to a net device ends when the net device takes it and does not
// answer, through the exported functions: one row per way the net device
// behaves. Each row's net device is a net device of this library whose device
// service holds every request it is given (so the request is acknowledged and
// never answered); the rows differ in how often the net device acknowledges it
// again and in the client's time-outs and time limits, each made short enough
// to be waited out here.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace InterHubraEdgeTest;

class InterHubraRequestEnds : public InterHubraEdges
{
};

struct RequestEndRow
{
    const char* what;
    // How often the net device acknowledges again a request it still works
    // on.
    double stillWorkingIntervalSeconds;
    double responseTimeoutSeconds;
    double pairingTimeLimitSeconds;
    double firmwareUpdateTimeLimitSeconds;
    // The request, through its exported function: its result and flag.
    const char* function;
    std::function<int(bool& success)> request;
    // The one line that says how it ended, and the least time it took.
    const char* line;
    double atLeastSeconds;
};

int PairOnTheNetDevice(bool& success)
{
    return InterHubra_PairGlove(1, 5, &success);
}

int UpdateFirmwareOnTheNetDevice(bool& success)
{
    static char s_Response[256];
    return InterHubra_UpdateFirmware(1, 77, true, &success, s_Response);
}

// A request the net device acknowledged once and then said nothing more of
// fails at the response time-out; one it acknowledges again every 0.2 s, which
// restarts that time-out each time, fails at the time limit of its kind (more
// than twice the response time-out, so the restarts alone would have kept it
// waiting); a firmware update has a time limit of its own, which the
// pairing's does not cut. Each answers as a request that timed out: 0 with its
// flag false, and one line.
TEST_F(InterHubraRequestEnds, ARequestTheNetDeviceTakesAndDoesNotAnswerEndsWithOneLine)
{
    const RequestEndRow rows[] = {
        {"that acknowledged it once, then was quiet", 3600.0, 1.0, 3600.0, 3600.0, "InterHubra_PairGlove",
         &PairOnTheNetDevice,
         "Client| The call 'PairGloveToDongle' (id 1) was acknowledged but not answered within ", 1.0},
        {"that acknowledges it for ever", 0.2, 1.0, 3.0, 3600.0, "InterHubra_PairGlove", &PairOnTheNetDevice,
         "Client| The call 'PairGloveToDongle' (id 1) was not answered within its time limit of 3.0 s "
         "(\"pairingRequestTimeLimitSeconds\"), though the net device still acknowledged it; it fails",
         3.0},
        {"that acknowledges it for ever (a firmware update's own limit)", 0.2, 1.0, 1.5, 4.0,
         "InterHubra_UpdateFirmware", &UpdateFirmwareOnTheNetDevice,
         "Client| The call 'FirmwareUpdate' (id 1) was not answered within its time limit of 4.0 s "
         "(\"firmwareUpdateRequestTimeLimitSeconds\"), though the net device still acknowledged it; it fails",
         4.0},
    };
    for (const RequestEndRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        IH::InterHubraPeerOptions options = LoopbackOptions(ownPort);
        options.responseTimeoutSeconds = row.responseTimeoutSeconds;
        options.pairingTimeLimitSeconds = row.pairingTimeLimitSeconds;
        options.firmwareUpdateTimeLimitSeconds = row.firmwareUpdateTimeLimitSeconds;
        KalvoSDK::Api::SetInterHubraPeerOptions(options);

        LocalDevices holding(true);
        netDevicePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(netDevicePort, 0);
        IH::InterHubraPeerOptions deviceOptions = LoopbackOptions(netDevicePort);
        deviceOptions.stillWorkingIntervalSeconds = row.stillWorkingIntervalSeconds;
        netDevice = std::make_unique<IH::InterHubraService>(true, deviceOptions);
        netDevice->SetDeviceService(&holding);
        netDevice->Start();
        ConnectComponent();

        KalvoTest::LogCapture log;
        int result = -1;
        bool success = true;
        const auto start = std::chrono::steady_clock::now();
        const std::string call = std::string(row.function) + " against a net device " + row.what;
        KalvoTest::ReturnsOrEnd(call.c_str(), [&] { result = row.request(success); });
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        EXPECT_EQ(holding.Requests(), 1) << "the net device took the request";
        EXPECT_EQ(result, SdkResult_Success);
        EXPECT_FALSE(success) << "a request that timed out";
        // At least the limit: for the rows acknowledged for ever, more than
        // twice the response time-out, which the acknowledgements restarted.
        EXPECT_GE(took, row.atLeastSeconds);
        EXPECT_EQ(log.Count(row.line), 1u);
        // The one line: no other line of the call, nor of its command.
        EXPECT_EQ(log.Count("(id 1)"), 1u);
        EXPECT_FALSE(log.Contains("assuming an error occurred"));

        holding.Release();
        InterHubra_ShutDown();
        netDevice->Stop(true);
        netDevice.reset();
    }
}
} // namespace
