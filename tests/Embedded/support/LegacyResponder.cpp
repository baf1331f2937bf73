/*
 * Plays the device side of the older protocol: it builds 32-byte frames and answers OUT transfers
 * with whatever the current settings call for. Once install() has hooked respond() into the
 * backend, byte 0 of a request selects the answers and also keys the count that requests() reads.
 * The answers are chosen under m_lock from settings the test may change at any time, then
 * delivered on the IN endpoint paired with the request's OUT endpoint. The installed callback
 * holds a plain this pointer, so the responder must stay alive while the backend can still call
 * it.
 */
#include "tests/Embedded/support/LegacyResponder.h"

#include <algorithm>
#include <cstring>

namespace KalvoFake
{
namespace
{
constexpr size_t s_FrameSize = 32;
constexpr uint8_t s_InfoCommand = 9;
constexpr uint8_t s_BuildCommand = 15;

// Writes the low bytes first: 0x0207 with size 2 at 11 gives frame[11] = 0x07 and frame[12] =
// 0x02. Indexing is unchecked, so callers keep at + size within the frame.
void put(std::vector<uint8_t>& frame, size_t at, uint64_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        frame[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

FakeDeviceSetup legacyDongle(const std::string& serial)
{
    FakeDeviceSetup setup;
    setup.vendorId = 0x1915;
    setup.productId = 0x0001;
    setup.serial = serial;
    FakeInterface interface;
    interface.subclass = 0;
    interface.protocol = 0;
    interface.inAddress = 0x81;
    interface.outAddress = 0x01;
    interface.interfaceClass = LIBUSB_CLASS_HID;
    interface.inType = LIBUSB_TRANSFER_TYPE_INTERRUPT;
    interface.outType = LIBUSB_TRANSFER_TYPE_INTERRUPT;
    setup.interfaces = {interface};
    return setup;
}

std::vector<uint8_t> legacyInfoFrame(uint32_t dongleId, uint16_t firmware, uint8_t channel)
{
    std::vector<uint8_t> frame(s_FrameSize, 0);
    frame[0] = 0x10;
    put(frame, 5, dongleId, 4);
    frame[9] = 0x77; // not used
    put(frame, 11, firmware, 2);
    // The channel travels doubled, so 12 is sent as 24.
    frame[13] = static_cast<uint8_t>(channel * 2);
    return frame;
}

std::vector<uint8_t> legacyBuildFrame(int64_t buildTime, const std::string& text)
{
    std::vector<uint8_t> frame(s_FrameSize, 0);
    frame[0] = 0x12;
    put(frame, 1, static_cast<uint64_t>(buildTime), 8);
    // At most 23 bytes fit after byte 9; longer text is cut, and shorter text is followed by the
    // frame's zeros.
    std::memcpy(&frame[9], text.data(), std::min<size_t>(text.size(), s_FrameSize - 9));
    return frame;
}

std::vector<uint8_t> legacyGloveFrame(uint8_t hand, uint8_t kind, bool acknowledgement,
    const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> frame(s_FrameSize, 0);
    // Hand 3 with kind 0x0C and an acknowledgement gives 0x8D; hand 2 with kind 0x08 and none
    // gives 0x08.
    frame[0] = static_cast<uint8_t>((kind & 0x0C) | (hand == 3 ? 1 : 0) | (acknowledgement ? 0x80 : 0));
    if (!body.empty())
        std::memcpy(&frame[1], body.data(), std::min<size_t>(body.size(), s_FrameSize - 1));
    return frame;
}

void LegacyResponder::install(FakeUsbBackend& backend)
{
    backend.setResponder([this](FakeUsbBackend& usb, const SentRequest& request) { respond(usb, request); });
}

void LegacyResponder::answerInfo(bool answer, int fromRequest, uint32_t dongleId, uint16_t firmware, uint8_t channel)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_info = answer;
    // Compared with the running count of info requests, which is not reset here, so requests that
    // arrived earlier count too.
    m_infoFrom = fromRequest;
    m_dongleId = dongleId;
    m_firmware = firmware;
    m_channel = channel;
}

void LegacyResponder::answerBuild(bool answer, int64_t buildTime, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_build = answer;
    m_buildTime = buildTime;
    m_buildText = text;
}

void LegacyResponder::setGloveMode(GloveMode mode)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_gloveMode = mode;
    // Restarting the count lets AckOnceThenAckOnly answer its next request in full again.
    m_gloveRequests = 0;
}

void LegacyResponder::setFlexCalibration(const std::array<uint32_t, 20>& values)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_flex = values;
}

int LegacyResponder::requests(uint8_t command)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_counts.find(command);
    return found == m_counts.end() ? 0 : found->second;
}

void LegacyResponder::respond(FakeUsbBackend& backend, const SentRequest& request)
{
    if (request.bytes.size() < s_FrameSize)
        return;
    const uint8_t in = backend.inEndpointFor(request.device, request.endpoint);
    if (!in)
        return;
    const uint8_t command = request.bytes[0];
    std::vector<std::vector<uint8_t>> answers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Counted before any setting is looked at, so requests() includes unanswered requests.
        // With m_infoFrom at 3, the first two get no info frame.
        const int count = ++m_counts[command];
        if (command == s_InfoCommand && m_info && count >= m_infoFrom)
            answers.push_back(legacyInfoFrame(m_dongleId, m_firmware, m_channel));
        else if (command == s_BuildCommand && m_build)
            answers.push_back(legacyBuildFrame(m_buildTime, m_buildText));
        else if (command == 2 || command == 3)
        {
            const uint8_t hand = command;
            GloveMode mode = m_gloveMode;
            if (mode == AckOnceThenAckOnly)
                mode = m_gloveRequests == 0 ? AckAndFrame : AckOnly;
            ++m_gloveRequests;
            if (mode != Silent)
                answers.push_back(legacyGloveFrame(hand, 0x0C, true, {0xFE}));
            if (mode == AckAndFrame)
                answers.push_back(legacyGloveFrame(hand, 0x08, false));
            // A flex-calibration chunk request: the chunk itself.
            if (request.bytes[1] == 3 && request.bytes[2] == 5)
            {
                // The index is low byte first. Chunks 10 to 13 each carry five of the 20 values,
                // so index 12 takes m_flex[10] to m_flex[14]. The glove mode plays no part here:
                // even Silent sends the chunk.
                const uint16_t index = static_cast<uint16_t>(request.bytes[3] | (request.bytes[4] << 8));
                if (index >= 10 && index <= 13)
                {
                    std::vector<uint8_t> body(22, 0);
                    body[0] = 4;
                    body[1] = static_cast<uint8_t>(index);
                    for (size_t k = 0; k < 5; ++k)
                        put(body, 2 + 4 * k, m_flex[(index - 10) * 5 + k], 4);
                    answers.push_back(legacyGloveFrame(hand, 0x0C, false, body));
                }
            }
        }
    }
    // Delivered after m_lock is released, in the order chosen: acknowledgement, ordinary frame,
    // chunk.
    for (auto& answer : answers)
        backend.deliver(request.device, in, std::move(answer));
}
} // namespace KalvoFake
