// The lines the library writes while it holds its own lock reach the
// application's log callback only once the lock is let go, still within the
// call that wrote them. The callback of this file marks itself as the
// application's, so that the test suite's check (tests/support/HeldLockCheck.cpp)
// fails the test when the library calls it holding a lock of its own. Runs on
// the in-memory USB backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "linux/CallPlace.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"

namespace LinesAfterTheLibraryLockTests
{
namespace
{
// The lines the callback got (any thread; guarded by `lock`).
struct Lines
{
    std::mutex lock;
    std::vector<std::string> texts;
};
Lines& lines()
{
    static Lines instance;
    return instance;
}

void OnLineAsTheApplication(uint8_t* text)
{
    // Made before any lock of the test: only the library's locks count.
    const KalvoSDK::PlatformSpecific::CallbackMark insideTheApplication;
    std::lock_guard<std::mutex> lock(lines().lock);
    lines().texts.emplace_back(reinterpret_cast<const char*>(text));
}

size_t Count(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(lines().lock);
    return static_cast<size_t>(std::count_if(lines().texts.begin(), lines().texts.end(),
        [&](const std::string& line) { return line.find(fragment) != std::string::npos; }));
}

class LinesAfterTheLibraryLock : public KalvoDongleTest::FakeLibraryTest
{
protected:
    void SetUp() override
    {
        FakeLibraryTest::SetUp();
        std::lock_guard<std::mutex> lock(lines().lock);
        lines().texts.clear();
    }
};

// Each call writes its line under the library's lock; the line reaches the
// callback once, and the callback runs with no lock of the library held.
TEST_F(LinesAfterTheLibraryLock, ReachTheLogCallbackOnceTheLockIsLetGo)
{
    struct Case
    {
        const char* name;
        std::function<void(KalvoFake::FakeUsbBackend&)> call;
        const char* line;
    };
    const Case cases[] = {
        {"KalvoSetMakerVendorId", [](KalvoFake::FakeUsbBackend&) { EXPECT_EQ(KalvoSetMakerVendorId(0), KALVO_BAD_PARAMETER); },
            "KalvoSetMakerVendorId: 0 is no USB vendor id"},
        {"KalvoStart",
            [](KalvoFake::FakeUsbBackend& usb) {
                usb.setHotplugRegisterError(LIBUSB_ERROR_NOT_SUPPORTED);
                EXPECT_EQ(KalvoStart(), KALVO_OK);
            },
            "Registering hotplug callback failed: LIBUSB_ERROR_NOT_SUPPORTED"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kalvoInitWithBackend(backend), KALVO_OK);
        KalvoRegisterOnLibraryDebugPrint(&OnLineAsTheApplication);
        c.call(*backend);
        EXPECT_EQ(Count(c.line), 1u);
        EXPECT_EQ(KalvoExit(), KALVO_OK);
    }
}
} // namespace
} // namespace LinesAfterTheLibraryLockTests
