/*
 * Holds measured hand, finger and thumb sizes and turns bone lengths into the figures the digit
 * models work with: a total length and the joints' positions as shares of it. Measurements owns
 * its finger and thumb records; copying it copies them too, so two hands never share a record.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
FingerMeasurements::FingerMeasurements(float wristToMCPLength,
                                       float metacarpalLength,
                                       float proximalLength,
                                       float intermediateLength,
                                       float distalLength,
                                       float tipThickness,
                                       float tipToCasing) noexcept
    : m_WristToMCPLength(wristToMCPLength),
      m_MetacarpalLength(metacarpalLength),
      m_ProximalLength(proximalLength),
      m_IntermediateLength(intermediateLength),
      m_DistalLength(distalLength),
      m_TipThickness(tipThickness),
      m_TipToCasing(tipToCasing)
{
}

FingerMeasurements* FingerMeasurements::Clone() const
{
    return new FingerMeasurements(*this);
}

// Counts from the MCP to the tip. The wrist and metacarpal lengths stay out because the finger
// model has its root at the MCP.
float FingerMeasurements::GetFingerLength() const noexcept
{
    return m_ProximalLength + m_IntermediateLength + m_DistalLength;
}

float FingerMeasurements::GetPipJointPlacement() const noexcept
{
    // Bones of 45, 25 and 20 put the PIP at 45 / 90 = 0.5. The total must not be zero, here and in
    // the other placements.
    return m_ProximalLength / GetFingerLength();
}

float FingerMeasurements::GetDipJointPlacement() const noexcept
{
    // Measured from the MCP as well, so both bones before the joint count: 70 / 90 is about 0.78.
    return (m_ProximalLength + m_IntermediateLength) / GetFingerLength();
}

ThumbMeasurements::ThumbMeasurements(float metacarpalLength,
                                     float proximalLength,
                                     float distalLength,
                                     float tipThickness,
                                     float tipToCasing) noexcept
    : m_MetacarpalLength(metacarpalLength),
      m_ProximalLength(proximalLength),
      m_DistalLength(distalLength),
      m_TipThickness(tipThickness),
      m_TipToCasing(tipToCasing)
{
}

ThumbMeasurements* ThumbMeasurements::Clone() const
{
    return new ThumbMeasurements(*this);
}

// Unlike the finger's length this includes the metacarpal, since the thumb model has its root at
// the CMC.
float ThumbMeasurements::GetThumbLength() const noexcept
{
    return m_MetacarpalLength + m_ProximalLength + m_DistalLength;
}

float ThumbMeasurements::GetMcpJointPlacement() const noexcept
{
    return m_MetacarpalLength / GetThumbLength();
}

float ThumbMeasurements::GetIpJointPlacement() const noexcept
{
    // With bones of 45, 35 and 30 the IP sits at 80 / 110, about 0.73.
    return (m_MetacarpalLength + m_ProximalLength) / GetThumbLength();
}

Measurements::Measurements(bool recalculate,
                           float handLength,
                           float handWidth,
                           float wristWidth,
                           std::array<FingerMeasurements*, s_FingerCount> fingerMeasurements,
                           ThumbMeasurements* thumbMeasurements)
    : m_Recalculate(recalculate),
      m_HandLength(handLength),
      m_HandWidth(handWidth),
      m_WristWidth(wristWidth),
      m_ThumbMeasurements(thumbMeasurements)
{
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        // Takes ownership of the raw pointer, so each record must come from new and appear in one
        // slot only. A null pointer leaves the slot empty.
        m_FingerMeasurements[i].reset(fingerMeasurements[i]);
    }
}

Measurements::Measurements(const Measurements& other)
    : m_Recalculate(other.m_Recalculate),
      m_HandLength(other.m_HandLength),
      m_HandWidth(other.m_HandWidth),
      m_WristWidth(other.m_WristWidth),
      m_ThumbMeasurements(other.m_ThumbMeasurements ? other.m_ThumbMeasurements->Clone() : nullptr)
{
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        // Empty slots stay empty in the copy; Clone may only be called on a record that exists.
        if (other.m_FingerMeasurements[i])
        {
            m_FingerMeasurements[i].reset(other.m_FingerMeasurements[i]->Clone());
        }
    }
}

Measurements* Measurements::Clone() const
{
    return new Measurements(*this);
}

std::array<const FingerMeasurements*, Measurements::s_FingerCount> Measurements::GetFingerMeasurementPtrs()
    const noexcept
{
    std::array<const FingerMeasurements*, s_FingerCount> fingers{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        // The pointers are borrowed: they are valid only while this object keeps its records, and
        // an empty slot gives null.
        fingers[i] = m_FingerMeasurements[i].get();
    }
    return fingers;
}
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
