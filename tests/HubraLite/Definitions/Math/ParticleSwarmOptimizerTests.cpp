/*
 * Checks a particle swarm optimizer from its random numbers and single particles up to whole runs
 * on problems with known minima. A test fills Parameters with start values and bounds, gives
 * FunctionOptimizer an error function and passes the pointer list to Optimize, which leaves the
 * best values found in those same parameters. Every point tried is recorded on the way, so tests
 * can also judge the number, range and repeatability of evaluations. A seed has to be set before
 * Optimize for a run to be repeatable.
 */
#include <cfloat>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Math/ParticleSwarmOptimizer.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::Math::BaseParameter;
using HubraLite::Definitions::Math::BaseParticleSwarmOptimizer;
using HubraLite::Definitions::Math::Particle;
using HubraLite::Definitions::Math::SwarmRandom;

// Adds no behaviour of its own; it only passes the start value and bounds on to the base.
class TestParameter : public BaseParameter
{
public:
    TestParameter(float value, float minValue, float maxValue) : BaseParameter(value, minValue, maxValue) {}
};

// Error from a function of the parameter values; records every evaluated
// point.
class FunctionOptimizer : public BaseParticleSwarmOptimizer
{
public:
    using Function = std::function<float(const std::vector<float>&)>;

    FunctionOptimizer(uint32_t particles, uint32_t iterations, Function function)
        : BaseParticleSwarmOptimizer(particles, iterations), m_Function(std::move(function))
    {
    }

    // Called back by Optimize with the candidate already stored in the parameters, so the values
    // are read from the list afresh on each call. The recording is unsynchronised, which means one
    // optimizer must not be evaluated from several threads at once.
    float CalculateError(const std::vector<BaseParameter*>* parameters) override
    {
        std::vector<float> values;
        for (const BaseParameter* parameter : *parameters)
        {
            values.push_back(parameter->GetValue());
        }
        m_Evaluated.push_back(values);
        return m_Function(values);
    }

    const std::vector<std::vector<float>>& Evaluated() const { return m_Evaluated; }

private:
    Function m_Function;
    // One entry per evaluation in call order, the start values first. Nothing clears it, so a
    // second Optimize on the same object would append to it.
    std::vector<std::vector<float>> m_Evaluated;
};

// Owns the parameters and keeps the raw pointer list that the optimizer takes. The pointers stay
// valid when the vectors grow, because each parameter lives in its own heap allocation, but they
// must not outlive this object.
struct Parameters
{
    std::vector<std::unique_ptr<TestParameter>> owned;
    std::vector<BaseParameter*> list;

    // Both vectors grow together, so index i means the same parameter in each.
    void Add(float value, float minValue, float maxValue)
    {
        owned.push_back(std::make_unique<TestParameter>(value, minValue, maxValue));
        list.push_back(owned.back().get());
    }
    float Value(size_t i) const { return owned[i]->GetValue(); }
};

// Smallest at (1.5, -2, 0.25), where it is 0. Needs at least three values.
float ShiftedParaboloid(const std::vector<float>& v)
{
    const float dx = v[0] - 1.5f;
    const float dy = v[1] + 2.0f;
    const float dz = v[2] - 0.25f;
    return dx * dx + dy * dy + dz * dz;
}

TEST(SwarmRandom, FloatsLieInTheUnitIntervalAndRepeatForOneSeed)
{
    SwarmRandom first(1234u);
    SwarmRandom second(1234u);
    for (int i = 0; i < 10000; ++i)
    {
        const float a = first.NextFloat();
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 1.0f);
        // Both generators advance in step, so one extra draw in either would break the match from
        // there on.
        EXPECT_EQ(a, second.NextFloat());
    }
    SwarmRandom uniform(7u);
    for (int i = 0; i < 1000; ++i)
    {
        const float u = uniform.Uniform(-2.0f, 3.0f);
        EXPECT_GE(u, -2.0f);
        // The top bound is allowed here, unlike the raw float, which must stay below 1.
        EXPECT_LE(u, 3.0f);
    }
}

TEST(SwarmRandom, FloatIsOneDrawTimesTwoToMinus32)
{
    SwarmRandom random(99u);
    std::mt19937 engine(99u);
    for (int i = 0; i < 100; ++i)
    {
        const float expected = static_cast<float>(static_cast<uint32_t>(engine())) * 2.3283064365386963e-10f;
        // The largest draws round up to 2^32 when cast to float and would give exactly 1. They are
        // held to 0.99999994, the largest float below 1, which keeps the interval half open.
        EXPECT_EQ(random.NextFloat(), expected >= 1.0f ? 0.99999994f : expected);
    }
}

TEST(SwarmRandom, DeviceSeededGeneratorsWork)
{
    // Without a seed the value cannot be predicted, so only its range is checked.
    SwarmRandom random;
    const float value = random.NextFloat();
    EXPECT_GE(value, 0.0f);
    EXPECT_LT(value, 1.0f);
}

TEST(Particle, StartsInsideTheBoxAtRest)
{
    Parameters parameters;
    parameters.Add(0.0f, -1.0f, 1.0f);
    // The given value 5 lies outside the bounds 4 to 4.5, as 0 lies outside 10 to 20 below.
    // Particles must still start inside, so their positions have to follow the bounds and not the
    // start values.
    parameters.Add(5.0f, 4.0f, 4.5f);
    parameters.Add(0.0f, 10.0f, 20.0f);
    SwarmRandom random(5u);
    for (int i = 0; i < 100; ++i)
    {
        Particle particle(&parameters.list, random);
        ASSERT_EQ(particle.GetPosition().size(), 3u);
        // With the error at FLT_MAX, any ordinary first error counts as an improvement.
        EXPECT_EQ(particle.GetBestError(), FLT_MAX);
        for (uint64_t d = 0; d < 3; ++d)
        {
            EXPECT_GE(particle.GetPosition(d), parameters.owned[d]->GetMinValue());
            EXPECT_LE(particle.GetPosition(d), parameters.owned[d]->GetMaxValue());
            EXPECT_EQ(particle.GetVelocity(d), 0.0f);
            EXPECT_EQ(particle.GetBestPosition(d), particle.GetPosition(d));
        }
    }
    Particle ownGenerator(&parameters.list);
    EXPECT_GE(ownGenerator.GetPosition(0), -1.0f);
    EXPECT_LE(ownGenerator.GetPosition(0), 1.0f);
}

TEST(Particle, UpdateBestTakesTheCurrentPosition)
{
    Parameters parameters;
    parameters.Add(0.0f, 0.0f, 1.0f);
    parameters.Add(0.0f, 0.0f, 1.0f);
    SwarmRandom random(3u);
    Particle particle(&parameters.list, random);
    particle.SetPosition(0.25f, 0);
    particle.SetPosition(0.75f, 1);
    particle.SetVelocity(-2.0f, 1);
    EXPECT_EQ(particle.GetVelocity(1), -2.0f);
    // Moving a particle does not touch its remembered best; that changes only through UpdateBest.
    // The fixed seed keeps the random start, and with it this check, the same on every run.
    EXPECT_NE(particle.GetBestPosition(0), 0.25f);
    // The caller supplies the error; the particle stores it with a copy of its whole current
    // position, without evaluating anything.
    particle.UpdateBest(0.5f);
    EXPECT_EQ(particle.GetBestError(), 0.5f);
    EXPECT_EQ(particle.GetBestPosition(0), 0.25f);
    EXPECT_EQ(particle.GetBestPosition(1), 0.75f);
}

TEST(BaseParticleSwarmOptimizer, FindsTheMinimumOfAbsoluteDistanceAndLogsOnce)
{
    // Created before the run so that the completion line is written while the capture exists.
    KalvoTest::LogCapture log;
    Parameters parameters;
    parameters.Add(9.0f, 0.0f, 10.0f);
    FunctionOptimizer optimizer(20, 50, [](const std::vector<float>& v) { return std::fabs(v[0] - 3.0f); });
    optimizer.SetSeed(42u);
    optimizer.Optimize(&parameters.list);
    EXPECT_NEAR(parameters.Value(0), 3.0f, 1e-2f);
    // The completion line must appear once per run, not once per iteration.
    EXPECT_EQ(log.Count("Optimize - Optimisation complete", 1), 1u);
    // The start values once, then every particle in every iteration.
    EXPECT_EQ(optimizer.Evaluated().size(), 1u + 20u * 50u);
}

TEST(BaseParticleSwarmOptimizer, FindsTheMinimumOfAShiftedParaboloidInABox)
{
    Parameters parameters;
    // The start is well away from the minimum: its error is 5.5^2 + 6^2 + 3.75^2 = 80.3125, so the
    // swarm has to do the work.
    parameters.Add(-4.0f, -5.0f, 5.0f);
    parameters.Add(4.0f, -5.0f, 5.0f);
    parameters.Add(4.0f, -5.0f, 5.0f);
    FunctionOptimizer optimizer(30, 100, ShiftedParaboloid);
    optimizer.SetSeed(2024u);
    optimizer.Optimize(&parameters.list);
    EXPECT_NEAR(parameters.Value(0), 1.5f, 1e-2f);
    EXPECT_NEAR(parameters.Value(1), -2.0f, 1e-2f);
    EXPECT_NEAR(parameters.Value(2), 0.25f, 1e-2f);
}

TEST(BaseParticleSwarmOptimizer, DeviceSeededRunFindsTheMinimum)
{
    Parameters parameters;
    parameters.Add(0.0f, -5.0f, 5.0f);
    parameters.Add(0.0f, -5.0f, 5.0f);
    parameters.Add(0.0f, -5.0f, 5.0f);
    FunctionOptimizer optimizer(30, 100, ShiftedParaboloid);
    optimizer.Optimize(&parameters.list);
    // The run is unseeded, so the error is judged instead of each coordinate. An error below 0.01
    // still puts every coordinate within 0.1 of the minimum.
    EXPECT_LT(ShiftedParaboloid({parameters.Value(0), parameters.Value(1), parameters.Value(2)}), 1e-2f);
}

TEST(BaseParticleSwarmOptimizer, ZeroIterationsOrParticlesKeepTheStartValues)
{
    struct Case
    {
        uint32_t particles;
        uint32_t iterations;
    };
    for (const Case& c : {Case{20, 0}, Case{0, 20}, Case{0, 0}})
    {
        Parameters parameters;
        parameters.Add(7.0f, 0.0f, 10.0f);
        FunctionOptimizer optimizer(c.particles, c.iterations,
                                    [](const std::vector<float>& v) { return std::fabs(v[0] - 3.0f); });
        optimizer.SetSeed(1u);
        optimizer.Optimize(&parameters.list);
        EXPECT_EQ(parameters.Value(0), 7.0f);
        // The start values are evaluated even when there is no swarm to run, so exactly one point
        // is recorded.
        ASSERT_EQ(optimizer.Evaluated().size(), 1u);
        EXPECT_EQ(optimizer.Evaluated()[0][0], 7.0f);
    }
}

TEST(BaseParticleSwarmOptimizer, OptimalStartValuesAreKept)
{
    Parameters parameters;
    parameters.Add(3.0f, 0.0f, 10.0f);
    FunctionOptimizer optimizer(20, 30, [](const std::vector<float>& v) { return std::fabs(v[0] - 3.0f); });
    optimizer.SetSeed(8u);
    optimizer.Optimize(&parameters.list);
    // Only 3 gives an error of 0, so no particle can beat the start. Exact equality shows that the
    // start values compete for the best and are written back unchanged.
    EXPECT_EQ(parameters.Value(0), 3.0f);
}

TEST(BaseParticleSwarmOptimizer, PositionsStayInTheBoxAndStopExactlyOnItsEdges)
{
    struct Case
    {
        float target;
        float expected;
    };
    // Both targets lie outside the box 0 to 10, so the best reachable value is the nearer edge: 10
    // for a target of 20, and 0 for -20.
    for (const Case& c : {Case{20.0f, 10.0f}, Case{-20.0f, 0.0f}})
    {
        Parameters parameters;
        parameters.Add(5.0f, 0.0f, 10.0f);
        parameters.Add(5.0f, 0.0f, 10.0f);
        const float target = c.target;
        FunctionOptimizer optimizer(15, 40, [target](const std::vector<float>& v) {
            return (v[0] - target) * (v[0] - target) + (v[1] - 5.0f) * (v[1] - 5.0f);
        });
        optimizer.SetSeed(11u);
        optimizer.Optimize(&parameters.list);
        // Compared exactly, because a position that would overshoot has to land on the bound
        // itself and not just near it.
        EXPECT_EQ(parameters.Value(0), c.expected);
        // Covers every point tried, since an excursion outside the box during the search would not
        // show in the final values.
        for (const std::vector<float>& point : optimizer.Evaluated())
        {
            for (float value : point)
            {
                EXPECT_GE(value, 0.0f);
                EXPECT_LE(value, 10.0f);
            }
        }
    }
}

TEST(BaseParticleSwarmOptimizer, OneSeedGivesOneResult)
{
    auto run = [](uint32_t seed) {
        Parameters parameters;
        parameters.Add(0.0f, -5.0f, 5.0f);
        parameters.Add(0.0f, -5.0f, 5.0f);
        parameters.Add(0.0f, -5.0f, 5.0f);
        // A short run is enough, as all 1 + 10 * 5 = 51 points are compared and not just the
        // result.
        FunctionOptimizer optimizer(10, 5, ShiftedParaboloid);
        optimizer.SetSeed(seed);
        optimizer.Optimize(&parameters.list);
        // The lambda returns by value, so the points are copied out before the local optimizer is
        // destroyed.
        return optimizer.Evaluated();
    };
    EXPECT_EQ(run(77u), run(77u));
    EXPECT_NE(run(77u), run(78u));
}

TEST(BaseParticleSwarmOptimizer, OptimizersRunOnSeveralThreadsAtOnce)
{
    // Each call builds its own parameters and optimizer, so the concurrent runs share no objects
    // of this test.
    auto run = [](uint32_t seed) {
        Parameters parameters;
        parameters.Add(0.0f, -5.0f, 5.0f);
        parameters.Add(0.0f, -5.0f, 5.0f);
        parameters.Add(0.0f, -5.0f, 5.0f);
        FunctionOptimizer optimizer(30, 100, ShiftedParaboloid);
        optimizer.SetSeed(seed);
        optimizer.Optimize(&parameters.list);
        return std::vector<float>{parameters.Value(0), parameters.Value(1), parameters.Value(2)};
    };
    std::vector<std::vector<float>> sequential;
    for (uint32_t finger = 0; finger < 4; ++finger)
    {
        sequential.push_back(run(100u + finger));
    }
    std::vector<std::future<std::vector<float>>> futures;
    for (uint32_t finger = 0; finger < 4; ++finger)
    {
        // The async policy forces real threads; the default one could defer the work to get() and
        // run it in sequence. Seeds 100 to 103 repeat those of the sequential runs.
        futures.push_back(std::async(std::launch::async, run, 100u + finger));
    }
    for (uint32_t finger = 0; finger < 4; ++finger)
    {
        // Exact equality: state shared between optimizers, such as a common random generator,
        // could change the order of draws and so the result.
        EXPECT_EQ(futures[finger].get(), sequential[finger]);
    }
}

TEST(BaseParticleSwarmOptimizer, NullParameterListIsRefusedWithAnErrorLine)
{
    KalvoTest::LogCapture log;
    FunctionOptimizer optimizer(5, 5, [](const std::vector<float>&) { return 0.0f; });
    optimizer.Optimize(nullptr);
    // The null list has to be turned away before the first evaluation, which would dereference it.
    EXPECT_TRUE(optimizer.Evaluated().empty());
    EXPECT_EQ(log.Count("Optimize", 3), 1u);
}

TEST(BaseParticleSwarmOptimizer, DefaultFactors)
{
    // In the usual swarm update these weigh the old velocity, the pull to the particle's own best
    // and the pull to the swarm's best. Changing one alters the path of any run that uses the
    // defaults, even with the same seed.
    EXPECT_EQ(BaseParticleSwarmOptimizer::s_DefaultInertia, 0.7f);
    EXPECT_EQ(BaseParticleSwarmOptimizer::s_DefaultCognitive, 1.5f);
    EXPECT_EQ(BaseParticleSwarmOptimizer::s_DefaultSocial, 1.5f);
}
} // namespace
