// The USB failures under the library (libusb that cannot start, a kernel
// driver that cannot be detached, an interface that cannot be claimed by a
// dongle of either revision): a program that drives the library directly reads
// them on standard error as the library has always written them (the current
// revision's claim failure never went there); with the engine's route set they
// reach the route instead, once, as ERROR lines with the system's reason, and
// nothing is written to standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/Embedded/support/LegacyResponder.h"
#include "tests/support/TestSupport.h"

namespace SystemFailureLinesTests
{
namespace
{
// The lines the route got (any thread; guarded by `lock`).
struct Routed
{
    std::mutex lock;
    std::vector<std::pair<int, std::string>> lines;
};
Routed& routed()
{
    static Routed instance;
    return instance;
}
void OnRoutedLine(int level, const char*, const char* text)
{
    std::lock_guard<std::mutex> lock(routed().lock);
    routed().lines.emplace_back(level, text);
}
size_t RoutedCount(int level, const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(routed().lock);
    return static_cast<size_t>(std::count_if(routed().lines.begin(), routed().lines.end(),
        [&](const std::pair<int, std::string>& line) { return line.first == level && line.second.find(fragment) != std::string::npos; }));
}

struct Case
{
    const char* name;
    // What makes the failure: the start of libusb, or a plugged dongle
    // (changed by `change`) whose construction fails with library code `code`.
    bool usbStartFails;
    KalvoFake::FakeDeviceSetup (*dongle)();
    void (*change)(KalvoFake::FakeDeviceSetup& setup);
    uint32_t code;
    // What a direct caller reads on standard error (null: nothing about it).
    const char* plainText;
    const char* routedText;
};

KalvoFake::FakeDeviceSetup OlderDongle()
{
    return KalvoFake::legacyDongle("D2001");
}
KalvoFake::FakeDeviceSetup CurrentDongle()
{
    return KalvoDongleTest::sensorDongle("E0002001");
}

const Case s_Cases[] = {
    {"libusb", true, nullptr, nullptr, 0, "Error initialising libusb.\n",
        "Error initialising libusb: LIBUSB_ERROR_ACCESS: Access denied (insufficient permissions)\n"},
    {"claim", false, &OlderDongle, [](KalvoFake::FakeDeviceSetup& s) { s.claimError = LIBUSB_ERROR_BUSY; }, 4,
        "Error claiming interface.\n", "Error claiming interface 0: LIBUSB_ERROR_BUSY: Resource busy\n"},
    {"claim, current revision", false, &CurrentDongle,
        [](KalvoFake::FakeDeviceSetup& s) { s.claimError = LIBUSB_ERROR_BUSY; }, 6, nullptr,
        "Error claiming interface 0: LIBUSB_ERROR_BUSY: Resource busy\n"},
    {"detach", false, &OlderDongle,
        [](KalvoFake::FakeDeviceSetup& s) {
            s.kernelDriverActive = true;
            s.detachError = LIBUSB_ERROR_ACCESS;
        },
        4, "Error detaching kernel driver.\n",
        "Error detaching kernel driver from interface 0: LIBUSB_ERROR_ACCESS: Access denied (insufficient "
        "permissions)\n"},
};

class SystemFailureLines : public KalvoDongleTest::FakeLibraryTest
{
protected:
    // Runs the case with or without the route; returns what reached standard
    // error meanwhile.
    std::string Run(const Case& c, bool withRoute)
    {
        // A backend of its own: the dongles of the cases before are not plugged.
        backend = std::make_shared<KalvoFake::FakeUsbBackend>();
        responder.install(*backend);
        responder.answerDongleInfo(true);
        {
            std::lock_guard<std::mutex> lock(routed().lock);
            routed().lines.clear();
        }
        {
            std::lock_guard<std::mutex> lock(KalvoDongleTest::recorded().lock);
            KalvoDongleTest::recorded().libraryCodes.clear();
        }
        kalvoSetLibraryLogRoute(withRoute ? &OnRoutedLine : nullptr);
        testing::internal::CaptureStderr();
        if (c.usbStartFails)
        {
            backend->setInitError(LIBUSB_ERROR_ACCESS);
            startLibrary();
            EXPECT_FALSE(kalvoUsbStarted());
        }
        else
        {
            startLibrary();
            EXPECT_TRUE(kalvoUsbStarted());
            KalvoFake::FakeDeviceSetup setup = c.dongle();
            c.change(setup);
            backend->plug(setup);
            // The dongle's construction fails and its handle is closed.
            EXPECT_TRUE(KalvoTest::WaitUntil([&] {
                std::lock_guard<std::mutex> lock(KalvoDongleTest::recorded().lock);
                const auto& codes = KalvoDongleTest::recorded().libraryCodes;
                return std::find(codes.begin(), codes.end(), c.code) != codes.end();
            }));
            EXPECT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == 0; }));
        }
        KalvoExit();
        kalvoSetLibraryLogRoute(nullptr);
        backend->setInitError(0);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SystemFailureLines, ADirectCallerReadsThemOnStandardError)
{
    for (const Case& c : s_Cases)
    {
        SCOPED_TRACE(c.name);
        const std::string written = Run(c, false);
        if (c.plainText)
            EXPECT_NE(written.find(c.plainText), std::string::npos) << written;
        else
            EXPECT_EQ(written.find("Error claiming"), std::string::npos) << written;
    }
}

TEST_F(SystemFailureLines, TheEnginesRouteGetsThemAsErrorsWithTheSystemsReason)
{
    for (const Case& c : s_Cases)
    {
        SCOPED_TRACE(c.name);
        const std::string written = Run(c, true);
        EXPECT_EQ(written, "");
        EXPECT_EQ(RoutedCount(KALVO_LOG_LEVEL_ERROR, c.routedText), 1u) << c.routedText;
    }
}
} // namespace
} // namespace SystemFailureLinesTests
