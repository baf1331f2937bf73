#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Embedded/LibraryCode/DeviceRevE.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ScriptedResponder.h"

namespace KalvoDongleTest
{
// What the registered C callbacks saw (any thread; guarded by `lock`).
struct Recorded
{
    std::mutex lock;
    std::vector<uint32_t> connected;
    std::vector<uint32_t> disconnected;
    struct Tolvar
    {
        uint32_t deviceId;
        uint32_t serial;
        uint8_t generation;
        uint8_t chargingState;
        uint16_t firmware;
        std::string buildText;
    };
    std::vector<Tolvar> tolvar;
    std::vector<std::string> logLines;
    std::vector<uint32_t> libraryCodes;
    // The calls of the callbacks above, and those of them that found no
    // callback mark of the library around them (a call of the application's
    // code that the check of locks held across callbacks would not see).
    uint32_t calls = 0;
    uint32_t unmarked = 0;
};
Recorded& recorded();

// Interfaces of the test dongles: dongle 0x81/0x01, left 0x82/0x02, right
// 0x83/0x03, haptic left 0x86/0x06, haptic right 0x87/0x07.
KalvoFake::FakeDeviceSetup sensorDongle(const std::string& serial);
KalvoFake::FakeDeviceSetup directGloves(const std::string& serial);
KalvoFake::FakeDeviceSetup hapticDongle(const std::string& serial, const std::string& master);

// Timing short enough for tests (acknowledgements still get half a second).
LibraryTiming testTiming();

// A library on the fake backend with every recording callback registered.
class FakeLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // KalvoInit on the fake backend, the callbacks, KalvoStart.
    void startLibrary();
    // The dongle with this serial once the manager has it (fails otherwise).
    std::shared_ptr<IDevice> waitForDongle(uint32_t serial);
    DeviceRevE* revE(const std::shared_ptr<IDevice>& device) { return dynamic_cast<DeviceRevE*>(device.get()); }
    bool waitConnected(uint32_t serial);
    bool waitTolvar(uint32_t serial);
    bool waitDisconnected(uint32_t serial);
    // The requests this thread sent from the mark-th request on: what the
    // commands it called sent, without what the library sends on its own
    // threads meanwhile (a second stage, answers to what a dongle sent).
    // `end`, when given, receives the number of requests sent by all.
    std::vector<KalvoFake::SentRequest> sentSince(size_t mark, size_t* end = nullptr);

    KalvoFake::ScriptedResponder responder;
    std::shared_ptr<KalvoFake::FakeUsbBackend> backend;
};
} // namespace KalvoDongleTest
