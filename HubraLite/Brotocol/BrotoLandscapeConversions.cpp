// The conversions of the device landscape: its glove and dongle entries and
// the landscape itself.
#include "HubraLite/Brotocol/BrotoConversions.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace HubraLite
{
namespace Brotocol
{
using namespace Definitions;

namespace
{
// ---------------------------------------------------------------------------
// Landscape entries.

bool WriteGloveEntry_2_4_0(BitStream& stream, const BrotocolVersion& v, const GloveLandscapeData* value)
{
    // A null slot in the landscape's map arrives here as null. Failing it makes WriteEntries fail,
    // and with it the whole landscape, because the count byte already sent has promised this
    // entry.
    if (value == nullptr)
    {
        return false;
    }
    stream.Write(value->GetID());
    if (!DeviceClassConversion::Write(stream, v, value->GetClassType()) ||
        !DeviceFamilyConversion::Write(stream, v, value->GetFamilyType()) ||
        !SideConversion::Write(stream, v, value->GetSide()))
    {
        return false;
    }
    // The reader takes this flag with ReadBit, so the argument must stay a bool. An integer would
    // pick a wider write and shift the fields after it.
    stream.Write(value->GetIsHaptics());
    if (!PairedStateConversion::Write(stream, v, value->GetPairedState()))
    {
        return false;
    }
    stream.Write(value->GetDongleID());
    if (!VersionConversion::Write(stream, v, value->GetHardwareVersion()) ||
        !VersionConversion::Write(stream, v, value->GetFirmwareVersion()) ||
        !TimestampConversion::Write(stream, v, value->GetFirmwareTimestamp()) ||
        !DeviceUpdateStatusConversion::Write(stream, v, value->GetUpdateStatus()))
    {
        return false;
    }
    // Battery is read back as an unsigned and strength as a signed 32-bit value; the getters'
    // types choose the widths written here.
    stream.Write(value->GetBatteryPercentage());
    stream.Write(value->GetTransmissionStrength());
    return TimestampConversion::Write(stream, v, value->GetLastSeen());
}

bool ReadGloveEntry_2_4_0(BitStream& stream, const BrotocolVersion& v, std::unique_ptr<GloveLandscapeData>& out)
{
    // The fields are collected in locals and the entry is built at the end, so a failed read
    // leaves out as the caller passed it.
    uint32_t id = 0;
    DeviceClassType classType = DeviceClassType::Unknown;
    DeviceFamilyType family = DeviceFamilyType::Unknown;
    Side side = Side::Invalid;
    bool haptics = false;
    PairedState paired = PairedState::Unknown;
    uint32_t dongleID = 0;
    Version hardware;
    Version firmware;
    Timestamp firmwareTime;
    DeviceUpdateStatus status = DeviceUpdateStatus::None;
    uint32_t battery = 0;
    int32_t strength = 0;
    Timestamp lastSeen;
    // The || chain runs left to right and stops at the first failure, which makes it both the wire
    // order and the error check. Reordering the terms changes the format. A family byte above the
    // range of its layout fails here and rejects the entry.
    if (!stream.Read(id) || !DeviceClassConversion::Read(stream, v, classType) ||
        !DeviceFamilyConversion::Read(stream, v, family) || !SideConversion::Read(stream, v, side) ||
        !stream.ReadBit(haptics) || !PairedStateConversion::Read(stream, v, paired) || !stream.Read(dongleID) ||
        !VersionConversion::Read(stream, v, hardware) || !VersionConversion::Read(stream, v, firmware) ||
        !TimestampConversion::Read(stream, v, firmwareTime) || !DeviceUpdateStatusConversion::Read(stream, v, status) ||
        !stream.Read(battery) || !stream.Read(strength) || !TimestampConversion::Read(stream, v, lastSeen))
    {
        return false;
    }
    // The empty calibration list and the final false fill constructor parameters that have no
    // bytes on the wire.
    out = std::make_unique<GloveLandscapeData>(id, classType, family, side, haptics, paired, dongleID,
                                               std::move(hardware), std::move(firmware), firmwareTime, status,
                                               battery, strength, std::vector<IMUCalibrationInfo>{}, lastSeen, false);
    return true;
}

constexpr BrotoOwnedLayout<GloveLandscapeData> s_GloveEntryLayouts[] = {
    {Versions::s_2_4_0, &WriteGloveEntry_2_4_0, &ReadGloveEntry_2_4_0},
};

bool WriteDongleEntry_2_4_0(BitStream& stream, const BrotocolVersion& v, const DongleLandscapeData* value)
{
    if (value == nullptr)
    {
        return false;
    }
    // The order differs from a glove entry: there is no side, paired state or battery, and the
    // channel stands between the firmware time and the update status.
    stream.Write(value->GetID());
    if (!DeviceClassConversion::Write(stream, v, value->GetClassType()) ||
        !DeviceFamilyConversion::Write(stream, v, value->GetFamilyType()))
    {
        return false;
    }
    stream.Write(value->GetIsHaptics());
    if (!VersionConversion::Write(stream, v, value->GetHardwareVersion()) ||
        !VersionConversion::Write(stream, v, value->GetFirmwareVersion()) ||
        !TimestampConversion::Write(stream, v, value->GetFirmwareTimestamp()))
    {
        return false;
    }
    stream.Write(value->GetChannel());
    if (!DeviceUpdateStatusConversion::Write(stream, v, value->GetUpdateStatus()) ||
        !TimestampConversion::Write(stream, v, value->GetLastSeen()))
    {
        return false;
    }
    // The two glove ids close the entry, left before right. Swapping them would still read without
    // an error but exchange the hands.
    stream.Write(value->GetLeftGloveID());
    stream.Write(value->GetRightGloveID());
    return true;
}

bool ReadDongleEntry_2_4_0(BitStream& stream, const BrotocolVersion& v, std::unique_ptr<DongleLandscapeData>& out)
{
    uint32_t id = 0;
    DeviceClassType classType = DeviceClassType::Unknown;
    DeviceFamilyType family = DeviceFamilyType::Unknown;
    bool haptics = false;
    Version hardware;
    Version firmware;
    Timestamp firmwareTime;
    int32_t channel = 0;
    DeviceUpdateStatus status = DeviceUpdateStatus::None;
    Timestamp lastSeen;
    uint32_t left = 0;
    uint32_t right = 0;
    if (!stream.Read(id) || !DeviceClassConversion::Read(stream, v, classType) ||
        !DeviceFamilyConversion::Read(stream, v, family) || !stream.ReadBit(haptics) ||
        !VersionConversion::Read(stream, v, hardware) || !VersionConversion::Read(stream, v, firmware) ||
        !TimestampConversion::Read(stream, v, firmwareTime) || !stream.Read(channel) ||
        !DeviceUpdateStatusConversion::Read(stream, v, status) || !TimestampConversion::Read(stream, v, lastSeen) ||
        !stream.Read(left) || !stream.Read(right))
    {
        return false;
    }
    out = std::make_unique<DongleLandscapeData>(id, classType, family, haptics, std::move(hardware),
                                                std::move(firmware), firmwareTime, channel, status, lastSeen, left,
                                                right);
    return true;
}

constexpr BrotoOwnedLayout<DongleLandscapeData> s_DongleEntryLayouts[] = {
    {Versions::s_2_4_0, &WriteDongleEntry_2_4_0, &ReadDongleEntry_2_4_0},
};

// ---------------------------------------------------------------------------
// Device landscapes.

// The count byte and at most 255 entries of the map, in ascending id order.
template <typename Map, typename Conversion>
bool WriteEntries(BitStream& stream, const BrotocolVersion& negotiated, const Map& entries)
{
    // The limit is applied before the cast to one byte. With 300 entries the count is 255; casting
    // 300 directly would give 44 and the reader would take the remaining entries for other data.
    const size_t count = std::min(entries.size(), DeviceLandscapeConversion::s_MaxEntries);
    stream.Write(static_cast<uint8_t>(count));
    size_t written = 0;
    for (const auto& entry : entries)
    {
        // Tested before the write, so entry 256 of a larger map ends the loop without putting
        // anything into the stream.
        if (written == count)
        {
            break;
        }
        // After a failure the stream holds a count with too few entries behind it, so its contents
        // cannot be read as a landscape.
        if (!Conversion::Write(stream, negotiated, entry.second.get()))
        {
            return false;
        }
        ++written;
    }
    return true;
}

bool WriteLandscape_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const DeviceLandscape* value)
{
    if (value == nullptr)
    {
        return false;
    }
    stream.Write(value->GetID());
    // Gloves go first, and the && leaves the dongles unwritten when a glove fails.
    return WriteEntries<DeviceLandscape::GloveMap, GloveLandscapeDataConversion>(stream, negotiated,
                                                                                 value->GetGloves()) &&
           WriteEntries<DeviceLandscape::DongleMap, DongleLandscapeDataConversion>(stream, negotiated,
                                                                                   value->GetDongles());
}

bool ReadLandscape_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<DeviceLandscape>& out)
{
    std::string id;
    uint8_t gloveCount = 0;
    // Only the glove count can be read here; the dongle count lies behind the glove entries, whose
    // length is not known until they are read.
    if (!stream.Read(id) || !stream.Read(gloveCount))
    {
        return false;
    }
    // Held locally until the last dongle is in. Each early return below then frees the partial
    // landscape together with the entries it has taken over.
    auto landscape = std::make_unique<DeviceLandscape>(std::move(id));
    // The counter has the count's own 8-bit type, which works because the test is a strict
    // less-than: at a count of 255, i reaches 255 and the loop ends. A less-or-equal test would
    // wrap to 0 and never finish.
    for (uint8_t i = 0; i < gloveCount; ++i)
    {
        std::unique_ptr<GloveLandscapeData> glove;
        if (!GloveLandscapeDataConversion::Read(stream, negotiated, glove))
        {
            return false;
        }
        // release gives up ownership, so AddGlove must take it over; the same holds for AddDongle
        // below.
        landscape->AddGlove(glove.release());
    }
    uint8_t dongleCount = 0;
    if (!stream.Read(dongleCount))
    {
        return false;
    }
    for (uint8_t i = 0; i < dongleCount; ++i)
    {
        std::unique_ptr<DongleLandscapeData> dongle;
        if (!DongleLandscapeDataConversion::Read(stream, negotiated, dongle))
        {
            return false;
        }
        landscape->AddDongle(dongle.release());
    }
    // Reached only when both lists were read in full; a count of 0 simply skips its loop. Data
    // left in the stream is not looked at.
    out = std::move(landscape);
    return true;
}

constexpr BrotoOwnedLayout<DeviceLandscape> s_LandscapeLayouts[] = {
    {Versions::s_2_4_0, &WriteLandscape_2_4_0, &ReadLandscape_2_4_0},
};
} // namespace

// ---------------------------------------------------------------------------
// The tables of the conversions.

GloveLandscapeDataConversion::Table GloveLandscapeDataConversion::Layouts()
{
    // The array turns into a Table through the table's constructor, which takes the count from the
    // array's size, so an added layout is counted without further change. The table points into
    // the static array and owns nothing.
    return s_GloveEntryLayouts;
}

DongleLandscapeDataConversion::Table DongleLandscapeDataConversion::Layouts()
{
    return s_DongleEntryLayouts;
}

DeviceLandscapeConversion::Table DeviceLandscapeConversion::Layouts()
{
    return s_LandscapeLayouts;
}

// An entry with an overlong text is replaced by a rebuilt one rather than altered in place. It
// counts once however many of its texts were cut: a glove with a 70-byte hardware label and a
// 90-byte firmware tag adds 1. Call this before Write, which does no fitting itself.
size_t DeviceLandscapeConversion::FitVersionTexts(DeviceLandscape& landscape)
{
    size_t changed = 0;
    for (auto& entry : landscape.GetGloves())
    {
        GloveLandscapeData* glove = entry.second.get();
        // Null slots are passed over, not removed, so they still make a later Write fail.
        if (glove == nullptr || (VersionConversion::TextsFit(glove->GetHardwareVersion()) &&
                                 VersionConversion::TextsFit(glove->GetFirmwareVersion())))
        {
            continue;
        }
        // All values are carried over by hand, including the calibration list and the excluded
        // flag, which the wire format omits but the landscape in memory keeps. A field added to
        // GloveLandscapeData must be added here too, or fitting would drop it.
        auto fitted = std::make_unique<GloveLandscapeData>(
            glove->GetID(), glove->GetClassType(), glove->GetFamilyType(), glove->GetSide(), glove->GetIsHaptics(),
            glove->GetPairedState(), glove->GetDongleID(),
            VersionConversion::WithTextsFitted(glove->GetHardwareVersion()),
            VersionConversion::WithTextsFitted(glove->GetFirmwareVersion()), glove->GetFirmwareTimestamp(),
            glove->GetUpdateStatus(), glove->GetBatteryPercentage(), glove->GetTransmissionStrength(),
            glove->GetImuCalibrationInfo(), glove->GetLastSeen(), glove->GetExcluded());
        // The net device id is not among the constructor's arguments, so it needs this separate
        // step to survive the replacement.
        fitted->SetNetDeviceID(glove->GetNetDeviceID());
        // The assignment destroys the old entry and leaves the glove pointer dangling, so
        // everything needed from it must be read before. The map's key stays as it is, which keeps
        // the loop valid.
        entry.second = std::move(fitted);
        ++changed;
    }
    // Dongles get the same treatment and add to the same total.
    for (auto& entry : landscape.GetDongles())
    {
        DongleLandscapeData* dongle = entry.second.get();
        if (dongle == nullptr || (VersionConversion::TextsFit(dongle->GetHardwareVersion()) &&
                                  VersionConversion::TextsFit(dongle->GetFirmwareVersion())))
        {
            continue;
        }
        auto fitted = std::make_unique<DongleLandscapeData>(
            dongle->GetID(), dongle->GetClassType(), dongle->GetFamilyType(), dongle->GetIsHaptics(),
            VersionConversion::WithTextsFitted(dongle->GetHardwareVersion()),
            VersionConversion::WithTextsFitted(dongle->GetFirmwareVersion()), dongle->GetFirmwareTimestamp(),
            dongle->GetChannel(), dongle->GetUpdateStatus(), dongle->GetLastSeen(), dongle->GetLeftGloveID(),
            dongle->GetRightGloveID());
        // As with gloves, the id is copied separately, and before the assignment below frees the
        // old dongle.
        fitted->SetNetDeviceID(dongle->GetNetDeviceID());
        entry.second = std::move(fitted);
        ++changed;
    }
    return changed;
}

void DeviceLandscapeConversion::Write(BitStream& stream,
                                      const BrotocolVersion& negotiated,
                                      const DeviceLandscape* value)
{
    Base::Write(stream, negotiated, value);
}

void DeviceLandscapeConversion::Read(BitStream& stream,
                                     const BrotocolVersion& negotiated,
                                     std::unique_ptr<DeviceLandscape>& out)
{
    // The layout's reader leaves out alone on failure, so without this reset a landscape from an
    // earlier call would look like the result of this one. Emptiness is how the caller learns of a
    // failure.
    out.reset();
    Base::Read(stream, negotiated, out);
}
} // namespace Brotocol
} // namespace HubraLite
