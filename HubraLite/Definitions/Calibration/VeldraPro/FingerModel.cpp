/*
 * Fits one finger's joint geometry to captured sensor poses. OptimizeFinger guesses the MCP from
 * the reference and fist poses, then lets the swarm move its Y and Z. For each candidate the
 * optimiser copies the stored parameters, writes the coordinates, derives the rotation offset and
 * length again from the reference, solves the joint angles of the samples and folds them into one
 * error. The offset and length depend on the MCP, so UpdateGenerationParameters has to follow a
 * change of the MCP before any pose is solved.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/FingerModel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/SensorAnalysis.h"
#include "HubraLite/Definitions/Math/WeightedValue.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
namespace
{
// Start of the running maxima in FingerError. It is practically zero, so a set of samples with
// only negative angles yields a maximum of about 0 degrees.
constexpr float s_SmallestPositive = 1.1754944e-38f;
constexpr float s_ParameterBound = 1000.0f;

// The rotation by −90 degrees about a unit axis: it turns a direction in the
// flexion plane towards the side the finger does not bend to.
glm::quat QuarterTurnBack(const glm::vec3& axis)
{
    // A quaternion holds the cosine and sine of half the angle, here 45 degrees; the negated axis
    // makes the turn −90 instead of +90.
    return glm::quat(0.70710677f, -0.70710677f * axis);
}
} // namespace

// The base holds the value and its bounds; the type tells UpdateParameter which MCP coordinate the
// value belongs to.
FingerParameter::FingerParameter(FingerParameterType type, float value, float min, float max)
    : Math::BaseParameter(value, min, max), m_Type(type)
{
}

// ---------------------------------------------------------------- parameters

FingerGenerationParameters* FingerGenerationParameters::GuessInitialValues(unsigned int fingerIndex,
                                                                           const Transform* reference,
                                                                           const Transform* fist,
                                                                           float mcpPositionX)
{
    // Held by a unique_ptr until the end, so the record is freed if a later step throws.
    auto parameters = std::make_unique<FingerGenerationParameters>();
    const glm::vec3 r = reference->GetPosition();
    const glm::vec3 f = fist->GetPosition();
    parameters->m_FingerIndex = fingerIndex;
    parameters->m_RootPositionX = s_MillimetresPerMetre * mcpPositionX;
    // A sensor that swings half a turn about a fixed joint has that joint midway between its two
    // end positions, so the midpoint of reference and fist serves as the first MCP. With z at 0.16
    // m and 0.02 m the guess is 90 mm.
    parameters->m_RootPositionY = s_MillimetresPerMetre * (r.y + f.y) / 2.0f;
    parameters->m_RootPositionZ = s_MillimetresPerMetre * (r.z + f.z) / 2.0f;
    // The distance to the midpoint is half the way between the two sensor positions and stands for
    // the length from MCP to sensor. It stays in metres, as GuessSensor expects.
    parameters->GuessSensor(glm::distance(r, (r + f) / 2.0f), Constants::GetFingerDefaultSensorYOffset(fingerIndex),
                            Constants::GetFingerDefaultSensorZOffset(fingerIndex));
    const std::vector<float> p = HandConstants::GetFingerProportions(static_cast<int>(fingerIndex), false);
    if (p.size() >= 2)
    {
        // Proportions are per bone, placements are measured from the MCP, hence the running sum:
        // shares of 0.5 and 0.3 put the PIP at 0.5 and the DIP at 0.8 of the length. With fewer
        // than two proportions the placements keep their zero defaults.
        parameters->SetJointPlacements(p[0], p[0] + p[1]);
    }
    return parameters.release();
}

FingerGenerationParameters* FingerGenerationParameters::GuessInitialValues(unsigned int fingerIndex,
                                                                           const Transform* reference,
                                                                           const Transform* fist,
                                                                           float mcpPositionX,
                                                                           const FingerMeasurements* measurements)
{
    // WithMeasurements hands back the same record it was given, so ownership passes straight
    // through to the caller; null measurements leave the guess as it is.
    return WithMeasurements(GuessInitialValues(fingerIndex, reference, fist, mcpPositionX), measurements);
}

void FingerGenerationParameters::UpdateGenerationParameters(const Transform* reference)
{
    UpdateGenerationParameters(*reference);
}

void FingerGenerationParameters::UpdateGenerationParameters(const Transform& reference)
{
    const glm::vec3 mcp = GetMcpPosition();
    const glm::quat referenceRotation = reference.GetRotation();
    // The offset is what remains of the sensor's rotation once the rotation looking from the MCP
    // to it is taken away. This first estimate aims at the raw sensor position, since the centre
    // pose itself needs an offset.
    m_SensorOffsetInRotation = glm::inverse(CalculateNewSensorRotation(&reference, mcp)) * referenceRotation;
    // The centre pose depends on the offset and the offset on the centre pose, so both are refined
    // in turn, starting from the estimate above.
    for (int pass = 0; pass < 2; ++pass)
    {
        const Transform centre = CentrePose(reference);
        m_SensorOffsetInRotation = glm::inverse(CalculateNewSensorRotation(&centre, mcp)) * referenceRotation;
    }
    // Comes last because the length is measured to the reference's centre pose, which uses the
    // offset just found.
    LengthenToReference(reference);
}

void FingerGenerationParameters::UpdateParameter(const FingerParameter* parameter)
{
    if (parameter == nullptr)
    {
        KalvoSDK::Log::Error("UpdateParameter", "Not a valid parameter");
        return;
    }
    switch (parameter->GetParameterType())
    {
    case FingerParameterType::McpPositionX:
        m_RootPositionX = parameter->GetValue();
        return;
    case FingerParameterType::McpPositionY:
        m_RootPositionY = parameter->GetValue();
        return;
    case FingerParameterType::McpPositionZ:
        m_RootPositionZ = parameter->GetValue();
        return;
    }
    KalvoSDK::Log::Error("UpdateParameter", "Not a valid parameter");
}

void FingerGenerationParameters::UpdateParameters(const std::vector<FingerParameter*>* parameters)
{
    if (parameters == nullptr)
    {
        // A null list changes nothing and, unlike a null element, is not logged.
        return;
    }
    for (const FingerParameter* parameter : *parameters)
    {
        UpdateParameter(parameter);
    }
}

void FingerGenerationParameters::UpdateParameters(const std::vector<Math::BaseParameter*>* parameters)
{
    if (parameters == nullptr)
    {
        return;
    }
    for (const Math::BaseParameter* parameter : *parameters)
    {
        // The cast is unchecked, so an element of another type would be read as a FingerParameter;
        // the swarm passes lists that began in GenerateFingerOptimizerParameters.
        UpdateParameter(static_cast<const FingerParameter*>(parameter));
    }
}

// ---------------------------------------------------------------- joints

FingerJointData FingerJointData::Solve(const FingerGenerationParameters& parameters, const Transform& reference,
                                       const Transform& sample)
{
    // The reference is centred with the same rotation offset as the sample, so the angles below
    // compare like with like.
    const Transform r = parameters.CentrePose(reference);
    const glm::vec3 mcp = parameters.GetMcpPosition();
    const DigitBones bones = parameters.BoneLengths();
    const float proximal = bones.first;
    const float intermediate = bones.second;
    const DigitPose pose = parameters.PoseFor(sample, bones.last);
    const glm::quat& frame = pose.frame;
    const glm::vec3& axis = pose.axis;
    const glm::vec3& t = pose.tipward;
    const glm::vec3& tip = pose.tip;
    const glm::vec3& dip = pose.thirdJoint;

    const float reach = pose.reach;
    float alpha = 0.0f;
    float overReach = 0.0f;
    if (reach < proximal + intermediate)
    {
        // Law of cosines for the angle at the MCP in the triangle MCP, PIP, DIP. With a proximal
        // bone of 45 mm, an intermediate of 25 mm and a reach of 60 mm, c is 5000 / 5400 = 0.926
        // and alpha about −22 degrees. The clamp matters when the reach is shorter than the
        // difference of the two bones: no triangle closes then and acos would return NaN.
        const float c = std::clamp(
            (reach * reach + proximal * proximal - intermediate * intermediate) / (2.0f * reach * proximal), -1.0f,
            1.0f);
        alpha = -std::acos(c);
    }
    else
    {
        // The two bones cannot span the distance, so the finger stays straight with alpha at 0 and
        // the gap becomes an error: a reach of 75 mm against 45 + 25 mm gives 5 mm.
        overReach = (reach - proximal - intermediate) * s_MillimetresPerMetre;
    }

    const glm::vec3 e = glm::normalize(dip - mcp);
    const glm::quat bend(std::cos(alpha * 0.5f), std::sin(alpha * 0.5f), 0.0f, 0.0f);
    // The bend is multiplied on the right, so it acts about the local X axis of the look rotation.
    // Its negative angle tips forward towards up, which places the PIP above the line from MCP to
    // DIP.
    const glm::quat q = glm::LookRotation(e, frame * glm::s_Vector3UnitY) * bend;
    const glm::vec3 pip = mcp + (q * glm::s_Vector3UnitZ) * proximal;

    // Projected onto the sample's flexion plane, so that a sideways difference between reference
    // and sample does not count as MCP flexion.
    const glm::vec3 referenceDirection =
        glm::normalize(glm::ProjectOnPlane(glm::normalize(r.GetPosition() - mcp), axis));
    const glm::vec3 pd = glm::normalize(pip - mcp);
    const glm::vec3 md = glm::normalize(dip - pip);
    const glm::vec3 dd = glm::normalize(tip - dip);

    float mcpAngle = glm::Angle(pd, referenceDirection);
    // Needs no sign, unlike the other angles: alpha is never positive, so the PIP can only lie on
    // one side of the line and the bend there is always flexion.
    const float pipAngle = glm::Angle(md, pd);
    float dipAngle = glm::Angle(dd, md);
    const glm::vec3 n = glm::normalize(glm::ProjectOnPlane(r.GetRotation() * glm::s_Vector3UnitZ, axis));
    float total = glm::Angle(t, n);

    // The angles above have no direction. Turning the first direction of a pair back by 90 degrees
    // gives a vector on the side the finger does not bend to; a positive dot product with the
    // second direction means extension, and the angle becomes negative.
    const glm::quat back = QuarterTurnBack(axis);
    if (glm::dot(back * referenceDirection, pd) > 0.0f)
    {
        mcpAngle = -mcpAngle;
    }
    if (glm::dot(back * md, dd) > 0.0f)
    {
        dipAngle = -dipAngle;
    }
    if (glm::dot(back * n, t) > 0.0f)
    {
        total = -total;
    }
    // A curl beyond 180 degrees shows up as a negative angle: 200 degrees is measured as −160 and
    // restored here by adding 360. Values from −70 up to 0 are kept as true extension.
    if (total < -70.0f)
    {
        total += 360.0f;
    }
    if (total > 360.0f)
    {
        total -= 360.0f;
    }
    return FingerJointData(total, mcpAngle, pipAngle, dipAngle, overReach);
}

FingerJointData* FingerJointData::Extrapolate(const FingerGenerationParameters* parameters,
                                              const Transform* reference, const Transform* sample)
{
    // Dereferences its three pointers without a check, so none may be null.
    return new FingerJointData(Solve(*parameters, *reference, *sample));
}

// ---------------------------------------------------------------- error

namespace
{
// The getter turns an element into a Transform reference, so one implementation serves lists of
// pointers and lists of values.
template <typename Samples, typename Get>
float FingerError(const FingerGenerationParameters& parameters, const Transform& reference, const Samples& samples,
                  Get get)
{
    const unsigned int finger = parameters.GetFingerIndex();
    const float maxMcp = Constants::GetMaxFingerMcpAngle(finger);
    const float maxPip = Constants::GetMaxFingerPipAngle(finger);
    const float maxDip = Constants::GetMaxFingerDipAngle(finger);
    // The DIP's share of PIP flexion, taken from the ratio of their maximum angles.
    const float coupling = maxDip / maxPip;

    float minMcpAngle = glm::s_Vector3Max.x;
    float maxMcpAngle = s_SmallestPositive;
    float maxPipAngle = s_SmallestPositive;
    float maxDipAngle = s_SmallestPositive;
    Math::WeightedValue reach;
    Math::WeightedValue dipCoupling;
    Math::WeightedValue hyperextension;
    for (const auto& element : samples)
    {
        const FingerJointData joints = FingerJointData::Solve(parameters, reference, get(element));
        minMcpAngle = std::min(minMcpAngle, joints.GetMcpAngle());
        maxMcpAngle = std::max(maxMcpAngle, joints.GetMcpAngle());
        maxPipAngle = std::max(maxPipAngle, joints.GetPipAngle());
        maxDipAngle = std::max(maxDipAngle, joints.GetDipAngle());

        // Over-reach up to 0.1 mm is free and 5 mm costs 1; the cost keeps growing beyond that, so
        // 9.9 mm costs 2.
        reach.AddValue(Internal::CalculateRemappedErrorValue(0.1f, 5.0f, joints.GetOverReach()), 1.0f);
        const float k = coupling * joints.GetPipAngle();
        // Only a DIP bent further than its coupled share is penalised. With a coupling of 0.8 and
        // a PIP at 50 degrees, k is 40: a DIP of 41 is free, 43 costs 0.5 and 45 costs 1.
        dipCoupling.AddValue(Internal::CalculateRemappedErrorValue(1.0f + k, k + 5.0f, joints.GetDipAngle()), 1.0f);
        // Full weight up to a total angle of 90 degrees, half at 105 and none from 120, so a
        // backward-bent DIP counts in open poses and not in strongly curled ones.
        const float weight = std::clamp((joints.GetTotalAngle() - 120.0f) / (90.0f - 120.0f), 0.0f, 1.0f);
        // The range runs downwards: a DIP at −5 degrees costs 1, while positive angles give a
        // negative ratio that is cut to 0.
        hyperextension.AddValue(Internal::CalculateRemappedErrorValue(0.0f, -5.0f, joints.GetDipAngle()), weight);
    }

    // The upper limits start 5 degrees early, so the cost reaches 1 exactly at the joint's
    // maximum. For a maximum of 90 degrees, a largest angle of 87.5 overflows by 2.5 and costs
    // 0.5.
    const float limits =
        (Internal::CalculateRemappedErrorValue(0.0f, 5.0f,
                                               Internal::CalculateOverflow(minMcpAngle, -30.0f, maxMcp - 5.0f)) +
         Internal::CalculateRemappedErrorValue(0.0f, 5.0f,
                                               Internal::CalculateOverflow(maxMcpAngle, 0.0f, maxMcp - 5.0f)) +
         Internal::CalculateRemappedErrorValue(0.0f, 5.0f,
                                               Internal::CalculateOverflow(maxPipAngle, 0.0f, maxPip - 5.0f)) +
         Internal::CalculateRemappedErrorValue(0.0f, 5.0f,
                                               Internal::CalculateOverflow(maxDipAngle, 0.0f, maxDip - 5.0f))) /
        4.0f;
    // Rewards a model in which the finger really bends: a largest MCP angle of 60 degrees misses
    // 70 by 10 and costs 2, whereas anything above the target is free.
    const float range =
        (Internal::CalculateRemappedErrorValue(0.0f, 5.0f, Internal::DistanceFromValue(maxMcpAngle, 70.0f)) +
         Internal::CalculateRemappedErrorValue(0.0f, 5.0f, Internal::DistanceFromValue(maxPipAngle, 80.0f))) /
        2.0f;
    return 100.0f *
           (reach.CalculateValue() + dipCoupling.CalculateValue() + hyperextension.CalculateValue() + limits + range) /
           5.0f;
}
} // namespace

float FingerGenerationParameters::CalculateError(const FingerGenerationParameters* parameters,
                                                 const Transform* reference, const Transform* /*fist*/,
                                                 const std::vector<const Transform*>* samples)
{
    // Gives a null list a lasting empty vector to bind to, so the conditional below yields a
    // reference and the samples are not copied. It is never destroyed.
    static const std::vector<const Transform*>& s_None = *new const std::vector<const Transform*>();
    return FingerError(*parameters, *reference, samples != nullptr ? *samples : s_None,
                       [](const Transform* t) -> const Transform& { return *t; });
}

float FingerGenerationParameters::CalculateError(const FingerGenerationParameters& parameters,
                                                 const Transform& reference, const std::vector<Transform>& samples)
{
    return FingerError(parameters, reference, samples, [](const Transform& t) -> const Transform& { return t; });
}

// ---------------------------------------------------------------- swarm

FingerParticleSwarmOptimizer::FingerParticleSwarmOptimizer(const FingerGenerationParameters* parameters,
                                                           const Transform* reference, const Transform* fist,
                                                           const std::vector<const Transform*>* samples,
                                                           unsigned int particleCount, unsigned int iterationCount)
    : Math::BaseParticleSwarmOptimizer(particleCount, iterationCount), m_Parameters(*parameters),
      m_Reference(*reference), m_Fist(*fist)
{
    if (samples != nullptr)
    {
        m_Samples.reserve(samples->size());
        for (const Transform* sample : *samples)
        {
            // Copied by value, so the fit no longer depends on the caller's transforms; the list
            // may be null, its elements may not.
            m_Samples.push_back(*sample);
        }
    }
}

float FingerParticleSwarmOptimizer::CalculateError(const std::vector<Math::BaseParameter*>* parameters)
{
    // Each evaluation starts from a fresh copy of the stored parameters, so one candidate leaves
    // nothing behind for the next.
    FingerGenerationParameters candidate = m_Parameters;
    candidate.UpdateParameters(parameters);
    candidate.UpdateGenerationParameters(m_Reference);
    return FingerGenerationParameters::CalculateError(candidate, m_Reference, m_Samples);
}

std::vector<Math::BaseParameter*> FingerParticleSwarmOptimizer::GenerateFingerOptimizerParameters(
    const FingerGenerationParameters* parameters)
{
    // The bounds are absolute coordinates, not distances from the guess.
    return {new FingerParameter(FingerParameterType::McpPositionY, parameters->GetMcpPositionY(), -s_ParameterBound,
                                s_ParameterBound),
            new FingerParameter(FingerParameterType::McpPositionZ, parameters->GetMcpPositionZ(), -s_ParameterBound,
                                s_ParameterBound)};
}

namespace Internal
{
float CalculateRemappedErrorValue(float a, float b, float v)
{
    // Maps a to 0 and b to 1 and also works with b below a: (0, −5, −2.5) gives 0.5. The two must
    // differ, since their difference is the divisor.
    return std::max(0.0f, (v - a) / (b - a));
}

float CalculateOverflow(float v, float low, float high)
{
    if (low > v)
    {
        return low - v;
    }
    if (v > high)
    {
        return v - high;
    }
    return 0.0f;
}

float DistanceFromValue(float v, float target)
{
    return v > target ? 0.0f : target - v;
}

FingerGenerationParameters* OptimizeFinger(unsigned int fingerIndex, float mcpPositionX, const Transform* reference,
                                           const Transform* fist, const std::vector<const Transform*>* samples,
                                           const FingerMeasurements* measurements)
{
    return OptimizeFinger(fingerIndex, mcpPositionX, reference, fist, samples, measurements, SwarmSettings{});
}

FingerGenerationParameters* OptimizeFinger(unsigned int fingerIndex, float mcpPositionX, const Transform* reference,
                                           const Transform* fist, const std::vector<const Transform*>* samples,
                                           const FingerMeasurements* measurements, const SwarmSettings& settings)
{
    std::unique_ptr<FingerGenerationParameters> parameters(
        FingerGenerationParameters::GuessInitialValues(fingerIndex, reference, fist, mcpPositionX, measurements));
    // Has to run before the optimiser is built, because the optimiser takes its own copy of the
    // parameters.
    parameters->UpdateGenerationParameters(reference);

    FingerParticleSwarmOptimizer optimizer(parameters.get(), reference, fist, samples, settings.particleCount,
                                           settings.iterationCount);
    if (settings.seed)
    {
        optimizer.SetSeed(*settings.seed);
    }
    std::vector<Math::BaseParameter*> values =
        FingerParticleSwarmOptimizer::GenerateFingerOptimizerParameters(parameters.get());
    optimizer.Optimize(&values);

    // The fitted coordinates go through the same two steps as a candidate in the swarm, so the
    // returned record has the offset and length that belong to its final MCP.
    parameters->UpdateParameters(&values);
    parameters->UpdateGenerationParameters(reference);
    for (Math::BaseParameter* value : values)
    {
        delete value;
    }
    return parameters.release();
}
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
