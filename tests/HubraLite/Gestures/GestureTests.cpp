/*
 * Checks how hand angles turn into gesture ratings, from single constraints up to the six built-in
 * gestures. Angles are written as maps from type number to degrees, turned into a record, and
 * wrapped with a side for evaluation, either by a constraint directly or by a gesture that
 * averages its constraints by weight. The lower layers are pinned first: bounds checks, curl
 * formulas, grab rating and weighted mean. The built-in gestures are then compared with a table of
 * constraints and rated on worked hands. Right-hand angles sit 20 type numbers above the left-hand
 * ones, which many cases rely on.
 */
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Gestures/Gesture.h"
#include "HubraLite/Gestures/GestureErgoConstraint.h"
#include "HubraLite/Gestures/GestureGrabConstraint.h"
#include "HubraLite/Gestures/PredefinedGestures.h"

namespace GestureTests
{
namespace
{
using HubraLite::Definitions::ErgonomicsData;
using HubraLite::Definitions::ErgonomicsDataType;
using HubraLite::Definitions::Side;
using HubraLite::Gestures::EvaluatableData;
using HubraLite::Gestures::Gesture;
using HubraLite::Gestures::GestureConstraint;
using HubraLite::Gestures::GestureErgoConstraint;
using HubraLite::Gestures::GestureGrabConstraint;
using HubraLite::Gestures::GetGrabnessFinger;
using HubraLite::Gestures::GetGrabnessThumb;
namespace Predefined = HubraLite::Gestures::PredefinedGestures;

// Lets the tables below use plain type numbers, so that adding 20 reaches the same joint on the
// right hand.
ErgonomicsDataType TypeOf(int number)
{
    return static_cast<ErgonomicsDataType>(number);
}

// Builds a glove record holding just the listed types. A type left out of the map stays missing,
// which is not the same as 0 degrees: a bounds constraint rates a missing value 0 even when 0 lies
// inside its bounds.
ErgonomicsData Record(const std::map<int, float>& values)
{
    ErgonomicsData record(7, false);
    for (const auto& [type, value] : values)
    {
        record.AddData(TypeOf(type), value);
    }
    return record;
}

// A constraint with a fixed rating.
class FixedConstraint : public GestureConstraint
{
public:
    // The weight goes to the base class and the rating stays here, so a test can choose both
    // freely and work out the mean by hand.
    FixedConstraint(float rating, float weight) : GestureConstraint(weight), m_Rating(rating) {}
    float Evaluate(const EvaluatableData&) const override { return m_Rating; }

private:
    float m_Rating;
};

// Creates the gestures in ID order, so index + 1 is the ID. The table columns, the name list and
// the indices used in the worked examples depend on this order.
std::vector<std::unique_ptr<Gesture>> AllBuiltIn()
{
    std::vector<std::unique_ptr<Gesture>> gestures;
    gestures.push_back(Predefined::CreateDefaultFistGesture(1));
    gestures.push_back(Predefined::CreateDefaultFlatGesture(2));
    gestures.push_back(Predefined::CreateDefaultFlipBirdGesture(3));
    gestures.push_back(Predefined::CreateDefaultIndexGesture(4));
    gestures.push_back(Predefined::CreateDefaultGunGesture(5));
    gestures.push_back(Predefined::CreateDefaultGrabGesture(6));
    return gestures;
}
} // namespace

// The bounds are exclusive and the result is all or nothing, so the expected values are exactly 0
// or 1 and can be compared without tolerance.
TEST(GestureErgoConstraintTest, RatesOneOnlyStrictlyInsideTheBoundsOnTheGlovesOwnHand)
{
    struct Case
    {
        const char* name;
        int type;
        float min;
        float max;
        Side side;
        // Angles in degrees by type number. The constraint is always given the left-hand number,
        // even when the side is Right and the value is stored at that number + 20.
        std::map<int, float> values;
        float expected;
    };
    const std::vector<Case> cases = {
        {"inside", 6, -15.0f, 15.0f, Side::Left, {{6, 3.0f}}, 1.0f},
        {"at the upper bound", 6, -15.0f, 15.0f, Side::Left, {{6, 15.0f}}, 0.0f},
        {"at the lower bound", 6, -15.0f, 15.0f, Side::Left, {{6, -15.0f}}, 0.0f},
        {"zero at an open-ended zero bound", 8, 0.0f, 6969.0f, Side::Left, {{8, 0.0f}}, 0.0f},
        {"open upper end", 8, 0.0f, 6969.0f, Side::Left, {{8, 500.0f}}, 1.0f},
        {"open lower end", 3, -6969.0f, 10.0f, Side::Left, {{3, -500.0f}}, 1.0f},
        {"above", 6, -15.0f, 15.0f, Side::Left, {{6, 40.0f}}, 0.0f},
        {"missing although 0 lies inside", 6, -15.0f, 15.0f, Side::Left, {{7, 0.0f}}, 0.0f},
        {"right hand reads type + 20", 6, -15.0f, 15.0f, Side::Right, {{26, 3.0f}}, 1.0f},
        {"right hand ignores the left value", 6, -15.0f, 15.0f, Side::Right, {{6, 3.0f}}, 0.0f},
        {"left hand ignores the right value", 6, -15.0f, 15.0f, Side::Left, {{26, 3.0f}}, 0.0f},
        {"invalid side reads the left type", 6, -15.0f, 15.0f, Side::Invalid, {{6, 3.0f}}, 1.0f},
        {"centre reads the left type", 6, -15.0f, 15.0f, Side::Centre, {{6, 3.0f}, {26, 99.0f}}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A weight other than 1 shows that Evaluate returns the plain rating: an angle inside
        // still gives 1, not 2. Applying the weight is left to the gesture.
        const GestureErgoConstraint constraint(TypeOf(c.type), c.min, c.max, 2.0f);
        const ErgonomicsData record = Record(c.values);
        EXPECT_EQ(constraint.Evaluate(EvaluatableData(c.side, &record)), c.expected);
        EXPECT_EQ(constraint.GetWeight(), 2.0f);
    }
    // A missing record is accepted and rates 0, like a missing value.
    const GestureErgoConstraint constraint(TypeOf(6), -15.0f, 15.0f, 1.0f);
    EXPECT_EQ(constraint.Evaluate(EvaluatableData(Side::Left, nullptr)), 0.0f);
}

TEST(GestureGrabConstraintTest, CurlsFollowTheirFormulas)
{
    struct Case
    {
        float a, b, c;
    };
    // The rows cover zero angles, large angles, the thumb's zero point and a mixed case. Curls are
    // not clamped: 90, 110, 70 gives a finger 1 + 0.5 + 0.25 = 1.75, and -40, -5, -35 gives it
    // about -0.59.
    for (const Case& c : std::vector<Case>{{0, 0, 0}, {90, 110, 70}, {-40, -5, -35}, {25, 30, 12.5f}})
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        EXPECT_FLOAT_EQ(GetGrabnessThumb(c.a, c.b, c.c),
                        (c.a + 40) / 65 + ((c.b + 5) / 50) * 0.5f + ((c.c + 35) / 115) * 0.25f);
        EXPECT_FLOAT_EQ(GetGrabnessFinger(c.a, c.b, c.c), c.a / 90 + (c.b / 110) * 0.5f + (c.c / 70) * 0.25f);
    }
    // A thumb at 0 degrees is already curled by about 0.615 + 0.05 + 0.076 = 0.741, because its
    // ranges start below zero. This is why an empty record still gets a grab rating.
    EXPECT_NEAR(GetGrabnessThumb(0, 0, 0), 40.0 / 65 + 0.05 + (35.0 / 115) * 0.25, 1e-6);
    EXPECT_FLOAT_EQ(GetGrabnessFinger(90, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(GetGrabnessFinger(45, 0, 0), 0.5f);
}

// The rating is (digits with curl of at least 0.5) / 5 times (digits with curl of at least 0.7) /
// 3, capped at 1. Digits past the higher threshold count in both factors.
TEST(GestureGrabConstraintTest, RatesHowManyDigitsAreCurled)
{
    // Finger MCP stretches (degrees) giving curls 0, just over 0.5 and just
    // over 0.7 (the other two joints at 0); a thumb at -40, -5, -35 has curl
    // 0, one at 10, -5, -35 curl 50 / 65.
    const float open = 0.0f;
    // 46 / 90 is about 0.511 and 64 / 90 about 0.711, so each value clears its threshold with a
    // small margin and rounding cannot tip it.
    const float half = 46.0f;
    const float most = 64.0f;
    const float curledThumb = 10.0f;
    // Fills the three thumb types and the first bend of each finger, shifted by offset to pick the
    // hand. The other finger joints stay missing and add nothing to the curl.
    auto hand = [](float thumb2, const std::vector<float>& fingerMCP, int offset) {
        std::map<int, float> values = {{2 + offset, thumb2}, {3 + offset, -5.0f}, {4 + offset, -35.0f}};
        // The finger groups lie four types apart, so these are the matching joints of the four
        // fingers.
        const int mcp[] = {6, 10, 14, 18};
        for (size_t finger = 0; finger < 4; ++finger)
        {
            values[mcp[finger] + offset] = fingerMCP[finger];
        }
        return values;
    };
    struct Case
    {
        const char* name;
        Side side;
        std::map<int, float> values;
        float expected;
    };
    // With the thumb curled, two fingers at most and two at half, five digits pass 0.5 and three
    // pass 0.7, giving 5/5 * 3/3 = 1. All at most gives 5/5 * 5/3, which is capped at 1. Where the
    // values sit on the hand that is not read, the result equals that of an empty record, 1/15.
    // Sides other than Left read the right hand here, unlike the bounds constraint.
    const std::vector<Case> cases = {
        // Thumb 0.741 (>= 0.7), fingers 0: A = B = 1.
        {"empty record", Side::Left, {}, (1.0f / 5.0f) * (1.0f / 3.0f)},
        {"nothing curled", Side::Left, hand(-40.0f, {open, open, open, open}, 0), 0.0f},
        {"five at 0.5, three at 0.7", Side::Left, hand(curledThumb, {most, most, half, half}, 0), 1.0f},
        {"all five at 0.7 is clamped", Side::Left, hand(curledThumb, {most, most, most, most}, 0), 1.0f},
        {"four at 0.5, two at 0.7", Side::Left, hand(-40.0f, {most, most, half, half}, 0), (4.0f / 5) * (2.0f / 3)},
        {"right hand reads type + 20", Side::Right, hand(-40.0f, {most, most, half, half}, 20),
         (4.0f / 5) * (2.0f / 3)},
        {"right hand ignores left values", Side::Right, hand(-40.0f, {most, most, half, half}, 0),
         (1.0f / 5) * (1.0f / 3)},
        {"centre reads the right hand", Side::Centre, hand(-40.0f, {most, half, half, open}, 20),
         (3.0f / 5) * (1.0f / 3)},
        {"invalid side reads the right hand", Side::Invalid, hand(-40.0f, {most, half, half, open}, 0),
         (1.0f / 5) * (1.0f / 3)},
    };
    const GestureGrabConstraint constraint(1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ErgonomicsData record = Record(c.values);
        EXPECT_FLOAT_EQ(constraint.Evaluate(EvaluatableData(c.side, &record)), c.expected);
    }
}

TEST(GestureTest, RatesTheWeightedMeanAndZeroWithoutWeight)
{
    // The fixed constraints ignore their input, so an empty record is enough.
    const ErgonomicsData record = Record({});
    const EvaluatableData data(Side::Left, &record);

    Gesture weighted(9, "Weighted");
    EXPECT_TRUE(weighted.AddConstraint(new FixedConstraint(1.0f, 3.0f)));
    EXPECT_TRUE(weighted.AddConstraint(new FixedConstraint(0.0f, 1.0f)));
    EXPECT_TRUE(weighted.AddConstraint(new FixedConstraint(0.5f, 2.0f)));
    // (1 * 3 + 0 * 1 + 0.5 * 2) / 6 is about 0.667; a plain mean would give 0.5, so the weights
    // must be used.
    EXPECT_FLOAT_EQ(weighted.EvaluateGesture(data), (3.0f + 0.0f + 1.0f) / 6.0f);
    // A null constraint is refused and not stored, so the count below stays at three.
    EXPECT_FALSE(weighted.AddConstraint(nullptr));
    EXPECT_EQ(weighted.GetConstraints().size(), 3u);

    Gesture empty(10, "Empty");
    EXPECT_EQ(empty.EvaluateGesture(data), 0.0f);

    // With a total weight of 0 the mean would be 0 / 0, which is NaN. The gesture has to return 0
    // instead, even though one constraint rates 1.
    Gesture weightless(11, "Weightless");
    weightless.AddConstraint(new FixedConstraint(1.0f, 0.0f));
    weightless.AddConstraint(new FixedConstraint(0.0f, 0.0f));
    const float rating = weightless.EvaluateGesture(data);
    EXPECT_FALSE(std::isnan(rating));
    EXPECT_EQ(rating, 0.0f);

    const auto entry = weighted.GetLandscapeData();
    EXPECT_EQ(entry.GetID(), 9u);
    EXPECT_EQ(entry.GetName(), "Weighted");
}

// The built-in gestures' constraints, one row per left-hand type; a cell
// without weight means no constraint on that type.
TEST(PredefinedGesturesTest, HoldExactlyTheTableOfConstraints)
{
    struct Cell
    {
        float min, max, weight;
    };
    // Stands for an open end: as a maximum it leaves the range unbounded above for real angles,
    // and negated it does so below.
    constexpr float O = 6969.0f;
    // Weight 0 marks an empty cell; the loop below tests the weight alone, so the bounds of this
    // cell are never compared.
    const Cell none{0, 0, 0};
    const Cell bentFist2{65, O, 1}, bentFist3{75, O, 1}, bentFist4{60, O, 1}, spread{-15, 15, 1};
    const Cell flat{-15, 15, 1};
    // The zero minimum of bent4 is exclusive, so a joint at exactly 0 degrees does not satisfy it.
    const Cell bent2{70, O, 0.75f}, bent3{65, O, 0.5f}, bent4{0, O, 0.5f};
    const Cell straight2{-25, 45, 3}, straight3{-15, 15, 3};
    // Columns: Fist, Flat, Birdie, Index, Gun.
    const std::vector<std::vector<Cell>> table = {
        /* 1 */ {{-10, 50, 0.8f}, none, none, {-10, 50, 0.8f}, none},
        /* 2 */ {{-10, 35, 1}, none, {-10, 35, 1}, {-10, 35, 1}, {40, O, 3}},
        /* 3 */ {{0, O, 0.5f}, none, {-10, 20, 1}, {0, O, 1}, {-O, 10, 3}},
        /* 4 */ {{0, O, 0.5f}, none, {-10, 20, 1}, {0, O, 1}, {-O, 10, 3}},
        /* 5 */ {spread, none, none, none, none},
        /* 6 */ {bentFist2, flat, bent2, straight2, straight2},
        /* 7 */ {bentFist3, flat, bent3, straight3, straight3},
        /* 8 */ {bentFist4, flat, bent4, straight3, straight3},
        /* 9 */ {spread, none, none, none, none},
        /* 10 */ {bentFist2, flat, straight2, bent2, bent2},
        /* 11 */ {bentFist3, flat, straight3, bent3, bent3},
        /* 12 */ {bentFist4, flat, straight3, bent4, bent4},
        /* 13 */ {spread, none, none, none, none},
        /* 14 */ {bentFist2, flat, bent2, bent2, bent2},
        /* 15 */ {bentFist3, flat, bent3, bent3, bent3},
        /* 16 */ {bentFist4, flat, bent4, bent4, bent4},
        /* 17 */ {spread, none, none, none, none},
        /* 18 */ {bentFist2, flat, bent2, bent2, bent2},
        /* 19 */ {bentFist3, flat, bent3, bent3, bent3},
        /* 20 */ {bentFist4, flat, bent4, bent4, bent4},
    };
    const auto gestures = AllBuiltIn();
    const std::vector<std::string> names = {"Fist", "Flat", "Birdie", "Index", "Gun", "Grab"};
    // Each count equals the filled cells in its column, for example 3 thumb and 12 finger rows for
    // "Birdie". The last entry is the single grab constraint.
    const std::vector<size_t> counts = {20, 12, 15, 16, 15, 1};
    for (size_t column = 0; column < gestures.size(); ++column)
    {
        const Gesture& gesture = *gestures[column];
        SCOPED_TRACE(names[column]);
        EXPECT_EQ(gesture.GetID(), column + 1);
        EXPECT_EQ(gesture.GetName(), names[column]);
        // Stops the test on a wrong count, which also protects the access to the first constraint
        // below.
        ASSERT_EQ(gesture.GetConstraints().size(), counts[column]);
        // "Grab" has no column in the table, so it must be handled and skipped before the table is
        // indexed.
        if (column == 5)
        {
            const auto* grab = dynamic_cast<const GestureGrabConstraint*>(gesture.GetConstraints()[0].get());
            ASSERT_NE(grab, nullptr);
            EXPECT_EQ(grab->GetWeight(), 1.0f);
            continue;
        }
        // Walks the gesture's constraints in step with the rows. It moves on only for filled
        // cells, so the constraints must be stored in ascending type order.
        size_t next = 0;
        for (int type = 1; type <= 20; ++type)
        {
            const Cell& cell = table[type - 1][column];
            if (cell.weight == 0.0f)
            {
                continue;
            }
            SCOPED_TRACE(type);
            ASSERT_LT(next, gesture.GetConstraints().size());
            const auto* ergo = dynamic_cast<const GestureErgoConstraint*>(gesture.GetConstraints()[next++].get());
            ASSERT_NE(ergo, nullptr);
            EXPECT_EQ(ergo->GetType(), TypeOf(type));
            EXPECT_EQ(ergo->GetMin(), cell.min);
            EXPECT_EQ(ergo->GetMax(), cell.max);
            EXPECT_EQ(ergo->GetWeight(), cell.weight);
        }
        // All constraints must have been matched, with none left over.
        EXPECT_EQ(next, gesture.GetConstraints().size());
    }
}

TEST(PredefinedGesturesTest, RateTheWorkedExamples)
{
    const auto gestures = AllBuiltIn();
    // Each call builds a fresh record that lives until the evaluation is done, since only its
    // address is passed on.
    auto rate = [&](size_t index, const std::map<int, float>& values, Side side = Side::Left) {
        const ErgonomicsData record = Record(values);
        return gestures[index]->EvaluateGesture(EvaluatableData(side, &record));
    };

    // An empty record: only "Grab" rates, from the thumb's curl at 0 degrees.
    for (size_t index = 0; index < 5; ++index)
    {
        EXPECT_EQ(rate(index, {}), 0.0f) << index;
    }
    EXPECT_NEAR(rate(5, {}), 0.0667f, 1e-4);

    // "Birdie": 17.25 in total; all but the middle finger satisfied.
    EXPECT_FLOAT_EQ(gestures[2]->GetTotalWeight(), 17.25f);
    // The thumb weighs 3, the index, ring and little fingers 1.75 each and the middle finger 9.
    // With the middle finger bent at 80 degrees, 3 + 5.25 = 8.25 of 17.25 is reached. Types 8, 16
    // and 20 need just more than 0, so 10 is enough.
    const std::map<int, float> birdieButMiddle = {{2, 0.0f},  {3, 0.0f},  {4, 0.0f},   {6, 80.0f},  {7, 80.0f},
                                                  {8, 10.0f}, {10, 80.0f}, {11, 80.0f}, {12, 80.0f}, {14, 80.0f},
                                                  {15, 80.0f}, {16, 10.0f}, {18, 80.0f}, {19, 80.0f}, {20, 10.0f}};
    EXPECT_FLOAT_EQ(rate(2, birdieButMiddle), 8.25f / 17.25f);
    std::map<int, float> birdie = birdieButMiddle;
    birdie[10] = 0.0f;
    birdie[11] = 0.0f;
    birdie[12] = 0.0f;
    EXPECT_FLOAT_EQ(rate(2, birdie), 1.0f);

    // "Flat": all twelve finger values straight, whatever the thumb.
    std::map<int, float> flat;
    for (int type : {6, 7, 8, 10, 11, 12, 14, 15, 16, 18, 19, 20})
    {
        flat[type] = 5.0f;
    }
    // "Flat" has no thumb constraint, so even a strongly bent thumb costs nothing.
    flat[2] = 90.0f;
    EXPECT_FLOAT_EQ(rate(1, flat), 1.0f);
    // 15 lies on the exclusive upper bound, so this one of twelve equal constraints fails and the
    // rating drops to 11/12.
    flat[19] = 15.0f;
    EXPECT_FLOAT_EQ(rate(1, flat), 11.0f / 12.0f);

    // The same angles stored on the left hand do not count for a right glove.
    flat[19] = 5.0f;
    EXPECT_EQ(rate(1, flat, Side::Right), 0.0f);
    std::map<int, float> rightFlat;
    for (const auto& [type, value] : flat)
    {
        // Moving each angle up by 20 gives the same pose on the right hand, which then rates 1
        // again.
        rightFlat[type + 20] = value;
    }
    EXPECT_FLOAT_EQ(rate(1, rightFlat, Side::Right), 1.0f);
}
} // namespace GestureTests
