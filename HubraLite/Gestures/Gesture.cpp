/*
 * Scores one glove's ergonomics record against a list of weighted constraints. AddConstraint fills
 * the list while a gesture is being built; EvaluateGesture then passes the same data to each
 * constraint and averages the answers by weight. GetErgoData is the shared lookup for constraints
 * that accept 0 in place of a missing value.
 */
#include "HubraLite/Gestures/Gesture.h"

#include <utility>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Gestures
{
float GetErgoData(const EvaluatableData& data, Definitions::ErgonomicsDataType type)
{
    const Definitions::ErgonomicsData* ergonomics = data.GetErgoData();
    if (ergonomics == nullptr)
    {
        return 0.0f;
    }
    const auto& values = ergonomics->GetData();
    const auto found = values.find(type);
    // The caller can't tell a missing value from a stored 0.
    return found != values.end() ? found->second : 0.0f;
}

Gesture::Gesture(uint32_t id, std::string name) : m_ID(id), m_Name(std::move(name)) {}

Gesture::~Gesture() = default;

bool Gesture::AddConstraint(GestureConstraint* constraint)
{
    if (constraint == nullptr)
    {
        KalvoSDK::Log::Error("AddConstraint", "Gesture {} was given no constraint.", m_Name);
        return false;
    }
    m_Constraints.emplace_back(constraint);
    return true;
}

float Gesture::GetTotalWeight() const noexcept
{
    float total = 0.0f;
    for (const auto& constraint : m_Constraints)
    {
        total += constraint->GetWeight();
    }
    return total;
}

float Gesture::EvaluateGesture(const EvaluatableData& data) const
{
    float sum = 0.0f;
    float total = 0.0f;
    for (const auto& constraint : m_Constraints)
    {
        const float weight = constraint->GetWeight();
        // Ratings 1 and 0 with weights 1 and 3 give 1 / 4 = 0.25: a failed constraint still adds
        // its full weight to the divisor.
        sum += constraint->Evaluate(data) * weight;
        total += weight;
    }
    // No weight at all: nothing is satisfied (a division would give NaN).
    if (total == 0.0f)
    {
        return 0.0f;
    }
    return sum / total;
}

Definitions::GestureLandscapeData Gesture::GetLandscapeData() const
{
    return Definitions::GestureLandscapeData(m_ID, m_Name);
}
} // namespace Gestures
} // namespace HubraLite
