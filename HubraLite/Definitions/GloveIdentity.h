#pragma once

#include <cstdint>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Definitions
{
// Who a connected glove is, as its bridge announces it: its engine device id,
// serial number, the dongle it is reached through (its own id when wired), its
// product line, its hand and whether it can vibrate. Glove objects are built
// from it, and the connect record carries it.
//
// Plain value: no shared state, no lock.
struct GloveIdentity
{
    uint32_t id = 0;
    uint64_t serialNumber = 0;
    uint32_t dongleId = 0;
    DeviceFamilyType family = DeviceFamilyType::Unknown;
    Side side = Side::Invalid;
    bool hasHaptics = false;

    // The same identity for another product line.
    constexpr GloveIdentity WithFamily(DeviceFamilyType otherFamily) const noexcept
    {
        GloveIdentity copy = *this;
        copy.family = otherFamily;
        return copy;
    }

    friend constexpr bool operator==(const GloveIdentity& a, const GloveIdentity& b) noexcept
    {
        return a.id == b.id && a.serialNumber == b.serialNumber && a.dongleId == b.dongleId &&
               a.family == b.family && a.side == b.side && a.hasHaptics == b.hasHaptics;
    }
    friend constexpr bool operator!=(const GloveIdentity& a, const GloveIdentity& b) noexcept { return !(a == b); }
};
} // namespace Definitions
} // namespace HubraLite
