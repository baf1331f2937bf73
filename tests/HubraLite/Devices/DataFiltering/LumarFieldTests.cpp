// The fingertip pipeline of the magnetic-sensor gloves: the dipole field
// mathematics, the polar filter and the sensor filter that chains them.
#include <cmath>
#include <limits>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DataFiltering/EMFCalculation.h"
#include "HubraLite/Devices/DataFiltering/PolarFilter.h"
#include "HubraLite/Devices/DataFiltering/SensorFilter.h"
#include "HubraLite/Devices/Gloves/Veldra/VeldraGlove.h"
#include "Math/CoordinateSystem.h"

namespace LumarFieldTests
{
namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using HubraLite::Devices::DataFiltering::Lumar::EMFCalculation;
using HubraLite::Devices::DataFiltering::Lumar::PolarCoordinate;
using HubraLite::Devices::DataFiltering::Lumar::PolarFilter;
using HubraLite::Devices::DataFiltering::Lumar::SensorFilter;
using HubraLite::Devices::Gloves::VeldraGlove;

constexpr float s_Pi = 3.1415927f;
constexpr float s_Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float s_Inf = std::numeric_limits<float>::infinity();

glm::mat4 Diagonal(float a, float b, float c)
{
    glm::mat4 m(1.0f);
    m[0][0] = a;
    m[1][1] = b;
    m[2][2] = c;
    return m;
}

bool IsFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const glm::quat& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

void ExpectVecNear(const glm::vec3& expected, const glm::vec3& actual, float tolerance)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The same rotation (either sign).
void ExpectRotationNear(const glm::quat& expected, const glm::quat& actual, float tolerance)
{
    EXPECT_NEAR(1.0f, std::fabs(glm::dot(expected, actual)), tolerance)
        << "expected (" << expected.w << ", " << expected.x << ", " << expected.y << ", " << expected.z << ") got ("
        << actual.w << ", " << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

// The rho value with which the radius formula gives the distance of the
// position for the field's strength.
float RhoFor(const glm::mat3& field, float distance)
{
    const float norm = EMFCalculation::FrobeniusNorm(glm::mat4(field));
    return 20.0f * std::log10(norm) + 60.0f * std::log10(distance / VeldraGlove::s_CalibratedDistance);
}

// A measured field in the sensor's axes: the dipole field at the position,
// turned by the angle about the position's own axis (which keeps the position
// and gives that rotation).
glm::mat3 MeasuredField(const glm::vec3& position, float angle)
{
    const glm::mat4 dipole = EMFCalculation::CalculateMagneticFieldMatrix(position, glm::length(position));
    const glm::mat3 turn = glm::mat3_cast(glm::angleAxis(angle, glm::normalize(position)));
    return glm::mat3(dipole) * glm::transpose(turn);
}

TEST(LumarFieldTest, DipoleFieldAndEigenvalueTables)
{
    const glm::mat4 field = EMFCalculation::CalculateMagneticFieldMatrix(glm::vec3(0.0f, 0.0f, 0.1f), 0.1f);
    const glm::mat4 expected = Diagonal(-1000.0f, -1000.0f, 2000.0f);
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            EXPECT_NEAR(expected[column][row], field[column][row], 0.05f) << row << ", " << column;
        }
    }

    struct Case
    {
        const char* name;
        glm::mat4 matrix;
        float eigenValue;
        float tolerance;
    };
    glm::mat4 coupled(1.0f);
    coupled[0][0] = 2.0f;
    coupled[1][1] = 2.0f;
    coupled[1][0] = coupled[0][1] = 1.0f;
    const Case cases[] = {
        // Diagonal: the third diagonal element, whatever the others are.
        {"diag(5, 9, 2)", Diagonal(5.0f, 9.0f, 2.0f), 2.0f, 0.0f},
        {"dipole", field, 2000.0f, 0.5f},
        // Eigenvalues 3, 1 and 1.
        {"coupled", coupled, 3.0f, 1e-5f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.eigenValue, EMFCalculation::ExtractEigenValue(c.matrix), c.tolerance) << c.name;
    }
    EXPECT_FLOAT_EQ(-90.0f, EMFCalculation::Determinant(Diagonal(-1.0f, 9.0f, 10.0f)));
}

TEST(LumarFieldTest, MatrixHelpersWorkOnTheThreeByThreeBlockOnly)
{
    const glm::mat4 doubled = EMFCalculation::MultiplyMatrixScalar(glm::mat4(1.0f), 2.0f);
    EXPECT_EQ(Diagonal(2.0f, 2.0f, 2.0f) - glm::mat4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), doubled);
    EXPECT_EQ(0.0f, doubled[3][3]);
    const glm::mat4 sum = EMFCalculation::AdditionMatrixMatrix(glm::mat4(1.0f), glm::mat4(1.0f));
    EXPECT_EQ(2.0f, sum[1][1]);
    EXPECT_EQ(0.0f, sum[3][3]);
    EXPECT_FLOAT_EQ(2.0f, EMFCalculation::FrobeniusNorm(glm::mat4(1.0f)));

    EXPECT_EQ(glm::vec3(1, 0, 0), EMFCalculation::UpdateSigns(glm::vec3(1, 0, 0), glm::vec3(0, 0, 0)));
    EXPECT_EQ(glm::vec3(-1, 0, 0), EMFCalculation::UpdateSigns(glm::vec3(1, 0, 0), glm::vec3(-1, 0, 0)));
    EXPECT_EQ(glm::vec3(1, 2, 3), EMFCalculation::UpdateSigns(glm::vec3(1, 2, 3), glm::vec3(0.5f, 1, 1)));

    // Rows of diag(1, 2, 3) with eigenvalue 3 -> (0, 0, 1).
    ExpectVecNear(glm::vec3(0, 0, 1),
                  EMFCalculation::EigenVector(glm::vec3(1, 0, 0), glm::vec3(0, 2, 0), glm::vec3(0, 0, 3), 3.0f), 0.0f);
}

TEST(LumarFieldTest, RadiusFollowsTheFieldLevel)
{
    EMFCalculation solver;
    float radius = -1.0f;
    // A zero field widened: norm 1, so the radius is d 10^(rho / 60).
    ASSERT_TRUE(solver.CalculateRadius(glm::mat4(glm::mat3(0.0f)), 0.115f, 60.0f, radius));
    EXPECT_NEAR(1.15f, radius, 1e-5f);
    // Norm 1000 (the corner 1 is negligible): a tenth.
    glm::mat4 strong(0.0f);
    strong[0][0] = 1000.0f;
    ASSERT_TRUE(solver.CalculateRadius(strong, 0.115f, 60.0f, radius));
    EXPECT_NEAR(0.115f, radius, 1e-5f);
    // No norm: refused, radius 0.
    EXPECT_FALSE(solver.CalculateRadius(glm::mat4(0.0f), 0.115f, 60.0f, radius));
    EXPECT_EQ(0.0f, radius);
    glm::mat4 broken(1.0f);
    broken[1][1] = s_Nan;
    EXPECT_FALSE(solver.CalculateRadius(broken, 0.115f, 60.0f, radius));
}

TEST(LumarFieldTest, ADipoleFieldGivesItsPositionAndTheIdentityRotation)
{
    EMFCalculation solver;
    const glm::vec3 position(0.03f, 0.02f, 0.05f);
    const float radius = glm::length(position);
    const glm::mat4 field = EMFCalculation::CalculateMagneticFieldMatrix(position, radius);

    glm::vec3 found;
    ASSERT_TRUE(solver.CalculatePostion(field, radius, found));
    ExpectVecNear(position, found, 1e-4f);
    EXPECT_EQ(found, solver.GetPreviousPosition());

    glm::quat rotation;
    ASSERT_TRUE(solver.CalculateRotation(field, found, radius, rotation));
    ExpectRotationNear(glm::quat(1, 0, 0, 0), rotation, 1e-4f);

    // A field turned about the position's axis keeps the position and gives
    // that turn.
    const float angle = 0.8f;
    const glm::mat4 turned(MeasuredField(position, angle));
    ASSERT_TRUE(solver.CalculatePostion(turned, radius, found));
    ExpectVecNear(position, found, 1e-4f);
    ASSERT_TRUE(solver.CalculateRotation(turned, found, radius, rotation));
    ExpectRotationNear(glm::angleAxis(angle, glm::normalize(position)), rotation, 1e-4f);

    // Mirrored previous position: the opposite direction is chosen.
    solver.InvertFilter();
    ASSERT_TRUE(solver.CalculatePostion(field, radius, found));
    ExpectVecNear(-position, found, 1e-4f);

    // A zero field has no eigenvector: refused, position zero, previous kept.
    const glm::vec3 previous = solver.GetPreviousPosition();
    EXPECT_FALSE(solver.CalculatePostion(glm::mat4(glm::mat3(0.0f)), radius, found));
    EXPECT_EQ(glm::vec3(0.0f), found);
    EXPECT_EQ(previous, solver.GetPreviousPosition());
}

TEST(LumarPolarFilterTest, ConversionTable)
{
    struct Case
    {
        glm::vec3 cartesian;
        glm::vec3 polar;
    };
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0}},
        {{0, 0, 1}, {1, s_Pi / 2, 0}},
        {{0, 0, -1}, {1, -s_Pi / 2, 0}},
        {{-1, 0, 0}, {1, s_Pi, 0}},
        // Tiny negative x becomes -epsilon: pi is added.
        {{-1e-8f, 0, 1}, {1, s_Pi / 2, 0}},
        // On the y axis and at the origin: angles 0 instead of NaN.
        {{0, 2, 0}, {2, 0, s_Pi / 2}},
        {{0, -2, 0}, {2, 0, -s_Pi / 2}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cartesian.x << ", " << c.cartesian.y << ", " << c.cartesian.z);
        const glm::vec3 polar = PolarCoordinate::ToPolarVector(c.cartesian);
        ExpectVecNear(c.polar, polar, 1e-5f);
        ExpectVecNear(c.cartesian, PolarCoordinate::ToCartesian(polar), 1e-5f);
    }
    const PolarCoordinate a(1, 2, 3);
    const PolarCoordinate b(3, 2, 1);
    EXPECT_EQ(glm::vec3(2, 2, 2), PolarCoordinate::Lerp(a, b, 0.5f).GetPolarVector());
    EXPECT_EQ(glm::vec3(-1, -2, -3), (-a).GetPolarVector());
    EXPECT_EQ(glm::vec3(2, 4, 6), (a *= 2.0f).GetPolarVector());
    EXPECT_EQ(glm::vec3(1, 2, 3), a.GetPolarVector());
    EXPECT_FLOAT_EQ(14.0f, a.SqrMagnitude());
}

TEST(LumarPolarFilterTest, SmallStepsAreDampedByTheirSquareAndLargeOnesPass)
{
    struct Case
    {
        float radius;
        float distanceWeight;
    };
    // Max distance 0.3: at 0.1 the weight is 0.08 / 0.09, at 0.3 or beyond
    // its floor.
    const Case cases[] = {{0.1f, 0.08f / 0.09f}, {0.3f, 0.05f}, {0.5f, 0.05f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.radius);
        PolarFilter filter(0.3f, 500.0f);
        const PolarCoordinate start(c.radius - 0.001f, 0.01f, 0.02f);
        // The first value is far from (0, 0, 0): it passes unchanged.
        EXPECT_EQ(start.GetPolarVector(), filter.Filter(start).GetPolarVector());
        // A step whose weighted size exceeds 1 passes as well.
        const PolarCoordinate jump(c.radius - 0.001f, 0.01f, 1.02f);
        EXPECT_EQ(jump.GetPolarVector(), filter.Filter(jump).GetPolarVector());
        EXPECT_EQ(start.GetPolarVector(), filter.Filter(start).GetPolarVector());
        const PolarCoordinate next(c.radius, 0.011f, 0.021f);
        const float t = 3e-6f * c.distanceWeight * 500.0f;
        filter.InvertFilter();
        const glm::vec3 output = filter.Filter(next).GetPolarVector();
        EXPECT_EQ(output, filter.GetPrevious().GetPolarVector());
        // Each angle moved the fraction t of its step of 0.001 (small angles,
        // so that the float rounding stays far below the move).
        for (int i = 1; i < 3; ++i)
        {
            const double moved = (static_cast<double>(output[i]) - start.GetPolarVector()[i]) /
                                 (static_cast<double>(next.GetPolarVector()[i]) - start.GetPolarVector()[i]);
            EXPECT_NEAR(t, moved, t * 0.1) << i;
        }
    }
}

TEST(LumarPolarFilterTest, IdentityYOnlyHalfTurnAndBrokenRotationsNeverLeaveANonFiniteValue)
{
    PolarFilter filter(SensorFilter::s_VeldraRotationPolarMaxDistance, SensorFilter::s_VeldraRotationPolarFilterFactor);
    const glm::quat identity(1, 0, 0, 0);
    const glm::quat yOnly = glm::angleAxis(0.7f, glm::vec3(0, 1, 0));
    const glm::quat halfTurn(0.0f, 0.0f, 1.0f, 0.0f);
    const glm::quat nearHalfTurn = glm::normalize(glm::quat(1e-30f, 0.3f, 0.9f, 0.1f));
    const glm::quat tilted = glm::angleAxis(2.5f, glm::normalize(glm::vec3(1, 2, 3)));
    const std::vector<glm::quat> inputs = {identity, yOnly, -yOnly, halfTurn, nearHalfTurn, tilted,
                                           glm::quat(s_Nan, 0, 0, 0), glm::quat(1, s_Inf, 0, 0)};

    // The identity alone stays the identity (no 0 / 0 in the polar form).
    ExpectRotationNear(identity, filter.Filter(identity), 0.0f);
    EXPECT_TRUE(filter.GetPrevious().IsFinite());
    // A rotation about y alone: the first step is large, so it passes.
    ExpectRotationNear(yOnly, filter.Filter(yOnly), 1e-6f);
    // A half turn has no rotation vector: passed through, the state untouched.
    const glm::vec3 before = filter.GetPrevious().GetPolarVector();
    EXPECT_EQ(halfTurn, filter.Filter(halfTurn));
    EXPECT_EQ(before, filter.GetPrevious().GetPolarVector());
    // Broken input: the previous output again.
    ExpectRotationNear(yOnly, filter.Filter(glm::quat(s_Nan, 0, 0, 0)), 1e-6f);

    for (int frame = 0; frame < 3000; ++frame)
    {
        const glm::quat output = filter.Filter(inputs[static_cast<size_t>(frame) % inputs.size()]);
        ASSERT_TRUE(IsFinite(output)) << "frame " << frame;
        ASSERT_TRUE(filter.GetPrevious().IsFinite()) << "frame " << frame;
        ASSERT_GE(output.w, 0.0f) << "frame " << frame;
    }
    // Still working: the identity comes back.
    for (int frame = 0; frame < 10; ++frame)
    {
        filter.Filter(identity);
    }
    ExpectRotationNear(identity, filter.Filter(identity), 1e-4f);

    PolarFilter positions(1.0f, 3000.0f);
    for (const glm::vec3& value : {glm::vec3(0.0f), glm::vec3(0, 0.05f, 0), glm::vec3(s_Nan, 0, 0), glm::vec3(1e30f)})
    {
        EXPECT_TRUE(IsFinite(positions.Filter(value)));
        EXPECT_TRUE(positions.GetPrevious().IsFinite());
    }
}

TEST(LumarSensorFilterTest, HemisphereTable)
{
    struct Case
    {
        int sensor;
        Side side;
        glm::vec3 position;
        bool mirrored;
    };
    const Case cases[] = {
        {2, Side::Left, {0.01f, 0.01f, -0.06f}, true},
        {2, Side::Right, {0.01f, 0.01f, -0.06f}, true},
        {2, Side::Left, {0.01f, 0.06f, -0.06f}, false},
        {2, Side::Left, {0.01f, 0.01f, -0.05f}, false},
        {4, Side::Left, {0.0f, 0.0f, -0.051f}, true},
        {0, Side::Right, {0.01f, 0.01f, 0.0f}, true},
        {0, Side::Left, {0.01f, 0.01f, 0.0f}, false},
        {0, Side::Left, {-0.01f, 0.01f, 0.0f}, true},
        {0, Side::Right, {0.0f, 0.01f, 0.0f}, false},
        {0, Side::Invalid, {-0.01f, 0.01f, 0.0f}, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.mirrored, SensorFilter::AutoAlignPosition(c.sensor, c.side, c.position))
            << c.sensor << " side " << static_cast<int>(c.side) << " at " << c.position.x << ", " << c.position.y
            << ", " << c.position.z;
    }
}

TEST(LumarSensorFilterTest, APositionInTheWrongHemisphereIsMirroredAndTheRotationTurnedAQuarter)
{
    const Math::CoordinateSystem::Converter toSensor(Math::CoordinateSystem::s_Hubra, VeldraGlove::s_SensorAxes);
    // In engine axes; the first eigenvector keeps a positive third sensor
    // component, which this position has.
    const glm::vec3 engine(0.01f, -0.01f, -0.06f);
    const glm::vec3 sensor = toSensor.ConvertPosition(engine);
    ASSERT_GT(sensor.z, 0.0f);
    const glm::mat3 field = MeasuredField(sensor, 0.0f);

    SensorFilter filter(2, Side::Left, DeviceFamilyType::VeldraPro, VeldraGlove::s_SensorAxes,
                        VeldraGlove::s_CalibratedDistance, RhoFor(field, glm::length(sensor)));
    EXPECT_TRUE(filter.HasPositionFilter());
    EXPECT_FALSE(filter.HasRotationFilter());
    glm::vec3 position;
    glm::quat rotation;
    ASSERT_TRUE(filter.Evaluate(field, position, rotation));
    ExpectVecNear(-engine, position, 1e-4f);
    // The dipole's own field: the identity, turned a quarter about y.
    ExpectRotationNear(SensorFilter::s_QuarterTurn, rotation, 1e-4f);

    // An all-zero matrix: a radius exists but no eigenvector.
    EXPECT_FALSE(filter.Evaluate(glm::mat3(0.0f), position, rotation));
    EXPECT_EQ(glm::vec3(0.0f), position);
    EXPECT_EQ(glm::quat(1, 0, 0, 0), rotation);

    // Without a position filter (a family outside the magnetic lines) the
    // position passes unsmoothed instead of failing.
    SensorFilter bare(2, Side::Left, DeviceFamilyType::Tarvi2, VeldraGlove::s_SensorAxes,
                      VeldraGlove::s_CalibratedDistance, RhoFor(field, glm::length(sensor)));
    EXPECT_FALSE(bare.HasPositionFilter());
    ASSERT_TRUE(bare.Evaluate(field, position, rotation));
    ExpectVecNear(-engine, position, 1e-4f);
}

TEST(LumarSensorFilterTest, ThousandsOfIdentityHalfTurnAndBrokenFieldsKeepEveryOutputFinite)
{
    const glm::vec3 sensor(0.02f, -0.03f, 0.05f);
    const float radius = glm::length(sensor);
    std::vector<glm::mat3> fields = {
        MeasuredField(sensor, 0.0f),          // identity rotation
        MeasuredField(sensor, s_Pi),          // half turn
        MeasuredField(sensor, s_Pi - 1e-6f),  // nearly a half turn
        MeasuredField(sensor, 1.3f),
        MeasuredField(sensor, -2.9f),
        glm::mat3(0.0f),
        glm::mat3(s_Nan),
        glm::mat3(1e30f),
        glm::mat3(1e-30f),
    };
    for (const DeviceFamilyType family : {DeviceFamilyType::Veldra, DeviceFamilyType::VeldraProHaptics})
    {
        SCOPED_TRACE(static_cast<int>(family));
        SensorFilter filter(1, Side::Right, family, VeldraGlove::s_SensorAxes, VeldraGlove::s_CalibratedDistance,
                            RhoFor(fields[0], radius));
        int accepted = 0;
        for (int frame = 0; frame < 3000; ++frame)
        {
            glm::vec3 position;
            glm::quat rotation;
            const bool ok = filter.Evaluate(fields[static_cast<size_t>(frame) % fields.size()], position, rotation);
            accepted += ok ? 1 : 0;
            ASSERT_TRUE(IsFinite(position)) << "frame " << frame;
            ASSERT_TRUE(IsFinite(rotation)) << "frame " << frame;
        }
        EXPECT_GT(accepted, 1000);
        // The identity field still yields the quarter turn afterwards.
        glm::vec3 position;
        glm::quat rotation;
        for (int frame = 0; frame < 50; ++frame)
        {
            ASSERT_TRUE(filter.Evaluate(fields[0], position, rotation));
        }
        ExpectRotationNear(SensorFilter::s_QuarterTurn, rotation, 1e-3f);
        EXPECT_NEAR(radius, glm::length(position), 1e-3f);
    }
}
} // namespace
} // namespace LumarFieldTests
