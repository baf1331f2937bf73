/*
 * Checks the part of a glove profile that is common to both glove lines: kind, creation time and
 * side, the validity check that branches on the kind, and cloning through the base class. A small
 * subclass that belongs to neither line supplies the cases the real profiles cannot, such as an
 * unknown kind or a kind that does not fit the class. Captured log lines show whether a refusal
 * was reported as well as returned.
 */
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "tests/support/LogCapture.h"

namespace GloveProfileTests
{
namespace
{
namespace Calibration = HubraLite::Definitions::Calibration;
using Calibration::GloveProfile;
using Calibration::GloveProfileType;
using HubraLite::Definitions::Side;

// The severity under which the refusals are counted in the captured log.
constexpr int s_ErrorSeverity = 3;

// A profile of any kind that belongs to no glove line.
class ForeignProfile : public GloveProfile
{
public:
    // Leaves kind, time and side to the base class, which is what the test of the defaults looks
    // at.
    ForeignProfile() = default;
    // Passes its arguments on unchecked, so a test can claim a kind the object does not have.
    ForeignProfile(GloveProfileType type, std::chrono::system_clock::time_point time, Side side)
        : GloveProfile(type, time, side)
    {
    }
    ForeignProfile* Clone() const override { return new ForeignProfile(*this); }
};

TEST(GloveProfile, DefaultBaseIsInvalidAndCreatedNow)
{
    // The creation time cannot be known exactly, so it is bracketed by two clock readings.
    // Equality is allowed at both ends because the clock may not advance between the calls.
    const auto before = std::chrono::system_clock::now();
    const ForeignProfile profile;
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(profile.GetProfileType(), GloveProfileType::Invalid);
    EXPECT_EQ(profile.GetSide(), Side::Invalid);
    EXPECT_GE(profile.GetInitTimestamp(), before);
    EXPECT_LE(profile.GetInitTimestamp(), after);
}

TEST(GloveProfile, IsValidDispatchesOnKindAndRefusesTheRest)
{
    const auto time = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1234567890123456789));
    const std::unique_ptr<GloveProfile> veldra(Calibration::Veldra::Profile::Default(Side::Left));
    const std::unique_ptr<GloveProfile> veldraPro(Calibration::VeldraPro::Profile::Default(Side::Right));
    // Valid Veldra parts, but no side.
    const std::unique_ptr<GloveProfile> veldraWithoutSide(Calibration::Veldra::Profile::Default(Side::Invalid));
    const ForeignProfile kindZero(GloveProfileType::Invalid, time, Side::Left);
    // The cast makes a kind outside the two glove lines, to reach the branch for values the check
    // does not know.
    const ForeignProfile unknownKind(static_cast<GloveProfileType>(7), time, Side::Left);
    // Claims the Veldra kind without being a Veldra profile.
    const ForeignProfile impostor(GloveProfileType::Veldra, time, Side::Left);

    struct Case
    {
        const char* name;
        const GloveProfile* profile;
        bool valid;
        // The number of error lines expected for the case. A refusal need not log: the Veldra
        // profile without a side is refused with 0 lines, while a wrong kind, a wrong class and
        // null give 1 each.
        size_t errorLines;
    };
    const Case cases[] = {
        {"Veldra default", veldra.get(), true, 0},
        {"VeldraPro default", veldraPro.get(), true, 0},
        {"Veldra without side", veldraWithoutSide.get(), false, 0},
        {"kind Invalid", &kindZero, false, 1},
        {"unknown kind", &unknownKind, false, 1},
        {"kind without its class", &impostor, false, 1},
        {"null", nullptr, false, 1},
    };

    KalvoTest::LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The capture is shared by the cases, so it is emptied first; otherwise the lines of one
        // case would be counted in the next.
        log.Clear();
        EXPECT_EQ(GloveProfile::IsValid(c.profile), c.valid);
        EXPECT_EQ(log.Count("IsValid - ", s_ErrorSeverity), c.errorLines);
        // Together with the count above, this shows that nothing else was logged, neither under
        // another severity nor with another text.
        EXPECT_EQ(log.Lines().size(), c.errorLines);
    }
    log.Clear();
    // Run once more for the log text alone: the table checks just the common prefix, while this
    // pins the message for the invalid kind.
    GloveProfile::IsValid(&kindZero);
    EXPECT_EQ(log.Count("IsValid - Invalid glove profile", s_ErrorSeverity), 1u);
}

TEST(GloveProfile, CloneKeepsKindTimeAndSideOfEitherLine)
{
    // Held through the base class, so Clone is called virtually. The last entry has the side
    // Centre, which must count as valid, unlike Side::Invalid.
    const std::unique_ptr<GloveProfile> profiles[] = {
        std::unique_ptr<GloveProfile>(Calibration::Veldra::Profile::Default(Side::Right)),
        std::unique_ptr<GloveProfile>(Calibration::VeldraPro::Profile::Default(Side::Left)),
        std::unique_ptr<GloveProfile>(Calibration::VeldraPro::Profile::Default(Side::Centre)),
    };
    for (const auto& profile : profiles)
    {
        const std::unique_ptr<GloveProfile> clone(profile->Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone.get(), profile.get());
        EXPECT_EQ(clone->GetProfileType(), profile->GetProfileType());
        EXPECT_EQ(clone->GetInitTimestamp(), profile->GetInitTimestamp());
        EXPECT_EQ(clone->GetSide(), profile->GetSide());
        EXPECT_TRUE(GloveProfile::IsValid(clone.get()));
    }
    // The loop compares each clone with its own source, so it would not notice if both had the
    // wrong kind. These two lines fix the kinds themselves.
    EXPECT_EQ(profiles[0]->GetProfileType(), GloveProfileType::Veldra);
    EXPECT_EQ(profiles[1]->GetProfileType(), GloveProfileType::VeldraPro);
}
} // namespace
} // namespace GloveProfileTests
