#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
// The random numbers of the particle swarm: a 32-bit Mersenne Twister, seeded
// once, handing out floats in [0, 1) and uniform values in [a, b).
//
// Plain value: no shared state, no lock; owned and used by one thread.
class SwarmRandom
{
public:
    // Seeded with one value of std::random_device opened with "default".
    SwarmRandom();
    // Seeded with the given value (reproducible runs).
    explicit SwarmRandom(uint32_t seed);

    uint32_t NextU32() { return static_cast<uint32_t>(m_Engine()); }
    // One draw u as float times 2^-32; a product that rounds up to 1 becomes
    // 0.99999994, the largest float below 1.
    float NextFloat();
    // NextFloat() * (max - min) + min.
    float Uniform(float min, float max) { return NextFloat() * (max - min) + min; }

private:
    std::mt19937 m_Engine;
};

// One parameter of an optimisation: its current value and the box it is
// searched in. Only subclasses are made.
//
// Plain value: no lock; an optimiser run writes the values of the parameters
// it was given, so each parameter object belongs to one run (one thread).
class BaseParameter
{
public:
    BaseParameter(float value, float minValue, float maxValue);
    virtual ~BaseParameter() = 0;

    float GetValue() const noexcept { return m_Value; }
    void SetValue(float value) noexcept { m_Value = value; }
    float GetMinValue() const noexcept { return m_MinValue; }
    float GetMaxValue() const noexcept { return m_MaxValue; }

private:
    float m_Value;
    float m_MinValue;
    float m_MaxValue;
};

// One particle of the swarm: where it is, how it moves and the best place it
// has seen.
//
// Plain value: no lock; created, moved and deleted by the optimiser run that
// owns it.
class Particle
{
public:
    // Random start position inside every parameter's box, drawn from a
    // generator of the particle's own (seeded from std::random_device).
    explicit Particle(const std::vector<BaseParameter*>* parameters);
    // The same, drawing the start position from the caller's generator.
    Particle(const std::vector<BaseParameter*>* parameters, SwarmRandom& random);

    float GetBestError() const noexcept { return m_BestError; }
    const std::vector<float>& GetPosition() const noexcept { return m_Position; }
    // Index below the parameter count; not checked.
    float GetPosition(uint64_t index) const { return m_Position[index]; }
    float GetVelocity(uint64_t index) const { return m_Velocity[index]; }
    float GetBestPosition(uint64_t index) const { return m_BestPosition[index]; }
    void SetVelocity(float value, uint64_t index) { m_Velocity[index] = value; }
    void SetPosition(float value, uint64_t index) { m_Position[index] = value; }

    // Stores the new best error and takes the current position as the best.
    void UpdateBest(float error);

private:
    void Place(const std::vector<BaseParameter*>* parameters, SwarmRandom& random);

    float m_BestError;
    std::vector<float> m_Position;
    std::vector<float> m_Velocity;
    std::vector<float> m_BestPosition;
};

// Searches the box of the given parameters for the lowest value of the error
// function a subclass supplies, with a particle swarm.
//
// No lock and no shared state: every run has its own particles and its own
// generators, so several optimisers may run on several threads at once, each
// on its own parameter objects. One optimiser object is used by one thread at
// a time.
class BaseParticleSwarmOptimizer
{
public:
    static constexpr float s_DefaultInertia = 0.7f;
    static constexpr float s_DefaultCognitive = 1.5f;
    static constexpr float s_DefaultSocial = 1.5f;

    BaseParticleSwarmOptimizer(uint32_t particleCount, uint32_t iterationCount);
    BaseParticleSwarmOptimizer(uint32_t particleCount, uint32_t iterationCount, float inertia, float cognitive,
                               float social);

    // Error of the parameters' current values; lower is better.
    virtual float CalculateError(const std::vector<BaseParameter*>* parameters) = 0;

    // Runs the search and leaves the best values found in the parameters.
    // A null list is refused with an error line.
    void Optimize(const std::vector<BaseParameter*>* parameters);

    // Makes later runs reproducible: the particles' and the run's generators
    // are then seeded from this value instead of std::random_device.
    void SetSeed(uint32_t seed) noexcept { m_Seed = seed; }

protected:
    // Not virtual: subclasses are destroyed through their own type.
    ~BaseParticleSwarmOptimizer() = default;

private:
    uint32_t m_ParticleCount;
    uint32_t m_IterationCount;
    float m_Inertia;
    float m_Cognitive;
    float m_Social;
    std::optional<uint32_t> m_Seed;
};
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
