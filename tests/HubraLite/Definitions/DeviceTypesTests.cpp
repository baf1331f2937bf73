/*
 * Checks the four family classification predicates against a table of expected answers written out
 * by hand. One loop puts each row through all of them, so a family added to the enumeration needs
 * its own row here to be covered. The values -1 and 10 have no enumerator and must be answered
 * with false by every predicate.
 */
#include <gtest/gtest.h>

#include "HubraLite/Definitions/DeviceTypes.h"

using HubraLite::Definitions::DeviceFamilyType;

namespace
{
struct FamilyCase
{
    DeviceFamilyType family;
    bool known;
    bool flex;
    bool magnetic;
    bool professionalMagnetic;
};

// Every family value, and one on each side of the range.
const FamilyCase s_Families[] = {
    {static_cast<DeviceFamilyType>(-1), false, false, false, false},
    {DeviceFamilyType::Unknown, false, false, false, false},
    {DeviceFamilyType::Tarvi1, true, true, false, false},
    {DeviceFamilyType::Tarvi2, true, true, false, false},
    {DeviceFamilyType::TarviX, true, true, false, false},
    {DeviceFamilyType::Tarvi3, true, true, false, false},
    {DeviceFamilyType::Veldra, true, false, true, false},
    {DeviceFamilyType::VeldraPro, true, false, true, true},
    {DeviceFamilyType::VeldraProPrecision, true, false, true, true},
    {DeviceFamilyType::VeldraProHaptics, true, false, true, true},
    {DeviceFamilyType::VeldraProPrecisionHaptics, true, false, true, true},
    {static_cast<DeviceFamilyType>(10), false, false, false, false},
};
} // namespace

TEST(DeviceTypesTest, FamilyClassificationCoversEveryFamily)
{
    for (const FamilyCase& c : s_Families)
    {
        // The number is streamed into each failure message, which also identifies the two rows
        // without an enumerator.
        const int value = static_cast<int>(c.family);
        EXPECT_EQ(HubraLite::Definitions::IsKnownFamily(c.family), c.known) << value;
        EXPECT_EQ(HubraLite::Definitions::IsFlexFamily(c.family), c.flex) << value;
        EXPECT_EQ(HubraLite::Definitions::IsMagneticFamily(c.family), c.magnetic) << value;
        EXPECT_EQ(HubraLite::Definitions::IsProfessionalMagneticFamily(c.family), c.professionalMagnetic) << value;
    }
    // This fails the build, not the test run, if the predicate stops being constexpr.
    static_assert(HubraLite::Definitions::IsProfessionalMagneticFamily(DeviceFamilyType::VeldraProHaptics),
                  "the classification is usable at compile time");
}
