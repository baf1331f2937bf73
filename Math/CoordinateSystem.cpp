#include "Math/CoordinateSystem.h"

#include <cmath>

namespace Math
{
namespace CoordinateSystem
{
namespace
{
constexpr int32_t ToCode(Axis axis) noexcept { return static_cast<int32_t>(axis); }
constexpr int32_t ToCode(AxisView view) noexcept { return static_cast<int32_t>(view); }
constexpr int32_t ToCode(Handedness handedness) noexcept { return static_cast<int32_t>(handedness); }

// Magnitude without the overflow of std::abs on the most negative value: codes
// can come from any integer an application passes in.
constexpr int64_t Magnitude(int32_t code) noexcept
{
    return code < 0 ? -static_cast<int64_t>(code) : static_cast<int64_t>(code);
}

constexpr bool IsAxisCode(int32_t code) noexcept { return code != 0 && code >= -3 && code <= 3; }

// Reference directions of the axes of a system: up, right and forward. The
// numbers are also the order of the glm frame's axes below.
constexpr int32_t s_ReferenceUp = 1;
constexpr int32_t s_ReferenceRight = 2;
constexpr int32_t s_ReferenceForward = 3;

enum class BasisResult
{
    Ok,
    ViewAndUpCoincide,
    CodeOutOfRange,
};

// For each axis X, Y, Z of a system: the signed reference direction it lies on
// (+-1 up, +-2 right, +-3 forward).
BasisResult ComputeReferenceCodes(const Settings& settings, std::array<int32_t, 3>& codes) noexcept
{
    const int32_t up = ToCode(settings.GetUp());
    const int32_t view = ToCode(settings.GetView());
    const int32_t handedness = ToCode(settings.GetHandedness());
    // A handedness other than +-1 would scale the right axis: not a rotation
    // or a mirror any more, so it is refused like any other code out of range.
    if (!IsAxisCode(up) || !IsAxisCode(view) || (handedness != 1 && handedness != -1))
    {
        return BasisResult::CodeOutOfRange;
    }
    const int32_t upAxis = static_cast<int32_t>(Magnitude(up));
    const int32_t viewAxis = static_cast<int32_t>(Magnitude(view));
    if (upAxis == viewAxis)
    {
        return BasisResult::ViewAndUpCoincide;
    }
    const int32_t upSign = up > 0 ? 1 : -1;
    const int32_t viewSign = view > 0 ? 1 : -1;
    const int32_t rightAxis = 6 - upAxis - viewAxis;

    // e_a x e_b is +e_c for the cyclic orders (1, 2, 3), (2, 3, 1), (3, 1, 2)
    // and -e_c otherwise.
    const bool cyclic = (upAxis % 3) + 1 == viewAxis;
    const int32_t rightSign = handedness * upSign * viewSign * (cyclic ? 1 : -1);

    codes[upAxis - 1] = upSign * s_ReferenceUp;
    codes[viewAxis - 1] = -viewSign * s_ReferenceForward; // forward is the negated view axis
    codes[rightAxis - 1] = rightSign * s_ReferenceRight;
    return BasisResult::Ok;
}

// The change of basis into the glm frame (right +X, forward +Y, up +Z): column
// i is the image of the system's axis i.
glm::dmat3 ChangeOfBasis(const std::array<int32_t, 3>& codes) noexcept
{
    glm::dmat3 matrix(0.0);
    for (int column = 0; column < 3; ++column)
    {
        const int32_t code = codes[column];
        const int32_t reference = code < 0 ? -code : code;
        int glmAxis = 0;
        switch (reference)
        {
        case s_ReferenceRight:
            glmAxis = 0;
            break;
        case s_ReferenceForward:
            glmAxis = 1;
            break;
        default: // up
            glmAxis = 2;
            break;
        }
        matrix[column][glmAxis] = code < 0 ? -1.0 : 1.0;
    }
    return matrix;
}

const char* const s_ReasonInvalidSettings = "One or more settings is Invalid";
const char* const s_ReasonViewAndUpCoincide = "View and up vector coincide";
} // namespace

Settings::Settings(Axis up, AxisView view, Axis left, float unitScale) noexcept
    : m_Up(up),
      m_View(view),
      m_Handedness(ConvertToHandedness(up, static_cast<Axis>(ToCode(view)), left)),
      m_UnitScale(unitScale)
{
}

Settings::Settings(AxisDirection x, AxisDirection y, AxisDirection z, float unitScale) noexcept
    : m_UnitScale(unitScale)
{
    const AxisDirection directions[3] = {x, y, z};
    int32_t up = 0;
    int32_t view = 0;
    for (int32_t axis = 1; axis <= 3; ++axis)
    {
        switch (directions[axis - 1])
        {
        case AxisDirection::Up:
            up = axis;
            break;
        case AxisDirection::Down:
            up = -axis;
            break;
        case AxisDirection::Forward:
            view = -axis;
            break;
        case AxisDirection::Back:
            view = axis;
            break;
        default:
            break;
        }
    }

    const auto isSideways = [](AxisDirection direction) {
        return direction != AxisDirection::Up && direction != AxisDirection::Down &&
               direction != AxisDirection::Forward && direction != AxisDirection::Back;
    };
    int32_t sideAxis = 1;
    if (isSideways(y))
    {
        sideAxis = 2;
    }
    if (isSideways(z))
    {
        sideAxis = 3;
    }
    // The third axis of the handedness triple points left.
    const int32_t left = directions[sideAxis - 1] == AxisDirection::Right ? -sideAxis : sideAxis;

    m_Up = static_cast<Axis>(up);
    m_View = static_cast<AxisView>(view);
    const int64_t upAxis = Magnitude(up);
    const int64_t viewAxis = Magnitude(view);
    if (viewAxis != upAxis && viewAxis != sideAxis && upAxis != sideAxis)
    {
        m_Handedness = ConvertToHandedness(m_Up, static_cast<Axis>(view), static_cast<Axis>(left));
    }
    else
    {
        m_Handedness = Handedness::Invalid;
    }
}

Handedness Settings::ConvertToHandedness(Axis a, Axis b, Axis c) noexcept
{
    // The keys a + 5b + 20c of the right-handed triples (up a, view b, left c);
    // a left-handed triple has the negated key. 7 and 33 each stand for two
    // triples.
    static constexpr int16_t s_RightHanded[22] = {-71, -63, -57, -54, -49, -48, -37, -32, -27, -26, -13,
                                                  -3,  7,   24,  33,  38,  42,  51,  53,  56,  67,  69};

    const int64_t magnitudeA = Magnitude(ToCode(a));
    const int64_t magnitudeB = Magnitude(ToCode(b));
    const int64_t magnitudeC = Magnitude(ToCode(c));
    if (magnitudeA == magnitudeB || magnitudeA == magnitudeC || magnitudeB == magnitudeC)
    {
        return Handedness::Invalid;
    }

    // 16-bit arithmetic: wraps instead of overflowing for codes far out of range.
    const uint32_t wide = static_cast<uint32_t>(ToCode(a)) + 5u * static_cast<uint32_t>(ToCode(b)) +
                          20u * static_cast<uint32_t>(ToCode(c));
    const auto key = static_cast<int16_t>(static_cast<uint16_t>(wide));
    const auto negatedKey = static_cast<int16_t>(static_cast<uint16_t>(0u - static_cast<uint16_t>(wide)));
    for (const int16_t entry : s_RightHanded)
    {
        if (entry == key)
        {
            return Handedness::Right;
        }
        if (entry == negatedKey)
        {
            return Handedness::Left;
        }
    }
    return Handedness::Invalid;
}

bool Settings::SetAxisDirection(Axis axis, AxisDirection direction) noexcept
{
    const int32_t code = ToCode(axis);
    // Negation in unsigned arithmetic: no overflow for the most negative code.
    const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(code));
    switch (direction)
    {
    case AxisDirection::Up:
        m_Up = axis;
        return true;
    case AxisDirection::Down:
        m_Up = static_cast<Axis>(negated);
        return true;
    case AxisDirection::Forward:
        m_View = static_cast<AxisView>(negated);
        return true;
    case AxisDirection::Back:
        m_View = static_cast<AxisView>(code);
        return true;
    default:
        return false;
    }
}

bool Settings::IsValid() const noexcept
{
    return m_Up != Axis::None && m_View != AxisView::None && Magnitude(ToCode(m_View)) != Magnitude(ToCode(m_Up)) &&
           m_Handedness != Handedness::Invalid;
}

bool Settings::Equals(const Settings& other) const noexcept
{
    return Equals(other.m_Up, other.m_View, other.m_Handedness, other.m_UnitScale);
}

bool Settings::Equals(Axis up, AxisView view, Handedness handedness, float unitScale) const noexcept
{
    return Equals(up, view, handedness) && m_UnitScale == unitScale;
}

bool Settings::Equals(Axis up, AxisView view, Handedness handedness) const noexcept
{
    return m_Up == up && m_View == view && m_Handedness == handedness;
}

Converter::Converter(const Settings& from, const Settings& to)
{
    if (!Initialize(from, to))
    {
        m_ConversionValid = false;
        SetDefaultOperations();
    }
}

Converter::Converter(Axis fromUp, AxisView fromView, Handedness fromHandedness, float fromUnitScale, Axis toUp,
                     AxisView toView, Handedness toHandedness, float toUnitScale)
    : Converter(Settings(fromUp, fromView, fromHandedness, fromUnitScale),
                Settings(toUp, toView, toHandedness, toUnitScale))
{
}

void Converter::SetDefaultOperations() noexcept
{
    m_RotationOperationCount = 0;
    m_AxisSource = {{0, 1, 2}};
    m_AxisSign = {{1, 1, 1}};
    m_UnitFactor = 1.0f;
}

bool Converter::Initialize(const Settings& from, const Settings& to)
{
    m_ConversionValid = true;
    m_ConversionInvalidityReason.clear();
    SetDefaultOperations();
    m_ConversionRequired = true;

    if (from.Equals(to))
    {
        m_ConversionRequired = false;
        return true;
    }

    if (from.GetUp() == Axis::None || from.GetView() == AxisView::None ||
        from.GetHandedness() == Handedness::Invalid || to.GetUp() == Axis::None ||
        to.GetView() == AxisView::None || to.GetHandedness() == Handedness::Invalid ||
        from.GetUnitScale() == 0.0f || to.GetUnitScale() == 0.0f)
    {
        m_ConversionInvalidityReason = s_ReasonInvalidSettings;
        return false;
    }

    // A negative, infinite or NaN scale, or a ratio that does not fit a float,
    // leaves positions at their size rather than turning them into inf or NaN.
    if (from.GetUnitScale() > 0.0f && to.GetUnitScale() > 0.0f)
    {
        const float factor = from.GetUnitScale() / to.GetUnitScale();
        if (std::isfinite(factor) && factor > 0.0f)
        {
            m_UnitFactor = factor;
        }
    }

    std::array<int32_t, 3> fromCodes{};
    std::array<int32_t, 3> toCodes{};
    const Settings* const sides[2] = {&from, &to};
    std::array<int32_t, 3>* const codes[2] = {&fromCodes, &toCodes};
    for (int side = 0; side < 2; ++side)
    {
        switch (ComputeReferenceCodes(*sides[side], *codes[side]))
        {
        case BasisResult::Ok:
            break;
        case BasisResult::ViewAndUpCoincide:
            m_ConversionInvalidityReason = s_ReasonViewAndUpCoincide;
            return false;
        case BasisResult::CodeOutOfRange:
            return false;
        }
    }

    // Rotations go through the glm frame: into it from the source, out of it
    // into the target. A side that is the glm frame needs no step.
    const auto isGlmFrame = [](const Settings& settings) {
        return settings.Equals(s_Glm.GetUp(), s_Glm.GetView(), s_Glm.GetHandedness());
    };
    if (!isGlmFrame(from))
    {
        const glm::dmat3 basis = ChangeOfBasis(fromCodes);
        m_RotationOperations[m_RotationOperationCount++] = {basis, glm::transpose(basis)};
    }
    if (!isGlmFrame(to))
    {
        const glm::dmat3 basis = ChangeOfBasis(toCodes);
        m_RotationOperations[m_RotationOperationCount++] = {glm::transpose(basis), basis};
    }

    // Positions: each target axis takes the source component that lies on the
    // same reference direction, negated when the two point opposite ways.
    for (int32_t source = 0; source < 3; ++source)
    {
        for (int32_t target = 0; target < 3; ++target)
        {
            if (Magnitude(toCodes[target]) == Magnitude(fromCodes[source]))
            {
                m_AxisSource[target] = source;
                m_AxisSign[target] = toCodes[target] == fromCodes[source] ? 1 : -1;
                break;
            }
        }
    }
    return true;
}

glm::vec3 Converter::ConvertPosition(const glm::vec3& position) const noexcept
{
    return glm::vec3(static_cast<float>(m_AxisSign[0]) * position[m_AxisSource[0]] * m_UnitFactor,
                     static_cast<float>(m_AxisSign[1]) * position[m_AxisSource[1]] * m_UnitFactor,
                     static_cast<float>(m_AxisSign[2]) * position[m_AxisSource[2]] * m_UnitFactor);
}

glm::quat Converter::ConvertRotation(const glm::quat& rotation) const noexcept
{
    return glm::quat(ConvertRotation(glm::dquat(rotation)));
}

glm::dquat Converter::ConvertRotation(const glm::dquat& rotation) const noexcept
{
    // Even without operations the rotation makes the round trip through the
    // matrix, so the result is normalised the way quat_cast normalises.
    glm::dmat3 matrix = glm::mat3_cast(rotation);
    for (uint32_t i = 0; i < m_RotationOperationCount; ++i)
    {
        matrix = m_RotationOperations[i].first * matrix * m_RotationOperations[i].second;
    }
    return glm::quat_cast(matrix);
}

glm::vec3 Converter::ConvertScale(const glm::vec3& scale) const noexcept
{
    return glm::vec3(scale[m_AxisSource[0]], scale[m_AxisSource[1]], scale[m_AxisSource[2]]);
}

RotationConverter::RotationConverter(const Converter& converter) noexcept
    : m_Operations(converter.m_RotationOperations), m_OperationCount(converter.m_RotationOperationCount)
{
    // The steps R -> first * R * second compose to A * R * B with A the
    // product of the firsts (last step leftmost) and B that of the seconds.
    glm::dmat3 a(1.0);
    glm::dmat3 b(1.0);
    for (uint32_t i = 0; i < m_OperationCount && i < m_Operations.size(); ++i)
    {
        a = m_Operations[i].first * a;
        b = b * m_Operations[i].second;
    }
    if (b != glm::transpose(a))
    {
        return;
    }
    // Each row of A holds one entry of +-1 and zeros: (A R A^T)[i][j] is then
    // sign(i) * sign(j) * R[source(i)][source(j)] (rows and columns alike).
    std::array<double, 3> sign{{0.0, 0.0, 0.0}};
    for (int row = 0; row < 3; ++row)
    {
        int found = 0;
        for (int column = 0; column < 3; ++column)
        {
            const double entry = a[column][row];
            if (entry == 1.0 || entry == -1.0)
            {
                m_Source[row] = column;
                sign[row] = entry;
                ++found;
            }
            else if (entry != 0.0)
            {
                return;
            }
        }
        if (found != 1)
        {
            return;
        }
    }
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            m_Factor[column][row] = sign[column] * sign[row];
        }
    }
    m_Permutation = true;
}

glm::quat RotationConverter::Convert(const glm::quat& rotation) const noexcept
{
    if (!m_Permutation || !std::isfinite(rotation.w) || !std::isfinite(rotation.x) || !std::isfinite(rotation.y) ||
        !std::isfinite(rotation.z))
    {
        // A product with 0 turns an infinity into NaN: only the products
        // give the converter's result for such a rotation.
        return ConvertThroughProducts(rotation);
    }
    const glm::dmat3 matrix = glm::mat3_cast(glm::dquat(rotation));
    glm::dmat3 converted;
    for (int column = 0; column < 3; ++column)
    {
        const glm::dvec3& source = matrix[m_Source[column]];
        for (int row = 0; row < 3; ++row)
        {
            converted[column][row] = m_Factor[column][row] * source[m_Source[row]];
        }
    }
    return glm::quat(glm::quat_cast(converted));
}

glm::quat RotationConverter::ConvertThroughProducts(const glm::quat& rotation) const noexcept
{
    glm::dmat3 matrix = glm::mat3_cast(glm::dquat(rotation));
    for (uint32_t i = 0; i < m_OperationCount && i < m_Operations.size(); ++i)
    {
        matrix = m_Operations[i].first * matrix * m_Operations[i].second;
    }
    return glm::quat(glm::quat_cast(matrix));
}
} // namespace CoordinateSystem
} // namespace Math
