// The engine started and stopped again and again with the built-in bridges of
// a real build (the HID bridge over the system's hidapi, the dongle library
// over the system's libusb), on a machine with no glove attached.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/HubraLiteConnection.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Bridges = HubraLite::Devices::LibraryBridge;

// The names of the process's threads.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream file(entry.path() / "comm");
        std::string name;
        std::getline(file, name);
        names.push_back(name);
    }
    return names;
}

size_t Count(const std::vector<std::string>& names, const std::string& name)
{
    size_t count = 0;
    for (const std::string& each : names)
    {
        count += each == name ? 1 : 0;
    }
    return count;
}

// The default built-in bridges while it lives; none again afterwards.
struct DefaultBridges
{
    DefaultBridges() { Bridges::SetBuiltInBridgeFactory(nullptr); }
    ~DefaultBridges()
    {
        Bridges::SetBuiltInBridgeFactory([] { return std::vector<std::unique_ptr<Bridges::ILibraryBridge>>(); });
    }
};

// The waits of the dongle library's threads while no dongle is plugged (the
// hot-plug thread's delay before its first event, the event thread's libusb
// wait) an hour long while it lives; the defaults again afterwards.
struct HourLongLibraryWaits
{
    HourLongLibraryWaits()
    {
        LibraryTiming timing;
        timing.hotplugStartDelay = KalvoTest::s_WaitNotToSitOut;
        timing.eventsTimeout = KalvoTest::s_WaitNotToSitOut;
        setLibraryTiming(timing);
    }
    ~HourLongLibraryWaits() { setLibraryTiming(LibraryTiming()); }
};
} // namespace

TEST(RealBridgesEngineCycleTest, TwentyStartsAndStopsLeaveNoThreadBehind)
{
    DefaultBridges bridges;
    const HourLongLibraryWaits waits;
    const size_t baseline = ThreadNames().size();
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE(cycle);
        KalvoTest::LongUpConnection connection;
        const std::string directory = "./cycle-" + std::to_string(cycle) + "/";
        ASSERT_EQ(connection.SetSettingsLocation(directory.c_str()), SdkResult_Success);
        connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
        ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
        // The real HID bridge runs (each thread names itself once started).
        EXPECT_TRUE(KalvoTest::WaitUntil([] { return Count(ThreadNames(), "HIDAPIBridge") == 1; }));

        // The disconnect ends the threads' waits rather than sitting them out:
        // the dongle library's are an hour long, and the disconnect is waited
        // for up to the suite's deadline.
        KalvoTest::ReturnsOrEnd("the disconnect", [&] { connection.Disconnect(); });
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return ThreadNames().size() == baseline; }))
            << ThreadNames().size() << " threads, " << baseline << " before";
        EXPECT_EQ(Count(ThreadNames(), "HIDAPIBridge"), 0u);
    }
}
