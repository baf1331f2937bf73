/*
 * Compares the joint limits that HandExtents gives for a device family with tables written by
 * hand. The parameterised test builds the extents from a family number and reads the same limits
 * through several routes (the fields of a digit, the per-bone lookups and the bending list), so
 * two routes that disagree show up too. The plain tests after it pin down the argument order of
 * the JointExtents and FingerExtents constructors with numbers that differ from each other. The
 * tables are constants shared between cases by pointer, and no test changes them.
 */
#include "HubraLite/EstimationSystem/Models/HandExtents.h"

#include <vector>

#include <gtest/gtest.h>

namespace HandExtentsTests
{
namespace
{
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::EstimationSystem::Models::FingerExtents;
using HubraLite::EstimationSystem::Models::HandExtents;
using HubraLite::EstimationSystem::Models::JointExtents;

// default, minimum, maximum, soft limit
struct Cell
{
    float defaultValue;
    float minimum;
    float maximum;
    float softLimit;
};

// The all-zero cell fills joints that have no limits in a table, such as joint 1 of the thumb, and
// is also the expected answer for bones without limits.
constexpr Cell Z{0, 0, 0, 0};

// Rows are filled by position, so the field order matters: metacarpal comes before spread here,
// while the range constructor of FingerExtents takes spread first.
struct Digit
{
    ChainType type;
    Cell metacarpal;
    Cell spread;
    Cell joint0;
    Cell joint1;
    Cell joint2;
};

void ExpectCell(const JointExtents& actual, const Cell& expected, const char* what)
{
    // The label joins each failure message; without it the four checks would not tell which cell
    // of the digit differs.
    SCOPED_TRACE(what);
    EXPECT_FLOAT_EQ(actual.GetDefault(), expected.defaultValue);
    EXPECT_FLOAT_EQ(actual.GetExtents().x, expected.minimum);
    EXPECT_FLOAT_EQ(actual.GetExtents().y, expected.maximum);
    EXPECT_FLOAT_EQ(actual.GetSoftLimit(), expected.softLimit);
}

// The tables as the glove lines define them, written out digit by digit.
const std::vector<Digit> s_Veldra = {
    {ChainType::FingerThumb, {0, -40, 25, 5}, {0, -45, 45, 10}, {0, -5, 45, 5}, Z, {0, -35, 80, 5}},
    {ChainType::FingerIndex, Z, {-3.5f, -15, 15, 20}, {0, -60, 90, 5}, {0, 0, 100, 5}, {0, 0, 80, 5}},
    {ChainType::FingerMiddle, Z, {-1, -15, 15, 20}, {0, -60, 90, 5}, {0, 0, 100, 5}, {0, 0, 80, 5}},
    {ChainType::FingerRing, Z, {1, -15, 15, 20}, {0, -60, 90, 5}, {0, 0, 100, 5}, {0, 0, 80, 5}},
    {ChainType::FingerPinky, Z, {3, -15, 15, 20}, {0, -60, 90, 5}, {0, 0, 100, 5}, {0, 0, 80, 5}},
};
// Unlike the table above, defaults and soft limits are zero throughout, and the thumb's spread
// range of 5 to 50 does not contain its default of 0.
const std::vector<Digit> s_Flex = {
    {ChainType::FingerThumb, {0, -20, 25, 0}, {0, 5, 50, 0}, {0, -20, 45, 0}, Z, {0, -15, 80, 0}},
    {ChainType::FingerIndex, Z, {0, -20, 20, 0}, {0, 0, 80, 0}, {0, 0, 100, 0}, {0, 0, 90, 0}},
    {ChainType::FingerMiddle, Z, {0, -20, 20, 0}, {0, 0, 80, 0}, {0, 0, 100, 0}, {0, 0, 90, 0}},
    {ChainType::FingerRing, Z, {0, -20, 20, 0}, {0, 0, 80, 0}, {0, 0, 100, 0}, {0, 0, 90, 0}},
    {ChainType::FingerPinky, Z, {0, -20, 20, 0}, {0, 0, 80, 0}, {0, 0, 100, 0}, {0, 0, 90, 0}},
};
const std::vector<Digit> s_Zero = {
    {ChainType::FingerThumb, Z, Z, Z, Z, Z},
    {ChainType::FingerIndex, Z, Z, Z, Z, Z},
    {ChainType::FingerMiddle, Z, Z, Z, Z, Z},
    {ChainType::FingerRing, Z, Z, Z, Z, Z},
    {ChainType::FingerPinky, Z, Z, Z, Z, Z},
};

// The family is a plain number that the test casts to DeviceFamilyType, which lets a case use -1
// without an enumerator for it. The table is borrowed, not owned.
struct FamilyCase
{
    int family;
    const std::vector<Digit>* table;
};

class HandExtentsFamilyTest : public ::testing::TestWithParam<FamilyCase>
{
};

// Every family's five digits, each limit and the per-bone hand-out.
TEST_P(HandExtentsFamilyTest, HoldsTheFamilyTable)
{
    const HandExtents extents(static_cast<DeviceFamilyType>(GetParam().family));
    const std::vector<Digit>& table = *GetParam().table;
    // A wrong count has to end the test here, because the loop uses one index for both sides.
    ASSERT_EQ(extents.GetFingerExtentsSize(), table.size());
    for (unsigned int d = 0; d < table.size(); ++d)
    {
        SCOPED_TRACE(d);
        const Digit& digit = table[d];
        const FingerExtents* finger = extents.GetFingerExtentsAt(d);
        ASSERT_NE(finger, nullptr);
        EXPECT_EQ(finger->GetChainType(), digit.type);
        // Pointer comparison: the lookup by type must return the very object that the lookup by
        // index returns, not an equal copy.
        EXPECT_EQ(extents.GetFingerExtents(digit.type), finger);
        ExpectCell(finger->GetMetacarpalExtents(), digit.metacarpal, "metacarpal");
        ExpectCell(finger->GetSpreadExtents(), digit.spread, "spread");

        const bool thumb = digit.type == ChainType::FingerThumb;
        // Thumb bones: CMC (metacarpal limits), joint 0, joint 2; fingers: joints 0 to 2.
        const std::vector<Cell> bones = thumb ? std::vector<Cell>{digit.metacarpal, digit.joint0, digit.joint2}
                                              : std::vector<Cell>{digit.joint0, digit.joint1, digit.joint2};
        const std::vector<JointExtents> bending = finger->GetFingerExtents();
        ASSERT_EQ(bending.size(), 3u);
        for (unsigned int b = 0; b < 3; ++b)
        {
            ExpectCell(finger->GetFingerExtentsAt(b), bones[b], "bone");
            ExpectCell(bending[b], bones[b], "bending list");
        }
        // Index 3 is the tip, which has no limits of its own, and 100 shows that an index far past
        // the end also yields zeros.
        ExpectCell(finger->GetFingerExtentsAt(3), Z, "tip");
        ExpectCell(finger->GetFingerExtentsAt(100), Z, "beyond");
        // The spread applies to bone 0 alone; the bones further out must report zeros.
        ExpectCell(finger->GetSpreadExtentsAt(0), digit.spread, "spread bone 0");
        ExpectCell(finger->GetSpreadExtentsAt(1), Z, "spread bone 1");
        ExpectCell(finger->GetSpreadExtentsAt(3), Z, "spread bone 3");
    }
    EXPECT_EQ(extents.GetFingerExtents(ChainType::Hand), nullptr);
    EXPECT_EQ(extents.GetFingerExtents(ChainType::Invalid), nullptr);
}

// Families 0 to 4, 10 and -1 expect the s_Flex limits, 5 expects s_Veldra, and 6 to 9 expect five
// digits that are present but all zero.
INSTANTIATE_TEST_SUITE_P(Families, HandExtentsFamilyTest,
    ::testing::Values(FamilyCase{0, &s_Flex}, FamilyCase{1, &s_Flex}, FamilyCase{2, &s_Flex}, FamilyCase{3, &s_Flex},
        FamilyCase{4, &s_Flex}, FamilyCase{5, &s_Veldra}, FamilyCase{6, &s_Zero}, FamilyCase{7, &s_Zero},
        FamilyCase{8, &s_Zero}, FamilyCase{9, &s_Zero}, FamilyCase{10, &s_Flex}, FamilyCase{-1, &s_Flex}));

TEST(JointExtentsTest, ConstructorsFillTheFields)
{
    ExpectCell(JointExtents(), Z, "default");
    ExpectCell(JointExtents(-7.5f, 12.0f), {0, -7.5f, 12, 0}, "min max");
    ExpectCell(JointExtents(glm::vec2(3, 4)), {0, 3, 4, 0}, "range");
    ExpectCell(JointExtents(2.0f, glm::vec2(-1, 9), 6.0f), {2, -1, 9, 6}, "full");
}

TEST(FingerExtentsTest, RangeConstructorTakesSpreadBeforeMetacarpal)
{
    // Each range has its own pair of numbers, so a swapped argument is visible: spread 1 to 2,
    // metacarpal 3 to 4, then joints 0, 1 and 2 with 5 to 6, 7 to 8 and 9 to 10.
    const FingerExtents thumb(ChainType::FingerThumb, glm::vec2(1, 2), glm::vec2(3, 4), glm::vec2(5, 6),
        glm::vec2(7, 8), glm::vec2(9, 10));
    ExpectCell(thumb.GetSpreadExtents(), {0, 1, 2, 0}, "spread");
    ExpectCell(thumb.GetMetacarpalExtents(), {0, 3, 4, 0}, "metacarpal");
    ExpectCell(thumb.GetFingerExtentsAt(0), {0, 3, 4, 0}, "thumb bone 0");
    ExpectCell(thumb.GetFingerExtentsAt(1), {0, 5, 6, 0}, "thumb bone 1");
    ExpectCell(thumb.GetFingerExtentsAt(2), {0, 9, 10, 0}, "thumb bone 2 skips joint 1");

    // With the same ranges but a finger type, bone 0 moves from the metacarpal range to joint 0,
    // and the 7 to 8 of joint 1, which the thumb leaves out, appears as bone 1.
    const FingerExtents ring(ChainType::FingerRing, glm::vec2(1, 2), glm::vec2(3, 4), glm::vec2(5, 6),
        glm::vec2(7, 8), glm::vec2(9, 10));
    ExpectCell(ring.GetFingerExtentsAt(0), {0, 5, 6, 0}, "ring bone 0");
    ExpectCell(ring.GetFingerExtentsAt(1), {0, 7, 8, 0}, "ring bone 1");
    ExpectCell(ring.GetFingerExtentsAt(2), {0, 9, 10, 0}, "ring bone 2");
}
} // namespace
} // namespace HandExtentsTests
