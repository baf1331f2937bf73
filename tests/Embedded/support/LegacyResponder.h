#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/Embedded/support/FakeUsbBackend.h"

namespace KalvoFake
{
// An older-revision dongle: vendor id 0x1915, one HID-class interface with
// interrupt endpoints 0x81 (IN) and 0x01 (OUT).
FakeDeviceSetup legacyDongle(const std::string& serial);

// 32-byte frames such a dongle sends.
std::vector<uint8_t> legacyInfoFrame(uint32_t dongleId, uint16_t firmware, uint8_t channel);
std::vector<uint8_t> legacyBuildFrame(int64_t buildTime, const std::string& text);
// A glove frame of a hand (2 or 3): P is the kind, the hand bit and, for an
// acknowledgement, bit 7; `body` goes to bytes 1 on.
std::vector<uint8_t> legacyGloveFrame(uint8_t hand, uint8_t kind, bool acknowledgement,
    const std::vector<uint8_t>& body = {});

// Answers the requests of an older-revision dongle: the info and build
// requests with their answers (when enabled), glove requests with an
// acknowledgement frame and one ordinary frame of the hand (or less, as
// set), a flex-calibration chunk request with that chunk of the set values.
// Threads: the backend calls it on its events thread; tests configure it from
// theirs; `m_lock` guards the settings and counts.
class LegacyResponder
{
public:
    enum GloveMode
    {
        AckAndFrame, // acknowledgement, then one ordinary frame
        AckOnly,     // the acknowledgement only
        AckOnceThenAckOnly, // the first request fully, the later ones AckOnly
        Silent,
    };

    void install(FakeUsbBackend& backend);

    // Info answers from the request numbered `fromRequest` on (1 = the first).
    void answerInfo(bool answer, int fromRequest = 1, uint32_t dongleId = 0xD0D0, uint16_t firmware = 0x0207,
        uint8_t channel = 12);
    void answerBuild(bool answer, int64_t buildTime = 0x5A5A, const std::string& text = "legacy build");
    void setGloveMode(GloveMode mode);
    void setFlexCalibration(const std::array<uint32_t, 20>& values);

    // How many frames with this dongle command (byte 0) arrived.
    int requests(uint8_t command);

private:
    void respond(FakeUsbBackend& backend, const SentRequest& request);

    std::mutex m_lock;
    bool m_info = false;
    int m_infoFrom = 1;
    uint32_t m_dongleId = 0;
    uint16_t m_firmware = 0;
    uint8_t m_channel = 0;
    bool m_build = false;
    int64_t m_buildTime = 0;
    std::string m_buildText;
    GloveMode m_gloveMode = AckAndFrame;
    int m_gloveRequests = 0;
    std::array<uint32_t, 20> m_flex{};
    std::map<uint8_t, int> m_counts;
};
} // namespace KalvoFake
