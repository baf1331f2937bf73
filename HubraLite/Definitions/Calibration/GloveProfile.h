#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
// What every glove profile carries: its kind, when it was made and for which
// hand. Each glove line with magnetic fingertip sensors derives its own
// profile from it (Veldra::Profile, VeldraPro::Profile).
//
// Ownership: a holder owns its profile and deletes it through the virtual
// destructor; profiles change hands only as copies made by Clone.
//
// Plain value without locks: used by one thread at a time; threads exchange
// clones, never the same object.
class GloveProfile
{
public:
    virtual ~GloveProfile() = default;

    GloveProfile& operator=(const GloveProfile&) = delete;

    // A new, independent deep copy of the concrete profile (same kind,
    // creation time and side); the caller owns it.
    virtual GloveProfile* Clone() const = 0;

    GloveProfileType GetProfileType() const noexcept { return m_ProfileType; }
    std::chrono::system_clock::time_point GetInitTimestamp() const noexcept { return m_InitTimestamp; }
    Side GetSide() const noexcept { return m_Side; }

    // The validity test every consumer runs before accepting a profile. Hands
    // the profile to the check of its line by kind. A null profile, an
    // unknown kind, or a kind that does not match the object's class is
    // invalid and logs one error line.
    static bool IsValid(const GloveProfile* profile);

protected:
    // Kind Invalid, side Invalid, created now.
    GloveProfile();
    GloveProfile(GloveProfileType profileType, std::chrono::system_clock::time_point initTimestamp, Side side) noexcept;
    GloveProfile(const GloveProfile&) = default;

private:
    GloveProfileType m_ProfileType;
    std::chrono::system_clock::time_point m_InitTimestamp;
    Side m_Side;
};

// The parts a profile owns (fingers, thumb, measurements, captures) are held
// in unique_ptr; these copy, hand over and list them.

// A new copy of the part (the caller owns it), or null without one.
template <typename T>
T* CloneOrNull(const std::unique_ptr<T>& owned)
{
    return owned ? owned->Clone() : nullptr;
}

// New copies of every part, null where one is missing.
template <typename T, std::size_t N>
std::array<std::unique_ptr<T>, N> CloneAll(const std::array<std::unique_ptr<T>, N>& owned)
{
    std::array<std::unique_ptr<T>, N> copies;
    for (std::size_t i = 0; i < N; ++i)
    {
        copies[i].reset(CloneOrNull(owned[i]));
    }
    return copies;
}

// Every part, released to a new owner.
template <typename T, std::size_t N>
std::array<T*, N> ReleaseAll(std::array<std::unique_ptr<T>, N>& owned) noexcept
{
    std::array<T*, N> released{};
    for (std::size_t i = 0; i < N; ++i)
    {
        released[i] = owned[i].release();
    }
    return released;
}

// Takes ownership of every part.
template <typename T, std::size_t N>
void TakeAll(const std::array<T*, N>& parts, std::array<std::unique_ptr<T>, N>& owners) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
    {
        owners[i].reset(parts[i]);
    }
}

// Every part, still owned by the holder; null where one is missing.
template <typename Part, typename T, std::size_t N>
std::array<Part*, N> PointersOf(const std::array<std::unique_ptr<T>, N>& owned) noexcept
{
    std::array<Part*, N> parts{};
    for (std::size_t i = 0; i < N; ++i)
    {
        parts[i] = owned[i].get();
    }
    return parts;
}
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
