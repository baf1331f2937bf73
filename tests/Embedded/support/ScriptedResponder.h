#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "tests/Embedded/support/FakeUsbBackend.h"

namespace KalvoFake
{
// How a request of one type is acknowledged.
struct AckScript
{
    enum Mode
    {
        Immediate,    // the acknowledgement at once
        Delayed,      // after `delay`
        PendingFirst, // status 0xF4 at once, the acknowledgement after `delay`
        Never,
    };
    Mode mode = Immediate;
    uint8_t status = 0;
    std::chrono::milliseconds delay{0};
};

// The 73-byte info sub-packet (dongle type 4, glove type 16).
std::vector<uint8_t> infoPacket(uint8_t type, uint32_t deviceId, uint8_t boardType, uint16_t firmware,
    uint8_t chargingState = 0, const char* buildText = "build");

// Answers requests as a dongle does: glove requests get "04 FF <type>
// <status>" on the IN endpoint of the interface they went to, dongle requests
// "04 50 <type> <status>"; info requests get an info packet. Scripts per
// request type run in order, the last one repeating; a glove type without a
// script is acknowledged at once with status 0, a dongle type not at all.
// Threads: the backend calls it on its events thread; tests configure it from
// theirs; `m_lock` guards the scripts.
class ScriptedResponder
{
public:
    void install(FakeUsbBackend& backend);

    void scriptGlove(uint8_t type, std::vector<AckScript> scripts);
    void scriptDongle(uint8_t type, std::vector<AckScript> scripts);
    // Info answers: none while `answer` is false; from the request numbered
    // `fromRequest` on (1 = the first).
    void answerDongleInfo(bool answer, uint32_t deviceId = 0x1234, uint16_t firmware = 0x0510);
    void answerGloveInfo(bool answer, int fromRequest = 1, uint32_t deviceId = 0xABCD0001, uint8_t boardType = 0x22,
        uint8_t chargingState = 3);
    // Extra bytes sent on an IN endpoint before the answer of a type.
    void sendBefore(uint8_t type, std::vector<uint8_t> bytes);

private:
    void respond(FakeUsbBackend& backend, const SentRequest& request);
    AckScript nextScript(std::map<uint8_t, std::deque<AckScript>>& scripts, uint8_t type, bool& found);

    std::mutex m_lock;
    std::map<uint8_t, std::deque<AckScript>> m_glove;
    std::map<uint8_t, std::deque<AckScript>> m_dongle;
    std::map<uint8_t, std::vector<uint8_t>> m_before;
    bool m_dongleInfo = false;
    uint32_t m_dongleInfoId = 0;
    uint16_t m_dongleFirmware = 0;
    bool m_gloveInfo = false;
    int m_gloveInfoFrom = 1;
    int m_gloveInfoRequests = 0;
    uint32_t m_gloveInfoId = 0;
    uint8_t m_gloveBoardType = 0;
    uint8_t m_gloveCharging = 0;
};
} // namespace KalvoFake
