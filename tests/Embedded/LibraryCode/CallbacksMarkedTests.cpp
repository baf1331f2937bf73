// Every callback the dongle library calls runs inside the library's callback
// mark, so that the test suite's check (tests/support/HeldLockCheck.cpp) sees
// the locks held as the application's code starts: a dongle that connects,
// identifies and leaves, and a line the library writes under its lock. Runs on
// the in-memory USB backend, through the exported functions.
#include <gtest/gtest.h>

#include <mutex>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"

namespace CallbacksMarkedTests
{
namespace
{
using DongleCallbacksMarked = KalvoDongleTest::FakeLibraryTest;

TEST_F(DongleCallbacksMarked, AsADongleConnectsIdentifiesAndLeaves)
{
    const int device = backend->plug(KalvoDongleTest::sensorDongle("0000C501"));
    startLibrary();
    // A line written under the library's lock, handed to the log callback as
    // the lock is let go.
    EXPECT_EQ(KalvoSetMakerVendorId(0), KALVO_BAD_PARAMETER);
    ASSERT_TRUE(waitConnected(0xC501));
    ASSERT_TRUE(waitTolvar(0xC501));
    backend->unplug(device);
    ASSERT_TRUE(waitDisconnected(0xC501));
    std::lock_guard<std::mutex> lock(KalvoDongleTest::recorded().lock);
    // The connect, the identification and the disconnect at least, and the
    // line.
    EXPECT_GE(KalvoDongleTest::recorded().calls, 3u);
    EXPECT_FALSE(KalvoDongleTest::recorded().logLines.empty());
    EXPECT_EQ(KalvoDongleTest::recorded().unmarked, 0u);
}
} // namespace
} // namespace CallbacksMarkedTests
