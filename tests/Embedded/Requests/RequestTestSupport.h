#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/Embedded/LibraryCode/DongleTestSupport.h"

namespace KalvoRequestTest
{
// One exported command function called with fixed arguments after the
// serial (hand 2 where it takes one).
struct Command
{
    const char* name;
    std::function<int(uint32_t serial)> call;
};
// Every command function that returns a result code (all but KalvoGetSlaveID).
const std::vector<Command>& allCommands();

// The bytes given, then zeros up to `length` (0: no padding).
std::vector<uint8_t> bytes(std::initializer_list<int> values, size_t length = 0);
std::string hex(const std::vector<uint8_t>& bytes);

// A library on the fake backend, with helpers to plug identified dongles.
class RequestTest : public KalvoDongleTest::FakeLibraryTest
{
protected:
    void TearDown() override;

    // A sensor dongle (dongle 0x01, left 0x02, right 0x03) identified with
    // this firmware number; the library is started on first use.
    std::shared_ptr<IDevice> plugSensorDongle(uint32_t serial, uint16_t firmware = 0x0510);
    // A haptic dongle (left 0x06, right 0x07) whose input dongle is `master`.
    std::shared_ptr<IDevice> plugHapticDongle(uint32_t serial, uint32_t master);
    // The fake backend's device id of the dongle with this serial.
    int deviceOf(uint32_t serial) const;

    std::vector<std::shared_ptr<IDevice>> m_dongles;
    std::vector<std::pair<uint32_t, int>> m_deviceIds;
    bool m_started = false;
};
} // namespace KalvoRequestTest
