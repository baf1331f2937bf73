#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Math
{
namespace CoordinateSystem
{
// Signed axis codes: 1 = +X, 2 = +Y, 3 = +Z, negative for the opposite
// direction, 0 = none (invalid).
enum class Axis : int32_t
{
    NegativeZ = -3,
    NegativeY = -2,
    NegativeX = -1,
    None = 0,
    PositiveX = 1,
    PositiveY = 2,
    PositiveZ = 3,
};

// The view axis uses the same codes as Axis. It points back, away from
// forward: forward is the negated view axis.
enum class AxisView : int32_t
{
    NegativeZ = -3,
    NegativeY = -2,
    NegativeX = -1,
    None = 0,
    PositiveX = 1,
    PositiveY = 2,
    PositiveZ = 3,
};

enum class Handedness : int32_t
{
    Left = -1,
    Invalid = 0,
    Right = 1,
};

// Where one axis of a system points.
enum class AxisDirection : int32_t
{
    Back = -3,
    Left = -2,
    Down = -1,
    Invalid = 0,
    Up = 1,
    Right = 2,
    Forward = 3,
};

// One coordinate system: its up axis, its view axis, its handedness and the
// size of one of its units. The three reference directions of a system are
// up = the up axis U, forward = -V (the negated view axis) and
// right = handedness * (U x V).
//
// Plain value: no shared state, no lock.
class Settings
{
public:
    // All four fields 0: not a valid system.
    constexpr Settings() noexcept = default;
    constexpr Settings(Axis up, AxisView view, Handedness handedness, float unitScale) noexcept
        : m_Up(up), m_View(view), m_Handedness(handedness), m_UnitScale(unitScale)
    {
    }
    // Up, view and a third axis that points left; the handedness follows from
    // the three axes.
    Settings(Axis up, AxisView view, Axis left, float unitScale) noexcept;
    // From the directions in which the X, Y and Z axes point.
    Settings(AxisDirection x, AxisDirection y, AxisDirection z, float unitScale) noexcept;

    // Handedness of the triple (up a, view b, left c): 0 when two of the axes
    // share a number, otherwise looked up in the table of right-handed triples.
    static Handedness ConvertToHandedness(Axis a, Axis b, Axis c) noexcept;

    // Points an axis in a direction: up/down set the up axis, forward/back the
    // view axis. Any other direction changes nothing and returns false. The
    // handedness is kept as it is.
    bool SetAxisDirection(Axis axis, AxisDirection direction) noexcept;

    // Up and view set, not on the same axis, and a handedness given. The unit
    // scale is not checked.
    bool IsValid() const noexcept;

    // Unit scales are compared as floats, so a NaN scale is never equal.
    bool Equals(const Settings& other) const noexcept;
    bool Equals(Axis up, AxisView view, Handedness handedness, float unitScale) const noexcept;
    bool Equals(Axis up, AxisView view, Handedness handedness) const noexcept;

    constexpr Axis GetUp() const noexcept { return m_Up; }
    constexpr AxisView GetView() const noexcept { return m_View; }
    constexpr Handedness GetHandedness() const noexcept { return m_Handedness; }
    constexpr float GetUnitScale() const noexcept { return m_UnitScale; }

private:
    Axis m_Up = Axis::None;
    AxisView m_View = AxisView::None;
    Handedness m_Handedness = Handedness::Invalid;
    float m_UnitScale = 0.0f;
};

// The engine's own frame: right +X, up +Y, forward +Z, left-handed, metres.
inline constexpr Settings s_Hubra{Axis::PositiveY, AxisView::NegativeZ, Handedness::Left, 1.0f};
inline constexpr Settings s_Unity{Axis::PositiveY, AxisView::NegativeZ, Handedness::Left, 1.0f};
// Centimetres, forward +X, right +Y, up +Z.
inline constexpr Settings s_Unreal{Axis::PositiveZ, AxisView::NegativeX, Handedness::Left, 0.01f};
// The intermediate frame of the rotation path: right +X, forward +Y, up +Z.
inline constexpr Settings s_Glm{Axis::PositiveZ, AxisView::NegativeY, Handedness::Right, 1.0f};
inline constexpr Settings s_OpenGL{Axis::NegativeY, AxisView::NegativeZ, Handedness::Right, 1.0f};
inline constexpr Settings s_OpenCV{Axis::PositiveY, AxisView::PositiveZ, Handedness::Right, 1.0f};
// Millimetres, forward +X, up +Z.
inline constexpr Settings s_Art{Axis::PositiveZ, AxisView::NegativeX, Handedness::Right, 0.001f};

// Converts positions, rotations and scales from one coordinate system (the
// source) into another (the target). Every conversion is a signed permutation
// of the axes, plus a uniform unit factor for positions; everything that
// depends only on the two systems is worked out once, in the constructor.
//
// A pair of systems that cannot be converted leaves the converter not valid,
// with a reason, converting positions and scales unchanged and rotations
// through the bare matrix round trip. The conversions never look at the flags.
//
// Plain value: no shared state, no lock. Read-only after construction, so any
// number of threads may convert with one converter at once.
class Converter
{
public:
    Converter(const Settings& from, const Settings& to);
    Converter(Axis fromUp, AxisView fromView, Handedness fromHandedness, float fromUnitScale,
              Axis toUp, AxisView toView, Handedness toHandedness, float toUnitScale);

    bool GetConversionRequired() const noexcept { return m_ConversionRequired; }
    bool GetConversionValid() const noexcept { return m_ConversionValid; }
    std::string GetConversionInvalidityReason() const { return m_ConversionInvalidityReason; }

    glm::vec3 ConvertPosition(const glm::vec3& position) const noexcept;
    // Computed in double precision either way.
    glm::quat ConvertRotation(const glm::quat& rotation) const noexcept;
    glm::dquat ConvertRotation(const glm::dquat& rotation) const noexcept;
    // Scales follow the axes but take no sign and no unit factor.
    glm::vec3 ConvertScale(const glm::vec3& scale) const noexcept;

private:
    friend class RotationConverter;

    // One step of the rotation path: R becomes first * R * second.
    struct RotationOperation
    {
        glm::dmat3 first;
        glm::dmat3 second;
    };

    bool Initialize(const Settings& from, const Settings& to);
    void SetDefaultOperations() noexcept;

    bool m_ConversionRequired = true;
    bool m_ConversionValid = true;
    std::string m_ConversionInvalidityReason;
    // At most two operations: into the glm frame from the source, and out of
    // it into the target. Held in place so that converting never allocates.
    std::array<RotationOperation, 2> m_RotationOperations{};
    uint32_t m_RotationOperationCount = 0;
    // For target axis x, y, z: the source component it takes, and its sign.
    std::array<int32_t, 3> m_AxisSource{{0, 1, 2}};
    std::array<int32_t, 3> m_AxisSign{{1, 1, 1}};
    float m_UnitFactor = 1.0f;
};

// The rotation half of a Converter for paths that convert every frame: the
// same results as Converter::ConvertRotation, bit for bit (the same matrix
// round trip in double precision, so the same normalisation and sign), but the
// change of basis, a signed permutation, is applied by picking and negating
// matrix entries instead of by four matrix products. The one difference: a
// component that comes out zero may carry the other sign (a negated entry
// keeps a -0 that the products' sums turn into +0), e.g. (0, -0, 1, 0) where
// the products give (0, 0, 1, 0). A rotation with a
// component that is not finite takes the converter's own path.
//
// Plain value: no shared state, no lock. Read-only after construction.
class RotationConverter
{
public:
    explicit RotationConverter(const Converter& converter) noexcept;

    glm::quat Convert(const glm::quat& rotation) const noexcept;

private:
    glm::quat ConvertThroughProducts(const glm::quat& rotation) const noexcept;

    // The converter's steps, for rotations the permutation does not cover.
    std::array<Converter::RotationOperation, 2> m_Operations{};
    uint32_t m_OperationCount = 0;
    // Whether the steps together are one signed permutation A (R becomes
    // A * R * transpose(A)); always so for converters built from settings.
    bool m_Permutation = false;
    // Column c, row r of the result is m_Factor[c][r] times column
    // m_Source[c], row m_Source[r] of the rotation's matrix.
    std::array<int32_t, 3> m_Source{{0, 1, 2}};
    std::array<std::array<double, 3>, 3> m_Factor{};
};
} // namespace CoordinateSystem
} // namespace Math
