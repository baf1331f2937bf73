#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/ErgonomicsDataType.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Streams.h"

namespace HubraLite
{
namespace Gestures
{
// What one rating sees: the glove's side and its ergonomics record.
//
// Threads: plain value, no lock; the record is not owned and must outlive the
// rating (it belongs to the ergonomics stream being rated).
class EvaluatableData
{
public:
    EvaluatableData(Definitions::Side side, const Definitions::ErgonomicsData* ergonomics) noexcept
        : m_Side(side), m_Ergonomics(ergonomics)
    {
    }

    Definitions::Side GetSide() const noexcept { return m_Side; }
    // May be null: every value then reads as missing.
    const Definitions::ErgonomicsData* GetErgoData() const noexcept { return m_Ergonomics; }

private:
    Definitions::Side m_Side;
    const Definitions::ErgonomicsData* m_Ergonomics;
};

// The value stored for the type in the data's ergonomics record; 0 when the
// record has none (or there is no record).
float GetErgoData(const EvaluatableData& data, Definitions::ErgonomicsDataType type);

// One weighted condition of a gesture, rated 0 to 1.
//
// Threads: immutable after construction; rated on the gesture service's
// thread only, no lock.
class GestureConstraint
{
public:
    explicit GestureConstraint(float weight) noexcept : m_Weight(weight) {}
    virtual ~GestureConstraint() = default;
    GestureConstraint(const GestureConstraint&) = delete;
    GestureConstraint& operator=(const GestureConstraint&) = delete;

    float GetWeight() const noexcept { return m_Weight; }
    virtual float Evaluate(const EvaluatableData& data) const = 0;

private:
    float m_Weight;
};

// A named hand shape: an ordered list of weighted constraints whose weighted
// mean is the gesture's rating.
//
// Threads: built completely by its factory, then only read; the gesture
// service creates and rates its gestures on its own thread, no lock.
class Gesture
{
public:
    Gesture(uint32_t id, std::string name);
    ~Gesture();
    Gesture(const Gesture&) = delete;
    Gesture& operator=(const Gesture&) = delete;

    uint32_t GetID() const noexcept { return m_ID; }
    std::string GetName() const { return m_Name; }

    // Appends the constraint and takes ownership of it. A null constraint is
    // refused (false, one error line).
    bool AddConstraint(GestureConstraint* constraint);
    const std::vector<std::unique_ptr<GestureConstraint>>& GetConstraints() const noexcept { return m_Constraints; }
    // The sum of the constraints' weights.
    float GetTotalWeight() const noexcept;

    // The weighted mean of the constraints' ratings, single precision. A
    // gesture whose weights sum to 0 (or that has no constraints) rates 0.
    float EvaluateGesture(const EvaluatableData& data) const;

    // The gesture's entry of the gesture landscape piece.
    Definitions::GestureLandscapeData GetLandscapeData() const;

private:
    uint32_t m_ID;
    std::string m_Name;
    std::vector<std::unique_ptr<GestureConstraint>> m_Constraints;
};
} // namespace Gestures
} // namespace HubraLite
