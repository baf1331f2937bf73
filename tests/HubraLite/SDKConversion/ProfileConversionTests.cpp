/*
 * Exercises the conversion of glove profiles between engine objects and flat wrapper records, in
 * both directions. Builder functions derive the engine values from a small seed, so a test can
 * recompute what it expects instead of storing it. A typical test builds a profile, converts it
 * into a zeroed record and compares fields; the round trip then converts back and compares whole
 * records byte by byte. The remaining tests pin down the limits: too many elements are refused on
 * the way to the wrapper but cut on the way back, and a refused conversion may leave a partly
 * written record.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/SDKConversion/ProfileConversion.h"
#include "tests/HubraLite/SDKConversion/ConversionTestValues.h"
#include "tests/support/LogCapture.h"

namespace
{
namespace Conversion = HubraLite::SDKConversion;
namespace Definitions = HubraLite::Definitions;
namespace Calibration = HubraLite::Definitions::Calibration;
using namespace ConversionTestValues;
using KalvoTest::LogCapture;

// Glove profiles --------------------------------------------------------------

// A profile of any kind, for the cases the real profile classes cannot make.
class KindOnlyProfile final : public Calibration::GloveProfile
{
public:
    // The kind is handed to the base unchecked, so it can disagree with the actual class. An
    // object can claim to be Veldra without being a Veldra::Profile, or carry a number such as 3
    // that no real profile has.
    KindOnlyProfile(Calibration::GloveProfileType type, Definitions::Side side)
        : GloveProfile(type, s_Moment, side)
    {
    }
    KindOnlyProfile* Clone() const override { return new KindOnlyProfile(GetProfileType(), GetSide()); }
};

// Point i is (seed, i, 1) and normal i is (1, seed, i), so a swapped axis, index or array shows up
// in a comparison. The two counts are independent so that a curve can have fewer normals than
// points. The caller receives a raw pointer and has to give it an owner.
Calibration::Veldra::FingerCurve* MakeCurve(size_t points, size_t normals, float seed)
{
    std::vector<glm::vec3> p;
    std::vector<glm::vec3> n;
    for (size_t index = 0; index < points; ++index)
    {
        p.emplace_back(seed, static_cast<float>(index), 1.0f);
    }
    for (size_t index = 0; index < normals; ++index)
    {
        n.emplace_back(1.0f, seed, static_cast<float>(index));
    }
    return new Calibration::Veldra::FingerCurve(glm::vec3(seed, seed, seed), p, n);
}

// Each field is a different function of the seed, which tells fingers and fields apart: seed 3
// gives a min-max range of 3 to 4, proportions of 0.3 and a cmc proportion of 1. The curve gets as
// many normals as points and is handed to the finger profile; nothing here deletes it.
Calibration::Veldra::FingerProfile* MakeVeldraFinger(float seed, size_t points = 4, size_t proportions = 3)
{
    return new Calibration::Veldra::FingerProfile(Quat(seed), MakeCurve(points, points, seed), glm::vec2(seed, seed + 1),
                                                  glm::vec3(seed, 0.5f, 0.25f),
                                                  std::vector<float>(proportions, seed / 10.0f), seed / 3.0f,
                                                  glm::vec3(0.0f, 0.0f, seed));
}

// The defaults give a profile that converts. Passing a larger count spoils exactly one finger, so
// a test knows where the conversion has to stop.
Calibration::Veldra::Profile* MakeVeldraProfile(size_t curvePoints = 4, size_t proportions = 3)
{
    std::array<Calibration::Veldra::FingerProfile*, 4> fingers{};
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        // Only the third finger takes curvePoints and only the fourth takes proportions; the
        // others keep 4 and 3. With curvePoints at 51, the first two fingers are still convertible
        // when the third fails.
        fingers[index] = MakeVeldraFinger(static_cast<float>(index + 1), index == 2 ? curvePoints : 4,
                                          index == 3 ? proportions : 3);
    }
    auto* thumb = new Calibration::Veldra::ThumbProfile(glm::vec3(1, 2, 3), glm::vec3(4, 5, 6), {0.3f, 0.3f, 0.4f},
                                                        glm::vec3(7, 8, 9));
    return new Calibration::Veldra::Profile(s_Moment, Definitions::Side::Left, Quat(0.9f), 0.08f, fingers, thumb);
}

// Here the variable proportion count goes to the second finger. With withFingers false the profile
// still has its thumb, but its four finger pointers are null.
Calibration::VeldraPro::Profile* MakeVeldraProProfile(size_t proportions = 3, bool withFingers = true)
{
    std::array<Calibration::VeldraPro::FingerProfile*, 4> fingers{};
    // The flag is part of the loop condition, so when it is false the body never runs and the
    // array keeps the nulls from its initialiser.
    for (size_t index = 0; withFingers && index < fingers.size(); ++index)
    {
        const float seed = static_cast<float>(index + 1);
        fingers[index] = new Calibration::VeldraPro::FingerProfile(
            glm::vec3(seed, 0, 0), glm::vec3(0, seed, 0), seed / 10.0f,
            std::vector<float>(index == 1 ? proportions : 3, seed / 5.0f), Quat(seed), seed / 100.0f, seed / 50.0f);
    }
    auto* thumb = new Calibration::VeldraPro::ThumbProfile(glm::vec3(1, 1, 1), 0.07f, {0.2f, 0.3f, 0.5f}, Quat(0.4f),
                                                           0.01f, 0.02f);
    return new Calibration::VeldraPro::Profile(s_Moment, Definitions::Side::Right, glm::vec3(0.1f, 0.2f, 0.3f),
                                               Quat(0.6f), fingers, thumb);
}

std::unique_ptr<::GloveProfile> EmptyRecord()
{
    auto record = std::make_unique<::GloveProfile>();
    // Clears padding bytes as well as fields. The round trip compares records with memcmp, which
    // would see differences in stray padding, and the failure tests read zero as "not written".
    std::memset(record.get(), 0, sizeof(::GloveProfile));
    return record;
}

TEST(GloveProfileToWrapper, VeldraProfileFillsTheVeldraGroup)
{
    std::unique_ptr<Calibration::GloveProfile> engine(MakeVeldraProfile());
    auto record = EmptyRecord();
    // An assertion rather than an expectation: after a failed conversion the field checks below
    // would only report follow-on errors.
    ASSERT_TRUE(Conversion::GloveProfileToWrapper(engine.get(), *record));
    EXPECT_EQ(static_cast<int>(record->side), 1);
    EXPECT_EQ(static_cast<int>(record->profileType), 1);
    EXPECT_EQ(record->timestamp.time, Packed(s_Moment));
    const ::VeldraProfile& veldra = record->veldraProfile;
    ExpectQuat(veldra.wristRotationOffset, Quat(0.9f));
    EXPECT_FLOAT_EQ(veldra.palmWidth, 0.08f);
    for (int index = 0; index < 4; ++index)
    {
        // Repeats the builder's seed rule, index plus one. For index 2 the seed is 3, so the last
        // point must be (3, 3, 1) and the last normal (1, 3, 3).
        const float seed = static_cast<float>(index + 1);
        const ::VeldraFingerProfile& finger = veldra.fingers[index];
        ExpectQuat(finger.sensorRotationOffset, Quat(seed));
        ExpectVec3(finger.fingerCurve.center, glm::vec3(seed));
        EXPECT_EQ(finger.fingerCurve.pointCount, 4u);
        ExpectVec3(finger.fingerCurve.points[3], glm::vec3(seed, 3.0f, 1.0f));
        ExpectVec3(finger.fingerCurve.normals[3], glm::vec3(1.0f, seed, 3.0f));
        EXPECT_FLOAT_EQ(finger.minMaxRange.x, seed);
        EXPECT_FLOAT_EQ(finger.minMaxRange.y, seed + 1);
        ExpectVec3(finger.mcpPosition, glm::vec3(seed, 0.5f, 0.25f));
        EXPECT_EQ(finger.proportionsCount, 3u);
        EXPECT_FLOAT_EQ(finger.proportions[2], seed / 10.0f);
        EXPECT_FLOAT_EQ(finger.cmcProportion, seed / 3.0f);
        ExpectVec3(finger.coilToTipOffset, glm::vec3(0.0f, 0.0f, seed));
    }
    ExpectVec3(veldra.thumb.cmcPosition, glm::vec3(1, 2, 3));
    ExpectVec3(veldra.thumb.defaultPose, glm::vec3(4, 5, 6));
    EXPECT_EQ(veldra.thumb.proportionsCount, 3u);
    EXPECT_FLOAT_EQ(veldra.thumb.proportions[2], 0.4f);
    ExpectVec3(veldra.thumb.coilToTipOffset, glm::vec3(7, 8, 9));
}

TEST(GloveProfileToWrapper, VeldraProProfileFillsTheVeldraProGroup)
{
    std::unique_ptr<Calibration::GloveProfile> engine(MakeVeldraProProfile());
    auto record = EmptyRecord();
    ASSERT_TRUE(Conversion::GloveProfileToWrapper(engine.get(), *record));
    // Right side and VeldraPro kind both become 2, while the Veldra test above expects 1 for the
    // left side and its own kind.
    EXPECT_EQ(static_cast<int>(record->side), 2);
    EXPECT_EQ(static_cast<int>(record->profileType), 2);
    const ::VeldraProProfile& pro = record->veldraProProfile;
    ExpectVec3(pro.wristPosition, glm::vec3(0.1f, 0.2f, 0.3f));
    ExpectQuat(pro.wristRotationOffset, Quat(0.6f));
    for (int index = 0; index < 4; ++index)
    {
        // Same seed rule as in the builder: index 1 gives seed 2, hence a finger length of 0.2,
        // proportions of 0.4 and sensor offsets of 0.02 and 0.04.
        const float seed = static_cast<float>(index + 1);
        const ::VeldraProFingerProfile& finger = pro.fingers[index];
        ExpectVec3(finger.mcpPosition, glm::vec3(seed, 0, 0));
        ExpectVec3(finger.cmcPosition, glm::vec3(0, seed, 0));
        EXPECT_FLOAT_EQ(finger.fingerLength, seed / 10.0f);
        EXPECT_EQ(finger.proportionsCount, 3u);
        EXPECT_FLOAT_EQ(finger.proportions[0], seed / 5.0f);
        ExpectQuat(finger.sensorRotationOffset, Quat(seed));
        EXPECT_FLOAT_EQ(finger.sensorYOffset, seed / 100.0f);
        EXPECT_FLOAT_EQ(finger.sensorZOffset, seed / 50.0f);
    }
    ExpectVec3(pro.thumb.cmcPosition, glm::vec3(1, 1, 1));
    EXPECT_FLOAT_EQ(pro.thumb.fingerLength, 0.07f);
    EXPECT_EQ(pro.thumb.proportionsCount, 3u);
    EXPECT_FLOAT_EQ(pro.thumb.proportions[1], 0.3f);
    ExpectQuat(pro.thumb.sensorRotationOffset, Quat(0.4f));
    EXPECT_FLOAT_EQ(pro.thumb.sensorYOffset, 0.01f);
    EXPECT_FLOAT_EQ(pro.thumb.sensorZOffset, 0.02f);
}

TEST(GloveProfileToWrapper, ProfilesThatCannotBeConvertedAreRefused)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<Calibration::GloveProfile> profile;
        // Whether the refusal must also log the unknown-type message. A false value is checked
        // too: that message must then be absent.
        bool logs;
    };
    // Only the unknown kind 3 is expected to log; kind 0 is refused without that message. The rows
    // with a matching kind but another class show that the kind number alone is not enough to
    // convert. The last rows use real profiles that break one limit each: 51 curve points, 4
    // proportions, or null fingers.
    Case cases[] = {
        {"null", nullptr, false},
        {"type 0", std::make_unique<KindOnlyProfile>(Calibration::GloveProfileType::Invalid, Definitions::Side::Left),
         false},
        {"type 3", std::make_unique<KindOnlyProfile>(static_cast<Calibration::GloveProfileType>(3),
                                                     Definitions::Side::Left),
         true},
        {"Veldra kind, other class",
         std::make_unique<KindOnlyProfile>(Calibration::GloveProfileType::Veldra, Definitions::Side::Left), false},
        {"VeldraPro kind, other class",
         std::make_unique<KindOnlyProfile>(Calibration::GloveProfileType::VeldraPro, Definitions::Side::Left), false},
        {"side 5", std::make_unique<KindOnlyProfile>(Calibration::GloveProfileType::Veldra,
                                                     static_cast<Definitions::Side>(5)),
         false},
        {"curve of 51 points", std::unique_ptr<Calibration::GloveProfile>(MakeVeldraProfile(51)), false},
        {"4 proportions", std::unique_ptr<Calibration::GloveProfile>(MakeVeldraProfile(4, 4)), false},
        {"VeldraPro 4 proportions", std::unique_ptr<Calibration::GloveProfile>(MakeVeldraProProfile(4)), false},
        {"VeldraPro without fingers", std::unique_ptr<Calibration::GloveProfile>(MakeVeldraProProfile(3, false)),
         false},
    };
    for (const Case& c : cases)
    {
        // Created inside the loop and before the call, so each row is judged by the log output of
        // its own conversion.
        LogCapture log;
        auto record = EmptyRecord();
        EXPECT_FALSE(Conversion::GloveProfileToWrapper(c.profile.get(), *record)) << c.name;
        EXPECT_EQ(log.Contains("No valid conversion for glove profile type"), c.logs) << c.name;
        if (c.logs)
        {
            EXPECT_TRUE(log.Contains("GloveProfileTypeToWrapper")) << c.name;
            // The unknown number 3 must not reach the record, which still reads 0 as it did before
            // the call.
            EXPECT_EQ(static_cast<int>(record->profileType), 0);
        }
    }
}

// A refusal does not roll back what was already written. Callers have to go by the return value,
// because the record can hold a mix of new and old data.
TEST(GloveProfileToWrapper, CurveOf51PointsStopsAfterItsCentre)
{
    std::unique_ptr<Calibration::GloveProfile> engine(MakeVeldraProfile(51));
    auto record = EmptyRecord();
    EXPECT_FALSE(Conversion::GloveProfileToWrapper(engine.get(), *record));
    // Fingers before the third are written, the third up to its curve's centre.
    EXPECT_EQ(record->veldraProfile.fingers[1].proportionsCount, 3u);
    ExpectQuat(record->veldraProfile.fingers[2].sensorRotationOffset, Quat(3.0f));
    ExpectVec3(record->veldraProfile.fingers[2].fingerCurve.center, glm::vec3(3.0f));
    // Still the zero from EmptyRecord: the count is not stored when it exceeds the limit, so the
    // record never claims 51 points. The fields after the curve, and the thumb after the fingers,
    // are not reached either.
    EXPECT_EQ(record->veldraProfile.fingers[2].fingerCurve.pointCount, 0u);
    ExpectVec3(record->veldraProfile.fingers[2].mcpPosition, glm::vec3(0.0f));
    EXPECT_EQ(record->veldraProfile.thumb.proportionsCount, 0u);
}

// Checks both sides of the limit: 51 points fail and 50 pass. The centre is written before the
// count is checked, so it is present even after the failure.
TEST(VeldraFingerCurveToWrapper, TooManyPointsFailAfterTheCentre)
{
    std::unique_ptr<Calibration::Veldra::FingerCurve> curve(MakeCurve(51, 51, 2.0f));
    ::VeldraFingerCurve wrapper{};
    EXPECT_FALSE(Conversion::VeldraFingerCurveToWrapper(curve.get(), wrapper));
    ExpectVec3(wrapper.center, glm::vec3(2.0f));
    EXPECT_EQ(wrapper.pointCount, 0u);

    curve.reset(MakeCurve(50, 50, 2.0f));
    EXPECT_TRUE(Conversion::VeldraFingerCurveToWrapper(curve.get(), wrapper));
    EXPECT_EQ(wrapper.pointCount, 50u);
    // A null source is refused as well, even though the wrapper passed in is usable.
    EXPECT_FALSE(Conversion::VeldraFingerCurveToWrapper(nullptr, wrapper));
}

TEST(VeldraFingerCurveToWrapper, PointWithoutNormalGetsTheZeroNormal)
{
    std::unique_ptr<Calibration::Veldra::FingerCurve> curve(MakeCurve(3, 1, 2.0f));
    ::VeldraFingerCurve wrapper;
    // Fills the wrapper with non-zero bytes first. In a zeroed wrapper the last check would pass
    // even if the missing normals were simply skipped; here it passes only if zeros are really
    // written.
    std::memset(&wrapper, 0x7F, sizeof(wrapper));
    ASSERT_TRUE(Conversion::VeldraFingerCurveToWrapper(curve.get(), wrapper));
    EXPECT_EQ(wrapper.pointCount, 3u);
    ExpectVec3(wrapper.normals[0], glm::vec3(1.0f, 2.0f, 0.0f));
    // The curve has 3 points but 1 normal, so index 2 has no source normal. The mismatch is not an
    // error: the point count stays 3 and the gap is filled with zeros.
    ExpectVec3(wrapper.normals[2], glm::vec3(0.0f));
}

// Goes from engine to record, back to a new engine object, and to a second record. Comparing the
// two records covers all converted fields without listing them.
TEST(GloveProfileRoundTrip, BothKindsComeBackAsTheyWere)
{
    std::vector<std::unique_ptr<Calibration::GloveProfile>> originals;
    originals.emplace_back(MakeVeldraProfile());
    originals.emplace_back(MakeVeldraProProfile());
    for (const auto& original : originals)
    {
        auto first = EmptyRecord();
        ASSERT_TRUE(Conversion::GloveProfileToWrapper(original.get(), *first));
        Calibration::GloveProfile* rebuilt = nullptr;
        ASSERT_TRUE(Conversion::GloveProfileFromWrapper(*first, &rebuilt));
        ASSERT_NE(rebuilt, nullptr);
        // The conversion hands back a new object that the caller must delete. The owner takes it
        // before the checks that follow, so it is released even if one of them ends the test
        // early.
        std::unique_ptr<Calibration::GloveProfile> owner(rebuilt);
        EXPECT_EQ(rebuilt->GetProfileType(), original->GetProfileType());
        EXPECT_EQ(rebuilt->GetSide(), original->GetSide());
        EXPECT_EQ(rebuilt->GetInitTimestamp(), s_Moment);
        auto second = EmptyRecord();
        ASSERT_TRUE(Conversion::GloveProfileToWrapper(rebuilt, *second));
        // An exact comparison with no float tolerance, covering padding and the group of the other
        // kind too. It works because both records started out zeroed.
        EXPECT_EQ(std::memcmp(first.get(), second.get(), sizeof(::GloveProfile)), 0);
    }
}

TEST(GloveProfileFromWrapper, RecordsThatCannotBeConvertedAreRefused)
{
    struct Case
    {
        const char* name;
        int32_t side;
        int32_t type;
        bool logs;
    };
    // Sides 1 to 3 are accepted elsewhere in these tests, so 0, 4 and -1 fall just outside. A bad
    // side and kind 0 are refused without the type message; other unknown kinds, including
    // negative and very large numbers, must log it.
    const Case cases[] = {
        {"side 0", 0, 1, false},   {"side 4", 4, 1, false},  {"side -1", -1, 2, false},
        {"type 0", 1, 0, false},   {"type 3", 1, 3, true},   {"type -1", 2, -1, true},
        {"type max", 3, 0x7FFFFFFF, true},
    };
    for (const Case& c : cases)
    {
        auto record = EmptyRecord();
        record->side = AnyNumber<::Side>(c.side);
        record->profileType = AnyNumber<::GloveProfileType>(c.type);
        // A marker address that is only compared, never dereferenced. It tells an untouched out
        // pointer from one set to null, so the test proves that a refusal leaves the caller's
        // pointer alone.
        Calibration::GloveProfile* sentinel = reinterpret_cast<Calibration::GloveProfile*>(0x1);
        Calibration::GloveProfile* out = sentinel;
        LogCapture log;
        EXPECT_FALSE(Conversion::GloveProfileFromWrapper(*record, &out)) << c.name;
        EXPECT_EQ(out, sentinel) << c.name;
        EXPECT_EQ(log.Contains("No valid conversion for glove profile type"), c.logs) << c.name;
        if (c.logs)
        {
            EXPECT_TRUE(log.Contains("GloveProfileTypeFromWrapper")) << c.name;
        }
    }
    // Side and kind are valid this time, so the null out pointer is the only reason left for the
    // refusal.
    auto record = EmptyRecord();
    record->side = AnyNumber<::Side>(1);
    record->profileType = AnyNumber<::GloveProfileType>(1);
    EXPECT_FALSE(Conversion::GloveProfileFromWrapper(*record, nullptr));
}

// Counts in a record are limited rather than refused, unlike in the other direction: 1000 points
// become 50, a proportion count of 0xFFFFFFFF becomes 3, and 7 points stay 7. This keeps reads
// inside the fixed arrays whatever number the application stored.
TEST(GloveProfileFromWrapper, ApplicationCountsAreCutToTheArrays)
{
    auto record = EmptyRecord();
    record->side = AnyNumber<::Side>(3);
    record->profileType = AnyNumber<::GloveProfileType>(1);
    record->veldraProfile.fingers[0].fingerCurve.pointCount = 1000;
    record->veldraProfile.fingers[1].fingerCurve.pointCount = 7;
    record->veldraProfile.fingers[0].proportionsCount = 0xFFFFFFFF;
    record->veldraProfile.thumb.proportionsCount = 4;
    Calibration::GloveProfile* out = nullptr;
    ASSERT_TRUE(Conversion::GloveProfileFromWrapper(*record, &out));
    std::unique_ptr<Calibration::GloveProfile> owner(out);
    // The cast checks that the kind number produced the matching class, and gives access to its
    // fingers and thumb.
    const auto* veldra = dynamic_cast<const Calibration::Veldra::Profile*>(out);
    ASSERT_NE(veldra, nullptr);
    EXPECT_EQ(veldra->GetSide(), Definitions::Side::Centre);
    const auto fingers = veldra->GetFingerPtrs();
    EXPECT_EQ(fingers[0]->GetFingerCurvePtr()->GetPoints().size(), 50u);
    EXPECT_EQ(fingers[0]->GetFingerCurvePtr()->GetNormals().size(), 50u);
    EXPECT_EQ(fingers[1]->GetFingerCurvePtr()->GetPoints().size(), 7u);
    // This finger's count was left at 0, which is valid and gives an empty curve.
    EXPECT_EQ(fingers[2]->GetFingerCurvePtr()->GetPoints().size(), 0u);
    EXPECT_EQ(fingers[0]->GetProportions().size(), 3u);
    EXPECT_EQ(veldra->GetThumbPtr()->GetProportions().size(), 3u);

    // Reuses the record with the other kind. The oversized Veldra counts are still in it, but the
    // result now comes from the VeldraPro group: 12 proportions are cut to 3, and 2 stay 2.
    record->profileType = AnyNumber<::GloveProfileType>(2);
    record->veldraProProfile.fingers[3].proportionsCount = 12;
    record->veldraProProfile.thumb.proportionsCount = 2;
    out = nullptr;
    ASSERT_TRUE(Conversion::GloveProfileFromWrapper(*record, &out));
    // Deletes the Veldra profile from the first half, so the pointers taken from it above must not
    // be used after this line.
    owner.reset(out);
    const auto* pro = dynamic_cast<const Calibration::VeldraPro::Profile*>(out);
    ASSERT_NE(pro, nullptr);
    EXPECT_EQ(pro->GetFingerPtrs()[3]->GetProportions().size(), 3u);
    EXPECT_EQ(pro->GetThumbPtr()->GetProportions().size(), 2u);
}

// Each part converter checks its own out pointer instead of relying on the whole-profile call to
// do so. The sources are zeroed, and zero counts are valid input, so the null pointer is what
// causes the refusal.
TEST(ProfilePartsFromWrapper, NullOutPointersAreRefused)
{
    const ::VeldraFingerCurve curve{};
    const ::VeldraFingerProfile finger{};
    const ::VeldraThumbProfile thumb{};
    const ::VeldraProFingerProfile proFinger{};
    const ::VeldraProThumbProfile proThumb{};
    auto record = EmptyRecord();
    EXPECT_FALSE(Conversion::VeldraFingerCurveFromWrapper(curve, nullptr));
    EXPECT_FALSE(Conversion::VeldraFingerProfileFromWrapper(finger, nullptr));
    EXPECT_FALSE(Conversion::VeldraThumbProfileFromWrapper(thumb, nullptr));
    EXPECT_FALSE(Conversion::VeldraProFingerProfileFromWrapper(proFinger, nullptr));
    EXPECT_FALSE(Conversion::VeldraProThumbProfileFromWrapper(proThumb, nullptr));
    EXPECT_FALSE(
        Conversion::VeldraProfileFromWrapper(record->veldraProfile, s_Moment, Definitions::Side::Left, nullptr));
    EXPECT_FALSE(Conversion::VeldraProProfileFromWrapper(record->veldraProProfile, s_Moment, Definitions::Side::Left,
                                                         nullptr));
}
} // namespace
