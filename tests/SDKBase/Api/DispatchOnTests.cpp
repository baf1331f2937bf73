// The export road over a target of a component API's own, with that family's
// result codes: the same checks, in the same order, as the C API's road.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "SDKBase/Api/ApiDispatch.h"
#include "tests/support/LogCapture.h"

namespace
{
using KalvoSDK::Api::DispatchOn;
using KalvoSDK::Api::DispatchResults;
using KalvoTest::LogCapture;

// A component's target and its results (0 success, 1 and up failures).
struct Component
{
    int calls = 0;
};
constexpr DispatchResults<int> s_ComponentResults{7, 8, 9, "The component has not been started."};

int RunComponent(Component* target, const void* required, bool throws)
{
    return DispatchOn(
        "Component_Run", s_ComponentResults, target,
        [throws](Component& component) {
            ++component.calls;
            if (throws)
            {
                throw std::runtime_error("broken");
            }
            return 0;
        },
        required);
}

struct DispatchCase
{
    const char* name;
    bool hasTarget;
    bool hasArgument;
    bool throws;
    int result;
    int calls;
    const char* logged;
};

class DispatchOnTest : public ::testing::TestWithParam<DispatchCase>
{
};

TEST_P(DispatchOnTest, GivesTheFamilysCodeAndOneLogLine)
{
    const DispatchCase& c = GetParam();
    LogCapture log;
    Component component;
    const int argument = 1;
    const int result = RunComponent(c.hasTarget ? &component : nullptr, c.hasArgument ? &argument : nullptr, c.throws);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(component.calls, c.calls);
    if (c.logged != nullptr)
    {
        EXPECT_EQ(log.Count(c.logged), 1u);
        EXPECT_EQ(log.Count("Component_Run"), 1u);
    }
    else
    {
        EXPECT_EQ(log.Count("Component_Run"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchOnTest,
    ::testing::Values(DispatchCase{"Success", true, true, false, 0, 1, nullptr},
                      // No target: its own text, before the arguments are looked at.
                      DispatchCase{"NoTarget", false, false, false, 7, 0, "The component has not been started."},
                      DispatchCase{"MissingArgument", true, false, false, 8, 0, "Component_Run"},
                      DispatchCase{"Throws", true, true, true, 9, 1, "broken"}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

TEST(DispatchOn, ABodyWithoutTargetRunsWithoutOne)
{
    Component* none = nullptr;
    const int result = DispatchOn("Component_Version", s_ComponentResults, none, [] { return 3; });
    EXPECT_EQ(result, 3);
}
} // namespace
