/*
 * Holds the four-lane float operations to the answers of plain scalar code. For squared lengths
 * and finiteness the expected values come from glm at run time, so those tests state agreement
 * rather than fixed numbers. One shared table of awkward vectors feeds both the two-vector and the
 * four-vector form of the squared lengths, and the results are compared there by their bits.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "Math/GlmVec3.h"
#include "Math/Lanes.h"

namespace
{
using Math::Lanes::Float4;

constexpr float s_NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float s_Infinity = std::numeric_limits<float>::infinity();

// == would not do here: a NaN is unequal to itself, and 0.0f equals -0.0f. Comparing the bytes
// accepts an identical NaN and tells the two zeros apart.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Vectors whose squared lengths round in every way: large and tiny
// components, signed zeros, values that are not finite.
const std::vector<glm::vec3>& Vectors()
{
    // Squaring makes these entries hard: 1e-20 squared is 1e-40, a denormal; 3e19 squared is 9e38
    // and overflows to infinity; beside 1e8 squared the 1 is lost in rounding.
    static const std::vector<glm::vec3> vectors{
        {0.0f, 0.0f, 0.0f},
        {-0.0f, 0.0f, -0.0f},
        {1.0f, 2.0f, 3.0f},
        {0.1f, -0.7f, 0.3333333f},
        {1e-20f, 3e-21f, -2e-20f},
        {1e19f, -3e19f, 2e19f},
        {3.4e38f, 1.0f, 0.0f},
        {1.0f, 1e-8f, 1e8f},
        {0.0123f, 0.0456f, -0.0789f},
        {s_NaN, 1.0f, 2.0f},
        {s_Infinity, 0.0f, 1.0f},
        {-s_Infinity, s_Infinity, 0.0f},
    };
    return vectors;
}

TEST(Lanes, TwoVectorShufflePicksTheNamedLanes)
{
    const Float4 a{1.0f, 2.0f, 3.0f, 4.0f};
    const Float4 b{5.0f, 6.0f, 7.0f, 8.0f};
    // Indices 0 to 3 pick from a and 4 to 7 from b, so <0, 4, 3, 7> reads a[0], b[0], a[3], b[3].
    const Float4 mixed = Math::Lanes::Shuffle<0, 4, 3, 7>(a, b);
    EXPECT_EQ(mixed[0], 1.0f);
    EXPECT_EQ(mixed[1], 5.0f);
    EXPECT_EQ(mixed[2], 4.0f);
    EXPECT_EQ(mixed[3], 8.0f);
    const Float4 high = Math::Lanes::Shuffle<2, 3, 6, 7>(a, b);
    EXPECT_EQ(high[0], 3.0f);
    EXPECT_EQ(high[1], 4.0f);
    EXPECT_EQ(high[2], 7.0f);
    EXPECT_EQ(high[3], 8.0f);
}

TEST(Lanes, LengthsSquaredAreGlmsDotToTheBit)
{
    // Every pair and every run of four vectors of the table: each lane is
    // glm::dot(v, v) of its vector, NaN and infinities included.
    const std::vector<glm::vec3>& vectors = Vectors();
    for (size_t i = 0; i < vectors.size(); ++i)
    {
        for (size_t j = 0; j < vectors.size(); ++j)
        {
            // The two-vector form is checked in lanes 0 and 1 only; nothing is demanded of the
            // other two.
            const Float4 sums = Math::Lanes::LengthsSquared(Math::Lanes::FromVec3(vectors[i]),
                                                            Math::Lanes::FromVec3(vectors[j]));
            EXPECT_TRUE(SameBits(sums[0], glm::dot(vectors[i], vectors[i]))) << i << " " << j;
            EXPECT_TRUE(SameBits(sums[1], glm::dot(vectors[j], vectors[j]))) << i << " " << j;
        }
    }
    for (size_t i = 0; i < vectors.size(); ++i)
    {
        // With 12 vectors the steps 1, 5 and 7 give four different entries; for i = 11 they are
        // 11, 0, 4 and 6.
        const glm::vec3 set[4] = {vectors[i], vectors[(i + 1) % vectors.size()], vectors[(i + 5) % vectors.size()],
                                  vectors[(i + 7) % vectors.size()]};
        const Float4 sums =
            Math::Lanes::LengthsSquared(Math::Lanes::FromVec3(set[0]), Math::Lanes::FromVec3(set[1]),
                                        Math::Lanes::FromVec3(set[2]), Math::Lanes::FromVec3(set[3]));
        for (int lane = 0; lane < 4; ++lane)
        {
            EXPECT_TRUE(SameBits(sums[lane], glm::dot(set[lane], set[lane]))) << i << " lane " << lane;
        }
    }
}

TEST(Lanes, AnyGreaterComparesLaneByLaneAsTheScalarComparison)
{
    struct Case
    {
        Float4 a;
        Float4 b;
        bool expected;
    };
    // One greater lane is enough, first or last. A NaN lane compares false but must not hide a
    // true lane beside it, as in the row with NaN and 0.5.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, false},
        {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, false},
        {{0.0f, 0.0f, 0.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, true},
        {{2.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, true},
        {{s_NaN, s_NaN, s_NaN, s_NaN}, {0.0f, 0.0f, 0.0f, 0.0f}, false},
        {{s_NaN, 0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, true},
        {{s_Infinity, 0.0f, 0.0f, 0.0f}, {s_Infinity, 1.0f, 1.0f, 1.0f}, false},
        {{-0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, -0.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases)
    {
        bool scalar = false;
        for (int lane = 0; lane < 4; ++lane)
        {
            scalar = scalar || c.a[lane] > c.b[lane];
        }
        // The table is held against the scalar loop first, so a wrong row shows up here and not as
        // an error of AnyGreater.
        EXPECT_EQ(scalar, c.expected);
        EXPECT_EQ(Math::Lanes::AnyGreater(c.a, c.b), c.expected);
    }
}

TEST(Lanes, AllFiniteXYZSaysWhatIsValidSaysOfTheVector)
{
    const float max = std::numeric_limits<float>::max();
    const float denormal = std::numeric_limits<float>::denorm_min();
    // Two rows carry NaN or infinity in the fourth lane only. The vec3 has no such component, so
    // the answer has to be the one for (1, 2, 3).
    const Float4 cases[] = {
        {0.0f, -0.0f, 0.0f, 0.0f},
        {max, -max, denormal, 0.0f},
        {1.0f, 2.0f, 3.0f, s_NaN},
        {1.0f, 2.0f, 3.0f, s_Infinity},
        {s_NaN, 0.0f, 0.0f, 0.0f},
        {0.0f, s_NaN, 0.0f, 0.0f},
        {0.0f, 0.0f, -s_NaN, 0.0f},
        {s_Infinity, 0.0f, 0.0f, 0.0f},
        {0.0f, -s_Infinity, 0.0f, 0.0f},
        {0.0f, 0.0f, s_Infinity, 0.0f},
    };
    for (const Float4& v : cases)
    {
        SCOPED_TRACE(testing::Message() << v[0] << " " << v[1] << " " << v[2] << " " << v[3]);
        EXPECT_EQ(Math::Lanes::AllFiniteXYZ(v), glm::IsValid(Math::Lanes::ToVec3(v)));
    }
}
} // namespace
