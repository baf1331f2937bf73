// The conversions of the small records: the enumeration bytes, versions,
// timestamps and glove infos.
#include "HubraLite/Brotocol/BrotoConversions.h"

#include <array>
#include <string>
#include <utility>

namespace HubraLite
{
namespace Brotocol
{
using namespace Definitions;

namespace
{
// ---------------------------------------------------------------------------
// Side, DeviceClassType, PairedState: 1 to 3 as they are, anything else 0 on
// the way out; the byte as it came on the way in.

template <typename Enum>
bool WriteSmallEnum_2_4_0(BitStream& stream, const BrotocolVersion&, const Enum& value)
{
    // The range test works on the full number before it is narrowed to a byte; otherwise a number
    // such as 258 would go out as 2.
    const auto number = static_cast<int32_t>(value);
    stream.Write(static_cast<uint8_t>(number >= 1 && number <= 3 ? number : 0));
    return true;
}

// No range check is made here: a byte of 9 arrives as enumeration number 9, so users of the value
// must cope with numbers that have no enumerator. When the stream runs short, out keeps its old
// value.
template <typename Enum>
bool ReadSmallEnum_2_4_0(BitStream& stream, const BrotocolVersion&, Enum& out)
{
    uint8_t byte = 0;
    if (!stream.Read(byte))
    {
        return false;
    }
    out = static_cast<Enum>(byte);
    return true;
}

// Side, device class and paired state share this one pair of functions, so a change to the byte
// rule changes all three.
template <typename Enum>
constexpr BrotoValueLayout<Enum> s_SmallEnumLayouts[] = {
    {Versions::s_2_4_0, &WriteSmallEnum_2_4_0<Enum>, &ReadSmallEnum_2_4_0<Enum>},
};

// ---------------------------------------------------------------------------
// The family byte: per layout, the byte sent for each engine value and the
// highest byte accepted.

constexpr size_t s_FamilyCount = 10;

// send is indexed by the engine value. An initializer with too few entries still compiles and
// leaves the rest 0, so raising s_FamilyCount means extending every table by hand.
struct FamilyTable
{
    std::array<uint8_t, s_FamilyCount> send;
    uint8_t highestAccepted;
};

// Engine values 7 to 9 have no byte of their own in this layout. They go out as 6 and come back as
// 6, so the original value is lost.
constexpr FamilyTable s_Family_2_4_0{{0, 1, 2, 3, 4, 5, 6, 6, 6, 6}, 6};
// Value 7 has its own byte here, while 8 still folds to 6 and 9 folds to 7.
constexpr FamilyTable s_Family_2_5_0{{0, 1, 2, 3, 4, 5, 6, 7, 6, 7}, 7};
constexpr FamilyTable s_Family_3_1_1{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9};

// Taking the table as a template argument gives each layout its own function with the common
// signature, so its address fits the layout array.
template <const FamilyTable& Table>
bool WriteFamily(BitStream& stream, const BrotocolVersion&, const DeviceFamilyType& value)
{
    const auto number = static_cast<int32_t>(value);
    // Guards the array index below: a number outside 0 to 9 is sent as 0 and the write still
    // succeeds.
    const bool known = number >= 0 && static_cast<size_t>(number) < s_FamilyCount;
    stream.Write(known ? Table.send[static_cast<size_t>(number)] : uint8_t{0});
    return true;
}

template <const FamilyTable& Table>
bool ReadFamily(BitStream& stream, const BrotocolVersion&, DeviceFamilyType& out)
{
    uint8_t byte = 0;
    if (!stream.Read(byte))
    {
        return false;
    }
    // A byte of 7 fails under the 2.4.0 table but is accepted under the 2.5.0 one. Here out
    // becomes Unknown, whereas a short stream leaves it untouched; in both cases the caller sees
    // false.
    if (byte > Table.highestAccepted)
    {
        out = DeviceFamilyType::Unknown;
        return false;
    }
    out = static_cast<DeviceFamilyType>(byte);
    return true;
}

// Each entry uses the same table for writing and reading, which keeps the bytes sent within the
// range that the matching reader accepts.
constexpr BrotoValueLayout<DeviceFamilyType> s_FamilyLayouts[] = {
    {Versions::s_2_4_0, &WriteFamily<s_Family_2_4_0>, &ReadFamily<s_Family_2_4_0>},
    {Versions::s_2_5_0, &WriteFamily<s_Family_2_5_0>, &ReadFamily<s_Family_2_5_0>},
    {Versions::s_3_1_1, &WriteFamily<s_Family_3_1_1>, &ReadFamily<s_Family_3_1_1>},
};

// ---------------------------------------------------------------------------
// The update-status byte.

constexpr int32_t s_HighestUpdateStatus = static_cast<int32_t>(DeviceUpdateStatus::Failed);

bool WriteUpdateStatus_2_4_0(BitStream& stream, const BrotocolVersion&, const DeviceUpdateStatus& value)
{
    const auto number = static_cast<int32_t>(value);
    uint8_t byte = 0;
    // Numbers 0 to 3 travel unchanged. Those from 4 up to Failed's all collapse to byte 4, which
    // the reader turns into FirmwareUpload, so the later stages cannot be told apart. Anything
    // else goes out as 0.
    if (number >= 0 && number <= 3)
    {
        byte = static_cast<uint8_t>(number);
    }
    else if (number >= 4 && number <= s_HighestUpdateStatus)
    {
        byte = 4;
    }
    stream.Write(byte);
    return true;
}

bool ReadUpdateStatus_2_4_0(BitStream& stream, const BrotocolVersion&, DeviceUpdateStatus& out)
{
    // Indexed by the received byte. The writer sends 0 to 3 by enumeration number, so the order
    // here must agree with those numbers.
    static constexpr std::array<DeviceUpdateStatus, 5> s_FromByte = {
        DeviceUpdateStatus::None,
        DeviceUpdateStatus::UpToDate,
        DeviceUpdateStatus::FirmwareUpdateAvailable,
        DeviceUpdateStatus::FirmwareAndBootloaderUpdateAvailable,
        DeviceUpdateStatus::FirmwareUpload,
    };
    uint8_t byte = 0;
    if (!stream.Read(byte))
    {
        return false;
    }
    // Bytes from 5 up fail the read, unlike in the 3.1.0 layout, where an unknown byte is
    // tolerated.
    if (byte >= s_FromByte.size())
    {
        out = DeviceUpdateStatus::None;
        return false;
    }
    out = s_FromByte[byte];
    return true;
}

bool WriteUpdateStatus_3_1_0(BitStream& stream, const BrotocolVersion&, const DeviceUpdateStatus& value)
{
    const auto number = static_cast<int32_t>(value);
    // The upper limit follows Failed. An enumerator added after it would be sent as 0 until
    // s_HighestUpdateStatus is moved.
    stream.Write(static_cast<uint8_t>(number >= 0 && number <= s_HighestUpdateStatus ? number : 0));
    return true;
}

bool ReadUpdateStatus_3_1_0(BitStream& stream, const BrotocolVersion&, DeviceUpdateStatus& out)
{
    uint8_t byte = 0;
    if (!stream.Read(byte))
    {
        return false;
    }
    // An unknown status becomes None but the read succeeds, so a record containing it can still be
    // decoded.
    out = byte <= s_HighestUpdateStatus ? static_cast<DeviceUpdateStatus>(byte) : DeviceUpdateStatus::None;
    return true;
}

constexpr BrotoValueLayout<DeviceUpdateStatus> s_UpdateStatusLayouts[] = {
    {Versions::s_2_4_0, &WriteUpdateStatus_2_4_0, &ReadUpdateStatus_2_4_0},
    {Versions::s_3_1_0, &WriteUpdateStatus_3_1_0, &ReadUpdateStatus_3_1_0},
};

// ---------------------------------------------------------------------------
// Version, Timestamp, GloveInfo.

bool WriteVersion_2_4_0(BitStream& stream, const BrotocolVersion&, const Version& value)
{
    // This order is the wire format and must match ReadVersion_2_4_0. The texts are written as
    // they are, while the reader refuses one above s_MaxTextBytes, so a caller has to check or fit
    // them beforehand.
    stream.Write(value.GetMajor());
    stream.Write(value.GetMinor());
    stream.Write(value.GetPatch());
    stream.Write(value.GetLabel());
    stream.Write(value.GetSHA());
    stream.Write(value.GetTag());
    return true;
}

// A text of at most maxBytes on the wire; a longer one fails the read before
// anything of it is taken.
bool ReadBoundedText(BitStream& stream, std::string& out, size_t maxBytes)
{
    // Peeks at the 16-bit length prefix and then rewinds, because the string read below expects to
    // find the prefix itself.
    const size_t start = stream.GetReadOffset();
    uint16_t length = 0;
    if (!stream.Read(length))
    {
        return false;
    }
    stream.SetReadOffset(start);
    // The size test comes first, so an oversized text never reaches the string read; the read
    // offset then rests on its prefix.
    return length <= maxBytes && stream.Read(out);
}

bool ReadVersion_2_4_0(BitStream& stream, const BrotocolVersion&, Version& out)
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    std::string label;
    std::string sha;
    std::string tag;
    constexpr size_t kMax = VersionConversion::s_MaxTextBytes;
    // Everything lands in locals and the chain stops at the first failure, so out is replaced only
    // by a completely read version.
    if (!stream.Read(major) || !stream.Read(minor) || !stream.Read(patch) || !ReadBoundedText(stream, label, kMax) ||
        !ReadBoundedText(stream, sha, kMax) || !ReadBoundedText(stream, tag, kMax))
    {
        return false;
    }
    out = Version(major, minor, patch, std::move(label), std::move(sha), std::move(tag));
    return true;
}

constexpr BrotoValueLayout<Version> s_VersionLayouts[] = {
    {Versions::s_2_4_0, &WriteVersion_2_4_0, &ReadVersion_2_4_0},
};

bool WriteTimestamp_2_4_0(BitStream& stream, const BrotocolVersion&, const Timestamp& value)
{
    // Has to put out the same 64 bits that the reader takes as one uint64_t.
    stream.Write(value.GetTime());
    return true;
}

bool ReadTimestamp_2_4_0(BitStream& stream, const BrotocolVersion&, Timestamp& out)
{
    uint64_t word = 0;
    if (!stream.Read(word))
    {
        return false;
    }
    out.SetTime(word);
    return true;
}

constexpr BrotoValueLayout<Timestamp> s_TimestampLayouts[] = {
    {Versions::s_2_4_0, &WriteTimestamp_2_4_0, &ReadTimestamp_2_4_0},
};

bool WriteGloveInfo_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const GloveInfo& value)
{
    stream.Write(value.GetDeviceID());
    // Side and family go through their own conversions with the negotiated version, so the family
    // byte can change with the version although this record has a single layout.
    return SideConversion::Write(stream, negotiated, value.GetSide()) &&
           DeviceFamilyConversion::Write(stream, negotiated, value.GetFamilyType());
}

bool ReadGloveInfo_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, GloveInfo& out)
{
    uint32_t deviceID = 0;
    Side side = Side::Invalid;
    DeviceFamilyType family = DeviceFamilyType::Unknown;
    // A family byte that the negotiated layout rejects fails the whole record, and out keeps its
    // old value.
    if (!stream.Read(deviceID) || !SideConversion::Read(stream, negotiated, side) ||
        !DeviceFamilyConversion::Read(stream, negotiated, family))
    {
        return false;
    }
    out = GloveInfo(deviceID, side, family);
    return true;
}

constexpr BrotoValueLayout<GloveInfo> s_GloveInfoLayouts[] = {
    {Versions::s_2_4_0, &WriteGloveInfo_2_4_0, &ReadGloveInfo_2_4_0},
};
} // namespace

// ---------------------------------------------------------------------------
// The tables of the conversions.

SideConversion::Table SideConversion::Layouts()
{
    return s_SmallEnumLayouts<Side>;
}

DeviceClassConversion::Table DeviceClassConversion::Layouts()
{
    return s_SmallEnumLayouts<DeviceClassType>;
}

PairedStateConversion::Table PairedStateConversion::Layouts()
{
    return s_SmallEnumLayouts<PairedState>;
}

DeviceFamilyConversion::Table DeviceFamilyConversion::Layouts()
{
    return s_FamilyLayouts;
}

DeviceUpdateStatusConversion::Table DeviceUpdateStatusConversion::Layouts()
{
    return s_UpdateStatusLayouts;
}

VersionConversion::Table VersionConversion::Layouts()
{
    return s_VersionLayouts;
}

// Counts bytes, not characters, and checks each text separately against the same inclusive limit
// that the reader applies.
bool VersionConversion::TextsFit(const Version& version)
{
    return version.GetLabel().size() <= s_MaxTextBytes && version.GetSHA().size() <= s_MaxTextBytes &&
           version.GetTag().size() <= s_MaxTextBytes;
}

namespace
{
std::string FittedText(std::string text)
{
    if (text.size() <= VersionConversion::s_MaxTextBytes)
    {
        return text;
    }
    // text[length] is the first byte to be dropped; if it is a UTF-8 continuation byte, the cut
    // would split a character. When a three-byte character starts one byte before the limit,
    // length steps back once to its lead byte and the whole character goes. The result can
    // therefore be slightly shorter than the limit.
    size_t length = VersionConversion::s_MaxTextBytes;
    // Not inside a character: back to the start of the one cut.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u)
    {
        --length;
    }
    text.resize(length);
    return text;
}
} // namespace

// The result satisfies TextsFit; the argument is not changed. Texts already within the limit are
// carried over whole.
Version VersionConversion::WithTextsFitted(const Version& version)
{
    // An invalid version stays invalid (its major is sent as 0 either way).
    const uint32_t major = version.GetIsValid() ? version.GetMajor() : Version::s_InvalidNumber;
    return Version(major, version.GetMinor(), version.GetPatch(), FittedText(version.GetLabel()),
                   FittedText(version.GetSHA()), FittedText(version.GetTag()));
}

TimestampConversion::Table TimestampConversion::Layouts()
{
    return s_TimestampLayouts;
}

GloveInfoConversion::Table GloveInfoConversion::Layouts()
{
    // A new side or family layout needs no entry here, since those bytes are resolved through
    // their own tables.
    return s_GloveInfoLayouts;
}
} // namespace Brotocol
} // namespace HubraLite
