// The three component APIs when the system refuses their threads: each start
// that fails answers with one line naming what failed, leaves nothing half
// started, and the component can be shut down and started again.
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "linux/PlatformThread.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace ComponentStartRefusedTests
{
namespace Platform = KalvoSDK::PlatformSpecific;
using KalvoTest::LogCapture;

using Family = KalvoApiTest::ComponentFamily;

using KalvoTest::ThreadStartsAllowedAtEnd;

class ComponentStartRefused : public ::testing::TestWithParam<Family>
{
protected:
    void SetUp() override
    {
        HubraLite::InterHubra::InterHubraPeerOptions options;
        options.transport.bindAddress = "127.0.0.1";
        options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(options.transport.port, 0);
        KalvoSDK::Api::SetInterHubraPeerOptions(options);
    }
};

// For each thread start of Initialize and Start in turn, that start and every
// later one refused: what fails answers 1 with one line naming the service
// and the system's reason (never an exception's text), the service's thread
// does not run, ShutDown answers 0, and afterwards the component initialises,
// starts and shuts down as usual.
TEST_P(ComponentStartRefused, EveryRefusedStartFailsWholeAndTheComponentStartsAgain)
{
    const Family& family = GetParam();
    const ThreadStartsAllowedAtEnd allowed;

    const uint64_t before = Platform::CountThreadStarts();
    ASSERT_EQ(family.initialize(), 0);
    ASSERT_EQ(family.start(), 0);
    const uint64_t starts = Platform::CountThreadStarts() - before;
    ASSERT_EQ(family.shutDown(), 0);
    ASSERT_GE(starts, 1u);

    for (uint64_t allowedStarts = 0; allowedStarts < starts; ++allowedStarts)
    {
        SCOPED_TRACE("thread starts allowed: " + std::to_string(allowedStarts));
        LogCapture log;
        Platform::RefuseThreadStartsAfter(static_cast<uint32_t>(allowedStarts));
        const int initialized = family.initialize();
        const int started = initialized == 0 ? family.start() : -1;
        Platform::SetThreadStartRefused(false);

        EXPECT_EQ(log.Count("Unexpected exception"), 0u);
        if (initialized != 0)
        {
            EXPECT_EQ(initialized, 1);
            EXPECT_EQ(log.Count("thread start refused", 3), 1u);
        }
        else if (started != 0)
        {
            EXPECT_EQ(started, 1);
            EXPECT_EQ(log.Count(std::string("Service ") + family.service +
                                    " could not start its thread: thread start refused",
                                3),
                      1u);
            EXPECT_TRUE(KalvoTest::WaitUntil([&] { return !KalvoTest::HasThreadNamed(family.service); }));
            // A start refused once may be asked again, and then runs.
            EXPECT_EQ(family.start(), 0);
            EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::HasThreadNamed(family.service); }));
        }
        if (initialized == 0)
        {
            EXPECT_EQ(family.shutDown(), 0);
        }
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return !KalvoTest::HasThreadNamed(family.service); }));

        ASSERT_EQ(family.initialize(), 0);
        ASSERT_EQ(family.start(), 0);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::HasThreadNamed(family.service); }));
        ASSERT_EQ(family.shutDown(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families,
    ComponentStartRefused,
    ::testing::ValuesIn(KalvoApiTest::ComponentFamilies()), KalvoApiTest::ComponentFamilyName);
} // namespace ComponentStartRefusedTests
