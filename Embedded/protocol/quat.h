#pragma once

#include <cstdint>

// Packed quaternions as gloves send them. A quaternion is four floats c0..c3
// in this order everywhere (arrays, the packed word, the Q14 form).
//
// Packed word ("smallest three"): bits 31-30 the index i of the component
// left out (the largest in magnitude, restored non-negative), then three
// 10-bit fields for components (i + 1), (i + 2) and (i + 3) mod 4, each
// v = f / 1023 * S - K.
//
// Q14 form: four signed 16-bit integers, c0 in bits 0-15 up to c3 in bits
// 48-63; value = integer / 16,384.
//
// Pure functions: no state, safe on any thread.

// The field mapping's constants as the gloves use them (slightly below 1/sqrt(2)
// and sqrt(2); bits 0x3F3504EF and 0x3FB504EF). Replacing them by the exact
// values would decode packed data differently.
constexpr float QUAT_PACK_K = 0x1.6a09dep-1f;
constexpr float QUAT_PACK_S = 0x1.6a09dep+0f;

// Packs four components. A component that is not finite counts as 0.
uint32_t quat_compress_f(const float q[4]);
// Unpacks a word; the restored component is NaN when the three fields do not
// leave room for it (1 - a^2 - b^2 - c^2 < 0).
void quat_decompress_f(uint32_t word, float q[4]);
// To Q14: each component times 16,384, rounded half away from zero and
// saturated to -32,768..32,767; a component that is not finite gives 0.
uint64_t quat_convert_f2i(const float q[4]);
// From Q14: each signed 16-bit field times 2^-14.
void quat_convert_i2f(uint64_t packed, float q[4]);
// c0*d0 + c1*d1 + c2*d2 + c3*d3.
float quat_dot_f(const float a[4], const float b[4]);
// The angle between two rotations in degrees, 0..180; 0 when the dot product
// lies outside -1..1.
float quat_angle_f(const float a[4], const float b[4]);

// Component k (0..3) of a Q14 form as its signed 16-bit integer.
inline int16_t quat_q14_component(uint64_t packed, int k)
{
    return static_cast<int16_t>(static_cast<uint16_t>(packed >> (16 * k)));
}
