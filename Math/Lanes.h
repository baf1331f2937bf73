#pragma once

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Math.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Math::Lanes: the one four-float lane type of the engine (Float4) and its
// helpers, with the lane forms of glm's and Math/'s vector helpers the
// per-frame code needs (Dot, Normalize, ProjectOnPlane, Angle,
// FromToRotation). Four floats operated on lane by lane: single SSE instructions on
// the plain x86-64 the engine builds for. The products below give the same bits as the
// glm operators they stand for: lane by lane they are the same operations on
// the same values in the same order (a - b written as a + (-b), which is the
// same operation, and products with their factors swapped, which round
// alike). Per-frame code uses them where glm's scalar code would spend most
// of its instructions moving components. Pure functions: no state, no locks.
// A function marked KALVO_AVX is compiled for processors with AVX: the
// three-operand instruction forms (no register copies) and eight-lane
// registers. AVX brings no fused multiply-add, so every product and sum is
// rounded as in the plain build and both forms give the same bits. Such a
// function runs only where AvxInUse() is true; the plain form stays for
// every other processor.
#if defined(__x86_64__)
#define KALVO_AVX __attribute__((target("avx")))
#else
#define KALVO_AVX
#endif

namespace Math
{
namespace Lanes
{
// x, y, z and a lane of no use for a vector; w, x, y, z for a quaternion.
using Float4 = float __attribute__((vector_size(16)));

// True where the processor has AVX, unless a test turned the AVX forms off.
bool AvxInUse() noexcept;
// For tests, to run both forms of a function: false, with nothing changed,
// when asked for AVX on a processor without it.
bool UseAvx(bool use) noexcept;

inline Float4 Splat(float value) noexcept
{
    return Float4{value, value, value, value};
}

// x, y, z and a zero.
inline Float4 FromVec3(glm::vec3 v) noexcept
{
    return Float4{v.x, v.y, v.z, 0.0f};
}

inline glm::vec3 ToVec3(Float4 v) noexcept
{
    return glm::vec3(v[0], v[1], v[2]);
}

// w, x, y, z.
inline Float4 FromQuat(glm::quat q) noexcept
{
    return Float4{q.w, q.x, q.y, q.z};
}

inline glm::quat ToQuat(Float4 q) noexcept
{
    return glm::quat(q[0], q[1], q[2], q[3]);
}

// The lanes in the order given by the indices.
template <int A, int B, int C, int D>
inline Float4 Shuffle(Float4 v) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector(v, v, A, B, C, D);
#else
    using Indices = int __attribute__((vector_size(16)));
    return __builtin_shuffle(v, Indices{A, B, C, D});
#endif
}

// Lanes of two vectors: A, B, C and D index a's lanes as 0 to 3 and b's as
// 4 to 7.
template <int A, int B, int C, int D>
inline Float4 Shuffle(Float4 a, Float4 b) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector(a, b, A, B, C, D);
#else
    using Indices = int __attribute__((vector_size(16)));
    return __builtin_shuffle(a, b, Indices{A, B, C, D});
#endif
}

// Lane by lane square roots, each the one std::sqrt gives (correctly
// rounded), without the check for a negative argument that std::sqrt makes
// for errno.
inline Float4 Sqrt(Float4 v) noexcept
{
#if defined(__SSE__)
    return _mm_sqrt_ps(v);
#else
    return Float4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// glm::dot(v, v) of a vector in x, y, z lanes ((x x + y y) + z z, as glm
// sums it) in all four lanes.
inline Float4 SplatLengthSquared(Float4 v) noexcept
{
    const Float4 products = v * v;
    return (Shuffle<0, 0, 0, 0>(products) + Shuffle<1, 1, 1, 1>(products)) + Shuffle<2, 2, 2, 2>(products);
}

// glm::dot(v, v) of two vectors in x, y, z lanes ((x x + y y) + z z, as
// glm sums it), a's in lane 0 and b's in lane 1; lanes 2 and 3 hold sums of
// no use.
inline Float4 LengthsSquared(Float4 a, Float4 b) noexcept
{
    const Float4 pa = a * a;
    const Float4 pb = b * b;
    const Float4 xy = Shuffle<0, 4, 1, 5>(pa, pb);
    const Float4 z = Shuffle<2, 6, 3, 7>(pa, pb);
    return (xy + Shuffle<2, 3, 2, 3>(xy)) + z;
}

// The same for four vectors, one sum per lane in their order.
inline Float4 LengthsSquared(Float4 a, Float4 b, Float4 c, Float4 d) noexcept
{
    const Float4 pa = a * a;
    const Float4 pb = b * b;
    const Float4 pc = c * c;
    const Float4 pd = d * d;
    const Float4 abLow = Shuffle<0, 4, 1, 5>(pa, pb);
    const Float4 cdLow = Shuffle<0, 4, 1, 5>(pc, pd);
    const Float4 abHigh = Shuffle<2, 6, 3, 7>(pa, pb);
    const Float4 cdHigh = Shuffle<2, 6, 3, 7>(pc, pd);
    const Float4 x = Shuffle<0, 1, 4, 5>(abLow, cdLow);
    const Float4 y = Shuffle<2, 3, 6, 7>(abLow, cdLow);
    const Float4 z = Shuffle<0, 1, 4, 5>(abHigh, cdHigh);
    return (x + y) + z;
}

// True when any lane of a is greater than the same lane of b (false for a
// lane with NaN, as the scalar comparison).
inline bool AnyGreater(Float4 a, Float4 b) noexcept
{
#if defined(__SSE__)
    return _mm_movemask_ps(_mm_cmpgt_ps(a, b)) != 0;
#else
    return a[0] > b[0] || a[1] > b[1] || a[2] > b[2] || a[3] > b[3];
#endif
}

// True when the x, y and z lanes are all finite (what glm::IsValid says of
// a vec3: a NaN or an infinity is not); the fourth lane is not looked at.
inline bool AllFiniteXYZ(Float4 v) noexcept
{
#if defined(__SSE__)
    const __m128 magnitudes = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    return (_mm_movemask_ps(_mm_cmple_ps(magnitudes, _mm_set1_ps(3.4028235e38f))) & 7) == 7;
#else
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
#endif
}

// True when all four lanes are normal numbers (std::isnormal: not zero,
// denormal, infinite or NaN). A lane that is of no use can be set to 1.
inline bool AllNormal(Float4 v) noexcept
{
#if defined(__SSE__)
    const __m128 magnitudes = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    const __m128 normal = _mm_and_ps(_mm_cmpge_ps(magnitudes, _mm_set1_ps(1.17549435e-38f)),
                                     _mm_cmple_ps(magnitudes, _mm_set1_ps(3.4028235e38f)));
    return _mm_movemask_ps(normal) == 15;
#else
    return std::isnormal(v[0]) && std::isnormal(v[1]) && std::isnormal(v[2]) && std::isnormal(v[3]);
#endif
}

// glm's p * q of two quaternions in w, x, y, z lanes.
inline Float4 Multiply(Float4 p, Float4 q) noexcept
{
    // w = pw qw - px qx - py qy - pz qz
    // x = pw qx + px qw + py qz - pz qy
    // y = pw qy + py qw + pz qx - px qz
    // z = pw qz + pz qw + px qy - py qx
    const Float4 a = Splat(p[0]) * q;
    const Float4 b = Shuffle<1, 1, 2, 3>(p) * Shuffle<1, 0, 0, 0>(q);
    const Float4 c = Shuffle<2, 2, 3, 1>(p) * Shuffle<2, 3, 1, 2>(q);
    const Float4 d = Shuffle<3, 3, 1, 2>(p) * Shuffle<3, 2, 3, 1>(q);
    const Float4 signs{-1.0f, 1.0f, 1.0f, 1.0f};
    return ((a + b * signs) + c * signs) - d;
}

// glm's inverse(q) of a quaternion in w, x, y, z lanes: the conjugate divided
// by dot(q, q), which is (w w + x x) + (y y + z z).
inline Float4 Inverse(Float4 q) noexcept
{
    const Float4 squares = q * q;
    const float dot = (squares[0] + squares[1]) + (squares[2] + squares[3]);
    const Float4 signs{1.0f, -1.0f, -1.0f, -1.0f};
    return (q * signs) / Splat(dot);
}

// glm's cross(a, b) of two vectors in x, y, z lanes.
inline Float4 Cross(Float4 a, Float4 b) noexcept
{
    // (ay bz - by az, az bx - bz ax, ax by - bx ay)
    return Shuffle<1, 2, 0, 3>(a) * Shuffle<2, 0, 1, 3>(b) - Shuffle<1, 2, 0, 3>(b) * Shuffle<2, 0, 1, 3>(a);
}

// glm's q * v: a quaternion in w, x, y, z lanes turning a vector in x, y, z
// lanes (v + ((uv w) + uuv) 2 with uv = cross(q.xyz, v), uuv =
// cross(q.xyz, uv)).
inline Float4 Rotate(Float4 q, Float4 v) noexcept
{
    const Float4 axis = Shuffle<1, 2, 3, 0>(q);
    const Float4 uv = Cross(axis, v);
    const Float4 uuv = Cross(axis, uv);
    return v + ((uv * Splat(q[0])) + uuv) * Splat(2.0f);
}
// glm's dot(a, b) of two vectors in x, y, z lanes: (x x + y y) + z z.
inline float Dot(Float4 a, Float4 b) noexcept
{
    const Float4 products = a * b;
    return (products[0] + products[1]) + products[2];
}

// glm's normalize: v times 1 / sqrt(dot(v, v)).
inline Float4 Normalize(Float4 v) noexcept
{
    return v * Splat(1.0f / std::sqrt(Dot(v, v)));
}

// glm::ProjectOnPlane (Math/GlmVec3.h): v less its part along the normal; v
// itself for a normal shorter than float epsilon.
inline Float4 ProjectOnPlane(Float4 v, Float4 normal) noexcept
{
    const float sqrMagnitude = Dot(normal, normal);
    if (sqrMagnitude < 1.1920929e-7f)
    {
        return v;
    }
    return v - (normal * Splat(Dot(v, normal))) / Splat(sqrMagnitude);
}

// glm::Angle of two vectors (Math/GlmVec3.h), in degrees: 0 when either is
// (nearly) without length.
inline float Angle(Float4 from, Float4 to) noexcept
{
    const float denominator = std::sqrt(Dot(from, from) * Dot(to, to));
    if (denominator < 1.1920929e-7f)
    {
        return 0.0f;
    }
    float cosine = Dot(from, to) / denominator;
    if (cosine < -1.0f)
    {
        cosine = -1.0f;
    }
    if (cosine > 1.0f)
    {
        cosine = 1.0f;
    }
    return std::acos(cosine) * 57.29578f;
}

// glm::FromToRotation (Math/Math.h), the rotation turning `from` onto `to`,
// in w, x, y, z lanes: q = (dot(from, to) + sqrt(dot(from, from) dot(to, to)),
// cross(from, to)) over its length. Vectors it cannot turn that way (a zero
// one, opposite ones, lengths out of range) go to glm::FromToRotation itself.
inline Float4 FromToRotation(Float4 from, Float4 to) noexcept
{
    const Float4 axis = Cross(from, to);
    Float4 q = Shuffle<3, 0, 1, 2>(axis);
    q[0] = Dot(from, to) + std::sqrt(Dot(from, from) * Dot(to, to));
    const Float4 squares = q * q;
    const float length = std::sqrt((squares[0] + squares[1]) + (squares[2] + squares[3]));
    if (length > 0.0f && std::isfinite(length))
    {
        return q / Splat(length);
    }
    return FromQuat(glm::FromToRotation(ToVec3(from), ToVec3(to)));
}

// True when all four lanes are finite (a rotation in w, x, y, z lanes).
inline bool AllFinite(Float4 q) noexcept
{
    return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}
} // namespace Lanes
} // namespace Math
