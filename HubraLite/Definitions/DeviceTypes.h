#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
// What kind of device an entry of the device landscape is.
enum class DeviceClassType : int32_t
{
    Unknown = 0,
    Dongle = 1,
    Glove = 2,
    // A glove with a dongle built in.
    Glongle = 3,
};

// The glove product lines. Tarvi1 to Tarvi3 measure with flex sensors (Tarvi3
// with an IMU per finger as well); Veldra and the VeldraPro lines measure the
// fingertips with magnetic sensors. The public records number these
// differently; the record conversion maps them.
enum class DeviceFamilyType : int32_t
{
    Unknown = 0,
    Tarvi1 = 1,
    Tarvi2 = 2,
    TarviX = 3,
    Tarvi3 = 4,
    Veldra = 5,
    VeldraPro = 6,
    VeldraProPrecision = 7,
    VeldraProHaptics = 8,
    VeldraProPrecisionHaptics = 9,
};

// The family classification: every test of "which kind of line is this"
// asks these, so a new family is classified here once.

// Tarvi1 to VeldraProPrecisionHaptics: a product line this engine knows.
constexpr bool IsKnownFamily(DeviceFamilyType family) noexcept
{
    return family >= DeviceFamilyType::Tarvi1 && family <= DeviceFamilyType::VeldraProPrecisionHaptics;
}

// The flex-sensor lines: Tarvi1, Tarvi2, TarviX and Tarvi3.
constexpr bool IsFlexFamily(DeviceFamilyType family) noexcept
{
    return family >= DeviceFamilyType::Tarvi1 && family <= DeviceFamilyType::Tarvi3;
}

// The lines with magnetic fingertip sensors: Veldra and the professional
// lines.
constexpr bool IsMagneticFamily(DeviceFamilyType family) noexcept
{
    return family >= DeviceFamilyType::Veldra && family <= DeviceFamilyType::VeldraProPrecisionHaptics;
}

// The professional magnetic lines: VeldraPro, VeldraProPrecision,
// VeldraProHaptics and VeldraProPrecisionHaptics.
constexpr bool IsProfessionalMagneticFamily(DeviceFamilyType family) noexcept
{
    return family >= DeviceFamilyType::VeldraPro && family <= DeviceFamilyType::VeldraProPrecisionHaptics;
}

// Where a device stands with its firmware.
enum class DeviceUpdateStatus : int32_t
{
    None = 0,
    UpToDate = 1,
    FirmwareUpdateAvailable = 2,
    FirmwareAndBootloaderUpdateAvailable = 3,
    UpdateStarted = 4,
    BootloaderUpload = 5,
    FirmwareUpload = 6,
    WaitingForReconnect = 7,
    // The update failed; the device service then removes the device.
    Failed = 8,
};

// A glove's pairing with a dongle.
enum class PairedState : int32_t
{
    Unknown = 0,
    // Connected through (paired to) a dongle.
    Paired = 1,
    // Advertising itself, not paired.
    Advertising = 2,
    // Advertising, and a dongle has accepted a pair request for it.
    PairRequestAccepted = 3,
};
} // namespace Definitions
} // namespace HubraLite
