#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Math/CoordinateSystem.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using Math::CoordinateSystem::Axis;
using Math::CoordinateSystem::AxisDirection;
using Math::CoordinateSystem::AxisView;
using Math::CoordinateSystem::Converter;
using Math::CoordinateSystem::Handedness;
using Math::CoordinateSystem::RotationConverter;
using Math::CoordinateSystem::Settings;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

Axis A(int code) { return static_cast<Axis>(code); }
AxisView V(int code) { return static_cast<AxisView>(code); }
Handedness H(int code) { return static_cast<Handedness>(code); }
AxisDirection D(int code) { return static_cast<AxisDirection>(code); }

glm::vec3 AxisVector(int code)
{
    glm::vec3 v(0.0f);
    v[std::abs(code) - 1] = code > 0 ? 1.0f : -1.0f;
    return v;
}

// The reference directions of a system, straight from their definition:
// up = U, forward = -V, right = h * (U x V).
struct Frame
{
    glm::vec3 up;
    glm::vec3 forward;
    glm::vec3 right;
};

Frame FrameOf(const Settings& settings)
{
    const glm::vec3 up = AxisVector(static_cast<int>(settings.GetUp()));
    const glm::vec3 view = AxisVector(static_cast<int>(settings.GetView()));
    return {up, -view, static_cast<float>(settings.GetHandedness()) * glm::cross(up, view)};
}

struct NamedPreset
{
    const char* name;
    Settings settings;
};

const std::array<NamedPreset, 7> s_Presets{{
    {"Hubra", Math::CoordinateSystem::s_Hubra},
    {"Unity", Math::CoordinateSystem::s_Unity},
    {"Unreal", Math::CoordinateSystem::s_Unreal},
    {"Glm", Math::CoordinateSystem::s_Glm},
    {"OpenGL", Math::CoordinateSystem::s_OpenGL},
    {"OpenCV", Math::CoordinateSystem::s_OpenCV},
    {"Art", Math::CoordinateSystem::s_Art},
}};

const std::vector<glm::vec3>& SamplePositions()
{
    static const std::vector<glm::vec3> s_Positions = {
        {1.0f, 2.0f, 3.0f}, {-0.25f, 0.5f, -4.0f}, {100.0f, -200.0f, 300.0f}, {0.0f, 0.0f, 0.0f}, {-7.5f, 0.125f, 2.0f}};
    return s_Positions;
}

const std::vector<glm::quat>& SampleRotations()
{
    static const std::vector<glm::quat> s_Rotations = [] {
        std::vector<glm::quat> rotations = {glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
        const glm::vec3 angles[] = {{90.0f, 0.0f, 0.0f},   {0.0f, 90.0f, 0.0f},   {0.0f, 0.0f, 90.0f},
                                    {30.0f, 45.0f, 60.0f}, {-20.0f, 170.0f, 5.0f}, {180.0f, 0.0f, 0.0f},
                                    {10.0f, -135.0f, 80.0f}};
        for (const glm::vec3& euler : angles)
        {
            rotations.push_back(glm::UnityEuler(euler));
        }
        return rotations;
    }();
    return s_Rotations;
}

// ---------------------------------------------------------------- Settings

TEST(CoordinateSystemSettings, DefaultIsAllZeroAndInvalid)
{
    const Settings settings;
    EXPECT_EQ(settings.GetUp(), Axis::None);
    EXPECT_EQ(settings.GetView(), AxisView::None);
    EXPECT_EQ(settings.GetHandedness(), Handedness::Invalid);
    EXPECT_EQ(settings.GetUnitScale(), 0.0f);
    EXPECT_FALSE(settings.IsValid());
}

TEST(CoordinateSystemSettings, PresetsHaveTheirValues)
{
    struct Case
    {
        Settings preset;
        int up;
        int view;
        int handedness;
        float unitScale;
    };
    const Case cases[] = {
        {Math::CoordinateSystem::s_Hubra, 2, -3, -1, 1.0f},  {Math::CoordinateSystem::s_Unity, 2, -3, -1, 1.0f},
        {Math::CoordinateSystem::s_Glm, 3, -2, 1, 1.0f},     {Math::CoordinateSystem::s_OpenGL, -2, -3, 1, 1.0f},
        {Math::CoordinateSystem::s_OpenCV, 2, 3, 1, 1.0f},   {Math::CoordinateSystem::s_Unreal, 3, -1, -1, 0.01f},
        {Math::CoordinateSystem::s_Art, 3, -1, 1, 0.001f},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.preset.Equals(A(c.up), V(c.view), H(c.handedness), c.unitScale)) << c.up << " " << c.view;
        EXPECT_TRUE(c.preset.IsValid());
    }
    // The engine's frame: right +X, up +Y, forward +Z.
    const Frame hubra = FrameOf(Math::CoordinateSystem::s_Hubra);
    EXPECT_TRUE(VecNear(hubra.right, glm::vec3(1, 0, 0)));
    EXPECT_TRUE(VecNear(hubra.up, glm::vec3(0, 1, 0)));
    EXPECT_TRUE(VecNear(hubra.forward, glm::vec3(0, 0, 1)));
    // The glm frame: right +X, forward +Y, up +Z.
    const Frame glmFrame = FrameOf(Math::CoordinateSystem::s_Glm);
    EXPECT_TRUE(VecNear(glmFrame.right, glm::vec3(1, 0, 0)));
    EXPECT_TRUE(VecNear(glmFrame.forward, glm::vec3(0, 1, 0)));
    EXPECT_TRUE(VecNear(glmFrame.up, glm::vec3(0, 0, 1)));
}

TEST(CoordinateSystemSettings, IsValidChecksUpViewAndHandedness)
{
    struct Case
    {
        int up;
        int view;
        int handedness;
        float unitScale;
        bool valid;
    };
    const Case cases[] = {
        {2, -3, -1, 1.0f, true}, {1, -1, 1, 1.0f, false}, {2, 2, 1, 1.0f, false}, {0, -3, 1, 1.0f, false},
        {2, 0, 1, 1.0f, false},  {2, -3, 0, 1.0f, false}, {-1, 3, 1, 0.0f, true},  // the scale is not checked
        {2, -3, -1, -5.0f, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Settings(A(c.up), V(c.view), H(c.handedness), c.unitScale).IsValid(), c.valid)
            << c.up << " " << c.view << " " << c.handedness;
    }
}

TEST(CoordinateSystemSettings, EqualsComparesFieldsAndScalesAsFloats)
{
    const Settings unity = Math::CoordinateSystem::s_Unity;
    EXPECT_TRUE(unity.Equals(Math::CoordinateSystem::s_Hubra));
    EXPECT_FALSE(unity.Equals(Settings(A(2), V(-3), H(-1), 0.5f)));
    EXPECT_TRUE(unity.Equals(A(2), V(-3), H(-1)));
    EXPECT_FALSE(unity.Equals(A(2), V(-3), H(1)));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Settings withNaN(A(2), V(-3), H(-1), nan);
    EXPECT_FALSE(withNaN.Equals(withNaN));
    EXPECT_TRUE(withNaN.Equals(A(2), V(-3), H(-1)));
}

TEST(CoordinateSystemSettings, ConvertToHandednessExamples)
{
    EXPECT_EQ(Settings::ConvertToHandedness(A(3), A(-2), A(-1)), Handedness::Right);
    EXPECT_EQ(Settings::ConvertToHandedness(A(2), A(-3), A(-1)), Handedness::Left);
    EXPECT_EQ(Settings::ConvertToHandedness(A(1), A(1), A(3)), Handedness::Invalid);
    EXPECT_EQ(Settings::ConvertToHandedness(A(1), A(-2), A(2)), Handedness::Invalid);
    EXPECT_EQ(Settings::ConvertToHandedness(A(0), A(1), A(2)), Handedness::Invalid);
    // Far out of range: no overflow, no match.
    EXPECT_EQ(Settings::ConvertToHandedness(A(std::numeric_limits<int32_t>::min()), A(1), A(2)),
              Handedness::Invalid);
}

TEST(CoordinateSystemSettings, ConvertToHandednessMatchesTheCrossProductForEveryTriple)
{
    // Right-handed exactly when the left axis c is -(a x b).
    int checked = 0;
    const int permutations[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& permutation : permutations)
    {
        for (int signs = 0; signs < 8; ++signs)
        {
            const int a = permutation[0] * ((signs & 1) ? -1 : 1);
            const int b = permutation[1] * ((signs & 2) ? -1 : 1);
            const int c = permutation[2] * ((signs & 4) ? -1 : 1);
            const bool rightHanded = AxisVector(c) == -glm::cross(AxisVector(a), AxisVector(b));
            EXPECT_EQ(Settings::ConvertToHandedness(A(a), A(b), A(c)),
                      rightHanded ? Handedness::Right : Handedness::Left)
                << a << " " << b << " " << c;
            // The three-axis constructor derives the same handedness.
            EXPECT_EQ(Settings(A(a), V(b), A(c), 1.0f).GetHandedness(),
                      rightHanded ? Handedness::Right : Handedness::Left);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 48);
}

TEST(CoordinateSystemSettings, FromDirectionsExamples)
{
    EXPECT_TRUE(Settings(D(2), D(1), D(3), 1.0f).Equals(Math::CoordinateSystem::s_Unity));
    EXPECT_TRUE(Settings(D(2), D(3), D(1), 1.0f).Equals(Math::CoordinateSystem::s_Glm));
    // A later axis overrides an earlier one; with no sideways axis among Y
    // and Z, X is taken as the left/right axis.
    EXPECT_TRUE(Settings(D(1), D(1), D(3), 1.0f).Equals(A(2), V(-3), H(1), 1.0f));
    // X forward and Z up over Y: the view lies on the left/right axis X.
    const Settings clash(D(3), D(1), D(1), 1.0f);
    EXPECT_EQ(clash.GetUp(), A(3));
    EXPECT_EQ(clash.GetView(), V(-1));
    EXPECT_EQ(clash.GetHandedness(), Handedness::Invalid);
    EXPECT_FALSE(clash.IsValid());
    EXPECT_FALSE(Settings(D(0), D(0), D(0), 1.0f).IsValid());
}

TEST(CoordinateSystemSettings, FromDirectionsGivesTheNamedFrameForAll48Inputs)
{
    // Each axis gets one of up/down, right/left, forward/back, every role once.
    const int roles[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    int checked = 0;
    for (const auto& role : roles)
    {
        for (int signs = 0; signs < 8; ++signs)
        {
            int directions[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                directions[axis] = role[axis] * ((signs >> axis) & 1 ? -1 : 1);
            }
            const Settings settings(D(directions[0]), D(directions[1]), D(directions[2]), 2.5f);
            ASSERT_TRUE(settings.IsValid()) << directions[0] << " " << directions[1] << " " << directions[2];
            EXPECT_EQ(settings.GetUnitScale(), 2.5f);

            Frame expected{};
            for (int axis = 0; axis < 3; ++axis)
            {
                const glm::vec3 unit = AxisVector(axis + 1);
                switch (directions[axis])
                {
                case 1: expected.up = unit; break;
                case -1: expected.up = -unit; break;
                case 2: expected.right = unit; break;
                case -2: expected.right = -unit; break;
                case 3: expected.forward = unit; break;
                default: expected.forward = -unit; break;
                }
            }
            const Frame actual = FrameOf(settings);
            EXPECT_EQ(actual.up, expected.up);
            EXPECT_EQ(actual.forward, expected.forward);
            EXPECT_EQ(actual.right, expected.right)
                << directions[0] << " " << directions[1] << " " << directions[2];
            ++checked;
        }
    }
    EXPECT_EQ(checked, 48);
}

TEST(CoordinateSystemSettings, SetAxisDirectionSetsUpOrViewOnly)
{
    struct Case
    {
        int axis;
        int direction;
        bool accepted;
        int up;
        int view;
    };
    const Case cases[] = {
        {3, 1, true, 3, -3},  {3, -1, true, -3, -3}, {1, 3, true, 2, -1},
        {1, -3, true, 2, 1},  {-1, 3, true, 2, 1},   {1, 2, false, 2, -3},
        {1, -2, false, 2, -3}, {1, 0, false, 2, -3},
    };
    for (const Case& c : cases)
    {
        Settings settings = Math::CoordinateSystem::s_Hubra;
        EXPECT_EQ(settings.SetAxisDirection(A(c.axis), D(c.direction)), c.accepted);
        EXPECT_EQ(settings.GetUp(), A(c.up)) << c.axis << " " << c.direction;
        EXPECT_EQ(settings.GetView(), V(c.view)) << c.axis << " " << c.direction;
        // The handedness is never recomputed.
        EXPECT_EQ(settings.GetHandedness(), Handedness::Left);
    }
}

// ---------------------------------------------------------------- Converter

TEST(CoordinateSystemConverter, IdenticalSettingsNeedNoConversion)
{
    const Converter converter(Math::CoordinateSystem::s_Unity, Math::CoordinateSystem::s_Hubra);
    EXPECT_FALSE(converter.GetConversionRequired());
    EXPECT_TRUE(converter.GetConversionValid());
    EXPECT_EQ(converter.GetConversionInvalidityReason(), "");
    for (const glm::vec3& p : SamplePositions())
    {
        EXPECT_EQ(converter.ConvertPosition(p), p);
        EXPECT_EQ(converter.ConvertScale(p), p);
    }
    for (const glm::quat& q : SampleRotations())
    {
        EXPECT_TRUE(SameRotation(converter.ConvertRotation(q), q, 1e-6f));
    }

    // Identical but invalid settings still need no conversion and are valid.
    const Converter empty{Settings(), Settings()};
    EXPECT_FALSE(empty.GetConversionRequired());
    EXPECT_TRUE(empty.GetConversionValid());
}

TEST(CoordinateSystemConverter, UnrealToHubraPermutesAndScales)
{
    const Converter converter(Math::CoordinateSystem::s_Unreal, Math::CoordinateSystem::s_Hubra);
    EXPECT_TRUE(converter.GetConversionRequired());
    EXPECT_TRUE(converter.GetConversionValid());
    const glm::vec3 position = converter.ConvertPosition(glm::vec3(100.0f, 200.0f, 300.0f));
    EXPECT_FLOAT_EQ(position.x, 2.0f);
    EXPECT_FLOAT_EQ(position.y, 3.0f);
    EXPECT_FLOAT_EQ(position.z, 1.0f);
    EXPECT_EQ(converter.ConvertScale(glm::vec3(1.0f, 2.0f, 3.0f)), glm::vec3(2.0f, 3.0f, 1.0f));
}

TEST(CoordinateSystemConverter, GlmToHubraSwapsAxesAndMirrorsRotations)
{
    const Converter converter(Math::CoordinateSystem::s_Glm, Math::CoordinateSystem::s_Hubra);
    EXPECT_EQ(converter.ConvertPosition(glm::vec3(1.0f, 2.0f, 3.0f)), glm::vec3(1.0f, 3.0f, 2.0f));
    // 90 degrees about the source's up (+Z) is 90 degrees about the target's
    // up (+Y) in the opposite sense: the frames differ in handedness.
    const glm::quat aboutUp = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    const glm::quat expected = glm::angleAxis(glm::radians(-90.0f), glm::vec3(0, 1, 0));
    EXPECT_TRUE(SameRotation(converter.ConvertRotation(aboutUp), expected, 1e-6f));
}

TEST(CoordinateSystemConverter, DoubleAndSinglePrecisionRotationsAgree)
{
    const Converter converter(Math::CoordinateSystem::s_Unreal, Math::CoordinateSystem::s_OpenCV);
    for (const glm::quat& q : SampleRotations())
    {
        const glm::dquat wide = converter.ConvertRotation(glm::dquat(q));
        EXPECT_EQ(converter.ConvertRotation(q), glm::quat(wide));
    }
}

TEST(CoordinateSystemConverter, EightValueConstructorMatchesSettingsConstructor)
{
    const Converter fromSettings(Math::CoordinateSystem::s_Art, Math::CoordinateSystem::s_Unity);
    const Converter fromValues(A(3), V(-1), H(1), 0.001f, A(2), V(-3), H(-1), 1.0f);
    EXPECT_EQ(fromValues.GetConversionRequired(), fromSettings.GetConversionRequired());
    EXPECT_EQ(fromValues.GetConversionValid(), fromSettings.GetConversionValid());
    for (const glm::vec3& p : SamplePositions())
    {
        EXPECT_EQ(fromValues.ConvertPosition(p), fromSettings.ConvertPosition(p));
    }
    for (const glm::quat& q : SampleRotations())
    {
        EXPECT_EQ(fromValues.ConvertRotation(q), fromSettings.ConvertRotation(q));
    }
}

struct InvalidCase
{
    const char* name;
    Settings from;
    Settings to;
    const char* reason;
};

class CoordinateSystemConverterInvalid : public ::testing::TestWithParam<InvalidCase>
{
};

TEST_P(CoordinateSystemConverterInvalid, ReportsTheReasonAndConvertsUnchanged)
{
    const InvalidCase& c = GetParam();
    const Converter converter(c.from, c.to);
    EXPECT_TRUE(converter.GetConversionRequired());
    EXPECT_FALSE(converter.GetConversionValid());
    EXPECT_EQ(converter.GetConversionInvalidityReason(), c.reason);
    for (const glm::vec3& p : SamplePositions())
    {
        EXPECT_EQ(converter.ConvertPosition(p), p);
        EXPECT_EQ(converter.ConvertScale(p), p);
    }
    for (const glm::quat& q : SampleRotations())
    {
        EXPECT_TRUE(SameRotation(converter.ConvertRotation(q), q, 1e-6f));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CoordinateSystemConverterInvalid,
    ::testing::Values(
        InvalidCase{"ViewAlongUp", Settings(A(2), V(-2), H(-1), 1.0f), Math::CoordinateSystem::s_Hubra,
                    "View and up vector coincide"},
        InvalidCase{"TargetViewAlongUp", Math::CoordinateSystem::s_Unreal, Settings(A(1), V(1), H(1), 1.0f),
                    "View and up vector coincide"},
        InvalidCase{"ZeroSourceScale", Settings(A(2), V(-3), H(-1), 0.0f), Math::CoordinateSystem::s_Unreal,
                    "One or more settings is Invalid"},
        InvalidCase{"ZeroTargetScale", Math::CoordinateSystem::s_Unreal, Settings(A(2), V(-3), H(-1), 0.0f),
                    "One or more settings is Invalid"},
        InvalidCase{"EmptySource", Settings(), Math::CoordinateSystem::s_Hubra, "One or more settings is Invalid"},
        InvalidCase{"NoHandedness", Settings(A(2), V(-3), H(0), 1.0f), Math::CoordinateSystem::s_Glm,
                    "One or more settings is Invalid"},
        InvalidCase{"CodeOutOfRange", Settings(A(4), V(-3), H(-1), 1.0f), Math::CoordinateSystem::s_Hubra, ""},
        InvalidCase{"HandednessOutOfRange", Settings(A(2), V(-3), H(2), 1.0f), Math::CoordinateSystem::s_Hubra,
                    ""}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

TEST(CoordinateSystemConverter, UnusableUnitScalesLeaveThePositionSize)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float scales[] = {-1.0f, -0.01f, nan, infinity};
    for (const float scale : scales)
    {
        // Unreal-like axes with an unusable scale, into the engine's frame.
        const Converter converter(Settings(A(3), V(-1), H(-1), scale), Math::CoordinateSystem::s_Hubra);
        EXPECT_TRUE(converter.GetConversionValid()) << scale;
        const glm::vec3 position = converter.ConvertPosition(glm::vec3(100.0f, 200.0f, 300.0f));
        EXPECT_EQ(position, glm::vec3(200.0f, 300.0f, 100.0f)) << scale;
    }
}

// ------------------------------------------------- the per-frame rotation path

// The same value, component by component: equal (an exact zero may differ in
// sign) or, for a rotation that is not finite, NaN where the converter gives NaN.
bool SameValue(const glm::quat& a, const glm::quat& b)
{
    for (int i = 0; i < 4; ++i)
    {
        const bool bothNaN = std::isnan(a[i]) && std::isnan(b[i]);
        if (!bothNaN && !(a[i] == b[i]))
        {
            return false;
        }
    }
    return true;
}

// Rotations as a converter meets them: the samples, turns of exactly 90 and
// 180 degrees (ties between components), unnormalised and zero quaternions,
// rotations with exact zeros, and a few that are not finite.
std::vector<glm::quat> AwkwardRotations()
{
    std::vector<glm::quat> rotations = SampleRotations();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float h = std::sqrt(0.5f);
    for (const glm::quat& q : std::vector<glm::quat>{
             {h, h, 0.0f, 0.0f},    {h, 0.0f, -h, 0.0f},     {0.0f, 0.0f, 0.0f, 1.0f},  {0.5f, -0.5f, 0.5f, -0.5f},
             {-h, 0.0f, 0.0f, h},   {0.0f, h, h, 0.0f},      {0.0f, 0.0f, 0.0f, 0.0f},  {-1.0f, 0.0f, 0.0f, 0.0f},
             {2.0f, 0.5f, 0.0f, -1.0f}, {1e-20f, 0.0f, 3e-20f, 0.0f}, {1e19f, -1e19f, 0.0f, 1e18f},
             {inf, 0.0f, 0.0f, 0.0f}, {1.0f, nan, 0.0f, 0.0f}, {0.0f, 0.0f, -inf, 1.0f}})
    {
        rotations.push_back(q);
    }
    uint32_t state = 12345u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    for (int i = 0; i < 12; ++i)
    {
        const glm::quat q(next(), next(), next(), next());
        rotations.push_back(q);
        rotations.push_back(glm::normalize(q));
    }
    return rotations;
}

TEST(CoordinateSystemRotationConverter, GivesTheConvertersRotationsForEveryPairOfSystems)
{
    // All 48 frames from axis directions, both ways round, plus settings that
    // cannot be converted (the converter's bare round trip).
    const int roles[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    std::vector<Settings> frames{Settings(), Settings(Axis::PositiveY, AxisView::PositiveY, Handedness::Left, 1.0f)};
    for (const auto& role : roles)
    {
        for (int signs = 0; signs < 8; ++signs)
        {
            int d[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                d[axis] = role[axis] * ((signs >> axis) & 1 ? -1 : 1);
            }
            frames.emplace_back(D(d[0]), D(d[1]), D(d[2]), 1.0f);
        }
    }
    const std::vector<glm::quat> rotations = AwkwardRotations();
    int compared = 0;
    for (const Settings& from : frames)
    {
        for (const Settings& to : frames)
        {
            const Converter converter(from, to);
            const RotationConverter fast(converter);
            for (const glm::quat& q : rotations)
            {
                const glm::quat expected = converter.ConvertRotation(q);
                const glm::quat actual = fast.Convert(q);
                ASSERT_TRUE(SameValue(actual, expected))
                    << "rotation " << q.w << " " << q.x << " " << q.y << " " << q.z << ": " << actual.w << " "
                    << actual.x << " " << actual.y << " " << actual.z << " instead of " << expected.w << " "
                    << expected.x << " " << expected.y << " " << expected.z;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 50 * 50 * static_cast<int>(rotations.size()));
}

// ------------------------------------------------- every pair of presets

class CoordinateSystemPresetPairs : public ::testing::TestWithParam<std::tuple<size_t, size_t>>
{
protected:
    const Settings& From() const { return s_Presets[std::get<0>(GetParam())].settings; }
    const Settings& To() const { return s_Presets[std::get<1>(GetParam())].settings; }
};

TEST_P(CoordinateSystemPresetPairs, ConverterIsValid)
{
    const Converter converter(From(), To());
    EXPECT_TRUE(converter.GetConversionValid());
    EXPECT_EQ(converter.GetConversionInvalidityReason(), "");
    EXPECT_EQ(converter.GetConversionRequired(), !From().Equals(To()));
}

TEST_P(CoordinateSystemPresetPairs, ReferenceDirectionsMapOntoEachOther)
{
    const Converter converter(From(), To());
    const float factor = From().GetUnitScale() / To().GetUnitScale();
    const Frame from = FrameOf(From());
    const Frame to = FrameOf(To());
    EXPECT_TRUE(VecNear(converter.ConvertPosition(from.up), to.up * factor, 1e-6f * factor));
    EXPECT_TRUE(VecNear(converter.ConvertPosition(from.forward), to.forward * factor, 1e-6f * factor));
    EXPECT_TRUE(VecNear(converter.ConvertPosition(from.right), to.right * factor, 1e-6f * factor));
}

TEST_P(CoordinateSystemPresetPairs, PositionsRoundTrip)
{
    const Converter there(From(), To());
    const Converter back(To(), From());
    for (const glm::vec3& p : SamplePositions())
    {
        EXPECT_TRUE(VecNear(back.ConvertPosition(there.ConvertPosition(p)), p, 1e-6f * (1.0f + glm::length(p))));
        // Scales follow the axes only, exactly.
        EXPECT_EQ(back.ConvertScale(there.ConvertScale(p)), p);
    }
}

TEST_P(CoordinateSystemPresetPairs, RotationsRoundTrip)
{
    const Converter there(From(), To());
    const Converter back(To(), From());
    for (const glm::quat& q : SampleRotations())
    {
        const glm::quat converted = there.ConvertRotation(q);
        EXPECT_NEAR(glm::length(converted), 1.0f, 1e-6f);
        EXPECT_TRUE(SameRotation(back.ConvertRotation(converted), q, 1e-6f));
    }
}

TEST_P(CoordinateSystemPresetPairs, PositionsAndRotationsAgree)
{
    // Rotating a converted point by the converted rotation gives the converted
    // rotated point.
    const Converter converter(From(), To());
    const float factor = From().GetUnitScale() / To().GetUnitScale();
    for (const glm::quat& q : SampleRotations())
    {
        const glm::quat converted = converter.ConvertRotation(q);
        for (const glm::vec3& p : SamplePositions())
        {
            const glm::vec3 expected = converter.ConvertPosition(q * p);
            const glm::vec3 actual = converted * converter.ConvertPosition(p);
            EXPECT_TRUE(VecNear(actual, expected, 2e-5f * factor * (1.0f + glm::length(p))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPresets, CoordinateSystemPresetPairs,
                         ::testing::Combine(::testing::Range<size_t>(0, s_Presets.size()),
                                            ::testing::Range<size_t>(0, s_Presets.size())),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             return std::string(s_Presets[std::get<0>(info.param)].name) + "To" +
                                    s_Presets[std::get<1>(info.param)].name;
                         });
} // namespace
