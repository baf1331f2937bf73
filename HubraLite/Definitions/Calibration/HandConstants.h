#pragma once

#include <array>
#include <vector>

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
// Anatomical proportions of a human hand, used by both magnetic-sensor glove
// lines wherever a bone length cannot be measured: how the length of a digit
// divides over its bones (from the hand outwards), and how much soft tissue
// lies beyond the last bone. Fingers are numbered 0 index, 1 middle, 2 ring,
// 3 pinky; the thumb has its own table.
//
// Constant tables and pure functions: no state, no locks; any thread may call
// them at any time. Every function works on a copy of the tables.
namespace HandConstants
{
// Fractions of one digit's length per bone. Each table sums to 1 within rounding.
//                                                        metacarpal proximal distal
inline constexpr std::array<float, 3> s_ThumbProportions{0.4565f, 0.3261f, 0.2174f};
//                                                        metacarpal proximal intermediate distal
inline constexpr std::array<float, 4> s_IndexProportions{0.4674f, 0.2717f, 0.1522f, 0.1086f};
inline constexpr std::array<float, 4> s_MiddleProportions{0.4205f, 0.2955f, 0.1705f, 0.1136f};
inline constexpr std::array<float, 4> s_RingProportions{0.4096f, 0.2892f, 0.1807f, 0.1205f};
inline constexpr std::array<float, 4> s_PinkyProportions{0.4474f, 0.2763f, 0.1447f, 0.1316f};

// Tip tissue as a fraction of the digit's bone length, added to the last bone.
inline constexpr float s_ThumbTipTissueLength = 0.057f;
inline constexpr float s_FingerTipTissueLength = 0.025f;

// Adds the tissue to the last element, then scales every element by
// 1 / (sum of all elements), summed from the first, so the array sums to 1
// again. An empty array is left empty (with an error line).
void AddTipTissue(std::vector<float>& proportions, const float& tissue);

// Removes the first element x and scales every remaining element by
// 1 / (1 - x). A one-element array becomes empty; an empty array is left
// empty (with an error line).
void RemoveMetacarpal(std::vector<float>& proportions);

// The thumb table with its tip tissue: metacarpal, proximal, distal.
std::vector<float> GetThumbProportions();

// The finger's table with its tip tissue: four values (metacarpal first), or,
// without the metacarpal, three (proximal first). An index other than 0 to 3
// gives an empty array and an error line.
std::vector<float> GetFingerProportions(const int& fingerIndex, const bool& includeMetacarpal);

// The metacarpal's length as a fraction of the rest of the finger:
// p[0] / (p[1] + p[2] + p[3]) with p = GetFingerProportions(fingerIndex, true).
// An index other than 0 to 3 gives 0 and an error line.
float GetFingerCmcProportion(const int& fingerIndex);
} // namespace HandConstants
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
