/*
 * Checks the Veldra hand calibration profile: which inputs make it valid, what a clone copies,
 * which defaults a side gets, and how finger length and curve normals come out. Tests that need
 * odd input edit a plain ProfileParts value and pass it to Build, which turns it into the heap
 * objects that a Profile is made of. The deep clone and defaults tests start from Profile::Default
 * instead, and the normals test works on a bare FingerCurve. The starting values of ProfileParts
 * already form a valid left hand, so a test changes just the part it is about.
 */
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace VeldraProfileTests
{
namespace
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Calibration::Veldra::FingerCurve;
using HubraLite::Definitions::Calibration::Veldra::FingerProfile;
using HubraLite::Definitions::Calibration::Veldra::Profile;
using HubraLite::Definitions::Calibration::Veldra::ThumbProfile;
using KalvoTest::QuatNear;
using KalvoTest::VecNear;

// A single NaN or infinite component in an examined field has to be enough to make the whole
// profile invalid.
constexpr float s_NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float s_Inf = std::numeric_limits<float>::infinity();

// Everything a Veldra profile is built from, as plain values to vary.
struct FingerParts
{
    // When false, Build leaves a null pointer in this finger's slot, and the other values of the
    // finger have no effect.
    bool present = true;
    // The glm constructor takes w first, so this is the identity rotation.
    glm::quat sensorRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec2 range{0.02f, 0.1f};
    glm::vec3 mcpPosition{0.01f, -0.03f, 0.005f};
    std::vector<float> proportions{0.5f, 0.3f, 0.2f};
    float cmcProportion = 0.7f;
    glm::vec3 coilToTipOffset{0.0f, -0.01f, 0.012f};
    bool curvePresent = true;
    // Equal to mcpPosition by default, so a test that must tell the two apart has to move one of
    // them.
    glm::vec3 curveCenter{0.01f, -0.03f, 0.005f};
    std::vector<glm::vec3> curvePoints{{0.01f, -0.03f, 0.1f}, {0.01f, -0.06f, 0.08f}};
    // One normal per curve point, all along +x, the side towards which CalculateNormalsFromPoints
    // also turns its results.
    std::vector<glm::vec3> curveNormals{{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
};

// The defaults describe a complete left hand that passes Profile::IsValid unchanged; the
// "complete" case below holds them to that.
struct ProfileParts
{
    Side side = Side::Left;
    glm::quat wristRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    float palmWidth = 0.08f;
    bool thumbPresent = true;
    glm::vec3 thumbCmc{0.03f, -0.04f, -0.05f};
    glm::vec3 thumbDefault{0.06f, -0.07f, 0.025f};
    std::vector<float> thumbProportions{0.43f, 0.31f, 0.26f};
    glm::vec3 thumbCoilToTip{0.0f, -0.01f, 0.012f};
    // Slots 0 to 3 are index, middle, ring and pinky, which is how the case names in ValidityRules
    // use them.
    std::array<FingerParts, 4> fingers;
};

// Creates the parts with new and hands them to the Profile constructor as raw pointers. Build
// keeps none of them, so the returned profile is the caller's one handle to the whole tree.
std::unique_ptr<Profile> Build(const ProfileParts& parts)
{
    // The empty braces set all four pointers to null. The loop relies on this, because it skips an
    // absent finger without writing to its slot.
    std::array<FingerProfile*, 4> fingers{};
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        const FingerParts& f = parts.fingers[i];
        if (!f.present)
        {
            continue;
        }
        // A finger can exist without its curve, which is a different state from a missing finger,
        // and the clone and length tests need both.
        FingerCurve* curve = f.curvePresent ? new FingerCurve(f.curveCenter, f.curvePoints, f.curveNormals) : nullptr;
        fingers[i] = new FingerProfile(
            f.sensorRotationOffset, curve, f.range, f.mcpPosition, f.proportions, f.cmcProportion, f.coilToTipOffset);
    }
    ThumbProfile* thumb = parts.thumbPresent
                              ? new ThumbProfile(parts.thumbCmc, parts.thumbDefault, parts.thumbProportions,
                                                 parts.thumbCoilToTip)
                              : nullptr;
    // The timestamp is a constant, so nothing in a built profile depends on the clock.
    return std::make_unique<Profile>(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)),
                                     parts.side, parts.wristRotationOffset, parts.palmWidth, fingers, thumb);
}

// Each case makes its change to fresh parts, so an invalid result can come only from that change.
// The unchanged first case is the control: if it failed, the rows that expect false would prove
// nothing.
TEST(VeldraProfile, ValidityRules)
{
    struct Case
    {
        const char* name;
        // Runs on the plain values before Build, so a case can also remove a whole part, not just
        // alter a number.
        std::function<void(ProfileParts&)> change;
        bool valid;
    };
    // The bad values are spread over different fingers and components on purpose. A check that
    // looked at the first finger alone, at x alone or at the first curve point alone would let
    // some of these rows through.
    const Case cases[] = {
        {"complete", [](ProfileParts&) {}, true},
        {"side invalid", [](ProfileParts& p) { p.side = Side::Invalid; }, false},
        {"side right", [](ProfileParts& p) { p.side = Side::Right; }, true},
        {"side centre", [](ProfileParts& p) { p.side = Side::Centre; }, true},
        {"wrist rotation NaN", [](ProfileParts& p) { p.wristRotationOffset.z = s_NaN; }, false},
        {"thumb missing", [](ProfileParts& p) { p.thumbPresent = false; }, false},
        {"thumb default position infinite", [](ProfileParts& p) { p.thumbDefault.y = s_Inf; }, false},
        {"thumb CMC NaN", [](ProfileParts& p) { p.thumbCmc.x = s_NaN; }, false},
        {"thumb proportion NaN", [](ProfileParts& p) { p.thumbProportions[2] = s_NaN; }, false},
        {"ring finger missing", [](ProfileParts& p) { p.fingers[2].present = false; }, false},
        {"pinky sensor rotation NaN", [](ProfileParts& p) { p.fingers[3].sensorRotationOffset.w = s_NaN; }, false},
        {"index range infinite", [](ProfileParts& p) { p.fingers[0].range.x = -s_Inf; }, false},
        {"middle MCP NaN", [](ProfileParts& p) { p.fingers[1].mcpPosition.z = s_NaN; }, false},
        {"index curve missing", [](ProfileParts& p) { p.fingers[0].curvePresent = false; }, false},
        {"ring proportion infinite", [](ProfileParts& p) { p.fingers[2].proportions[0] = s_Inf; }, false},
        {"pinky curve centre NaN", [](ProfileParts& p) { p.fingers[3].curveCenter.y = s_NaN; }, false},
        {"middle curve point infinite", [](ProfileParts& p) { p.fingers[1].curvePoints[1].x = s_Inf; }, false},
        // Not examined.
        {"palm width infinite", [](ProfileParts& p) { p.palmWidth = s_Inf; }, true},
        {"CMC proportion NaN", [](ProfileParts& p) { p.fingers[0].cmcProportion = s_NaN; }, true},
        {"coil offsets NaN", [](ProfileParts& p) {
             // Both coil offsets go bad in one case. That is enough because the expected result is
             // valid: a check on either of them would fail the row.
             p.thumbCoilToTip.x = s_NaN;
             p.fingers[1].coilToTipOffset.x = s_NaN;
         }, true},
        {"normal NaN", [](ProfileParts& p) { p.fingers[2].curveNormals[0].x = s_NaN; }, true},
        {"curve without points", [](ProfileParts& p) { p.fingers[3].curvePoints.clear(); }, true},
        {"proportions empty", [](ProfileParts& p) { p.fingers[3].proportions.clear(); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProfileParts parts;
        c.change(parts);
        // The temporary profile lives until the end of the full expression, so the raw pointer
        // stays good for the whole IsValid call.
        EXPECT_EQ(Profile::IsValid(Build(parts).get()), c.valid);
    }
    // Null is an accepted argument and counts as invalid.
    EXPECT_FALSE(Profile::IsValid(nullptr));
}

// Works in three stages: equal values at different addresses, then edits to the clone that must
// not reach the original, then use of the clone after the original is gone.
TEST(VeldraProfile, CloneIsDeepAndIndependent)
{
    // Default and Clone both return raw pointers that the caller must own, hence the unique_ptr
    // around each.
    std::unique_ptr<Profile> original(Profile::Default(Side::Right));
    std::unique_ptr<Profile> clone(original->Clone());

    EXPECT_EQ(clone->GetInitTimestamp(), original->GetInitTimestamp());
    EXPECT_EQ(clone->GetSide(), Side::Right);
    EXPECT_EQ(clone->GetWristRotationOffset(), original->GetWristRotationOffset());
    EXPECT_EQ(clone->GetPalmWidth(), original->GetPalmWidth());
    // Must come before the value checks: with a shared thumb they would compare an object with
    // itself and pass. It also stops the test if both pointers are null.
    ASSERT_NE(clone->GetThumbPtr(), original->GetThumbPtr());
    EXPECT_EQ(clone->GetThumbPtr()->GetCmcPosition(), original->GetThumbPtr()->GetCmcPosition());
    EXPECT_EQ(clone->GetThumbPtr()->GetDefaultPosition(), original->GetThumbPtr()->GetDefaultPosition());
    EXPECT_EQ(clone->GetThumbPtr()->GetProportions(), original->GetThumbPtr()->GetProportions());
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const FingerProfile* a = original->GetFingerPtrs()[i];
        const FingerProfile* b = clone->GetFingerPtrs()[i];
        ASSERT_NE(a, b);
        ASSERT_NE(a->GetFingerCurvePtr(), b->GetFingerCurvePtr());
        EXPECT_EQ(b->GetSensorRotationOffset(), a->GetSensorRotationOffset());
        EXPECT_EQ(b->GetRange(), a->GetRange());
        EXPECT_EQ(b->GetMcpPosition(), a->GetMcpPosition());
        EXPECT_EQ(b->GetProportions(), a->GetProportions());
        EXPECT_EQ(b->GetCmcProportion(), a->GetCmcProportion());
        EXPECT_EQ(b->GetCoilToTipOffset(), a->GetCoilToTipOffset());
        EXPECT_EQ(b->GetFingerCurvePtr()->GetCenter(), a->GetFingerCurvePtr()->GetCenter());
        EXPECT_EQ(b->GetFingerCurvePtr()->GetPoints(), a->GetFingerCurvePtr()->GetPoints());
        EXPECT_EQ(b->GetFingerCurvePtr()->GetNormals(), a->GetFingerCurvePtr()->GetNormals());
    }

    // Reshaping the clone's curves leaves the original's alone.
    const glm::vec3 originalTip = original->GetFingerPtrs()[1]->GetFingerCurvePtr()->GetPoints().front();
    FingerCurve* cloneCurve = clone->GetFingerPtrs()[1]->GetFingerCurvePtr();
    // The default curve has one point, so giving the clone two makes the sizes alone show which
    // curve was changed. Two points also give two normals, so the original's count of 1 below
    // covers its normals as well.
    cloneCurve->SetPoints({glm::vec3(1.0f), glm::vec3(2.0f)});
    cloneCurve->SetCenter(glm::vec3(-1.0f));
    cloneCurve->CalculateNormalsFromPoints();
    const FingerCurve* originalCurve = original->GetFingerPtrs()[1]->GetFingerCurvePtr();
    ASSERT_EQ(originalCurve->GetPoints().size(), 1u);
    EXPECT_EQ(originalCurve->GetPoints().front(), originalTip);
    EXPECT_EQ(originalCurve->GetNormals().size(), 1u);

    // The clone outlives its source.
    original.reset();
    // With a curve shared between the two profiles, this would read memory that the reset has just
    // freed.
    EXPECT_EQ(clone->GetFingerPtrs()[1]->GetFingerCurvePtr()->GetPoints().size(), 2u);
    EXPECT_TRUE(Profile::IsValid(clone.get()));
}

// Clone meets a null at each of three levels here: the thumb, a finger, and the curve inside a
// finger that does exist. It has to copy the gap as it is and not fill it with a default.
TEST(VeldraProfile, CloneKeepsMissingPartsMissing)
{
    ProfileParts parts;
    parts.thumbPresent = false;
    parts.fingers[1].present = false;
    parts.fingers[2].curvePresent = false;
    const std::unique_ptr<Profile> profile = Build(parts);
    const std::unique_ptr<Profile> clone(profile->Clone());
    EXPECT_EQ(clone->GetThumbPtr(), nullptr);
    EXPECT_EQ(clone->GetFingerPtrs()[1], nullptr);
    // An ASSERT because the next line goes through this pointer.
    ASSERT_NE(clone->GetFingerPtrs()[2], nullptr);
    EXPECT_EQ(clone->GetFingerPtrs()[2]->GetFingerCurvePtr(), nullptr);
    EXPECT_FALSE(Profile::IsValid(clone.get()));
}

TEST(VeldraProfile, FingerLengthNeedsACurvePoint)
{
    ProfileParts parts;
    parts.fingers[0].mcpPosition = glm::vec3(0.0f);
    // With the MCP at the origin the length is sqrt(0.03² + 0.04²) = 0.05, from the first point
    // alone. The curve centre keeps its non-zero default, from which the distance would be about
    // 0.07, and the far second point must not count.
    parts.fingers[0].curvePoints = {glm::vec3(0.0f, 0.03f, 0.04f), glm::vec3(1.0f)};
    parts.fingers[1].curvePoints.clear();
    parts.fingers[2].curvePresent = false;
    const std::unique_ptr<Profile> profile = Build(parts);

    KalvoTest::LogCapture log;
    EXPECT_FLOAT_EQ(profile->GetFingerPtrs()[0]->GetFingerLength(), 0.05f);
    // The successful call has to stay silent, so the two lines counted at the end belong to the
    // empty curve and the missing curve, one each.
    EXPECT_EQ(log.Lines().size(), 0u);
    EXPECT_EQ(profile->GetFingerPtrs()[1]->GetFingerLength(), 0.0f);
    EXPECT_EQ(profile->GetFingerPtrs()[2]->GetFingerLength(), 0.0f);
    EXPECT_EQ(log.Count("GetFingerLength - ", 3), 2u);
}

// Left has its own wrist offset and MCP position, and the other three sides share the right-hand
// ones. Centre therefore pairs right-hand fingers with an unmirrored thumb. Invalid still yields a
// full profile, which fails IsValid because of its side.
TEST(VeldraProfile, DefaultsPerSide)
{
    // The wrist check uses a tolerance of 0, so the expected value is normalised here in float;
    // unit values rounded by hand could differ in the last bits.
    const glm::quat leftWrist = glm::normalize(glm::quat(0.9860492f, -0.11653567f, 0.013949126f, -0.118029565f));
    const glm::quat rightWrist = glm::normalize(glm::quat(0.99326605f, -0.10726766f, -0.0046997815f, 0.04351785f));
    const glm::vec3 leftIndexMcp(0.0271f, -0.03296f, 0.00785f);
    const glm::vec3 rightIndexMcp(-0.013f, -0.03458f, 0.0088f);
    struct Case
    {
        Side side;
        glm::quat wrist;
        glm::vec3 indexMcp;
        // Only a right hand mirrors the thumb.
        float thumbSign;
        bool valid;
    };
    const Case cases[] = {
        {Side::Left, leftWrist, leftIndexMcp, 1.0f, true},
        {Side::Right, rightWrist, rightIndexMcp, -1.0f, true},
        {Side::Centre, rightWrist, rightIndexMcp, 1.0f, true},
        {Side::Invalid, rightWrist, rightIndexMcp, 1.0f, false},
    };
    // Taken once before the loop, so it is a lower bound for the timestamps of all four profiles.
    const auto before = std::chrono::system_clock::now();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.side));
        const std::unique_ptr<Profile> profile(Profile::Default(c.side));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->GetSide(), c.side);
        EXPECT_GE(profile->GetInitTimestamp(), before);
        EXPECT_TRUE(QuatNear(profile->GetWristRotationOffset(), c.wrist, 0.0f));
        EXPECT_EQ(profile->GetFingerPtrs()[0]->GetMcpPosition(), c.indexMcp);
        // Mirroring negates x alone: a right hand gets (-0.03, -0.04, -0.05).
        EXPECT_EQ(profile->GetThumbPtr()->GetCmcPosition(), glm::vec3(0.03f * c.thumbSign, -0.04f, -0.05f));
        EXPECT_EQ(profile->GetThumbPtr()->GetDefaultPosition(), glm::vec3(0.06f * c.thumbSign, -0.07f, 0.025f));
        EXPECT_EQ(Profile::IsValid(profile.get()), c.valid);
        // Index and middle share their values.
        EXPECT_EQ(profile->GetFingerPtrs()[1]->GetMcpPosition(), c.indexMcp);
        // Every one-point curve has one finite normal.
        for (const FingerProfile* finger : profile->GetFingerPtrs())
        {
            ASSERT_EQ(finger->GetFingerCurvePtr()->GetNormals().size(), 1u);
            EXPECT_TRUE(KalvoTest::IsFinite(finger->GetFingerCurvePtr()->GetNormals().front()));
        }
    }
}

// The expected values follow from crossing the offset from centre to point with the direction of
// travel, normalising, and flipping the result towards +x. When either vector is zero or the two
// are parallel there is no normal, and the result is a zero vector, not NaN.
TEST(VeldraFingerCurve, NormalsOnEdgeCases)
{
    const glm::vec3 x(1.0f, 0.0f, 0.0f);
    const glm::vec3 zero(0.0f);
    struct Case
    {
        const char* name;
        glm::vec3 center;
        std::vector<glm::vec3> points;
        std::vector<glm::vec3> normals;
    };
    // In the gentle bend the middle point's direction runs between its neighbours: (0.1, 0, 2).
    // Crossing its offset (0, 1, 1) with that gives (2, 0.1, -0.1), or (0.99751, 0.049876,
    // -0.049876) at unit length. In the sharp bend the last point's own normal would be 90 degrees
    // from x, so it too repeats the one before.
    const Case cases[] = {
        {"no points", zero, {}, {}},
        {"one point: no direction of travel", zero, {{0.0f, 1.0f, 0.0f}}, {zero}},
        {"two points share one tangent", zero, {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}}, {x, x}},
        {"normals are turned towards +x", zero, {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, -1.0f}}, {x, x}},
        {"collinear beside the centre", {0.0f, -1.0f, 0.0f}, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}}, {x, x, x}},
        {"collinear through the centre", zero, {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 3.0f}}, {zero, zero, zero}},
        {"repeated point", zero, {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, {zero, zero}},
        // The middle normal would lean 55 degrees away, so it repeats the first.
        {"sharp bend repeats the previous normal", zero, {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}}, {x, x, x}},
        // A gentle bend keeps its own normals.
        {"gentle bend", zero, {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {0.1f, 1.0f, 2.0f}}, {x, {0.99751f, 0.049876f, -0.049876f}, {0.990148f, 0.099015f, -0.099015f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Stale normals are replaced.
        FingerCurve curve(c.center, c.points, std::vector<glm::vec3>(5, glm::vec3(9.0f)));
        // The curve starts with five normals, more than any case has points, so the recalculation
        // has to shrink the list and, with no points, empty it.
        curve.CalculateNormalsFromPoints();
        // An ASSERT because the loop indexes the curve's normals by the expected count.
        ASSERT_EQ(curve.GetNormals().size(), c.normals.size());
        for (size_t i = 0; i < c.normals.size(); ++i)
        {
            EXPECT_TRUE(VecNear(curve.GetNormals()[i], c.normals[i], 1e-4f)) << "normal " << i;
        }
    }
}
} // namespace
} // namespace VeldraProfileTests
