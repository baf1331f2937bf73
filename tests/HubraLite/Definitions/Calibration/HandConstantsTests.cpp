/*
 * Tests the finger and thumb proportion tables and the per-finger VeldraPro constants, both for
 * known fingers and for indices outside 0 to 3. Valid proportions are checked by size and sum,
 * while bad input must yield an empty or zero result plus an error line. A LogCapture lives for
 * the length of each error test, so its line counts cover the calls made since it was created or
 * last cleared.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "tests/support/LogCapture.h"

namespace HandConstantsTests
{
namespace
{
namespace HandConstants = HubraLite::Definitions::Calibration::HandConstants;
namespace ProConstants = HubraLite::Definitions::Calibration::VeldraPro::Constants;

constexpr int s_ErrorSeverity = 3;

float Sum(const std::vector<float>& values)
{
    float sum = 0.0f;
    for (const float value : values)
    {
        sum += value;
    }
    return sum;
}

TEST(HandConstants, ProportionsAlwaysSumToOne)
{
    // The base tables do not quite sum to 1 (index 0.9999, middle 1.0001).
    struct Case
    {
        std::string name;
        std::vector<float> proportions;
        size_t size;
    };
    // The thumb has three shares and no metacarpal variant, so it is listed once; each finger adds
    // a four-share and a three-share case.
    std::vector<Case> cases = {{"thumb", HandConstants::GetThumbProportions(), 3}};
    for (int finger = 0; finger < 4; ++finger)
    {
        cases.push_back({"finger " + std::to_string(finger) + " with metacarpal",
                         HandConstants::GetFingerProportions(finger, true), 4});
        cases.push_back({"finger " + std::to_string(finger), HandConstants::GetFingerProportions(finger, false), 3});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.proportions.size(), c.size);
        // The tolerance is a hundred times tighter than the 0.0001 error of the base tables, so
        // returning them unscaled would fail.
        EXPECT_NEAR(Sum(c.proportions), 1.0f, 1e-6f);
    }
}

TEST(HandConstants, EditingFunctionsOnShortArrays)
{
    KalvoTest::LogCapture log;

    // Removing the sole element is legal: the array becomes empty and nothing is logged.
    std::vector<float> one{0.4f};
    HandConstants::RemoveMetacarpal(one);
    EXPECT_TRUE(one.empty());
    EXPECT_EQ(log.Lines().size(), 0u);

    // An already empty array is the error case: both functions leave it empty and log one error
    // each.
    std::vector<float> none;
    HandConstants::RemoveMetacarpal(none);
    HandConstants::AddTipTissue(none, 0.025f);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(log.Count("RemoveMetacarpal - ", s_ErrorSeverity), 1u);
    EXPECT_EQ(log.Count("AddTipTissue - ", s_ErrorSeverity), 1u);

    // Merely adding the tissue would leave 3.0; a lone share has to end as exactly 1.0.
    std::vector<float> single{2.0f};
    HandConstants::AddTipTissue(single, 1.0f);
    EXPECT_EQ(single, std::vector<float>{1.0f});
}

TEST(HandConstants, UnknownFingersGiveNothingAndOneErrorLine)
{
    KalvoTest::LogCapture log;
    for (const int finger : {4, -1})
    {
        SCOPED_TRACE(finger);
        log.Clear();
        EXPECT_TRUE(HandConstants::GetFingerProportions(finger, true).empty());
        // Together with the count below, this proves the expected message is the only line logged.
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Count("GetFingerProportions - No proportions for finger with index " + std::to_string(finger),
                            s_ErrorSeverity),
                  1u);
        log.Clear();
        EXPECT_EQ(HandConstants::GetFingerCmcProportion(finger), 0.0f);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(VeldraProConstants, UnknownFingersGiveZeroAndOneErrorLine)
{
    using Getter = float (*)(unsigned int);
    const struct
    {
        // Must equal the prefix the getter logs, since the expected message is built from it.
        const char* name;
        Getter getter;
    } getters[] = {
        {"GetFingerSpacingPercentage", ProConstants::GetFingerSpacingPercentage},
        {"GetFingerDefaultThickness", ProConstants::GetFingerDefaultThickness},
        {"GetFingerDefaultSensorYOffset", ProConstants::GetFingerDefaultSensorYOffset},
        {"GetFingerDefaultSensorZOffset", ProConstants::GetFingerDefaultSensorZOffset},
        {"GetFingerDefaultTipToCasingZOffset", ProConstants::GetFingerDefaultTipToCasingZOffset},
        {"GetMaxFingerMcpAngle", ProConstants::GetMaxFingerMcpAngle},
        {"GetMaxFingerPipAngle", ProConstants::GetMaxFingerPipAngle},
        {"GetMaxFingerDipAngle", ProConstants::GetMaxFingerDipAngle},
    };
    KalvoTest::LogCapture log;
    for (const auto& g : getters)
    {
        SCOPED_TRACE(g.name);
        log.Clear();
        EXPECT_NE(g.getter(3), 0.0f);
        EXPECT_EQ(g.getter(4), 0.0f);
        // This is the value -1 takes when converted to unsigned int.
        EXPECT_EQ(g.getter(0xFFFFFFFFu), 0.0f);
        // The count spans all three calls: one error for each unknown index, none for finger 3.
        EXPECT_EQ(log.Count(std::string(g.name) + " - No value for finger with index", s_ErrorSeverity), 2u);
    }
}
} // namespace
} // namespace HandConstantsTests
