// A dongle plugged while the system gives the process no further thread: the
// library's hot-plug thread cannot start the dongle's receive thread. The
// refusal is the system's own, in a child process whose user may run no more
// tasks than the process has (RLIMIT_NPROC, as an unprivileged user).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/Embedded/support/LegacyResponder.h"
#include "tests/support/TestSupport.h"

namespace ReceiveThreadStartTests
{
namespace
{
using KalvoDongleTest::recorded;

// The process's thread count from the system's view of it; 0 when unknown.
rlim_t ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("Threads:", 0) == 0)
        {
            return static_cast<rlim_t>(std::strtoul(line.c_str() + 8, nullptr, 10));
        }
    }
    return 0;
}

bool LogHas(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(recorded().lock);
    return std::any_of(recorded().logLines.begin(), recorded().logLines.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

size_t CodeCount(uint32_t code)
{
    std::lock_guard<std::mutex> lock(recorded().lock);
    return static_cast<size_t>(std::count(recorded().libraryCodes.begin(), recorded().libraryCodes.end(), code));
}

class ReceiveThreadStart : public KalvoDongleTest::FakeLibraryTest
{
};

// Each revision's dongle in turn is not opened (library code 4 and one error
// line with the system's reason, its handle closed); the library, and the
// process, go on and end cleanly.
TEST_F(ReceiveThreadStart, ADongleWhoseReceiveThreadTheSystemRefusesIsNotOpened)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "needs root: the child drops to an unprivileged user so that its task limit applies";
    }
    int signalNumber = 0;
    const int code = KalvoTest::RunInChild(
        [&] {
            // The library's threads start first; from then on no thread more.
            startLibrary();
            const rlim_t threads = ThreadCount();
            if (threads == 0 || !KalvoTest::LimitTasksAsUnprivilegedUser(threads))
            {
                return 2;
            }
            const std::string reason = std::string("Error starting the receive thread: ") + std::strerror(EAGAIN);
            const KalvoFake::FakeDeviceSetup dongles[] = {KalvoFake::legacyDongle("D2001"),
                                                          KalvoDongleTest::sensorDongle("E0000101")};
            size_t refused = 0;
            for (const KalvoFake::FakeDeviceSetup& dongle : dongles)
            {
                backend->plug(dongle);
                ++refused;
                if (!KalvoTest::WaitUntil([&] { return CodeCount(4) == refused; }))
                {
                    std::fprintf(stderr, "dongle %zu: no code 4\n", refused);
                    return 3;
                }
                if (!KalvoTest::WaitUntil([&] { return backend->openHandles() == 0; }))
                {
                    return 4;
                }
            }
            if (!LogHas(reason))
            {
                std::lock_guard<std::mutex> lock(recorded().lock);
                for (const std::string& line : recorded().logLines)
                {
                    std::fprintf(stderr, "log: %s", line.c_str());
                }
                return 5;
            }
            KalvoExit();
            if (backend->contextAlive() || backend->hotplugRegistrations() != 0)
            {
                return 6;
            }
            return 0;
        },
        signalNumber);
    ASSERT_GE(code, 0) << "the child ended by signal " << signalNumber;
    EXPECT_EQ(code, 0) << "2: no unprivileged user, 3: a dongle was not refused, 4: a handle stayed "
                                         "open, 5: no error line with the reason, 6: the library did not end cleanly";
}
} // namespace
} // namespace ReceiveThreadStartTests
