/*
 * Drives glove and dongle requests through a DeviceRevE on a fake USB backend and checks the
 * result code, the number of sends, and the endpoint and bytes used. A test starts a device,
 * scripts how the responder acknowledges a request type, then calls transmitRequest, which waits
 * for the acknowledgement unless the type needs none. Scripts and backend errors must be in place
 * before the request they concern.
 */
#include <gtest/gtest.h>

#include "Embedded/LibraryCode/DeviceRevE.h"
#include "Embedded/base/ICallbacks.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoFake::AckScript;

class DongleRequests : public KalvoDongleTest::FakeLibraryTest
{
protected:
    // A sensor dongle with both glove interfaces, identified.
    DeviceRevE* startDongle(uint32_t serial = 0xA101)
    {
        // Room for eight hex digits and the terminator: 0xA101 becomes 0000A101.
        char text[9];
        std::snprintf(text, sizeof text, "%08X", serial);
        backend->plug(KalvoDongleTest::sensorDongle(text));
        startLibrary();
        m_dongle = waitForDongle(serial);
        // ASSERT cannot be used in a function that returns a value, so callers check the returned
        // pointer themselves.
        EXPECT_TRUE(waitTolvar(serial));
        // The raw pointer owns nothing; it stays valid through the reference kept in m_dongle.
        return revE(m_dongle);
    }

    // Byte 0 counts the whole request, itself and the type included, so the default of 2 is a
    // request without payload.
    static reve_glove_request_t gloveRequest(uint8_t type, uint8_t length = 2)
    {
        reve_glove_request_t request{};
        request.bytes[0] = length;
        request.bytes[1] = type;
        return request;
    }

    std::shared_ptr<IDevice> m_dongle;

    void TearDown() override
    {
        // Dropped before the base class tears down, so that the test's own reference does not keep
        // the dongle alive meanwhile.
        m_dongle.reset();
        FakeLibraryTest::TearDown();
    }
};

// What a glove's acknowledgements make of one request: resends while the
// status asks for one and retries remain, the status as the result otherwise.
TEST_F(DongleRequests, AcknowledgementOutcomes)
{
    struct Case
    {
        const char* name;
        // One entry per send; the last one goes on answering, which is how a single rfFail covers
        // eleven sends.
        std::vector<AckScript> scripts;
        int result;
        size_t sends;
    };
    const AckScript ok{AckScript::Immediate, 0};
    const AckScript rfFail{AckScript::Immediate, 0xF9};
    // A failing status comes back as a signed byte, so 0xF9 gives -7. Eleven sends are the first
    // one plus ten retries. 0xF4 is no resend: the one request stays open until its final status
    // arrives.
    const Case cases[] = {
        {"acknowledged", {ok}, 0, 1},
        {"status 1 is returned", {{AckScript::Immediate, 0x01}}, 1, 1},
        {"status 5 is returned", {{AckScript::Delayed, 0x05, std::chrono::milliseconds(20)}}, 5, 1},
        {"0xF9 is resent", {rfFail, rfFail, ok}, 0, 3},
        {"0xF9 every time", {rfFail}, -7, 11},
        {"0xFE (not implemented) is resent", {{AckScript::Immediate, 0xFE}, ok}, 0, 2},
        {"0xF4 keeps the request waiting", {{AckScript::PendingFirst, 0x00, std::chrono::milliseconds(40)}}, 0, 1},
    };
    DeviceRevE* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    // A fresh type for each case keeps its script and its send count apart from the others.
    uint8_t type = 0xC1;
    for (const Case& test : cases)
    {
        responder.scriptGlove(type, test.scripts);
        reve_glove_request_t request = gloveRequest(type);
        EXPECT_EQ(dongle->transmitRequest(HAND_LEFT, &request), test.result) << test.name;
        EXPECT_EQ(backend->sentCount(type), test.sends) << test.name;
        ++type;
    }
}

// A glove that never answers: 11 sends, then -6; the type's time-out stays
// at its cap.
TEST_F(DongleRequests, SilentRequestIsSentElevenTimes)
{
    LibraryTiming timing = KalvoDongleTest::testTiming();
    // Kept short because each of the eleven sends waits it out, about 110 ms in total.
    timing.gloveAckTimeout = std::chrono::milliseconds(10);
    setLibraryTiming(timing);
    DeviceRevE* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    responder.scriptGlove(0xF0, {{AckScript::Never}});
    reve_glove_request_t request = gloveRequest(0xF0, 3);
    EXPECT_EQ(dongle->transmitRequest(HAND_RIGHT, &request), KALVO_TIMEOUT);
    EXPECT_EQ(backend->sentCount(0xF0), 11u);
    EXPECT_DOUBLE_EQ(dongle->ackTimeoutSeconds(0xF0), 0.01);

    dongle->setGloveRequestRetryCount(0);
    EXPECT_EQ(dongle->getGloveRequestRetryCount(), 0);
    EXPECT_EQ(dongle->transmitRequest(HAND_RIGHT, &request), KALVO_TIMEOUT);
    // Zero retries still means one send: 11 + 1 = 12.
    EXPECT_EQ(backend->sentCount(0xF0), 12u);
}

// A late acknowledgement of an earlier request does not complete the next one.
TEST_F(DongleRequests, LateAcknowledgementDoesNotCompleteTheNextRequest)
{
    DeviceRevE* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    // Before its own acknowledgement (status 5), the glove sends one for 0xF0.
    responder.sendBefore(0xF2, {4, 0xFF, 0xF0, 0x00});
    // Status 5 tells the two acknowledgements apart: had the stale one, with status 0, completed
    // the request, the result would be 0.
    responder.scriptGlove(0xF2, {{AckScript::Delayed, 0x05, std::chrono::milliseconds(30)}});
    reve_glove_request_t request = gloveRequest(0xF2);
    EXPECT_EQ(dongle->transmitRequest(HAND_LEFT, &request), 5);
    EXPECT_EQ(backend->sentCount(0xF2), 1u);
}

// Routing and the results that need no acknowledgement.
TEST_F(DongleRequests, RoutingAndImmediateResults)
{
    DeviceRevE* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    // The glove never answers this type, yet the result is KALVO_OK, so the request is not waited
    // for.
    responder.scriptGlove(0x18, {{AckScript::Never}});
    reve_glove_request_t lra = gloveRequest(0x18, 7);
    EXPECT_EQ(dongle->transmitRequest(HAND_RIGHT, &lra), KALVO_OK);
    reve_glove_request_t info = gloveRequest(0x10);
    EXPECT_EQ(dongle->transmitRequest(4, &info), KALVO_DEVICE_WRONG_TYPE);
    EXPECT_EQ(dongle->transmitRequest(1, &info), KALVO_DEVICE_WRONG_TYPE);

    // The two refused requests came after the 0x18 one, so finding 0x18 last also shows that they
    // sent nothing.
    const auto sent = sentSince(0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().endpoint, 0x03);
    EXPECT_EQ(sent.back().bytes, (std::vector<uint8_t>{7, 0x18, 0, 0, 0, 0, 0}));

    reve_dongle_request_t channel{};
    channel.bytes[0] = 3;
    channel.bytes[1] = 0x24;
    channel.bytes[2] = 5;
    EXPECT_EQ(dongle->transmitRequest(&channel), KALVO_TIMEOUT);
    // A dongle request returns 0xF4 at once as pending, whereas a glove request goes on waiting
    // for the final status.
    responder.scriptDongle(0x24, {{AckScript::Immediate, 0xF4}});
    EXPECT_EQ(dongle->transmitRequest(&channel), KALVO_XMC_PENDING);
    EXPECT_EQ(dongle->dongleRequestInfo(), KALVO_OK);
}

// Submissions the USB layer refuses return libusb's code, on both paths.
TEST_F(DongleRequests, RefusedSubmissionReturnsTheLibusbCode)
{
    DeviceRevE* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    // Set only once the dongle is identified, as identification needs sends of its own. The error
    // applies to each submission until it is reset.
    backend->setOutSubmitError(LIBUSB_ERROR_PIPE);
    reve_glove_request_t request = gloveRequest(0xF0, 3);
    EXPECT_EQ(dongle->transmitRequest(HAND_LEFT, &request), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(dongle->dongleRequestInfo(), LIBUSB_ERROR_PIPE);
    reve_dongle_request_t channel{};
    channel.bytes[0] = 2;
    channel.bytes[1] = 0x24;
    EXPECT_EQ(dongle->transmitRequest(&channel), LIBUSB_ERROR_PIPE);
    backend->setOutSubmitError(0);
}

// A device with only haptic interfaces: requests to the dongle are refused,
// its second stage needs nothing.
TEST_F(DongleRequests, HapticOnlyDevice)
{
    // startDongle is no use here: it plugs a sensor dongle and waits for an identification that
    // this device does not announce.
    backend->plug(KalvoDongleTest::hapticDongle("0000B201", "0000B200"));
    startLibrary();
    m_dongle = waitForDongle(0xB201);
    ASSERT_NE(m_dongle, nullptr);
    DeviceRevE* haptic = revE(m_dongle);
    EXPECT_EQ(haptic->getMasterSerial(), 0xB200u);
    EXPECT_EQ(haptic->dongleRequestInfo(), KALVO_DEVICE_WRONG_TYPE);
    EXPECT_FALSE(haptic->getTolvarConnected());
    responder.scriptGlove(0xD1, {{AckScript::Immediate, 0}});
    EXPECT_EQ(haptic->brennSetSensorEnabled(HAND_LEFT, true, false, true, false, true), KALVO_OK);
    const auto sent = sentSince(0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().endpoint, 0x06);
    // Length 7 is the two header bytes plus five flags, one byte each in argument order.
    EXPECT_EQ(sent.back().bytes, (std::vector<uint8_t>{7, 0xD1, 1, 0, 1, 0, 1}));
}
} // namespace
