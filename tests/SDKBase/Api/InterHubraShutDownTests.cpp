// A shut-down of the host-to-host component while a request waits for a net
// device that acknowledged it and does not answer.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"

namespace
{
using namespace InterHubraEdgeTest;

class InterHubraShutDown : public InterHubraEdges
{
};

TEST_F(InterHubraShutDown, EndsARequestTheNetDeviceAcknowledgedAtOnce)
{
    // The answer may take a minute; the shut-down does not wait for it.
    IH::InterHubraPeerOptions options = LoopbackOptions(ownPort);
    options.responseTimeoutSeconds = 60.0;
    KalvoSDK::Api::SetInterHubraPeerOptions(options);
    LocalDevices silent(true);
    StartNetDevice(&silent);
    ConnectComponent();

    std::atomic<bool> requestReturned{false};
    int requestResult = -1;
    bool success = true;
    std::thread request([&] {
        requestResult = InterHubra_PairGlove(1, 5, &success);
        requestReturned.store(true);
    });
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return silent.Requests() == 1; })) << "the request reached the net device";

    // The shut-down stops the service and its peers and joins their threads;
    // it does not wait for the answer, which the net device gives only once
    // the test lets it: the call and the request both end while it is silent.
    std::atomic<bool> shutDownReturned{false};
    std::thread shutDown([&] {
        EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
        shutDownReturned.store(true);
    });
    const bool returned = KalvoTest::WaitUntil([&] { return shutDownReturned.load() && requestReturned.load(); });
    EXPECT_TRUE(returned) << "the shut-down waited for the net device's answer";
    // Answers now, so that what still waits returns.
    silent.Release();
    shutDown.join();
    request.join();
    EXPECT_EQ(requestResult, SdkResult_Success);
    EXPECT_FALSE(success) << "the request ended without an answer";
    netDevice->Stop(true);
}
} // namespace
