/*
 * Checks the three-number version type and the firmware version that pairs a number with a
 * timestamp. A version also carries a validity flag and three texts, which survive copies and
 * moves but play no part in comparison or in the printed form. The tests go from construction
 * through copying, ordering and unpacking a firmware number to printing. A major number of
 * 0xFFFFFFFF marks a version as invalid and is stored as 0, which several tests build on.
 */
#include "HubraLite/Definitions/Version.h"

#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Definitions::FirmwareVersion;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;

TEST(VersionTest, ConstructionAndTheInvalidMajor)
{
    const Version unset;
    EXPECT_FALSE(unset.GetIsValid());
    EXPECT_EQ(unset.GetMajor(), 0u);
    EXPECT_EQ(unset.GetMinor(), 0u);
    EXPECT_EQ(unset.GetPatch(), 0u);
    EXPECT_EQ(unset.GetLabel(), "");
    EXPECT_EQ(unset.GetSHA(), "");
    EXPECT_EQ(unset.GetTag(), "");

    // The minor and patch numbers are kept although the version is invalid. It equals 0.2.3
    // because comparison ignores validity.
    const Version invalid(0xFFFFFFFF, 2, 3);
    EXPECT_FALSE(invalid.GetIsValid());
    EXPECT_EQ(invalid.GetMajor(), 0u);
    EXPECT_EQ(invalid.GetMinor(), 2u);
    EXPECT_EQ(invalid.GetPatch(), 3u);
    EXPECT_TRUE(invalid == Version(0, 2, 3));

    // Its numbers match those of the unset version, so validity can't be worked out from the
    // numbers and has to be stored.
    const Version zero(0, 0, 0);
    EXPECT_TRUE(zero.GetIsValid());

    // The largest value is special in the major number alone; in the minor and patch it is an
    // ordinary number.
    const Version full(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "beta", "abc123", "nightly");
    EXPECT_FALSE(full.GetIsValid());
    EXPECT_EQ(full.GetMajor(), 0u);
    EXPECT_EQ(full.GetMinor(), 0xFFFFFFFFu);
    EXPECT_EQ(full.GetPatch(), 0xFFFFFFFFu);
    EXPECT_EQ(full.GetLabel(), "beta");
    EXPECT_EQ(full.GetSHA(), "abc123");
    EXPECT_EQ(full.GetTag(), "nightly");
}

TEST(VersionTest, CopiesAndMovesCarryEveryField)
{
    const Version original(3, 1, 1, "release", "deadbeef", "tag");
    // The value passes through the copy constructor, the move constructor and the move assignment
    // in turn, so a field lost at one of these steps is missing at the end.
    Version copy(original);
    Version moved(std::move(copy));
    Version assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.GetIsValid());
    EXPECT_EQ(assigned.GetString(), "v3.1.1");
    EXPECT_EQ(assigned.GetLabel(), "release");
    EXPECT_EQ(assigned.GetSHA(), "deadbeef");
    EXPECT_EQ(assigned.GetTag(), "tag");

    const Version shortForm = original.GetShort();
    EXPECT_TRUE(shortForm.GetIsValid());
    // Equality looks at the numbers only, so the dropped texts need their own checks.
    EXPECT_EQ(shortForm, original);
    EXPECT_EQ(shortForm.GetLabel(), "");
    EXPECT_EQ(shortForm.GetTag(), "");
    // The short form is rebuilt from the stored numbers, and an invalid version
    // stores major 0, so its short form is a valid 0.x.y.
    EXPECT_TRUE(Version(0xFFFFFFFF, 1, 2).GetShort().GetIsValid());
}

TEST(VersionTest, OrderingIsLexicographicOnTheThreeNumbers)
{
    struct Case
    {
        Version lower;
        Version higher;
    };
    // 1.2.3 against 1.10.0 fails if numbers are compared as text, where "10" sorts before "2".
    // 1.99.99 against 2.0.0 shows that the major number outranks the others. The last two pairs
    // cross 0x7FFFFFFF, where a signed comparison would see the higher value as negative.
    const Case cases[] = {
        {Version(1, 2, 3), Version(1, 10, 0)},
        {Version(1, 99, 99), Version(2, 0, 0)},
        {Version(1, 2, 3), Version(1, 2, 4)},
        {Version(0x7FFFFFFF, 0, 0), Version(0x80000000, 0, 0)},
        {Version(0, 0, 0x7FFFFFFF), Version(0, 0, 0xFFFFFFFF)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lower.GetString() + " < " + c.higher.GetString());
        EXPECT_TRUE(c.lower < c.higher);
        EXPECT_TRUE(c.lower <= c.higher);
        EXPECT_TRUE(c.higher > c.lower);
        EXPECT_TRUE(c.higher >= c.lower);
        EXPECT_FALSE(c.higher < c.lower);
        EXPECT_FALSE(c.lower >= c.higher);
        EXPECT_TRUE(c.lower != c.higher);
        EXPECT_FALSE(c.lower == c.higher);
    }

    // Texts and validity take no part.
    const Version plain(1, 2, 3);
    const Version labelled(1, 2, 3, "label", "sha", "tag");
    EXPECT_TRUE(plain == labelled);
    EXPECT_FALSE(plain != labelled);
    EXPECT_TRUE(plain <= labelled && plain >= labelled);
    EXPECT_FALSE(plain < labelled || plain > labelled);
}

TEST(VersionTest, FromFirmwareNumber)
{
    // The low byte is the minor number and the bits above it the major: 0x0205 gives 2 and 5, and
    // the patch is 0.
    const Version firmware = Version::FromFirmwareNumber(0x0205, "x");
    EXPECT_TRUE(firmware.GetIsValid());
    EXPECT_EQ(firmware.GetString(), "v2.5.0");
    EXPECT_EQ(firmware.GetTag(), "x");
    EXPECT_EQ(firmware.GetLabel(), "");
    EXPECT_EQ(firmware.GetSHA(), "");

    // The major number keeps all the upper 24 bits and isn't cut to a byte.
    const Version wide = Version::FromFirmwareNumber(0x12345678, "");
    EXPECT_EQ(wide.GetMajor(), 0x123456u);
    EXPECT_EQ(wide.GetMinor(), 0x78u);

    // This value has to be recognised before it is split, since splitting would give the
    // valid-looking major 0xFFFFFF and minor 0xFF. The tag is still kept.
    const Version invalid = Version::FromFirmwareNumber(0xFFFFFFFF, "x");
    EXPECT_FALSE(invalid.GetIsValid());
    EXPECT_EQ(invalid.GetString(), "v0.0.0");
    EXPECT_EQ(invalid.GetTag(), "x");
}

TEST(VersionTest, GetStringShowsTheNumbersOnly)
{
    EXPECT_EQ(Version(10, 0, 12).GetString(), "v10.0.12");
    EXPECT_EQ(Version(10, 0, 12, "l", "s", "t").GetString(), "v10.0.12");
    // This major is one below the invalid mark, so it is kept, and the numbers print as unsigned.
    EXPECT_EQ(Version(0xFFFFFFFE, 0xFFFFFFFF, 7).GetString(), "v4294967294.4294967295.7");
    EXPECT_EQ(Version().GetString(), "v0.0.0");
}

TEST(FirmwareVersionTest, DefaultsAndSetters)
{
    FirmwareVersion firmware;
    EXPECT_EQ(firmware.GetVersion(), 0);
    EXPECT_FALSE(firmware.GetTimestamp().IsValid());

    firmware.SetVersion(0x0205);
    // The explicit uint64_t passes a 64-bit number, unlike the bool argument used further down.
    firmware.SetTimeStamp(Timestamp(uint64_t{0x00007E858B6D78FA}));
    EXPECT_EQ(firmware.GetVersion(), 0x0205);
    EXPECT_EQ(firmware.GetTimestamp().GetTime(), 0x00007E858B6D78FAu);

    const FirmwareVersion given(7, Timestamp(true));
    EXPECT_EQ(given.GetVersion(), 7);
    EXPECT_EQ(given.GetTimestamp(), Timestamp(true));
}
} // namespace
