/*
 * Records what the library reports through its C callbacks and gives each test a fresh fake USB
 * backend to run the library on. The callbacks append to one process-wide record under its lock,
 * from whichever thread the library calls them on, and the wait helpers poll that record until an
 * entry appears or time runs out. SetUp empties the record, startLibrary registers the callbacks
 * before it starts the library, and TearDown shuts the library down before it checks the record
 * and the backend for leftovers.
 */
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "Embedded/LibraryCode/DeviceManager.h"
#include "Embedded/LibraryCode/IDeviceManager.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/support/TestSupport.h"
#include "linux/CallPlace.h"

namespace KalvoDongleTest
{
namespace
{
// Counts one call of a recording callback (under the record's lock).
void noteCall(bool marked)
{
    ++recorded().calls;
    if (!marked)
        ++recorded().unmarked;
}

void onDongleConnect(uint32_t serial)
{
    const bool marked = KalvoSDK::PlatformSpecific::CallbackDepth() != 0;
    std::lock_guard<std::mutex> lock(recorded().lock);
    noteCall(marked);
    recorded().connected.push_back(serial);
}
void onDongleDisconnect(uint32_t serial)
{
    const bool marked = KalvoSDK::PlatformSpecific::CallbackDepth() != 0;
    std::lock_guard<std::mutex> lock(recorded().lock);
    noteCall(marked);
    recorded().disconnected.push_back(serial);
}
void onTolvar(uint32_t deviceId, uint32_t serial, uint8_t generation, uint8_t, uint16_t, uint16_t, uint16_t firmware,
    int64_t, uint8_t* text, uint8_t*, uint8_t chargingState, int64_t, uint16_t, uint16_t, int64_t)
{
    const bool marked = KalvoSDK::PlatformSpecific::CallbackDepth() != 0;
    std::lock_guard<std::mutex> lock(recorded().lock);
    noteCall(marked);
    // The text is copied, stopping at a zero byte or after 35 bytes, so a 40-byte text without a
    // terminator is cut to its first 35. A null text is stored as an empty string.
    recorded().tolvar.push_back(Recorded::Tolvar{deviceId, serial, generation, chargingState, firmware,
        text ? std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), 35))
             : std::string()});
}
void onLog(uint8_t* text)
{
    const bool marked = KalvoSDK::PlatformSpecific::CallbackDepth() != 0;
    std::lock_guard<std::mutex> lock(recorded().lock);
    noteCall(marked);
    recorded().logLines.emplace_back(reinterpret_cast<const char*>(text));
}
void onLibraryCode(uint32_t code)
{
    const bool marked = KalvoSDK::PlatformSpecific::CallbackDepth() != 0;
    std::lock_guard<std::mutex> lock(recorded().lock);
    noteCall(marked);
    recorded().libraryCodes.push_back(code);
}

// Callers pass a vector of the record and must hold its lock throughout the search.
template <typename T>
bool contains(const std::vector<T>& values, const T& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}
} // namespace

Recorded& recorded()
{
    // The callbacks take no context argument, so they reach their record through this one static
    // object. It outlives each test, which is why SetUp has to clear it.
    static Recorded instance;
    return instance;
}

KalvoFake::FakeDeviceSetup sensorDongle(const std::string& serial)
{
    KalvoFake::FakeDeviceSetup setup;
    setup.vendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    setup.productId = 0x0301;
    setup.serial = serial;
    setup.interfaces = {{1, 7, 0x81, 0x01}, {2, 7, 0x82, 0x02}, {3, 7, 0x83, 0x03}};
    return setup;
}

KalvoFake::FakeDeviceSetup directGloves(const std::string& serial)
{
    KalvoFake::FakeDeviceSetup setup = sensorDongle(serial);
    // Replaces the whole list, so the 0x81/0x01 interface is gone while vendor, product and serial
    // stay those of sensorDongle.
    setup.interfaces = {{2, 7, 0x82, 0x02}, {3, 7, 0x83, 0x03}};
    return setup;
}

KalvoFake::FakeDeviceSetup hapticDongle(const std::string& serial, const std::string& master)
{
    KalvoFake::FakeDeviceSetup setup = sensorDongle(serial);
    // The configuration text carries the master's serial: with "0000B301" and master "0000B300",
    // KalvoGetSlaveID(0xB300) comes to return 0xB301.
    setup.configuration = master;
    setup.interfaces = {{6, 7, 0x86, 0x06}, {7, 7, 0x87, 0x07}};
    return setup;
}

LibraryTiming testTiming()
{
    LibraryTiming timing = KalvoFake::ShortLibraryTiming();
    timing.gloveAckTimeout = std::chrono::milliseconds(500);
    return timing;
}

void FakeLibraryTest::SetUp()
{
    // Resetting before the clearing means that callbacks made while an earlier library shuts down
    // are wiped too.
    kalvoResetLibrary();
    {
        std::lock_guard<std::mutex> lock(recorded().lock);
        recorded().connected.clear();
        recorded().disconnected.clear();
        recorded().tolvar.clear();
        recorded().logLines.clear();
        recorded().libraryCodes.clear();
        recorded().calls = 0;
        recorded().unmarked = 0;
    }
    setLibraryTiming(testTiming());
    backend = std::make_shared<KalvoFake::FakeUsbBackend>();
    responder.install(*backend);
    responder.answerDongleInfo(true);
}

void FakeLibraryTest::TearDown()
{
    // The checks below hold only once the library is down, and a test that stopped at a failed
    // assertion may have left it running.
    kalvoResetLibrary();
    {
        // Every call of the application's code the library made is marked.
        std::lock_guard<std::mutex> lock(recorded().lock);
        EXPECT_EQ(recorded().unmarked, 0u) << "of " << recorded().calls << " calls of the recording callbacks";
    }
    if (backend)
    {
        EXPECT_EQ(backend->openHandles(), 0u);
        EXPECT_EQ(backend->liveTransfers(), 0u);
        EXPECT_FALSE(backend->contextAlive());
    }
}

void FakeLibraryTest::startLibrary()
{
    ASSERT_EQ(kalvoInitWithBackend(backend), KALVO_OK);
    // Registered between init and start, so a dongle plugged in beforehand cannot be reported
    // before the callbacks are in place.
    KalvoRegisterOnDongleConnect(&onDongleConnect);
    KalvoRegisterOnDongleDisconnect(&onDongleDisconnect);
    KalvoRegisterOnTolvarDeviceConnect(&onTolvar);
    KalvoRegisterOnLibraryDebugPrint(&onLog);
    KalvoRegisterOnLibraryDebugInfo(&onLibraryCode);
    ASSERT_EQ(KalvoStart(), KALVO_OK);
}

std::shared_ptr<IDevice> FakeLibraryTest::waitForDongle(uint32_t serial)
{
    auto* manager = static_cast<IDeviceManager*>(KalvoGetDeviceManager());
    std::shared_ptr<IDevice> device;
    // A timeout is a non-fatal failure and returns null, so callers must check the result. A
    // returned handle shares ownership of the device.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        device = manager ? manager->getDevice(serial) : nullptr;
        return device != nullptr;
    }));
    return device;
}

bool FakeLibraryTest::waitConnected(uint32_t serial)
{
    // Entries stay until the next SetUp, so a serial that connected earlier satisfies this at
    // once; it cannot detect a second connection.
    return KalvoTest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorded().lock);
        return contains(recorded().connected, serial);
    });
}

bool FakeLibraryTest::waitTolvar(uint32_t serial)
{
    return KalvoTest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorded().lock);
        return std::any_of(recorded().tolvar.begin(), recorded().tolvar.end(),
            [&](const Recorded::Tolvar& event) { return event.serial == serial; });
    });
}

std::vector<KalvoFake::SentRequest> FakeLibraryTest::sentSince(size_t mark, size_t* end)
{
    // Works on a copy, so the requests returned and the count in `end` describe the same moment.
    // With mark 4, seven requests sent and number 5 from another thread, the result is numbers 4
    // and 6, and `end` is 7.
    const auto sent = backend->sent();
    std::vector<KalvoFake::SentRequest> mine;
    for (size_t i = mark; i < sent.size(); ++i)
        if (sent[i].thread == std::this_thread::get_id())
            mine.push_back(sent[i]);
    if (end)
        *end = sent.size();
    return mine;
}

bool FakeLibraryTest::waitDisconnected(uint32_t serial)
{
    return KalvoTest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorded().lock);
        return contains(recorded().disconnected, serial);
    });
}
} // namespace KalvoDongleTest
