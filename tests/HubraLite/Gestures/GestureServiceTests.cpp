#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Gestures/GestureService.h"
#include "tests/HubraLite/ServiceTestChecks.h"
#include "tests/support/TestSupport.h"

using HubraLite::Definitions::ErgonomicsData;
using HubraLite::Definitions::ErgonomicsDataType;
using HubraLite::Definitions::ErgonomicsStream;
using HubraLite::Definitions::Landscape;
using HubraLite::Gestures::GestureService;
using KalvoTest::HasThreadNamed;
using KalvoTest::WaitUntil;

namespace
{
using KalvoTest::EmptyLandscape;
const std::string s_ThreadName = "Gestures";


std::shared_ptr<ErgonomicsStream> StreamWithTwoRecords()
{
    auto stream = std::make_shared<ErgonomicsStream>();
    for (uint32_t id : {11u, 12u})
    {
        auto* record = new ErgonomicsData(id, false);
        record->AddData(ErgonomicsDataType::LeftThumbMCPSpread, 12.5f);
        record->AddData(ErgonomicsDataType::LeftIndexMCPStretch, -3.0f);
        stream->AddData(record);
    }
    return stream;
}
} // namespace

TEST(GestureServiceTest, TicksEveryMillisecondOnAThreadNamedAfterItOnlyWhileStarted)
{
    GestureService service;
    EXPECT_EQ(service.GetName(), s_ThreadName);
    EXPECT_EQ(service.GetUpdateInterval(), 1000u);
    EXPECT_FALSE(HasThreadNamed(s_ThreadName));

    service.Start();
    EXPECT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
    service.Stop(true);
    EXPECT_FALSE(HasThreadNamed(s_ThreadName));
}

TEST(GestureServiceTest, KeepsTheLatestLandscapeOnlyWhileRunning)
{
    GestureService service;
    KalvoTest::ExpectKeepsTheLatestLandscapeOnlyWhileRunning(service);
}

// The service has no accessor for the ergonomics it keeps, so this checks what
// is visible from outside: the service never holds on to the caller's stream,
// and the caller may change or drop its stream right after handing it in while
// the service keeps (and finally deletes) its own copy. The sanitizers catch a
// copy that shares records with the caller's stream.
TEST(GestureServiceTest, KeepsItsOwnCopyOfTheErgonomicsNotTheCallersStream)
{
    auto service = std::make_unique<GestureService>();

    auto ignored = StreamWithTwoRecords();
    service->AddErgonomicsData(ignored);
    EXPECT_EQ(ignored.use_count(), 1);

    service->Start();
    for (int handIn = 0; handIn < 3; ++handIn)
    {
        auto stream = StreamWithTwoRecords();
        service->AddErgonomicsData(stream);
        EXPECT_EQ(stream.use_count(), 1) << handIn;

        // The caller changes and then drops its stream at once.
        ASSERT_TRUE(stream->RemoveData(0));
        stream->AddData(new ErgonomicsData(99, true));
        stream.reset();
    }
    service->AddErgonomicsData(nullptr);

    // The last copy is still pending when the running service is destroyed.
    service.reset();
    EXPECT_FALSE(HasThreadNamed(s_ThreadName));
}
