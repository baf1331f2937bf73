/*
 * Searches a parameter box for the lowest error with a particle swarm. Each iteration first writes
 * every particle's position into the caller's parameters and asks the subclass for the error, then
 * moves all particles towards their own best and the swarm's best place. The parameters are
 * therefore scratch space during a run and receive the best values only at the end. Random numbers
 * come either from the device or from one seed that feeds all generators.
 */
#include "HubraLite/Definitions/Math/ParticleSwarmOptimizer.h"

#include <algorithm>
#include <cfloat>
#include <memory>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
namespace
{
uint32_t SeedFromDevice()
{
    std::random_device device("default");
    return static_cast<uint32_t>(device());
}

constexpr float s_TwoToMinus32 = 2.3283064365386963e-10f; // 2^-32
constexpr float s_LargestBelowOne = 0.99999994f;
} // namespace

SwarmRandom::SwarmRandom() : m_Engine(SeedFromDevice()) {}

SwarmRandom::SwarmRandom(uint32_t seed) : m_Engine(seed) {}

float SwarmRandom::NextFloat()
{
    const float value = static_cast<float>(NextU32()) * s_TwoToMinus32;
    // The largest draw, 4294967295, rounds to 2^32 as a float, so the product is exactly 1 and has
    // to be pulled back.
    return value >= 1.0f ? s_LargestBelowOne : value;
}

BaseParameter::BaseParameter(float value, float minValue, float maxValue)
    : m_Value(value), m_MinValue(minValue), m_MaxValue(maxValue)
{
}

BaseParameter::~BaseParameter() = default;

// FLT_MAX as the first best error lets any lower error replace it at the first evaluation.
Particle::Particle(const std::vector<BaseParameter*>* parameters) : m_BestError(FLT_MAX)
{
    SwarmRandom random;
    Place(parameters, random);
}

Particle::Particle(const std::vector<BaseParameter*>* parameters, SwarmRandom& random) : m_BestError(FLT_MAX)
{
    Place(parameters, random);
}

// Uses one draw per parameter, in list order. A null list leaves all three vectors empty; the
// entries themselves must not be null.
void Particle::Place(const std::vector<BaseParameter*>* parameters, SwarmRandom& random)
{
    if (parameters == nullptr)
    {
        return;
    }
    m_Position.reserve(parameters->size());
    for (const BaseParameter* parameter : *parameters)
    {
        m_Position.push_back(random.Uniform(parameter->GetMinValue(), parameter->GetMaxValue()));
    }
    // Particles start at rest, so the first move comes only from the pull of the two best places.
    m_Velocity.assign(m_Position.size(), 0.0f);
    m_BestPosition = m_Position;
}

void Particle::UpdateBest(float error)
{
    m_BestError = error;
    m_BestPosition = m_Position;
}

BaseParticleSwarmOptimizer::BaseParticleSwarmOptimizer(uint32_t particleCount, uint32_t iterationCount)
    : BaseParticleSwarmOptimizer(particleCount, iterationCount, s_DefaultInertia, s_DefaultCognitive,
                                 s_DefaultSocial)
{
}

BaseParticleSwarmOptimizer::BaseParticleSwarmOptimizer(uint32_t particleCount, uint32_t iterationCount,
                                                       float inertia, float cognitive, float social)
    : m_ParticleCount(particleCount), m_IterationCount(iterationCount), m_Inertia(inertia), m_Cognitive(cognitive),
      m_Social(social)
{
}

void BaseParticleSwarmOptimizer::Optimize(const std::vector<BaseParameter*>* parameters)
{
    if (parameters == nullptr)
    {
        KalvoSDK::Log::Error("Optimize", "Optimisation refused: no parameter list.");
        return;
    }
    const std::vector<BaseParameter*>& params = *parameters;
    const size_t dimensions = params.size();

    // With a seed, one seeded generator hands out the seeds of the particles
    // and of the run, so a run is reproducible from that one value.
    std::optional<SwarmRandom> seeds;
    if (m_Seed)
    {
        seeds.emplace(*m_Seed);
    }

    std::vector<std::unique_ptr<Particle>> particles;
    particles.reserve(m_ParticleCount);
    for (uint32_t i = 0; i < m_ParticleCount; ++i)
    {
        if (seeds)
        {
            // Particle i is seeded with draw i, and the draw after the last particle seeds the
            // run, so another particle count also changes the run's generator.
            SwarmRandom particleRandom(seeds->NextU32());
            particles.push_back(std::make_unique<Particle>(parameters, particleRandom));
        }
        else
        {
            particles.push_back(std::make_unique<Particle>(parameters));
        }
    }

    // The caller's own values compete as the first global best. With no particles or no iterations
    // they come back unchanged.
    std::vector<float> globalBest(dimensions);
    for (size_t d = 0; d < dimensions; ++d)
    {
        globalBest[d] = params[d]->GetValue();
    }
    float globalBestError = CalculateError(parameters);

    SwarmRandom random = seeds ? SwarmRandom(seeds->NextU32()) : SwarmRandom();

    for (uint32_t iteration = 0; iteration < m_IterationCount; ++iteration)
    {
        for (const std::unique_ptr<Particle>& particle : particles)
        {
            for (size_t d = 0; d < dimensions; ++d)
            {
                params[d]->SetValue(particle->GetPosition(d));
            }
            const float error = CalculateError(parameters);
            // A NaN error fails both comparisons, so it never becomes a best.
            if (error < particle->GetBestError())
            {
                particle->UpdateBest(error);
            }
            if (error < globalBestError)
            {
                globalBest = particle->GetPosition();
                globalBestError = error;
            }
        }

        // Moving starts only after all particles are evaluated, so all of them steer by the same
        // global best.
        for (const std::unique_ptr<Particle>& particle : particles)
        {
            for (size_t d = 0; d < dimensions; ++d)
            {
                // Two separate statements fix the order of the draws, which a seeded run needs to
                // repeat itself.
                const float r1 = random.NextFloat();
                const float r2 = random.NextFloat();
                const float position = particle->GetPosition(d);
                // With the default weights, position 2, velocity 1, own best 3, global best 4, r1
                // = 0.5 and r2 = 0.2 this gives 0.7 + 0.75 + 0.6 = 2.05.
                const float velocity = m_Inertia * particle->GetVelocity(d) +
                                       m_Cognitive * r1 * (particle->GetBestPosition(d) - position) +
                                       m_Social * r2 * (globalBest[d] - position);
                particle->SetVelocity(velocity, d);
                // Only the position is clamped to the box; the stored velocity keeps its full
                // value. In the example above, 4.05 becomes 4 if the maximum is 4.
                const float moved =
                    std::min(params[d]->GetMaxValue(), std::max(params[d]->GetMinValue(), position + velocity));
                particle->SetPosition(moved, d);
            }
        }
    }

    particles.clear();
    // The parameters still hold the last particle tried, so the best values must be written back.
    for (size_t d = 0; d < dimensions; ++d)
    {
        params[d]->SetValue(globalBest[d]);
    }
    KalvoSDK::Log::Info("Optimize", "Optimisation complete, best error {}.", globalBestError);
}
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
