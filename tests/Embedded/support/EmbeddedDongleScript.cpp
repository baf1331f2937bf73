/*
 * Plays a dongle with two gloves on top of the fake USB backend. Plug installs Respond as the
 * backend's responder, and each request the code under test submits then comes back to Respond,
 * which picks the answer by OUT endpoint and request type and delivers it on the matching IN
 * endpoint. The Send helpers push sensor packets the same way without a request, and need Plug to
 * have run first. Glove settings are copied under m_Mutex before use, since tests may change them
 * while the events thread is answering.
 */
#include "tests/Embedded/support/EmbeddedDongleScript.h"

#include <cstdio>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "tests/Embedded/support/ScriptedResponder.h"

namespace KalvoTest
{
namespace
{
// Writes the lowest byte first, so 0x0301 becomes 01 03 00 00. The vector must already reach
// offset + 4.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
    {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
} // namespace

EmbeddedDongleScript::EmbeddedDongleScript(uint32_t serial, uint8_t dongleBoardType, uint16_t dongleFirmware)
    : m_Serial(serial), m_DongleBoardType(dongleBoardType), m_DongleFirmware(dongleFirmware)
{
}

// Hand 2 is the left glove and any other value the right one, the same split that InEndpoint
// makes.
void EmbeddedDongleScript::SetGlove(uint8_t hand, const Glove& glove)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    (hand == 2 ? m_Left : m_Right) = glove;
}

void EmbeddedDongleScript::Plug(FakeUsbBackend& backend)
{
    m_Backend = &backend;
    // The responder is in place before the device appears, so the first request after arrival gets
    // its answer. It captures this, so the script must outlive the backend's use of it.
    backend.setResponder([this](FakeUsbBackend& usb, const SentRequest& request) { Respond(usb, request); });
    KalvoFake::FakeDeviceSetup setup;
    setup.vendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    setup.productId = 0x0301;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", m_Serial);
    setup.serial = serial;
    setup.interfaces = {{1, 7, 0x81, 0x01}, {2, 7, 0x82, 0x02}, {3, 7, 0x83, 0x03}};
    // Requests may come in before this assignment is done; Respond therefore goes by
    // request.device.
    m_Device = backend.plug(setup);
}

std::vector<SentRequest> EmbeddedDongleScript::Sent() const
{
    return m_Backend != nullptr ? m_Backend->sent() : std::vector<SentRequest>();
}

void EmbeddedDongleScript::SendFlex(uint8_t hand, const std::vector<uint16_t>& raw)
{
    // Seven leading bytes plus ten two-byte values make 27, which is also the length stored in
    // byte 0.
    std::vector<uint8_t> packet(27, 0);
    packet[0] = 27;
    packet[1] = 4;
    // Missing values stay zero and values after the tenth are ignored. Each keeps 12 bits, so
    // 0x1ABC goes out as 0x0ABC.
    for (size_t i = 0; i < 10 && i < raw.size(); ++i)
    {
        packet[7 + 2 * i] = static_cast<uint8_t>(raw[i] & 0xFF);
        packet[8 + 2 * i] = static_cast<uint8_t>((raw[i] >> 8) & 0x0F);
    }
    m_Backend->deliver(m_Device, InEndpoint(hand), packet);
}

void EmbeddedDongleScript::SendBattery(uint8_t hand, uint16_t voltage)
{
    std::vector<uint8_t> packet(11, 0);
    packet[0] = 11;
    packet[1] = 7;
    packet[7] = static_cast<uint8_t>(voltage & 0xFF);
    packet[8] = static_cast<uint8_t>(voltage >> 8);
    m_Backend->deliver(m_Device, InEndpoint(hand), packet);
}

void EmbeddedDongleScript::SetBeforeGloveList(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_BeforeGloveList = std::move(action);
}

void EmbeddedDongleScript::Respond(FakeUsbBackend& backend, const SentRequest& request)
{
    if (request.bytes.size() < 2)
    {
        return;
    }
    const uint8_t type = request.bytes[1];
    const uint8_t endpoint = request.endpoint & 0x0F;
    if (endpoint == 0x01)
    {
        if (type == 0x04)
        {
            backend.deliver(request.device, 0x81, KalvoFake::infoPacket(4, m_Serial, m_DongleBoardType, m_DongleFirmware, 0, "dongle"));
        }
        else if (type == 0x10)
        {
            std::vector<uint8_t> list(10, 0);
            list[0] = 10;
            list[1] = 16;
            // The action is copied and run after the lock is released, so it may call SetGlove
            // without deadlock. The ids are already in the list by then, so such a change shows
            // only in later answers.
            std::function<void()> before;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                PutU32(list, 2, m_Left.id);
                PutU32(list, 6, m_Right.id);
                before = m_BeforeGloveList;
            }
            if (before)
            {
                before();
            }
            backend.deliver(request.device, 0x81, list);
        }
        return;
    }
    const uint8_t hand = endpoint == 0x02 ? 2 : 3;
    Glove glove;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        glove = hand == 2 ? m_Left : m_Right;
    }
    const uint8_t in = InEndpoint(hand);
    // An id of 0 means no glove on this hand: neither an answer nor an acknowledgement goes out.
    if (glove.id == 0)
    {
        return;
    }
    // On a glove endpoint 0x10 asks for info, while on the dongle's it asks for the glove list.
    // With answersInfo off, the request is still acknowledged below.
    if (type == 0x10 && glove.answersInfo)
    {
        backend.deliver(request.device, in, KalvoFake::infoPacket(16, glove.id, glove.boardType, 0x0301, 1, "glove"));
    }
    else if (type == 0x21 && glove.boardTypeReply != 0)
    {
        std::vector<uint8_t> reply(6, 0);
        reply[0] = 6;
        reply[1] = 33;
        PutU32(reply, 2, glove.boardTypeReply);
        backend.deliver(request.device, in, reply);
    }
    // Every glove request is acknowledged (only some wait for it).
    backend.deliver(request.device, in, {4, 0xFF, type, 0});
}
// Only opening fails. The device still arrives and its descriptors can be read, because openError
// is looked at in FakeUsbBackend::open alone.
KalvoFake::FakeDeviceSetup DongleTheUserMayNotOpen()
{
    KalvoFake::FakeDeviceSetup setup;
    setup.vendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    setup.productId = 0x0301;
    setup.serial = "E4001";
    setup.interfaces = {{1, 7, 0x81, 0x01}};
    setup.openError = LIBUSB_ERROR_ACCESS;
    return setup;
}
} // namespace KalvoTest
