/*
 * Converts quaternions between four floats, a 32-bit smallest-three word and a 64-bit Q14 word,
 * and compares two rotations by dot product and angle. Both packing paths turn non-finite
 * components into 0 before any integer cast. Unpacking the 32-bit word relies on unit length to
 * rebuild the component that was left out.
 */
#include "Embedded/protocol/quat.h"

#include <cmath>

namespace
{

constexpr uint32_t kFieldMax = 1023;

float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

uint32_t packField(float value)
{
    // S is twice K, so -K..K maps onto 0..1. Zero gives u = 0.5 and field 512, which unpacks to
    // about 0.0007 rather than 0.
    const float u = (value + QUAT_PACK_K) / QUAT_PACK_S;
    if (u < 0.0f)
        return 0;
    if (u > 1.0f)
        return kFieldMax;
    return static_cast<uint32_t>(std::floor(u * 1023.0f + 0.5f));
}

float unpackField(uint32_t field)
{
    return static_cast<float>(field) / 1023.0f * QUAT_PACK_S - QUAT_PACK_K;
}

int16_t toQ14(float value)
{
    if (!std::isfinite(value))
        return 0;
    const float scaled = std::round(value * 16384.0f);
    // Saturation comes before the cast because an out-of-range float-to-integer cast is undefined:
    // 2.0 scales to 32768 and becomes 32767.
    if (scaled <= -32768.0f)
        return INT16_MIN;
    if (scaled >= 32767.0f)
        return INT16_MAX;
    return static_cast<int16_t>(scaled);
}

} // namespace

uint32_t quat_compress_f(const float q[4])
{
    float c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = finiteOrZero(q[k]);

    int largest = 0;
    for (int k = 1; k < 4; ++k)
    {
        // The strict comparison keeps the lowest index on a tie.
        if (std::fabs(c[k]) > std::fabs(c[largest]))
            largest = k;
    }
    // q and -q are the same rotation: the left-out component is restored
    // non-negative, so the others change sign with it.
    if (c[largest] < 0.0f)
    {
        for (int k = 0; k < 4; ++k)
            c[k] = -c[k];
    }

    // The identity (1, 0, 0, 0) leaves out index 0 and packs three fields of 512, giving
    // 0x20080200.
    const uint32_t a = packField(c[(largest + 1) % 4]);
    const uint32_t b = packField(c[(largest + 2) % 4]);
    const uint32_t d = packField(c[(largest + 3) % 4]);
    return (static_cast<uint32_t>(largest) << 30) | (a << 20) | (b << 10) | d;
}

void quat_decompress_f(uint32_t word, float q[4])
{
    const int largest = static_cast<int>(word >> 30);
    const float a = unpackField((word >> 20) & kFieldMax);
    const float b = unpackField((word >> 10) & kFieldMax);
    const float c = unpackField(word & kFieldMax);
    const float square = 1.0f - a * a - b * b - c * c;
    q[largest] = square < 0.0f ? std::nanf("") : std::sqrt(square);
    q[(largest + 1) % 4] = a;
    q[(largest + 2) % 4] = b;
    q[(largest + 3) % 4] = c;
}

uint64_t quat_convert_f2i(const float q[4])
{
    uint64_t packed = 0;
    // The step through uint16_t stops a negative component's sign bits from spilling into the
    // fields above it.
    for (int k = 0; k < 4; ++k)
        packed |= static_cast<uint64_t>(static_cast<uint16_t>(toQ14(q[k]))) << (16 * k);
    return packed;
}

void quat_convert_i2f(uint64_t packed, float q[4])
{
    for (int k = 0; k < 4; ++k)
        q[k] = static_cast<float>(quat_q14_component(packed, k)) * (1.0f / 16384.0f);
}

float quat_dot_f(const float a[4], const float b[4])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

float quat_angle_f(const float a[4], const float b[4])
{
    const float dot = quat_dot_f(a, b);
    if (dot > 1.0f || dot < -1.0f)
        return 0.0f;
    float angle = 2.0f * std::acos(dot) * 57.29578f;
    // Opposite signs describe the same rotation: a dot of -0.5 gives 240 degrees, then -120, and
    // 120 is returned.
    if (angle > 180.0f)
        angle -= 360.0f;
    return std::fabs(angle);
}
