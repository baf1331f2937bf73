/*
 * Answers requests from per-type scripts, so that a test can make acknowledgements late, pending,
 * failing or absent. For each request, respond() takes a snapshot of the extra bytes, info packet
 * and next script under m_lock, then delivers them in that order once the lock is released. Dongle
 * and glove requests are told apart by endpoint number and have separate script tables. The
 * responder must outlive the backend's use of the callback that install() sets.
 */
#include "tests/Embedded/support/ScriptedResponder.h"

#include <cstring>

namespace KalvoFake
{
std::vector<uint8_t> infoPacket(uint8_t type, uint32_t deviceId, uint8_t boardType, uint16_t firmware,
    uint8_t chargingState, const char* buildText)
{
    std::vector<uint8_t> packet(73, 0);
    packet[0] = 73;
    packet[1] = type;
    for (int i = 0; i < 4; ++i)
        packet[2 + i] = static_cast<uint8_t>(deviceId >> (8 * i));
    packet[6] = boardType;
    packet[7] = 0x02; // board revision 2
    packet[9] = chargingState;
    packet[10] = 0x07; // bootloader 7
    packet[16] = static_cast<uint8_t>(firmware);
    packet[17] = static_cast<uint8_t>(firmware >> 8);
    packet[18] = 0x40; // build time 0x40
    packet[26] = 0x11;
    packet[28] = 0x22;
    packet[30] = 0x33;
    // The text has bytes 38 to 72, so it is cut at 35 characters, and at that length no zero
    // follows it.
    std::memcpy(&packet[38], buildText, std::min<size_t>(std::strlen(buildText), 35));
    return packet;
}

void ScriptedResponder::install(FakeUsbBackend& backend)
{
    backend.setResponder([this](FakeUsbBackend& usb, const SentRequest& request) { respond(usb, request); });
}

void ScriptedResponder::scriptGlove(uint8_t type, std::vector<AckScript> scripts)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Replaces what was left of an earlier script. An empty list counts as having no script.
    m_glove[type] = std::deque<AckScript>(scripts.begin(), scripts.end());
}

void ScriptedResponder::scriptDongle(uint8_t type, std::vector<AckScript> scripts)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dongle[type] = std::deque<AckScript>(scripts.begin(), scripts.end());
}

void ScriptedResponder::answerDongleInfo(bool answer, uint32_t deviceId, uint16_t firmware)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dongleInfo = answer;
    m_dongleInfoId = deviceId;
    m_dongleFirmware = firmware;
}

void ScriptedResponder::answerGloveInfo(bool answer, int fromRequest, uint32_t deviceId, uint8_t boardType,
    uint8_t chargingState)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_gloveInfo = answer;
    m_gloveInfoFrom = fromRequest;
    m_gloveInfoRequests = 0;
    m_gloveInfoId = deviceId;
    m_gloveBoardType = boardType;
    m_gloveCharging = chargingState;
}

void ScriptedResponder::sendBefore(uint8_t type, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Kept until replaced, so the bytes precede the answer to every later request of this type,
    // dongle or glove; an empty vector stops them.
    m_before[type] = std::move(bytes);
}

AckScript ScriptedResponder::nextScript(std::map<uint8_t, std::deque<AckScript>>& scripts, uint8_t type, bool& found)
{
    const auto it = scripts.find(type);
    found = it != scripts.end() && !it->second.empty();
    if (!found)
        return AckScript{};
    AckScript script = it->second.front();
    // The last script stays in the queue and repeats: two scripts A and B give A, B, B and so on.
    if (it->second.size() > 1)
        it->second.pop_front();
    return script;
}

void ScriptedResponder::respond(FakeUsbBackend& backend, const SentRequest& request)
{
    if (request.bytes.size() < 2)
        return;
    const uint8_t type = request.bytes[1];
    const uint8_t in = backend.inEndpointFor(request.device, request.endpoint);
    if (!in)
        return;
    // The low four bits are the endpoint number; number 1 is the dongle and any other is a glove
    // interface.
    const bool dongle = (request.endpoint & 0x0F) == 0x01;

    std::vector<uint8_t> info;
    AckScript script;
    bool scripted = false;
    std::vector<uint8_t> before;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto extra = m_before.find(type);
        if (extra != m_before.end())
            before = extra->second;
        if (dongle)
        {
            if (type == 0x04 && m_dongleInfo)
                info = infoPacket(4, m_dongleInfoId, 0x10, m_dongleFirmware, 0, "dongle build");
            script = nextScript(m_dongle, type, scripted);
        }
        else
        {
            // The count advances only while info answers are on. With m_gloveInfoFrom at 2, the
            // first request gets no info packet and the second does.
            if (type == 0x10 && m_gloveInfo && ++m_gloveInfoRequests >= m_gloveInfoFrom)
                info = infoPacket(16, m_gloveInfoId, m_gloveBoardType, 0x0301, m_gloveCharging, "glove build");
            script = nextScript(m_glove, type, scripted);
            // Without a script, the default AckScript acknowledges at once with status 0. Type
            // 0x10 is excepted, so it gets an acknowledgement only if scripted.
            scripted = scripted || type != 0x10;
        }
    }
    if (!before.empty())
        backend.deliver(request.device, in, before);
    if (!info.empty())
        backend.deliver(request.device, in, info);
    // Never suppresses only the acknowledgement; the extra bytes and the info packet are already
    // delivered.
    if (!scripted || script.mode == AckScript::Never)
        return;
    const uint8_t ackType = dongle ? 0x50 : 0xFF;
    if (script.mode == AckScript::PendingFirst)
        backend.deliver(request.device, in, {4, ackType, type, 0xF4});
    // Immediate ignores script.delay. PendingFirst uses it for the second packet, which carries
    // the final status.
    const auto delay = script.mode == AckScript::Immediate ? std::chrono::milliseconds(0) : script.delay;
    backend.deliver(request.device, in, {4, ackType, type, script.status}, delay);
}
} // namespace KalvoFake
