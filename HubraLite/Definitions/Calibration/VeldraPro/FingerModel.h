#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/VeldraPro/DigitModel.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Math/ParticleSwarmOptimizer.h"
#include "HubraLite/Definitions/Transform.h"

// The VeldraPro finger model: one finger as a planar chain of three bones
// hinged at the MCP, PIP and DIP joints with the sensor housing on the last
// bone, and its fit to the samples captured while the user bent the finger.
// The free variables of the fit are the Y and Z of the MCP joint; a particle
// swarm searches them over an error function that rates how well the model
// reaches every sample and how plausible the joint angles are. Transforms are
// in calibration space (metres); the model keeps millimetres; angles are in
// degrees.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
enum class FingerParameterType : int32_t
{
    McpPositionX = 0,
    McpPositionY = 1,
    McpPositionZ = 2,
};

// One optimisable MCP coordinate (millimetres).
//
// Plain value without locks; belongs to one optimiser run.
class FingerParameter : public Math::BaseParameter
{
public:
    FingerParameter(FingerParameterType type, float value, float min, float max);
    ~FingerParameter() override = default;

    FingerParameterType GetParameterType() const noexcept { return m_Type; }

private:
    FingerParameterType m_Type;
};

// The geometry of one finger model, in millimetres.
//
// Plain value without locks; each record belongs to one thread at a time.
class FingerGenerationParameters : public DigitGenerationParameters
{
public:
    FingerGenerationParameters() = default;

    // A first guess from the straight-finger reference and the fist sensor
    // (metres); the MCP X is given. New record owned by the caller.
    static FingerGenerationParameters* GuessInitialValues(unsigned int fingerIndex, const Transform* reference,
                                                          const Transform* fist, float mcpPositionX);
    // The same, then the lengths and sensor offsets from the measurements
    // when they are not null.
    static FingerGenerationParameters* GuessInitialValues(unsigned int fingerIndex, const Transform* reference,
                                                          const Transform* fist, float mcpPositionX,
                                                          const FingerMeasurements* measurements);

    // Derives the sensor rotation offset from the MCP and the reference and,
    // without measurements, the finger length.
    void UpdateGenerationParameters(const Transform* reference);
    void UpdateGenerationParameters(const Transform& reference);
    // Writes the value into the MCP coordinate of its type; any other type is
    // refused with "Not a valid parameter".
    void UpdateParameter(const FingerParameter* parameter);
    void UpdateParameters(const std::vector<FingerParameter*>* parameters);
    // Every element must be a FingerParameter.
    void UpdateParameters(const std::vector<Math::BaseParameter*>* parameters);

    void SetMcpPositionY(float value) noexcept { m_RootPositionY = value; }
    void SetMcpPositionZ(float value) noexcept { m_RootPositionZ = value; }
    unsigned int GetFingerIndex() const noexcept { return m_FingerIndex; }
    float GetMcpPositionX() const noexcept { return m_RootPositionX; }
    float GetMcpPositionY() const noexcept { return m_RootPositionY; }
    float GetMcpPositionZ() const noexcept { return m_RootPositionZ; }
    // Metres.
    glm::vec3 GetMcpPosition() const noexcept { return GetRootPosition(); }
    float GetPipJointPlacement() const noexcept { return m_SecondJointPlacement; }
    float GetDipJointPlacement() const noexcept { return m_ThirdJointPlacement; }

    // 100 times the mean of five terms (reach, DIP coupling, hyperextension,
    // joint limits, range of motion) over the samples; fist takes no part.
    static float CalculateError(const FingerGenerationParameters* parameters, const Transform* reference,
                                const Transform* fist, const std::vector<const Transform*>* samples);
    // The same over samples held by value.
    static float CalculateError(const FingerGenerationParameters& parameters, const Transform& reference,
                                const std::vector<Transform>& samples);

private:
    unsigned int m_FingerIndex = 0;
};

// The joint angles (degrees) and over-reach (millimetres) of the model for
// one sample.
//
// Plain value without locks.
class FingerJointData
{
public:
    FingerJointData() = default;
    FingerJointData(float total, float mcp, float pip, float dip, float overReach) noexcept
        : m_TotalAngle(total), m_McpAngle(mcp), m_PipAngle(pip), m_DipAngle(dip), m_OverReach(overReach)
    {
    }

    // New record owned by the caller.
    static FingerJointData* Extrapolate(const FingerGenerationParameters* parameters, const Transform* reference,
                                        const Transform* sample);
    // The same by value.
    static FingerJointData Solve(const FingerGenerationParameters& parameters, const Transform& reference,
                                 const Transform& sample);

    float GetTotalAngle() const noexcept { return m_TotalAngle; }
    float GetMcpAngle() const noexcept { return m_McpAngle; }
    float GetPipAngle() const noexcept { return m_PipAngle; }
    float GetDipAngle() const noexcept { return m_DipAngle; }
    float GetOverReach() const noexcept { return m_OverReach; }

private:
    float m_TotalAngle = 0.0f;
    float m_McpAngle = 0.0f;
    float m_PipAngle = 0.0f;
    float m_DipAngle = 0.0f;
    float m_OverReach = 0.0f;
};

// The swarm fit of one finger's MCP Y and Z.
//
// Owns private copies of everything it is given; used by one thread (the
// finger's worker) at a time; no lock.
class FingerParticleSwarmOptimizer : public Math::BaseParticleSwarmOptimizer
{
public:
    FingerParticleSwarmOptimizer(const FingerGenerationParameters* parameters, const Transform* reference,
                                 const Transform* fist, const std::vector<const Transform*>* samples,
                                 unsigned int particleCount, unsigned int iterationCount);
    ~FingerParticleSwarmOptimizer() = default;

    float CalculateError(const std::vector<Math::BaseParameter*>* parameters) override;

    // Two new parameters owned by the caller: MCP Y then MCP Z, each from its
    // current value within ±1000 mm. X is never optimised.
    static std::vector<Math::BaseParameter*> GenerateFingerOptimizerParameters(
        const FingerGenerationParameters* parameters);

private:
    FingerGenerationParameters m_Parameters;
    Transform m_Reference;
    Transform m_Fist;
    std::vector<Transform> m_Samples;
};

namespace Internal
{
// How a swarm fit runs: the pipeline's counts, and for tests a seed that
// makes the fit reproducible (production draws from std::random_device).
struct SwarmSettings
{
    unsigned int particleCount = 100;
    unsigned int iterationCount = 400;
    std::optional<uint32_t> seed;
};

// max(0, (v − a) / (b − a)), no upper clamp.
float CalculateRemappedErrorValue(float a, float b, float v);
// low − v below low, v − high above high, else 0.
float CalculateOverflow(float v, float low, float high);
// 0 when v > target, else target − v.
float DistanceFromValue(float v, float target);

// Guesses finger i's model, fits its MCP Y and Z with the swarm and returns
// the fitted record (owned by the caller). measurements may be null.
FingerGenerationParameters* OptimizeFinger(unsigned int fingerIndex, float mcpPositionX, const Transform* reference,
                                           const Transform* fist, const std::vector<const Transform*>* samples,
                                           const FingerMeasurements* measurements);
FingerGenerationParameters* OptimizeFinger(unsigned int fingerIndex, float mcpPositionX, const Transform* reference,
                                           const Transform* fist, const std::vector<const Transform*>* samples,
                                           const FingerMeasurements* measurements, const SwarmSettings& settings);
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
