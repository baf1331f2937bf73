#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/UsbTransferDevice.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/Embedded/support/LegacyResponder.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoDongleTest::recorded;

// A data callback far slower than the dongle: its first call waits until the
// test lets it go. Every call records the tag (bytes 1 and 2 of the data).
// Any thread; guarded by `lock`.
struct SlowCallback
{
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    bool entered = false;
    std::vector<int> tags;
};
SlowCallback& slow()
{
    static SlowCallback instance;
    return instance;
}

void onSlowData(uint32_t, uint8_t, uint32_t length, const uint8_t* data)
{
    SlowCallback& callback = slow();
    std::unique_lock<std::mutex> lock(callback.lock);
    callback.tags.push_back(length >= 3 ? data[1] | data[2] << 8 : -1);
    callback.entered = true;
    callback.released.wait_for(lock, KalvoTest::s_WaitTimeout, [&] { return callback.open; });
}

class ReceiveQueue : public KalvoDongleTest::FakeLibraryTest
{
protected:
    void SetUp() override
    {
        FakeLibraryTest::SetUp();
        std::lock_guard<std::mutex> lock(slow().lock);
        slow().open = false;
        slow().entered = false;
        slow().tags.clear();
    }

    void TearDown() override
    {
        release();
        FakeLibraryTest::TearDown();
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(slow().lock);
        slow().open = true;
        slow().released.notify_all();
    }

    // A dongle of either revision, started, sending tagged transfers.
    struct Dongle
    {
        bool older;
        uint32_t serial;
        uint8_t inEndpoint;
        std::function<std::vector<uint8_t>(int tag)> transfer;
    };

    // While the application's callback is stuck, the dongle keeps sending:
    // the receive queue keeps the newest transfers up to its bound, drops the
    // oldest, and says how many in one log line; the callback then gets what
    // was kept, in order.
    void run(const Dongle& dongle)
    {
        char serialText[9];
        std::snprintf(serialText, sizeof serialText, "%08X", dongle.serial);
        int device;
        if (dongle.older)
        {
            legacy.install(*backend);
            legacy.answerInfo(true);
            legacy.answerBuild(true);
            device = backend->plug(KalvoFake::legacyDongle(serialText));
        }
        else
            device = backend->plug(KalvoDongleTest::sensorDongle(serialText));
        startLibrary();
        KalvoRegisterOnDataReceived(&onSlowData);
        ASSERT_TRUE(waitTolvar(dongle.serial));

        KalvoFake::InSubmission submission;
        ASSERT_TRUE(backend->lastInSubmission(device, dongle.inEndpoint, submission));
        const size_t submittedBefore = submission.count;
        backend->deliver(device, dongle.inEndpoint, dongle.transfer(0));
        ASSERT_TRUE(KalvoTest::WaitUntil([] {
            std::lock_guard<std::mutex> lock(slow().lock);
            return slow().entered;
        }));
        const int capacity = static_cast<int>(UsbTransferDevice::s_ReceiveQueueCapacity);
        const int sent = capacity + 100;
        for (int tag = 1; tag <= sent; ++tag)
            backend->deliver(device, dongle.inEndpoint, dongle.transfer(tag));
        // Every transfer has been received (each is read again once queued).
        ASSERT_TRUE(KalvoTest::WaitUntil([&] {
            return backend->lastInSubmission(device, dongle.inEndpoint, submission) &&
                   submission.count == submittedBefore + 1 + static_cast<size_t>(sent);
        }));
        release();

        std::vector<int> expected{0};
        for (int tag = sent - capacity + 1; tag <= sent; ++tag)
            expected.push_back(tag);
        ASSERT_TRUE(KalvoTest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(slow().lock);
            return !slow().tags.empty() && slow().tags.back() == sent;
        }));
        {
            std::lock_guard<std::mutex> lock(slow().lock);
            EXPECT_EQ(slow().tags, expected);
        }
        char line[128];
        std::snprintf(line, sizeof line, "Dongle %08X: receive queue full (%d transfers), dropped the 100 oldest\n",
            dongle.serial, capacity);
        std::lock_guard<std::mutex> lock(recorded().lock);
        EXPECT_EQ(std::count_if(recorded().logLines.begin(), recorded().logLines.end(),
                      [](const std::string& text) { return text.find("receive queue full") != std::string::npos; }),
            1);
        EXPECT_NE(std::find(recorded().logLines.begin(), recorded().logLines.end(), std::string(line)),
            recorded().logLines.end());
    }

    KalvoFake::LegacyResponder legacy;
};

TEST_F(ReceiveQueue, CurrentRevisionDropsTheOldestWhenTheCallbackIsSlow)
{
    // A first length byte of 0 ends the packet walk: only the data event.
    run({false, 0xA501, 0x82, [](int tag) {
             return std::vector<uint8_t>{0, uint8_t(tag), uint8_t(tag >> 8), 0};
         }});
}

TEST_F(ReceiveQueue, OlderRevisionDropsTheOldestWhenTheCallbackIsSlow)
{
    run({true, 0xD1234, 0x81, [](int tag) {
             return KalvoFake::legacyGloveFrame(2, 0x08, false, {uint8_t(tag), uint8_t(tag >> 8)});
         }});
}
} // namespace
