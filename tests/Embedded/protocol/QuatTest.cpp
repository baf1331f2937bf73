/*
 * Checks the quaternion code in two forms: a 32-bit word that holds three 10-bit components plus
 * the index of the fourth, and a 64-bit word of four signed 16-bit values where 16384 stands for
 * 1. Most tests pack a value, then either cut the word apart with the field helpers below or
 * unpack it and compare within a tolerance. The angle tests at the end use degrees. No state is
 * shared, so the tests can run in any order.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "Embedded/protocol/quat.h"

namespace
{

// Comparing bits instead of floats catches a constant that is off by even one last-place step.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The word is laid out from the top as index (2 bits), field A, B and C (10 bits each). The
// components that were kept fill A, B and C in ascending order, so with index 3 field A holds
// component 0.
uint32_t fieldA(uint32_t word) { return (word >> 20) & 1023u; }
uint32_t fieldB(uint32_t word) { return (word >> 10) & 1023u; }
uint32_t fieldC(uint32_t word) { return word & 1023u; }
uint32_t indexOf(uint32_t word) { return word >> 30; }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(Quat, ConstantsAreTheGlovesOwn)
{
    // The float nearest to the square root of one half is 0x3F3504F3, so this constant sits four
    // steps below it. Replacing it with a computed root would fail here.
    EXPECT_EQ(bitsOf(QUAT_PACK_K), 0x3F3504EFu);
    // Same mantissa with the exponent one higher, so S is exactly twice K and spans the range -K
    // to K.
    EXPECT_EQ(bitsOf(QUAT_PACK_S), 0x3FB504EFu);
}

TEST(Quat, IdentityPacksToIndexThreeWithMidFieldsAndUnpacksCloseToOne)
{
    const float identity[4] = {0, 0, 0, 1};
    const uint32_t word = quat_compress_f(identity);
    // Zero lies at 511.5 on the 0 to 1023 scale and goes up to 512, so no field can hold an exact
    // zero.
    EXPECT_EQ(word, (3u << 30) | (512u << 20) | (512u << 10) | 512u);

    float q[4];
    quat_decompress_f(word, q);
    // Field 512 unpacks to 512 * S / 1023 - K, about 0.00069, which is half a step above zero.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(q[k], 0.00069f, 0.00001f);
    // The left-out component follows from unit length: the root of 1 - 3 * 0.00069 squared is
    // about 0.9999993.
    EXPECT_NEAR(q[3], 0.9999993f, 0.0000002f);
}

TEST(Quat, LargestComponentIsLeftOutLowestIndexOnATie)
{
    const float even[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(indexOf(quat_compress_f(even)), 0u);

    // A negative largest component: the others are negated, it comes back
    // positive.
    const float negative[4] = {0, 0, -1, 0};
    const uint32_t word = quat_compress_f(negative);
    EXPECT_EQ(indexOf(word), 2u);
    float q[4];
    quat_decompress_f(word, q);
    EXPECT_GT(q[2], 0.99f);

    const float mixed[4] = {0.1f, -0.2f, 0.3f, -0.9f};
    const uint32_t mixedWord = quat_compress_f(mixed);
    EXPECT_EQ(indexOf(mixedWord), 3u);
    quat_decompress_f(mixedWord, q);
    // Signs are flipped because -0.9 was the largest. The squares of this input add up to 0.95,
    // not 1, so q[3] would not come back as 0.9 and is not compared.
    EXPECT_NEAR(q[0], -0.1f, 0.001f);
    EXPECT_NEAR(q[1], 0.2f, 0.001f);
    EXPECT_NEAR(q[2], -0.3f, 0.001f);
}

TEST(Quat, FieldsClampAtBothEnds)
{
    struct Case
    {
        float value;
        uint32_t field;
    };
    // K and -K land exactly on the end fields, and 0.75 lies beyond them. Without the clamp such a
    // value would spill into the neighbouring bits of the word.
    for (const Case& c : {Case{-QUAT_PACK_K, 0}, Case{QUAT_PACK_K, 1023}, Case{-0.75f, 0}, Case{0.75f, 1023},
             Case{0.0f, 512}})
    {
        // The value in c0, with c3 = 1 the largest so that c0 lands in field A.
        const float q[4] = {c.value, 0, 0, 1};
        EXPECT_EQ(fieldA(quat_compress_f(q)), c.field) << c.value;
    }
}

TEST(Quat, NonFiniteComponentsPackAsZero)
{
    const float identity[4] = {0, 0, 0, 1};
    const float withNaN[4] = {kNaN, 0, 0, 1};
    const float withInf[4] = {0, kInf, 0, 1};
    EXPECT_EQ(quat_compress_f(withNaN), quat_compress_f(identity));
    // Infinity has to become zero before the largest component is picked, otherwise index 1 would
    // win here.
    EXPECT_EQ(quat_compress_f(withInf), quat_compress_f(identity));
    const float allNaN[4] = {kNaN, kNaN, kNaN, kNaN};
    const uint32_t word = quat_compress_f(allNaN);
    // With each component turned into zero, all four tie and the lowest index is taken.
    EXPECT_EQ(indexOf(word), 0u);
    EXPECT_EQ(fieldA(word), 512u);
    EXPECT_EQ(fieldB(word), 512u);
    EXPECT_EQ(fieldC(word), 512u);
}

TEST(Quat, RoundTripStaysWithinHalfAFieldStep)
{
    const float inputs[][4] = {{0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f}, {-0.5f, 0.5f, -0.5f, 0.5f},
        {0.7071068f, 0, 0, -0.7071068f}, {0.9f, -0.3f, 0.3f, 0.1f}};
    for (const auto& input : inputs)
    {
        // The sums run in double so that the normalised input is not itself a source of error.
        const double norm = std::sqrt(double(input[0]) * input[0] + double(input[1]) * input[1] +
            double(input[2]) * input[2] + double(input[3]) * input[3]);
        float unit[4];
        for (int k = 0; k < 4; ++k)
            unit[k] = static_cast<float>(input[k] / norm);
        float back[4];
        quat_decompress_f(quat_compress_f(unit), back);
        // The second input ties at index 0 with a negative value and comes back negated. That is
        // the same rotation, hence the absolute value of the dot product.
        EXPECT_NEAR(std::fabs(quat_dot_f(unit, back)), 1.0f, 0.00001f);
        // Worst case is the input of halves: each field is off by up to 0.00069, the rebuilt
        // component by up to 0.0021, which makes about 0.27 degrees.
        EXPECT_LT(quat_angle_f(unit, back), 0.3f);
    }
}

TEST(Quat, DecompressOutsideTheUnitSphereGivesNaN)
{
    float q[4];
    // Three fields at 1023 mean three components near 0.7071. Their squares add up to 1.5, leaving
    // a negative number under the root for component 1.
    quat_decompress_f((1u << 30) | (1023u << 20) | (1023u << 10) | 1023u, q);
    EXPECT_TRUE(std::isnan(q[1]));
    EXPECT_NEAR(q[0], QUAT_PACK_S - QUAT_PACK_K, 1e-6f);
}

TEST(Quat, ToQ14RoundsHalfAwayFromZeroAndSaturates)
{
    const float q[4] = {1, 0, 0, -0.5f};
    const uint64_t packed = quat_convert_f2i(q);
    EXPECT_EQ(quat_q14_component(packed, 0), 16384);
    EXPECT_EQ(quat_q14_component(packed, 3), -8192);
    EXPECT_EQ(packed & 0xFFFFu, 16384u);
    EXPECT_EQ(static_cast<int16_t>(packed >> 48), -8192);

    struct Case
    {
        float value;
        int16_t q14;
    };
    const float half = 0.5f / 16384.0f;
    // Scaled by 16384, 3 * half is 1.5 and rounds to 2, while 1.9999 gives 32766.4 and stays in
    // range. 1.99997 gives 32767.5, which would round to 32768 and is held at 32767.
    for (const Case& c : {Case{half, 1}, Case{-half, -1}, Case{3 * half, 2}, Case{-3 * half, -2}, Case{1.9999f, 32766},
             Case{1.99997f, 32767}, Case{2.0f, 32767}, Case{100.0f, 32767}, Case{-2.0f, -32768}, Case{-2.5f, -32768},
             Case{-1e30f, -32768}, Case{kNaN, 0}, Case{kInf, 0}, Case{-kInf, 0}})
    {
        const float in[4] = {0, c.value, 0, 0};
        const uint64_t out = quat_convert_f2i(in);
        EXPECT_EQ(quat_q14_component(out, 1), c.q14) << c.value;
        // The neighbours are untouched.
        EXPECT_EQ(out & ~(uint64_t{0xFFFF} << 16), 0u) << c.value;
    }
}

TEST(Quat, FromQ14)
{
    // The casts to uint16_t keep the sign bits of a negative value out of the higher components:
    // -8192 becomes 0xE000, not a run of ones up to bit 63.
    const uint64_t packed = uint64_t{16384} | (uint64_t{static_cast<uint16_t>(-8192)} << 48) |
        (uint64_t{static_cast<uint16_t>(-32768)} << 16);
    float q[4];
    quat_convert_i2f(packed, q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1], -2.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], -0.5f);
}

TEST(Quat, AngleBetweenRotations)
{
    const float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float minus[4] = {-0.5f, -0.5f, -0.5f, -0.5f};
    // Near 1 the angle is very sensitive: a dot product one float step below 1 already means about
    // 0.04 degrees, so the tolerance cannot be much tighter.
    EXPECT_NEAR(quat_angle_f(q, minus), 0.0f, 0.05f);
    EXPECT_NEAR(quat_angle_f(q, q), 0.0f, 0.05f);

    const float identity[4] = {0, 0, 0, 1};
    const float c45 = std::cos(0.78539816f);
    const float s45 = std::sin(0.78539816f);
    const float turned[4] = {s45, 0, 0, c45};
    EXPECT_NEAR(quat_dot_f(identity, turned), c45, 1e-7f);
    EXPECT_NEAR(quat_angle_f(identity, turned), 90.0f, 0.001f);

    // Outside -1..1 the angle is 0.
    const float big[4] = {0, 0, 0, 2};
    EXPECT_EQ(quat_angle_f(identity, big), 0.0f);
}
