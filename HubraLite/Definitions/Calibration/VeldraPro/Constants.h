#pragma once

#include <array>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// Fixed mechanics of the VeldraPro glove (the casing on the back of the hand
// that holds the magnetic source, the sensor housings on the fingertips) and
// average hand geometry. Stored in millimetres, degrees or plain ratios;
// lengths leave the getters in metres.
//
// Constants and pure functions: no state, no locks; any thread may call them.
namespace Constants
{
// Per finger:                                                       index  middle  ring   pinky
inline constexpr std::array<float, 4> s_FingerSpacingPercentages{   0.0f,  0.4f,   0.72f, 1.0f};
inline constexpr std::array<float, 4> s_DefaultFingerHeightsMM{     11.0f, 12.0f,  12.0f, 10.0f};
inline constexpr std::array<float, 4> s_DefaultSensorFrontToFingerTipDistanceMM{5.0f, 5.0f, 5.0f, 5.0f};
inline constexpr std::array<float, 4> s_MaxFingerMcpAngles{         95.2f, 97.0f,  92.8f, 93.4f};
inline constexpr std::array<float, 4> s_MaxFingerPipAngles{         114.1f, 112.0f, 111.9f, 104.5f};
inline constexpr std::array<float, 4> s_MaxFingerDipAngles{         95.5f, 97.6f,  96.7f, 97.5f};

inline constexpr float s_DefaultThumbHeightMM = 13.0f;
inline constexpr float s_DefaultSensorFrontToThumbTipDistanceMM = 5.0f;
// Sensor centre to the underside and to the front of its housing.
inline constexpr float s_SensorSourceToBottomDistanceMM = 5.22f;
inline constexpr float s_SensorSourceToFrontDistanceMM = 7.443f;
// Magnetic source in the back-of-hand casing to the casing's underside, and
// the radius of that curved underside.
inline constexpr float s_SourceToCasingBottomDistanceMM = 25.5f;
inline constexpr float s_CasingBottomRadiusMM = 221.15f;
inline constexpr glm::vec3 s_CasingSourceToFingerSideOffsetMM{40.0f, -30.0f, 0.0f};
inline constexpr float s_MinAllowedMcpDistanceToCasing = 5.0f; // mm
inline constexpr float s_McpWidthToCmcWidthMultiplier = 0.6f;
inline constexpr float s_MagicPalmWidthToMeasurementMultiplier = 1.215f;
inline constexpr float s_MagicWristWidthToMeasurementMultiplier = 1.476f;
inline constexpr float s_FistSensorDistanceToPalmWidthMultiplier = 1.25f;
inline constexpr float s_ThumbRollAngle = 35.0f;  // degrees
inline constexpr float s_ThumbPitchAngle = -5.0f; // degrees

// Per-finger getters take 0 index to 3 pinky; any other index gives 0 and an
// error line.
float GetFingerSpacingPercentage(unsigned int finger);
// Finger height in metres.
float GetFingerDefaultThickness(unsigned int finger);
// Half the finger's height plus the sensor-to-bottom distance, in metres.
float GetFingerDefaultSensorYOffset(unsigned int finger);
// Sensor-to-front distance plus the sensor-front-to-tip distance, in metres.
float GetFingerDefaultSensorZOffset(unsigned int finger);
// Sensor-front-to-tip distance, in metres.
float GetFingerDefaultTipToCasingZOffset(unsigned int finger);

float GetThumbDefaultThickness();
float GetThumbDefaultSensorYOffset();
float GetThumbDefaultSensorZOffset();
float GetThumbDefaultTipToCasingZOffset();

float GetSensorToBottomOffset();
float GetSensorToFrontOffset();
// The sensor offsets of a measured finger or thumb, in millimetres, from its
// measurements in metres: half the tip thickness plus the sensor-to-bottom
// distance (Y), and the sensor-to-front distance plus the tip-to-casing
// distance (Z).
float GetMeasuredSensorYOffsetMM(float tipThickness);
float GetMeasuredSensorZOffsetMM(float tipToCasing);
float GetSourceToCasingBottomOffset();
float GetCasingBottomRadius();
// The offset from the magnetic source to one end of the finger row, in the
// casing's frame, in metres; the two flag values give the two mirrored ends.
// The zero vector for a side other than Left or Right.
glm::vec3 GetCasingSourceToFingerSideOffset(Side side, bool flag);
float GetMinAllowedDistanceToCasing();

float GetMcpWidthToCmcWidthMultiplier();
float GetMagicPalmWidthToMeasurementMultiplier();
float GetMagicWristWidthToMeasurementMultiplier();
float GetFistSensorDistanceToPalmWidthMultiplier();

// Degrees.
float GetThumbRollAngle();
float GetThumbPitchAngle();
float GetMaxFingerMcpAngle(unsigned int finger);
float GetMaxFingerPipAngle(unsigned int finger);
float GetMaxFingerDipAngle(unsigned int finger);
} // namespace Constants
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
