#pragma once

#include <array>
#include <memory>

// The wearer's hand measured in metres, kept with a VeldraPro profile so that
// it can be computed again from its captures with corrected measurements.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// The bone lengths of one finger and how its tip sits in the sensor housing.
//
// Plain value without locks.
class FingerMeasurements
{
public:
    FingerMeasurements(float wristToMCPLength,
                       float metacarpalLength,
                       float proximalLength,
                       float intermediateLength,
                       float distalLength,
                       float tipThickness,
                       float tipToCasing) noexcept;

    // A new copy; the caller owns it.
    FingerMeasurements* Clone() const;

    float GetWristToMCPLength() const noexcept { return m_WristToMCPLength; }
    float GetMetacarpalLength() const noexcept { return m_MetacarpalLength; }
    float GetProximalLength() const noexcept { return m_ProximalLength; }
    float GetIntermediateLength() const noexcept { return m_IntermediateLength; }
    float GetDistalLength() const noexcept { return m_DistalLength; }
    float GetTipThickness() const noexcept { return m_TipThickness; }
    float GetTipToCasing() const noexcept { return m_TipToCasing; }

    // Proximal + intermediate + distal: the metacarpal is not included.
    float GetFingerLength() const noexcept;
    // Proximal / finger length.
    float GetPipJointPlacement() const noexcept;
    // (Proximal + intermediate) / finger length.
    float GetDipJointPlacement() const noexcept;

private:
    float m_WristToMCPLength;
    float m_MetacarpalLength;
    float m_ProximalLength;
    float m_IntermediateLength;
    float m_DistalLength;
    float m_TipThickness;
    float m_TipToCasing;
};

// The bone lengths of the thumb and how its tip sits in the sensor housing.
//
// Plain value without locks.
class ThumbMeasurements
{
public:
    ThumbMeasurements(float metacarpalLength,
                      float proximalLength,
                      float distalLength,
                      float tipThickness,
                      float tipToCasing) noexcept;

    // A new copy; the caller owns it.
    ThumbMeasurements* Clone() const;

    float GetMetacarpalLength() const noexcept { return m_MetacarpalLength; }
    float GetProximalLength() const noexcept { return m_ProximalLength; }
    float GetDistalLength() const noexcept { return m_DistalLength; }
    float GetTipThickness() const noexcept { return m_TipThickness; }
    float GetTipToCasing() const noexcept { return m_TipToCasing; }

    // Metacarpal + proximal + distal: the metacarpal is included.
    float GetThumbLength() const noexcept;
    // Metacarpal / thumb length.
    float GetMcpJointPlacement() const noexcept;
    // (Metacarpal + proximal) / thumb length.
    float GetIpJointPlacement() const noexcept;

private:
    float m_MetacarpalLength;
    float m_ProximalLength;
    float m_DistalLength;
    float m_TipThickness;
    float m_TipToCasing;
};

// The hand's overall sizes with the measurements of each digit; owns them.
//
// Plain value without locks.
class Measurements
{
public:
    static constexpr size_t s_FingerCount = 4;

    // Takes ownership of the finger measurements (index to pinky; expected
    // present, a null one stays null) and of the thumb measurements (may be
    // null).
    Measurements(bool recalculate,
                 float handLength,
                 float handWidth,
                 float wristWidth,
                 std::array<FingerMeasurements*, s_FingerCount> fingerMeasurements,
                 ThumbMeasurements* thumbMeasurements);
    // Copies the values and makes new copies of the digits' measurements.
    Measurements(const Measurements& other);
    Measurements& operator=(const Measurements&) = delete;

    // A new copy through the copy constructor; the caller owns it.
    Measurements* Clone() const;

    // When set, the profile is computed again from its captures with these
    // measurements when it is loaded for a user.
    bool GetRecalculate() const noexcept { return m_Recalculate; }
    float GetHandLength() const noexcept { return m_HandLength; }
    float GetHandWidth() const noexcept { return m_HandWidth; }
    float GetWristWidth() const noexcept { return m_WristWidth; }
    // The owned finger measurements, index to pinky.
    std::array<const FingerMeasurements*, s_FingerCount> GetFingerMeasurementPtrs() const noexcept;
    // The owned thumb measurements, or null.
    const ThumbMeasurements* GetThumbMeasurementsPtr() const noexcept { return m_ThumbMeasurements.get(); }

private:
    bool m_Recalculate;
    float m_HandLength;
    float m_HandWidth;
    float m_WristWidth;
    std::array<std::unique_ptr<FingerMeasurements>, s_FingerCount> m_FingerMeasurements;
    std::unique_ptr<ThumbMeasurements> m_ThumbMeasurements;
};
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
