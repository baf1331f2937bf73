/*
 * Turns fixed tables of joint limits into the per-digit limits of one hand. Building a HandExtents
 * picks a table through TableOf, converts its cells with ToExtents and allocates one FingerExtents
 * per row, in row order; the destructor frees them. A user then finds a digit by its chain type
 * and asks it for limits by bone index, and at that point the index is mapped to a table column,
 * differently for the thumb than for the other digits.
 */
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/EstimationSystem/Models/HandExtents.h"

#include <array>

namespace HubraLite
{
namespace EstimationSystem
{
namespace Models
{
namespace
{
using Definitions::ChainType;

// One joint limit as written in the tables: default, minimum, maximum, soft
// limit, in degrees.
struct LimitCell
{
    float defaultValue;
    float minimum;
    float maximum;
    float softLimit;
};

constexpr LimitCell s_Zero{0.0f, 0.0f, 0.0f, 0.0f};

// Rows are filled by position, so the member order is part of every table below. The metacarpal
// stands before the spread here, while the FingerExtents constructors take the spread first.
struct DigitRow
{
    ChainType type;
    LimitCell metacarpal;
    LimitCell spread;
    LimitCell joint0;
    LimitCell joint1;
    LimitCell joint2;
};

using FamilyTable = std::array<DigitRow, 5>;

constexpr ChainType s_Thumb = ChainType::FingerThumb;
constexpr ChainType s_Index = ChainType::FingerIndex;
constexpr ChainType s_Middle = ChainType::FingerMiddle;
constexpr ChainType s_Ring = ChainType::FingerRing;
constexpr ChainType s_Pinky = ChainType::FingerPinky;

// Veldra: the four fingers share their bending limits and differ in the
// spread's rest value.
constexpr DigitRow VeldraFinger(ChainType type, float spreadDefault)
{
    // The metacarpal cell is zero because GetFingerExtentsAt reads it for the thumb alone. For the
    // index finger the spread becomes rest -3.5, range -15 to 15, soft limit 20.
    return {type, s_Zero, {spreadDefault, -15.0f, 15.0f, 20.0f}, {0.0f, -60.0f, 90.0f, 5.0f},
        {0.0f, 0.0f, 100.0f, 5.0f}, {0.0f, 0.0f, 80.0f, 5.0f}};
}

// The thumb's joint1 cell is zero because its bones skip that column: bone 0 bends from -40 to 25
// (metacarpal), bone 1 from -5 to 45 (joint0) and bone 2 from -35 to 80 (joint2).
constexpr FamilyTable s_VeldraTable{{
    {s_Thumb, {0.0f, -40.0f, 25.0f, 5.0f}, {0.0f, -45.0f, 45.0f, 10.0f}, {0.0f, -5.0f, 45.0f, 5.0f}, s_Zero,
        {0.0f, -35.0f, 80.0f, 5.0f}},
    VeldraFinger(s_Index, -3.5f),
    VeldraFinger(s_Middle, -1.0f),
    VeldraFinger(s_Ring, 1.0f),
    VeldraFinger(s_Pinky, 3.0f),
}};

// VeldraPro lines: the fitted model needs no limits.
constexpr DigitRow ZeroDigit(ChainType type)
{
    // The row keeps its chain type although its limits are zero, so a lookup by type still finds
    // an entry instead of null.
    return {type, s_Zero, s_Zero, s_Zero, s_Zero, s_Zero};
}

constexpr FamilyTable s_VeldraProTable{{
    ZeroDigit(s_Thumb),
    ZeroDigit(s_Index),
    ZeroDigit(s_Middle),
    ZeroDigit(s_Ring),
    ZeroDigit(s_Pinky),
}};

// Every other family (the flex-sensor lines and unknown values).
constexpr DigitRow FlexFinger(ChainType type)
{
    return {type, s_Zero, {0.0f, -20.0f, 20.0f, 0.0f}, {0.0f, 0.0f, 80.0f, 0.0f}, {0.0f, 0.0f, 100.0f, 0.0f},
        {0.0f, 0.0f, 90.0f, 0.0f}};
}

constexpr FamilyTable s_FlexTable{{
    {s_Thumb, {0.0f, -20.0f, 25.0f, 0.0f}, {0.0f, 5.0f, 50.0f, 0.0f}, {0.0f, -20.0f, 45.0f, 0.0f}, s_Zero,
        {0.0f, -15.0f, 80.0f, 0.0f}},
    FlexFinger(s_Index),
    FlexFinger(s_Middle),
    FlexFinger(s_Ring),
    FlexFinger(s_Pinky),
}};

const FamilyTable& TableOf(Definitions::DeviceFamilyType family)
{
    // This test comes first, so a family that both predicates accept gets the zero table and not
    // the Veldra one.
    if (Definitions::IsProfessionalMagneticFamily(family))
    {
        return s_VeldraProTable;
    }
    return Definitions::IsMagneticFamily(family) ? s_VeldraTable : s_FlexTable;
}

JointExtents ToExtents(const LimitCell& cell)
{
    return JointExtents(cell.defaultValue, glm::vec2(cell.minimum, cell.maximum), cell.softLimit);
}
} // namespace

// The range-only constructors leave the rest value and the soft limit at their member defaults of
// 0. Minimum and maximum are stored as given, without being ordered or checked.
JointExtents::JointExtents(const float& minimum, const float& maximum) : m_Extents(minimum, maximum)
{
}

JointExtents::JointExtents(const glm::vec2& extents) : m_Extents(extents)
{
}

JointExtents::JointExtents(const float& defaultValue, const glm::vec2& extents, const float& softLimit)
    : m_Default(defaultValue), m_Extents(extents), m_SoftLimit(softLimit)
{
}

FingerExtents::FingerExtents(Definitions::ChainType type, glm::vec2 spread, glm::vec2 metacarpal,
    glm::vec2 joint0, glm::vec2 joint1, glm::vec2 joint2)
    : FingerExtents(type, JointExtents(spread), JointExtents(metacarpal), JointExtents(joint0),
          JointExtents(joint1), JointExtents(joint2))
{
}

// Spread and metacarpal have the same type, so swapped arguments would compile and silently
// exchange the two limits.
FingerExtents::FingerExtents(Definitions::ChainType type, JointExtents spread, JointExtents metacarpal,
    JointExtents joint0, JointExtents joint1, JointExtents joint2)
    : m_ChainType(type),
      m_MetacarpalExtents(metacarpal),
      m_SpreadExtents(spread),
      m_JointExtents{joint0, joint1, joint2}
{
}

JointExtents FingerExtents::GetSpreadExtentsAt(unsigned int i) const noexcept
{
    return i == 0 ? m_SpreadExtents : JointExtents();
}

JointExtents FingerExtents::GetFingerExtentsAt(unsigned int i) const noexcept
{
    // Bone index and joint index part ways here: with the flex table, bone 2 of a thumb gets
    // joint2's -15 to 80, whereas bone 1 gets joint0's -20 to 45.
    if (m_ChainType == ChainType::FingerThumb)
    {
        // The thumb's chain starts at its CMC joint, whose limits are the
        // metacarpal's; its joint 1 has no bone of its own.
        switch (i)
        {
        case 0:
            return m_MetacarpalExtents;
        case 1:
            return m_JointExtents[0];
        case 2:
            return m_JointExtents[2];
        default:
            return JointExtents();
        }
    }
    // The check keeps the index inside the three-element array; a longer chain gets zero extents
    // for its further bones.
    return i < s_JointCount ? m_JointExtents[i] : JointExtents();
}

std::vector<JointExtents> FingerExtents::GetFingerExtents() const
{
    std::vector<JointExtents> result;
    result.reserve(s_JointCount);
    for (unsigned int i = 0; i < s_JointCount; ++i)
    {
        // Going through the accessor instead of copying the array applies the thumb's mapping to
        // the list as well.
        result.push_back(GetFingerExtentsAt(i));
    }
    return result;
}

HandExtents::HandExtents(const Definitions::DeviceFamilyType& family)
{
    const FamilyTable& table = TableOf(family);
    m_FingerExtents.reserve(table.size());
    for (const DigitRow& row : table)
    {
        // The arguments follow the constructor's order, spread before metacarpal, and not the
        // order of the row.
        m_FingerExtents.push_back(new FingerExtents(row.type, ToExtents(row.spread), ToExtents(row.metacarpal),
            ToExtents(row.joint0), ToExtents(row.joint1), ToExtents(row.joint2)));
    }
}

HandExtents::~HandExtents()
{
    for (FingerExtents* extents : m_FingerExtents)
    {
        delete extents;
    }
}

// The returned entry still belongs to this object and must not be deleted or used after it is
// destroyed.
const FingerExtents* HandExtents::GetFingerExtents(Definitions::ChainType type) const noexcept
{
    for (const FingerExtents* extents : m_FingerExtents)
    {
        if (extents->GetChainType() == type)
        {
            return extents;
        }
    }
    return nullptr;
}
} // namespace Models
} // namespace EstimationSystem
} // namespace HubraLite
