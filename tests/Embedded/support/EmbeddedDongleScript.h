#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/Embedded/support/FakeUsbBackend.h"

namespace KalvoTest
{
using KalvoFake::FakeUsbBackend;
using KalvoFake::SentRequest;

// A receiver dongle of the current revision with a glove on each hand, as the
// fake USB backend sees it: it answers the dongle's info request, its glove
// list, the gloves' info and board-type requests and acknowledges every glove
// request; the test sends sensor packets with the helpers below.
//
// Threads: the backend calls the responder on its events thread; the test
// configures the script from its own thread. m_Mutex guards the script.
class EmbeddedDongleScript
{
public:
    struct Glove
    {
        uint32_t id = 0;
        uint8_t boardType = 0; // of its info packet
        uint32_t boardTypeReply = 0; // 0: no answer
        bool answersInfo = true;
    };

    EmbeddedDongleScript(uint32_t serial, uint8_t dongleBoardType, uint16_t dongleFirmware);

    void SetGlove(uint8_t hand, const Glove& glove);
    // Plugs the dongle into the backend and installs the responder.
    void Plug(FakeUsbBackend& backend);

    // Sub-packets on a hand's IN endpoint.
    void SendFlex(uint8_t hand, const std::vector<uint16_t>& raw);
    void SendBattery(uint8_t hand, uint16_t voltage);

    uint32_t Serial() const { return m_Serial; }
    int Device() const { return m_Device; }
    // The requests the dongle received (OUT endpoint, bytes).
    std::vector<SentRequest> Sent() const;
    // Runs on the backend's events thread each time the dongle is asked for
    // its glove list, before the list goes out (empty: nothing).
    void SetBeforeGloveList(std::function<void()> action);

    static uint8_t InEndpoint(uint8_t hand) { return hand == 2 ? 0x82 : 0x83; }
    static uint8_t OutEndpoint(uint8_t hand) { return hand == 2 ? 0x02 : 0x03; }

private:
    void Respond(FakeUsbBackend& backend, const SentRequest& request);

    const uint32_t m_Serial;
    const uint8_t m_DongleBoardType;
    const uint16_t m_DongleFirmware;
    FakeUsbBackend* m_Backend = nullptr;
    int m_Device = 0;
    mutable std::mutex m_Mutex;
    std::function<void()> m_BeforeGloveList;
    Glove m_Left;
    Glove m_Right;
};
// A dongle of the current revision that the user may not open: its arrival
// writes a line on the dongle library's hot-plug thread.
KalvoFake::FakeDeviceSetup DongleTheUserMayNotOpen();
} // namespace KalvoTest
