/*
 * Pins the numbers behind the glove profiles to written values, so that an accidental change to a
 * constant or a default profile fails by name. Four functions each build a group of rows, and a
 * row holds a name, the actual and expected values flattened to floats, and a tolerance. A single
 * test joins the groups and compares them component by component. Some rows compare a profile with
 * a constant instead of a literal; those constants are themselves pinned by another group.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/Veldra/Constants.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"

// Every number the glove profile records promise: the hand proportions, the
// glove constants and the built-in default profiles.
namespace
{
namespace Calibration = HubraLite::Definitions::Calibration;
namespace HandConstants = Calibration::HandConstants;
namespace ProConstants = Calibration::VeldraPro::Constants;
using HubraLite::Definitions::Side;

// Values given to four places, and values given in full.
constexpr float s_FourPlaces = 5e-5f;
// Half a unit of the last written place, so a value that rounds to the given number passes:
// 0.027609 accepts 0.0276085 to 0.0276095. The four-place tolerance works the same way.
constexpr float s_SixPlaces = 5e-7f;
// Leaves room for the rounding of a short float calculation, not for a different value.
constexpr float s_Exact = 1e-7f;
// A position turned out of the hand frame and back again.
constexpr float s_RoundTrip = 3e-8f;

// One comparison, with the type of the value removed: scalars, vectors and quaternions become
// lists of floats, so one loop can check them. The values are copies, and a row stays valid after
// the profile it came from is gone.
struct GoldenRow
{
    std::string name;
    std::vector<float> actual;
    std::vector<float> expected;
    // The largest difference allowed per component. Zero asks for equal floats and suits values
    // that are stored as written, with no arithmetic in between.
    float tolerance;
};

// The overloads of Values flatten each supported type. A new type in a row needs another overload
// here, ahead of the Row template.
std::vector<float> Values(float v)
{
    return {v};
}
std::vector<float> Values(const std::vector<float>& v)
{
    return v;
}
std::vector<float> Values(const glm::vec2& v)
{
    return {v.x, v.y};
}
std::vector<float> Values(const glm::vec3& v)
{
    return {v.x, v.y, v.z};
}
// w, x, y, z.
std::vector<float> Values(const glm::quat& q)
{
    // The scalar part comes first, so component 0 in a failure message is w. The signs count as
    // well: the negated quaternion is the same rotation, but would not match.
    return {q.w, q.x, q.y, q.z};
}

// The two sides have separate types, so a getter's own type can be set against a different one, as
// long as Values accepts both and gives equally many floats.
template <typename Actual, typename Expected>
GoldenRow Row(std::string name, const Actual& actual, const Expected& expected, float tolerance)
{
    return GoldenRow{std::move(name), Values(actual), Values(expected), tolerance};
}

// Fingers are numbered 0 to 3 from index to pinky. The shares of a digit add up to 1, apart from
// rounding: 0.4319 + 0.3085 + 0.2596 = 1 for the thumb. Leaving out the metacarpal rescales the
// rest, so the index finger's 0.2651 becomes 0.2651 / 0.5440, about 0.487.
std::vector<GoldenRow> HandConstantRows()
{
    using V = std::vector<float>;
    return {
        Row("thumb proportions", HandConstants::GetThumbProportions(), V{0.4319f, 0.3085f, 0.2596f}, s_FourPlaces),
        Row("index proportions with metacarpal", HandConstants::GetFingerProportions(0, true),
            V{0.4560f, 0.2651f, 0.1485f, 0.1304f}, s_FourPlaces),
        Row("index proportions", HandConstants::GetFingerProportions(0, false), V{0.4874f, 0.2730f, 0.2396f}, s_FourPlaces),
        Row("middle proportions", HandConstants::GetFingerProportions(1, false), V{0.4888f, 0.2820f, 0.2292f}, s_FourPlaces),
        Row("ring proportions", HandConstants::GetFingerProportions(2, false), V{0.4699f, 0.2936f, 0.2364f}, s_FourPlaces),
        Row("pinky proportions", HandConstants::GetFingerProportions(3, false), V{0.4784f, 0.2505f, 0.2711f}, s_FourPlaces),
        Row("index CMC proportion", HandConstants::GetFingerCmcProportion(0), 0.8384f, s_FourPlaces),
        Row("middle CMC proportion", HandConstants::GetFingerCmcProportion(1), 0.6955f, s_FourPlaces),
        Row("ring CMC proportion", HandConstants::GetFingerCmcProportion(2), 0.6656f, s_FourPlaces),
        Row("pinky CMC proportion", HandConstants::GetFingerCmcProportion(3), 0.7746f, s_FourPlaces),
        Row("thumb tip tissue", HandConstants::s_ThumbTipTissueLength, 0.057f, 0.0f),
        Row("finger tip tissue", HandConstants::s_FingerTipTissueLength, 0.025f, 0.0f),
    };
}

std::vector<GoldenRow> VeldraRows()
{
    using Calibration::Veldra::Profile;
    // The profiles are freed when the function returns. That does no harm to the rows, which have
    // copied the numbers by then.
    const std::unique_ptr<Profile> left(Profile::Default(Side::Left));
    const std::unique_ptr<Profile> right(Profile::Default(Side::Right));

    // The expected thumb length is worked out from the two positions above it. From (0.03, -0.04,
    // -0.05) to (0.06, -0.07, 0.025) the steps are 0.03, -0.03 and 0.075, a distance of about
    // 0.0862, and 1.2 times that is about 0.1034. The right thumb positions mirror the left ones
    // in X. The calculated values get a small tolerance, the stored ones none.
    std::vector<GoldenRow> rows = {
        Row("coil to tip offset", Calibration::Veldra::Constants::GetCoilToTipOffset(), glm::vec3(0.0f, -0.01f, 0.012f), 0.0f),
        Row("left wrist rotation", left->GetWristRotationOffset(),
            glm::quat(0.9860492f, -0.11653567f, 0.013949126f, -0.118029565f), 1e-6f),
        Row("right wrist rotation", right->GetWristRotationOffset(),
            glm::quat(0.99326605f, -0.10726766f, -0.0046997815f, 0.04351785f), 1e-6f),
        Row("left palm width", left->GetPalmWidth(), 0.0f, 0.0f),
        Row("left thumb CMC", left->GetThumbPtr()->GetCmcPosition(), glm::vec3(0.03f, -0.04f, -0.05f), 0.0f),
        Row("left thumb default", left->GetThumbPtr()->GetDefaultPosition(), glm::vec3(0.06f, -0.07f, 0.025f), 0.0f),
        Row("right thumb CMC", right->GetThumbPtr()->GetCmcPosition(), glm::vec3(-0.03f, -0.04f, -0.05f), 0.0f),
        Row("right thumb default", right->GetThumbPtr()->GetDefaultPosition(), glm::vec3(-0.06f, -0.07f, 0.025f), 0.0f),
        Row("thumb length is 1.2 x base to rest", left->GetThumbPtr()->GetFingerLength(),
            1.2f * std::sqrt(0.03f * 0.03f + 0.03f * 0.03f + 0.075f * 0.075f), 1e-6f),
        Row("thumb coil to tip", left->GetThumbPtr()->GetCoilToTipOffset(), glm::vec3(0.0f, -0.01f, 0.012f), 0.0f),
        Row("thumb proportions", left->GetThumbPtr()->GetProportions(), HandConstants::GetThumbProportions(), 0.0f),
    };

    // Expected values that differ between fingers; what is the same for all eight is written in
    // the loop below. Index and middle share their numbers on each hand, so a mix-up of those two
    // would not show in these columns, though it would in the proportions.
    struct FingerValues
    {
        const char* name;
        const Profile* profile;
        // Used twice: as the position in the profile's finger array and as the finger number for
        // the hand constants. Both must therefore count from index to pinky.
        size_t finger;
        glm::vec2 range;
        // Expected for two things, the MCP position and the centre of the finger curve, which
        // coincide in a default profile.
        glm::vec3 mcp;
        // The one point on the default finger curve.
        glm::vec3 tip;
    };
    // clang-format off
    const FingerValues fingers[] = {
        {"left index",   left.get(),  0, {0.017f, 0.106f}, { 0.0271f,  -0.03296f, 0.00785f}, { 0.0233f, -0.0233f, 0.1139f}},
        {"left middle",  left.get(),  1, {0.017f, 0.106f}, { 0.0271f,  -0.03296f, 0.00785f}, { 0.0233f, -0.0233f, 0.1139f}},
        {"left ring",    left.get(),  2, {0.02f,  0.103f}, { 0.0127f,  -0.022f,   0.0035f},  { 0.0f,    -0.038f,  0.103f}},
        {"left pinky",   left.get(),  3, {0.02f,  0.075f}, {-0.00476f, -0.037f,   0.0028f},  {-0.0189f, -0.0396f, 0.075f}},
        {"right index",  right.get(), 0, {0.017f, 0.106f}, {-0.013f,   -0.03458f, 0.0088f},  {-0.002f,  -0.0304f, 0.1148f}},
        {"right middle", right.get(), 1, {0.017f, 0.106f}, {-0.013f,   -0.03458f, 0.0088f},  {-0.002f,  -0.0304f, 0.1148f}},
        {"right ring",   right.get(), 2, {0.02f,  0.103f}, { 0.0034f,  -0.029f,   0.0043f},  { 0.0279f, -0.028f,  0.104f}},
        {"right pinky",  right.get(), 3, {0.02f,  0.075f}, { 0.0218f,  -0.027f,   0.0016f},  { 0.0446f, -0.0387f, 0.071f}},
    };
    // clang-format on
    for (const FingerValues& f : fingers)
    {
        // A plain pointer into the profile, which keeps ownership; it is used just within this
        // pass of the loop.
        const Calibration::Veldra::FingerProfile* finger = f.profile->GetFingerPtrs()[f.finger];
        const std::string name = f.name;
        const int index = static_cast<int>(f.finger);
        rows.push_back(Row(name + " range", finger->GetRange(), f.range, 0.0f));
        rows.push_back(Row(name + " MCP", finger->GetMcpPosition(), f.mcp, 0.0f));
        rows.push_back(Row(name + " curve centre", finger->GetFingerCurvePtr()->GetCenter(), f.mcp, 0.0f));
        // The count is turned into a float to fit a row. A default curve has exactly one point.
        rows.push_back(Row(name + " curve points", static_cast<float>(finger->GetFingerCurvePtr()->GetPoints().size()), 1.0f, 0.0f));
        // front() needs a curve with at least one point; the row is built here, before any row is
        // compared.
        rows.push_back(Row(name + " tip point", finger->GetFingerCurvePtr()->GetPoints().front(), f.tip, 0.0f));
        rows.push_back(Row(name + " sensor rotation", finger->GetSensorRotationOffset(), glm::quat(1, 0, 0, 0), 0.0f));
        // Compared with the constant and not with a literal. The literals stand in
        // HandConstantRows, so a changed proportion fails there, and a profile that no longer uses
        // the constant fails here.
        rows.push_back(Row(name + " proportions", finger->GetProportions(), HandConstants::GetFingerProportions(index, false), 0.0f));
        rows.push_back(Row(name + " CMC proportion", finger->GetCmcProportion(), HandConstants::GetFingerCmcProportion(index), 0.0f));
        rows.push_back(Row(name + " coil to tip", finger->GetCoilToTipOffset(), glm::vec3(0.0f, -0.01f, 0.012f), 0.0f));
    }
    return rows;
}

// Covers the constants alone, without a profile. In the casing rows, the flag and the side each
// flip the sign of X: left with true gives 0.04, left with false or right with true gives -0.04. A
// side that is neither left nor right gives a zero vector.
std::vector<GoldenRow> VeldraProConstantRows()
{
    using V = std::vector<float>;
    // Calls one getter for the fingers 0 to 3 and puts the results in one row, so a failing
    // component number is also the finger number. It takes a plain function pointer, so a getter
    // must have exactly this signature.
    auto perFinger = [](float (*getter)(unsigned int)) {
        return V{getter(0), getter(1), getter(2), getter(3)};
    };
    // Several of these numbers hang together and should be changed together. A sensor Y offset is
    // half the thickness plus the sensor to bottom distance: 0.011 / 2 + 0.00522 = 0.01072 for the
    // index finger, 0.013 / 2 + 0.00522 = 0.01172 for the thumb. The Z offset is tip to casing
    // plus sensor to front: 0.005 + 0.007443 = 0.012443.
    return {
        Row("finger spacing", perFinger(ProConstants::GetFingerSpacingPercentage), V{0.0f, 0.4f, 0.72f, 1.0f}, 0.0f),
        Row("finger thickness", perFinger(ProConstants::GetFingerDefaultThickness), V{0.011f, 0.012f, 0.012f, 0.010f}, s_Exact),
        Row("finger sensor Y offset", perFinger(ProConstants::GetFingerDefaultSensorYOffset),
            V{0.01072f, 0.01122f, 0.01122f, 0.01022f}, s_Exact),
        Row("finger sensor Z offset", perFinger(ProConstants::GetFingerDefaultSensorZOffset),
            V{0.012443f, 0.012443f, 0.012443f, 0.012443f}, s_Exact),
        Row("finger tip to casing", perFinger(ProConstants::GetFingerDefaultTipToCasingZOffset),
            V{0.005f, 0.005f, 0.005f, 0.005f}, s_Exact),
        Row("max MCP angles", perFinger(ProConstants::GetMaxFingerMcpAngle), V{95.2f, 97.0f, 92.8f, 93.4f}, 0.0f),
        Row("max PIP angles", perFinger(ProConstants::GetMaxFingerPipAngle), V{114.1f, 112.0f, 111.9f, 104.5f}, 0.0f),
        Row("max DIP angles", perFinger(ProConstants::GetMaxFingerDipAngle), V{95.5f, 97.6f, 96.7f, 97.5f}, 0.0f),
        Row("thumb thickness", ProConstants::GetThumbDefaultThickness(), 0.013f, s_Exact),
        Row("thumb sensor Y offset", ProConstants::GetThumbDefaultSensorYOffset(), 0.01172f, s_Exact),
        Row("thumb sensor Z offset", ProConstants::GetThumbDefaultSensorZOffset(), 0.012443f, s_Exact),
        Row("thumb tip to casing", ProConstants::GetThumbDefaultTipToCasingZOffset(), 0.005f, s_Exact),
        Row("sensor to bottom", ProConstants::GetSensorToBottomOffset(), 0.00522f, s_Exact),
        Row("sensor to front", ProConstants::GetSensorToFrontOffset(), 0.007443f, s_Exact),
        Row("source to casing bottom", ProConstants::GetSourceToCasingBottomOffset(), 0.0255f, s_Exact),
        Row("casing bottom radius", ProConstants::GetCasingBottomRadius(), 0.22115f, s_Exact),
        Row("min distance to casing", ProConstants::GetMinAllowedDistanceToCasing(), 0.005f, s_Exact),
        Row("MCP to CMC width", ProConstants::GetMcpWidthToCmcWidthMultiplier(), 0.6f, 0.0f),
        Row("palm width to measurement", ProConstants::GetMagicPalmWidthToMeasurementMultiplier(), 1.215f, 0.0f),
        Row("wrist width to measurement", ProConstants::GetMagicWristWidthToMeasurementMultiplier(), 1.476f, 0.0f),
        Row("fist sensors to palm width", ProConstants::GetFistSensorDistanceToPalmWidthMultiplier(), 1.25f, 0.0f),
        Row("thumb roll", ProConstants::GetThumbRollAngle(), 35.0f, 0.0f),
        Row("thumb pitch", ProConstants::GetThumbPitchAngle(), -5.0f, 0.0f),
        Row("casing side left true", ProConstants::GetCasingSourceToFingerSideOffset(Side::Left, true), glm::vec3(0.04f, -0.03f, 0.0f), s_Exact),
        Row("casing side left false", ProConstants::GetCasingSourceToFingerSideOffset(Side::Left, false), glm::vec3(-0.04f, -0.03f, 0.0f), s_Exact),
        Row("casing side right true", ProConstants::GetCasingSourceToFingerSideOffset(Side::Right, true), glm::vec3(-0.04f, -0.03f, 0.0f), s_Exact),
        Row("casing side right false", ProConstants::GetCasingSourceToFingerSideOffset(Side::Right, false), glm::vec3(0.04f, -0.03f, 0.0f), s_Exact),
        Row("casing side invalid", ProConstants::GetCasingSourceToFingerSideOffset(Side::Invalid, true), glm::vec3(0.0f), 0.0f),
        Row("casing side centre", ProConstants::GetCasingSourceToFingerSideOffset(Side::Centre, false), glm::vec3(0.0f), 0.0f),
    };
}

// Checks the default profile mainly on the right hand; the left one is built for its thumb
// rotation, which has the opposite sign. Positions are stored relative to the turned wrist, so
// most are rotated back before they are compared with the base vectors.
std::vector<GoldenRow> VeldraProDefaultRows()
{
    using Calibration::VeldraPro::Profile;
    const std::unique_ptr<Profile> right(Profile::Default(Side::Right));
    const std::unique_ptr<Profile> left(Profile::Default(Side::Left));
    // Multiplying a stored position by this rotation undoes the turn it was stored with. The
    // rotation has a row of its own below, so an error in it is also reported directly.
    const glm::quat rightRotation = right->GetWristRotationOffset();

    // The first positions are compared as stored, to six places, and the base rows after turning
    // them back, to 3e-8. That is about four float steps for a number near 0.07, enough for the
    // rounding of two rotations. In the thumb rows, a quaternion holds half the angle, so 35
    // degrees is written with the cosine and sine of 17.5, and the left hand negates the sine.
    std::vector<GoldenRow> rows = {
        Row("right wrist position", right->GetWristPosition(), glm::vec3(-0.024596f, -0.040987f, -0.071975f), s_SixPlaces),
        Row("right index MCP", right->GetFingerPtrs()[0]->GetMcpPosition(), glm::vec3(-0.029840f, -0.033419f, 0.027609f), s_SixPlaces),
        Row("right wrist rotation", rightRotation, glm::quat(0.998097f, 0.001903f, -0.043578f, 0.043578f), s_SixPlaces),
        // Turned back into the hand frame, the stored positions are the built-in base vectors.
        Row("right wrist base", rightRotation * right->GetWristPosition(), glm::vec3(-0.014587365f, -0.042419568f, -0.073844314f), s_RoundTrip),
        Row("right thumb CMC base", rightRotation * right->GetThumbPtr()->GetCmcPosition(),
            glm::vec3(-0.033421248f, -0.048262440f, -0.051263258f), s_RoundTrip),
        Row("right thumb length", right->GetThumbPtr()->GetFingerLength(), 0.097216725f, 0.0f),
        Row("right thumb proportions", right->GetThumbPtr()->GetProportions(), HandConstants::GetThumbProportions(), 0.0f),
        Row("right thumb sensor Y offset", right->GetThumbPtr()->GetSensorYOffset(), 0.01172f, s_Exact),
        Row("right thumb sensor Z offset", right->GetThumbPtr()->GetSensorZOffset(), 0.012443f, s_Exact),
        Row("right thumb rotation (+35 about Z)", right->GetThumbPtr()->GetSensorRotationOffset(),
            glm::quat(std::cos(glm::radians(17.5f)), 0.0f, 0.0f, std::sin(glm::radians(17.5f))), 1e-6f),
        Row("left thumb rotation (-35 about Z)", left->GetThumbPtr()->GetSensorRotationOffset(),
            glm::quat(std::cos(glm::radians(17.5f)), 0.0f, 0.0f, -std::sin(glm::radians(17.5f))), 1e-6f),
    };

    // Differs from the table of the same name in VeldraRows: there is no side, no range and no
    // curve, but a CMC position and a length for each finger.
    struct FingerValues
    {
        const char* name;
        glm::vec3 mcp;
        glm::vec3 cmc;
        // Stored as a plain number and not affected by the wrist rotation, so it is compared
        // without a tolerance.
        float length;
    };
    // Right-hand base vectors in the hand frame.
    // clang-format off
    const FingerValues fingers[] = {
        {"index",  {-0.029097434f, -0.036092378f, 0.024903279f}, {-0.029508278f, -0.041988980f, -0.047433224f}, 0.081544928f},
        {"middle", {-0.008346840f, -0.029938946f, 0.021959286f}, {-0.017185800f, -0.038652696f, -0.050096270f}, 0.097818434f},
        {"ring",   { 0.013457697f, -0.033018615f, 0.015050773f}, {-0.003875803f, -0.039717384f, -0.052531607f}, 0.088219456f},
        {"pinky",  { 0.035262872f, -0.036098175f, 0.008142177f}, { 0.009434588f, -0.040782012f, -0.054967027f}, 0.064942203f},
    };
    // clang-format on
    for (unsigned int i = 0; i < 4; ++i)
    {
        // The loop index serves the profile's finger array, the table above and the constant
        // getters alike, so the table has to stay in the order index, middle, ring, pinky.
        const Calibration::VeldraPro::FingerProfile* finger = right->GetFingerPtrs()[i];
        // The explicit string is needed, as two C strings cannot be joined with a plus.
        const std::string name = std::string("right ") + fingers[i].name;
        // Turned back into the hand frame first; the stored position itself would not match the
        // table.
        rows.push_back(Row(name + " MCP base", rightRotation * finger->GetMcpPosition(), fingers[i].mcp, s_RoundTrip));
        rows.push_back(Row(name + " CMC base", rightRotation * finger->GetCmcPosition(), fingers[i].cmc, s_RoundTrip));
        rows.push_back(Row(name + " length", finger->GetFingerLength(), fingers[i].length, 0.0f));
        rows.push_back(Row(name + " proportions", finger->GetProportions(),
                           HandConstants::GetFingerProportions(static_cast<int>(i), false), 0.0f));
        rows.push_back(Row(name + " sensor rotation", finger->GetSensorRotationOffset(), glm::quat(1, 0, 0, 0), 0.0f));
        // Takes its expected value from the getter for this finger, whose four results are pinned
        // in VeldraProConstantRows. A profile that used another finger's offset would differ where
        // the thickness differs, such as 0.01072 for index against 0.01122 for middle.
        rows.push_back(Row(name + " sensor Y offset", finger->GetSensorYOffset(), ProConstants::GetFingerDefaultSensorYOffset(i), 0.0f));
        rows.push_back(Row(name + " sensor Z offset", finger->GetSensorZOffset(), 0.012443f, s_Exact));
    }
    return rows;
}

// Collects the rows before comparing any, so a group is built in full even if an earlier one holds
// a wrong number.
TEST(GloveProfileGoldenValues, EveryGivenNumberHolds)
{
    std::vector<GoldenRow> rows;
    for (auto&& group : {HandConstantRows(), VeldraRows(), VeldraProConstantRows(), VeldraProDefaultRows()})
    {
        // The rows are copied, not moved, because the elements of an initializer list are
        // constant.
        rows.insert(rows.end(), group.begin(), group.end());
    }

    for (const GoldenRow& row : rows)
    {
        // Adds the name of the row to the failures below, which would otherwise show bare numbers.
        SCOPED_TRACE(row.name);
        // Fatal, because the loop uses the size of the actual values to index the expected ones. A
        // mismatch ends the test, so the rows after it are not compared.
        ASSERT_EQ(row.actual.size(), row.expected.size());
        for (size_t i = 0; i < row.actual.size(); ++i)
        {
            // Not fatal, so one run reports each wrong component in the rows it reaches. A NaN
            // fails as well, since it is not within any tolerance.
            EXPECT_NEAR(row.actual[i], row.expected[i], row.tolerance) << "component " << i;
        }
    }
}
} // namespace
