#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/SkeletonSystem/SkeletonService.h"
#include "tests/support/TestSupport.h"

using HubraLite::SkeletonSystem::SkeletonService;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::WaitUntil;

namespace
{
const std::string s_ThreadName = "SkeletonService";
} // namespace

TEST(SkeletonServiceTest, TicksEveryMillisecondOnAThreadNamedAfterItOnlyWhileStarted)
{
    SkeletonService service;
    EXPECT_EQ(service.GetName(), s_ThreadName);
    EXPECT_EQ(service.GetUpdateInterval(), 1000u);
    EXPECT_FALSE(service.IsRunning());
    EXPECT_TRUE(NoThreadNamed(s_ThreadName));

    // A stopped service can be started again, each time on a fresh thread.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        service.Start();
        EXPECT_TRUE(service.IsRunning()) << cycle;
        EXPECT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); })) << cycle;
        service.Stop(true);
        EXPECT_FALSE(service.IsRunning()) << cycle;
        EXPECT_TRUE(NoThreadNamed(s_ThreadName)) << cycle;
    }
}

TEST(SkeletonServiceTest, DestroyingTheServiceLeavesNoThreadBehind)
{
    enum class Before
    {
        Running,
        StoppedWithoutJoin,
        NeverStarted,
    };
    for (const Before before : {Before::Running, Before::StoppedWithoutJoin, Before::NeverStarted})
    {
        auto service = std::make_unique<SkeletonService>();
        if (before != Before::NeverStarted)
        {
            service->Start();
            ASSERT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
        }
        if (before == Before::StoppedWithoutJoin)
        {
            service->Stop(false);
        }
        service.reset();
        EXPECT_TRUE(NoThreadNamed(s_ThreadName)) << static_cast<int>(before);
    }
}
