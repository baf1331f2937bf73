/*
 * Checks that destroying a skeleton service leaves no thread of its name, whether it was running,
 * stopped without a join or not started.
 */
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
            // Start may return before the thread carries its name. Without this wait, the check
            // after the reset could pass just because the thread had not shown up yet.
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
