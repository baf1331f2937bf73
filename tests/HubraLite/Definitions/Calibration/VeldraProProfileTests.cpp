/*
 * Covers the profile as a data object: which contents count as valid, what a clone copies, how
 * absent parts are represented, how lengths and joint placements follow from measurements, and how
 * the default hands relate. Profiles are assembled from objects made with new and handed over as
 * raw pointers, and null stands for a part that is absent. The validity cases start from a
 * complete set of plain values and change it before the profile is built. Values that are only
 * copied are compared exactly, while mirrored ones get a small tolerance.
 */
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "tests/Math/GlmTestUtilities.h"

namespace VeldraProProfileTests
{
namespace
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;
using HubraLite::Definitions::Calibration::VeldraPro::CalibrationData;
using HubraLite::Definitions::Calibration::VeldraPro::FingerMeasurements;
using HubraLite::Definitions::Calibration::VeldraPro::FingerProfile;
using HubraLite::Definitions::Calibration::VeldraPro::Measurements;
using HubraLite::Definitions::Calibration::VeldraPro::Profile;
using HubraLite::Definitions::Calibration::VeldraPro::ThumbMeasurements;
using HubraLite::Definitions::Calibration::VeldraPro::ThumbProfile;
using KalvoTest::QuatNear;
using KalvoTest::VecNear;

// Comparisons such as "length <= 0" are false for NaN, so a plain range check would let it
// through. It needs cases of its own.
constexpr float s_NaN = std::numeric_limits<float>::quiet_NaN();
// Infinity is greater than zero, so a length that is only tested for being positive would accept
// it.
constexpr float s_Inf = std::numeric_limits<float>::infinity();

// Everything a VeldraPro profile is built from, as plain values to vary.
struct DigitParts
{
    // When this is false, Build passes a null pointer for the digit.
    bool present = true;
    // Only fingers use this position; the thumb profile is built from its CMC position alone.
    glm::vec3 mcpPosition{0.01f, -0.03f, 0.02f};
    glm::vec3 cmcPosition{0.01f, -0.04f, -0.05f};
    float length = 0.08f;
    // The shares of the three segments add up to the whole digit: 0.49 + 0.27 + 0.24 = 1.
    std::vector<float> proportions{0.49f, 0.27f, 0.24f};
    glm::quat sensorRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    float sensorYOffset = 0.011f;
    float sensorZOffset = 0.012f;
};

// Left untouched, these defaults give a valid right hand, so a case that turns invalid does so
// because of its own change.
struct ProfileParts
{
    Side side = Side::Right;
    glm::vec3 wristPosition{-0.02f, -0.04f, -0.07f};
    glm::quat wristRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    DigitParts thumb;
    std::array<DigitParts, 4> fingers;
    bool withMeasurements = false;
    // Has an effect only together with withMeasurements.
    float measuredLength = 0.05f;
};

// Turns the plain values into a profile. The digit and measurement objects are created here and
// passed to the profile as raw pointers; the captures are left null in each result.
std::unique_ptr<Profile> Build(const ProfileParts& parts)
{
    // The empty braces set all four pointers to null, so a finger that is not present needs no
    // further handling.
    std::array<FingerProfile*, 4> fingers{};
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        const DigitParts& f = parts.fingers[i];
        if (f.present)
        {
            fingers[i] = new FingerProfile(f.mcpPosition, f.cmcPosition, f.length, f.proportions,
                                           f.sensorRotationOffset, f.sensorYOffset, f.sensorZOffset);
        }
    }
    const DigitParts& t = parts.thumb;
    ThumbProfile* thumb = t.present ? new ThumbProfile(t.cmcPosition, t.length, t.proportions, t.sensorRotationOffset,
                                                       t.sensorYOffset, t.sensorZOffset)
                                    : nullptr;
    Measurements* measurements = nullptr;
    if (parts.withMeasurements)
    {
        // One value fills each length of the hand, the fingers and the thumb, so a single NaN
        // reaches all of them at once.
        const float l = parts.measuredLength;
        measurements = new Measurements(true, l, l, l,
                                        {new FingerMeasurements(l, l, l, l, l, l, l), new FingerMeasurements(l, l, l, l, l, l, l),
                                         new FingerMeasurements(l, l, l, l, l, l, l), new FingerMeasurements(l, l, l, l, l, l, l)},
                                        new ThumbMeasurements(l, l, l, l, l));
    }
    // The fixed timestamp keeps the result independent of the clock.
    return std::make_unique<Profile>(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)),
                                     parts.side, parts.wristPosition, parts.wristRotationOffset, fingers, thumb,
                                     measurements, nullptr);
}

TEST(VeldraProProfile, ValidityRules)
{
    struct Case
    {
        const char* name;
        // Edits a fresh set of default parts before the profile is built from it.
        std::function<void(ProfileParts&)> change;
        bool valid;
    };
    // Between them the rows state the rules: the side is not Invalid, the thumb and the four
    // fingers are present, and positions, rotations, sensor offsets and proportions of the digits
    // are finite. Digit lengths must be finite and above zero. A rule is tried on one or two
    // digits and not on all five, so a failing row names the digit as well as the rule.
    const Case cases[] = {
        {"complete", [](ProfileParts&) {}, true},
        {"side invalid", [](ProfileParts& p) { p.side = Side::Invalid; }, false},
        {"side left", [](ProfileParts& p) { p.side = Side::Left; }, true},
        {"side centre", [](ProfileParts& p) { p.side = Side::Centre; }, true},
        {"wrist rotation infinite", [](ProfileParts& p) { p.wristRotationOffset.y = s_Inf; }, false},
        {"thumb missing", [](ProfileParts& p) { p.thumb.present = false; }, false},
        {"thumb CMC NaN", [](ProfileParts& p) { p.thumb.cmcPosition.z = s_NaN; }, false},
        {"thumb length 0", [](ProfileParts& p) { p.thumb.length = 0.0f; }, false},
        {"thumb sensor rotation NaN", [](ProfileParts& p) { p.thumb.sensorRotationOffset.x = s_NaN; }, false},
        {"thumb proportion infinite", [](ProfileParts& p) { p.thumb.proportions[1] = s_Inf; }, false},
        {"middle finger missing", [](ProfileParts& p) { p.fingers[1].present = false; }, false},
        {"index MCP NaN", [](ProfileParts& p) { p.fingers[0].mcpPosition.x = s_NaN; }, false},
        {"ring CMC infinite", [](ProfileParts& p) { p.fingers[2].cmcPosition.y = s_Inf; }, false},
        {"pinky length infinite", [](ProfileParts& p) { p.fingers[3].length = s_Inf; }, false},
        {"pinky length NaN", [](ProfileParts& p) { p.fingers[3].length = s_NaN; }, false},
        {"index length 0", [](ProfileParts& p) { p.fingers[0].length = 0.0f; }, false},
        {"middle length negative", [](ProfileParts& p) { p.fingers[1].length = -0.01f; }, false},
        {"ring sensor rotation NaN", [](ProfileParts& p) { p.fingers[2].sensorRotationOffset.w = s_NaN; }, false},
        {"pinky sensor Y offset NaN", [](ProfileParts& p) { p.fingers[3].sensorYOffset = s_NaN; }, false},
        {"index sensor Z offset infinite", [](ProfileParts& p) { p.fingers[0].sensorZOffset = -s_Inf; }, false},
        {"middle proportion NaN", [](ProfileParts& p) { p.fingers[1].proportions[2] = s_NaN; }, false},
        // Not examined.
        {"finger proportions empty", [](ProfileParts& p) { p.fingers[1].proportions.clear(); }, true},
        {"wrist position NaN", [](ProfileParts& p) { p.wristPosition.x = s_NaN; }, true},
        {"measurements NaN", [](ProfileParts& p) {
             // Without this flag Build would leave the measurements null, and the NaN would never
             // reach the profile.
             p.withMeasurements = true;
             p.measuredLength = s_NaN;
         }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so that one change cannot carry over into the next.
        ProfileParts parts;
        c.change(parts);
        // The temporary profile lives until the end of the full expression, so the pointer stays
        // valid during the check.
        EXPECT_EQ(Profile::IsValid(Build(parts).get()), c.valid);
    }
    // The checks are static so that null can be passed to them; it counts as invalid.
    EXPECT_FALSE(Profile::IsValid(nullptr));
    EXPECT_FALSE(FingerProfile::IsValid(nullptr));
    EXPECT_FALSE(ThumbProfile::IsValid(nullptr));
}

TEST(VeldraProProfile, CloneIsDeepAndIndependent)
{
    // A rotation other than the identity, so that a clone which fell back to a default rotation
    // would be noticed.
    const glm::quat turned = glm::angleAxis(glm::radians(30.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The x positions 1 to 4 tell the fingers apart, which would expose a swapped index in the
    // copy.
    const std::array<Transform, 4> fingerPose = {
        Transform(glm::vec3(1, 0, 0), turned, glm::vec3(1.0f)), Transform(glm::vec3(2, 0, 0), turned, glm::vec3(1.0f)),
        Transform(glm::vec3(3, 0, 0), turned, glm::vec3(1.0f)), Transform(glm::vec3(4, 0, 0), turned, glm::vec3(1.0f))};
    // A scale of 2 shows that the scale is copied too and not reset to 1.
    const Transform thumbPose(glm::vec3(0, 5, 0), turned, glm::vec3(2.0f));
    std::array<std::vector<Transform>, 4> fingerMotion;
    for (size_t i = 0; i < 4; ++i)
    {
        // Each finger gets three samples: its own pose, a default, and the pose of the next
        // finger. The index wraps, so finger 3 ends with the pose of finger 0.
        fingerMotion[i] = {fingerPose[i], Transform::Default(), fingerPose[(i + 1) % 4]};
    }

    // Supplies ordinary digit values, and stays alive to the end as the yardstick for the clone.
    const std::unique_ptr<Profile> source(Profile::Default(Side::Left));
    std::array<FingerProfile*, 4> fingers{};
    for (size_t i = 0; i < 4; ++i)
    {
        // The source keeps its own fingers. Passing its pointers on directly would leave two
        // profiles holding the same objects.
        fingers[i] = source->GetFingerPtrs()[i]->Clone();
    }
    auto original = std::make_unique<Profile>(
        source->GetInitTimestamp(), Side::Left, source->GetWristPosition(), source->GetWristRotationOffset(), fingers,
        source->GetThumbPtr()->Clone(),
        new Measurements(true, 0.18f, 0.085f, 0.06f,
                         {new FingerMeasurements(0.1f, 0.07f, 0.04f, 0.025f, 0.02f, 0.011f, 0.005f),
                          new FingerMeasurements(0.1f, 0.07f, 0.045f, 0.03f, 0.02f, 0.012f, 0.005f),
                          new FingerMeasurements(0.1f, 0.07f, 0.042f, 0.028f, 0.02f, 0.012f, 0.005f),
                          new FingerMeasurements(0.1f, 0.07f, 0.032f, 0.02f, 0.018f, 0.010f, 0.005f)},
                         new ThumbMeasurements(0.045f, 0.032f, 0.025f, 0.013f, 0.005f)),
        new CalibrationData(new Veldra::HandPoseCalibrationData(turned, thumbPose, fingerPose),
                            new Veldra::HandPoseCalibrationData(),
                            new Veldra::FingerMotionCalibrationData(fingerMotion),
                            new Veldra::ThumbMotionCalibrationData({thumbPose, Transform::Default()})));

    std::unique_ptr<Profile> clone(original->Clone());
    // Nothing is shared.
    EXPECT_NE(clone->GetThumbPtr(), original->GetThumbPtr());
    // Different addresses only prove separate objects; the contents are compared after the
    // original is gone.
    EXPECT_NE(clone->GetMeasurementsPtr(), original->GetMeasurementsPtr());
    EXPECT_NE(clone->GetCalibrationDataPtr(), original->GetCalibrationDataPtr());
    EXPECT_NE(clone->GetCalibrationDataPtr()->GetPalmDataPtr(), original->GetCalibrationDataPtr()->GetPalmDataPtr());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NE(clone->GetFingerPtrs()[i], original->GetFingerPtrs()[i]);
        EXPECT_NE(clone->GetMeasurementsPtr()->GetFingerMeasurementPtrs()[i],
                  original->GetMeasurementsPtr()->GetFingerMeasurementPtrs()[i]);
    }
    // These values are read out now because the pointers they come from die with the original. The
    // plain "auto" for the thumb proportions also makes a copy, so it does not refer into the
    // destroyed profile.
    const auto expectedFingerLengths = std::array<float, 4>{
        original->GetFingerPtrs()[0]->GetFingerLength(), original->GetFingerPtrs()[1]->GetFingerLength(),
        original->GetFingerPtrs()[2]->GetFingerLength(), original->GetFingerPtrs()[3]->GetFingerLength()};
    const glm::vec3 expectedMcp = original->GetFingerPtrs()[2]->GetMcpPosition();
    const auto expectedThumbProportions = original->GetThumbPtr()->GetProportions();

    // The clone outlives its source and still holds every value.
    original.reset();
    // The original took its timestamp, side and wrist values from the source, so the source can
    // stand in for it here.
    EXPECT_EQ(clone->GetInitTimestamp(), source->GetInitTimestamp());
    EXPECT_EQ(clone->GetSide(), Side::Left);
    EXPECT_EQ(clone->GetWristPosition(), source->GetWristPosition());
    EXPECT_EQ(clone->GetWristRotationOffset(), source->GetWristRotationOffset());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(clone->GetFingerPtrs()[i]->GetFingerLength(), expectedFingerLengths[i]);
    }
    EXPECT_EQ(clone->GetFingerPtrs()[2]->GetMcpPosition(), expectedMcp);
    EXPECT_EQ(clone->GetThumbPtr()->GetProportions(), expectedThumbProportions);
    EXPECT_TRUE(Profile::IsValid(clone.get()));

    const Measurements* measurements = clone->GetMeasurementsPtr();
    ASSERT_NE(measurements, nullptr);
    EXPECT_TRUE(measurements->GetRecalculate());
    EXPECT_EQ(measurements->GetHandLength(), 0.18f);
    EXPECT_EQ(measurements->GetHandWidth(), 0.085f);
    EXPECT_EQ(measurements->GetWristWidth(), 0.06f);
    EXPECT_EQ(measurements->GetFingerMeasurementPtrs()[1]->GetProximalLength(), 0.045f);
    // Neighbouring fingers have different values in these fields, so a measurement copied into the
    // wrong slot would show.
    EXPECT_EQ(measurements->GetFingerMeasurementPtrs()[3]->GetTipThickness(), 0.010f);
    EXPECT_EQ(measurements->GetThumbMeasurementsPtr()->GetMetacarpalLength(), 0.045f);

    const CalibrationData* captures = clone->GetCalibrationDataPtr();
    ASSERT_NE(captures, nullptr);
    EXPECT_TRUE(captures->HasAllData());
    EXPECT_EQ(captures->GetPalmDataPtr()->GetImuRotation(), turned);
    EXPECT_EQ(captures->GetPalmDataPtr()->GetThumbSensorTransform().GetScale(), glm::vec3(2.0f));
    EXPECT_EQ(captures->GetPalmDataPtr()->GetFingerSensorTransforms()[3].GetPosition(), glm::vec3(4, 0, 0));
    // The fist capture was built with its default constructor, whose IMU rotation is the identity;
    // the palm's is turned.
    EXPECT_EQ(captures->GetFistDataPtr()->GetImuRotation(), glm::quat(1, 0, 0, 0));
    const auto& motion = captures->GetFingerMotionDataPtr()->GetFingerSensorTransforms();
    for (size_t i = 0; i < 4; ++i)
    {
        // The size has to be asserted before the indexing below, since reading past the end of a
        // shorter vector is undefined.
        ASSERT_EQ(motion[i].size(), 3u);
        EXPECT_EQ(motion[i][0].GetPosition(), fingerPose[i].GetPosition());
        // For i = 3 this expects the position of finger 0, (1, 0, 0).
        EXPECT_EQ(motion[i][2].GetPosition(), fingerPose[(i + 1) % 4].GetPosition());
    }
    ASSERT_EQ(captures->GetThumbMotionDataPtr()->GetThumbSensorTransforms().size(), 2u);
    EXPECT_EQ(captures->GetThumbMotionDataPtr()->GetThumbSensorTransforms()[0].GetPosition(), glm::vec3(0, 5, 0));
}

TEST(VeldraProProfile, MissingPartsStayMissing)
{
    // No measurements and no captures.
    const std::unique_ptr<Profile> bare(Profile::Default(Side::Right));
    // Cloning has to cope with null parts: it must neither follow them nor replace them with empty
    // objects.
    const std::unique_ptr<Profile> bareClone(bare->Clone());
    EXPECT_EQ(bareClone->GetMeasurementsPtr(), nullptr);
    EXPECT_EQ(bareClone->GetCalibrationDataPtr(), nullptr);

    // A missing thumb measurement, a missing finger measurement and missing captures.
    const Measurements measurements(false, 0.2f, 0.09f, 0.06f,
                                    {new FingerMeasurements(1, 1, 1, 1, 1, 1, 1), nullptr,
                                     new FingerMeasurements(2, 2, 2, 2, 2, 2, 2), new FingerMeasurements(3, 3, 3, 3, 3, 3, 3)},
                                    nullptr);
    const std::unique_ptr<Measurements> measurementsCopy(measurements.Clone());
    EXPECT_FALSE(measurementsCopy->GetRecalculate());
    EXPECT_EQ(measurementsCopy->GetThumbMeasurementsPtr(), nullptr);
    // The gap stays at index 1 and the finger after it stays at index 2, so the array is not
    // closed up.
    EXPECT_EQ(measurementsCopy->GetFingerMeasurementPtrs()[1], nullptr);
    EXPECT_EQ(measurementsCopy->GetFingerMeasurementPtrs()[2]->GetDistalLength(), 2.0f);

    struct Case
    {
        const char* name;
        // One flag for each capture; false passes null to the constructor in its place.
        bool palm, fist, fingerMotion, thumbMotion;
    };
    const Case cases[] = {
        {"all four", true, true, true, true},    {"no palm", false, true, true, true},
        {"no fist", true, false, true, true},    {"no finger motion", true, true, false, true},
        {"no thumb motion", true, true, true, false}, {"none", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CalibrationData data(c.palm ? new Veldra::HandPoseCalibrationData() : nullptr,
                                   c.fist ? new Veldra::HandPoseCalibrationData() : nullptr,
                                   c.fingerMotion ? new Veldra::FingerMotionCalibrationData() : nullptr,
                                   c.thumbMotion ? new Veldra::ThumbMotionCalibrationData() : nullptr);
        // A single missing capture already makes the set incomplete.
        const bool all = c.palm && c.fist && c.fingerMotion && c.thumbMotion;
        EXPECT_EQ(data.HasAllData(), all);
        const std::unique_ptr<CalibrationData> copy(data.Clone());
        EXPECT_EQ(copy->HasAllData(), all);
        // Checked part by part, because a clone that dropped one capture and invented another
        // would still report an incomplete set.
        EXPECT_EQ(copy->GetPalmDataPtr() != nullptr, c.palm);
        EXPECT_EQ(copy->GetFistDataPtr() != nullptr, c.fist);
        EXPECT_EQ(copy->GetFingerMotionDataPtr() != nullptr, c.fingerMotion);
        EXPECT_EQ(copy->GetThumbMotionDataPtr() != nullptr, c.thumbMotion);
    }
}

TEST(VeldraProProfile, MeasurementLengthsAndPlacements)
{
    const FingerMeasurements finger(0.1f, 0.07f, 0.04f, 0.03f, 0.01f, 0.012f, 0.005f);
    const ThumbMeasurements thumb(0.05f, 0.03f, 0.02f, 0.013f, 0.005f);
    // The finger leaves its metacarpal out, the thumb counts it.
    EXPECT_FLOAT_EQ(finger.GetFingerLength(), 0.08f);
    // Placements are fractions of the length, measured from its start. With bones of 0.04, 0.03
    // and 0.01 the length is 0.08, so the PIP lies at 0.04 / 0.08 = 0.5 and the DIP at 0.07 / 0.08
    // = 0.875.
    EXPECT_FLOAT_EQ(finger.GetPipJointPlacement(), 0.5f);
    EXPECT_FLOAT_EQ(finger.GetDipJointPlacement(), 0.875f);
    EXPECT_FLOAT_EQ(thumb.GetThumbLength(), 0.1f);
    // The thumb starts at its metacarpal: 0.05 + 0.03 + 0.02 = 0.1, which puts the MCP at 0.05 /
    // 0.1 = 0.5 and the IP at 0.08 / 0.1 = 0.8.
    EXPECT_FLOAT_EQ(thumb.GetMcpJointPlacement(), 0.5f);
    EXPECT_FLOAT_EQ(thumb.GetIpJointPlacement(), 0.8f);
    const std::unique_ptr<FingerMeasurements> fingerCopy(finger.Clone());
    const std::unique_ptr<ThumbMeasurements> thumbCopy(thumb.Clone());
    EXPECT_EQ(fingerCopy->GetWristToMCPLength(), 0.1f);
    EXPECT_EQ(fingerCopy->GetTipToCasing(), 0.005f);
    EXPECT_EQ(thumbCopy->GetTipThickness(), 0.013f);
}

TEST(VeldraProProfile, DefaultHandsMirror)
{
    // There is no default for an invalid side, so callers have to check for null.
    EXPECT_EQ(Profile::Default(Side::Invalid), nullptr);

    const std::unique_ptr<Profile> left(Profile::Default(Side::Left));
    const std::unique_ptr<Profile> right(Profile::Default(Side::Right));
    const std::unique_ptr<Profile> centre(Profile::Default(Side::Centre));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(left->GetSide(), Side::Left);
    EXPECT_EQ(right->GetSide(), Side::Right);
    EXPECT_EQ(centre->GetSide(), Side::Centre);
    EXPECT_EQ(left->GetMeasurementsPtr(), nullptr);
    EXPECT_EQ(left->GetCalibrationDataPtr(), nullptr);

    const glm::vec3 mirror(-1.0f, 1.0f, 1.0f);
    // Mirroring at the plane x = 0 keeps turns about X and reverses those about Y and Z, so only y
    // and z change sign. A turn of 30 degrees about Y becomes one of -30 degrees.
    auto mirrored = [&](const glm::quat& q) { return glm::quat(q.w, q.x, -q.y, -q.z); };
    EXPECT_TRUE(VecNear(left->GetWristPosition(), right->GetWristPosition() * mirror, 1e-7f));
    EXPECT_TRUE(QuatNear(left->GetWristRotationOffset(), mirrored(right->GetWristRotationOffset()), 1e-7f));
    EXPECT_TRUE(VecNear(left->GetThumbPtr()->GetCmcPosition(), right->GetThumbPtr()->GetCmcPosition() * mirror, 1e-7f));
    EXPECT_TRUE(QuatNear(left->GetThumbPtr()->GetSensorRotationOffset(),
                         mirrored(right->GetThumbPtr()->GetSensorRotationOffset()), 1e-7f));
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const FingerProfile* l = left->GetFingerPtrs()[i];
        const FingerProfile* r = right->GetFingerPtrs()[i];
        EXPECT_TRUE(VecNear(l->GetMcpPosition(), r->GetMcpPosition() * mirror, 1e-7f));
        EXPECT_TRUE(VecNear(l->GetCmcPosition(), r->GetCmcPosition() * mirror, 1e-7f));
        // Lengths and proportions have no direction, so both hands share them exactly, with no
        // tolerance.
        EXPECT_EQ(l->GetFingerLength(), r->GetFingerLength());
        EXPECT_EQ(l->GetProportions(), r->GetProportions());
    }

    // Centre takes the right hand's geometry.
    EXPECT_EQ(centre->GetWristPosition(), right->GetWristPosition());
    // Compared without a mirror or a tolerance: the centre differs from the right hand in its side
    // value, not in these positions and rotations.
    EXPECT_EQ(centre->GetWristRotationOffset(), right->GetWristRotationOffset());
    EXPECT_EQ(centre->GetThumbPtr()->GetSensorRotationOffset(), right->GetThumbPtr()->GetSensorRotationOffset());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(centre->GetFingerPtrs()[i]->GetMcpPosition(), right->GetFingerPtrs()[i]->GetMcpPosition());
    }
}
} // namespace
} // namespace VeldraProProfileTests
