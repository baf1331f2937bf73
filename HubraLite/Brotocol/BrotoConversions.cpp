#include "HubraLite/Brotocol/BrotoConversions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Time.h"

namespace HubraLite
{
namespace Brotocol
{
using namespace Definitions;

namespace
{
template <typename Record>
using ValueLayout = BrotoRecordLayout<const Record&, Record&>;
template <typename Record>
using OwnedLayout = BrotoRecordLayout<const Record*, std::unique_ptr<Record>&>;

// ---------------------------------------------------------------------------
// Side, DeviceClassType, PairedState: 1 to 3 as they are, anything else 0 on
// the way out; the byte as it came on the way in.

template <typename Enum>
bool WriteSmallEnum_2_4_0(BitStream& stream, const BrotocolVersion&, const Enum& value)
{
    const auto number = static_cast<int32_t>(value);
    stream.Write(static_cast<uint8_t>(number >= 1 && number <= 3 ? number : 0));
    return true;
}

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

template <typename Enum>
constexpr ValueLayout<Enum> s_SmallEnumLayouts[] = {
    {Versions::s_2_4_0, &WriteSmallEnum_2_4_0<Enum>, &ReadSmallEnum_2_4_0<Enum>},
};

// ---------------------------------------------------------------------------
// The family byte: per layout, the byte sent for each engine value and the
// highest byte accepted.

constexpr size_t s_FamilyCount = 10;

struct FamilyTable
{
    std::array<uint8_t, s_FamilyCount> send;
    uint8_t highestAccepted;
};

constexpr FamilyTable s_Family_2_4_0{{0, 1, 2, 3, 4, 5, 6, 6, 6, 6}, 6};
constexpr FamilyTable s_Family_2_5_0{{0, 1, 2, 3, 4, 5, 6, 7, 6, 7}, 7};
constexpr FamilyTable s_Family_3_1_1{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9};

template <const FamilyTable& Table>
bool WriteFamily(BitStream& stream, const BrotocolVersion&, const DeviceFamilyType& value)
{
    const auto number = static_cast<int32_t>(value);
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
    if (byte > Table.highestAccepted)
    {
        out = DeviceFamilyType::Unknown;
        return false;
    }
    out = static_cast<DeviceFamilyType>(byte);
    return true;
}

constexpr ValueLayout<DeviceFamilyType> s_FamilyLayouts[] = {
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
    out = byte <= s_HighestUpdateStatus ? static_cast<DeviceUpdateStatus>(byte) : DeviceUpdateStatus::None;
    return true;
}

constexpr ValueLayout<DeviceUpdateStatus> s_UpdateStatusLayouts[] = {
    {Versions::s_2_4_0, &WriteUpdateStatus_2_4_0, &ReadUpdateStatus_2_4_0},
    {Versions::s_3_1_0, &WriteUpdateStatus_3_1_0, &ReadUpdateStatus_3_1_0},
};

// ---------------------------------------------------------------------------
// Version, Timestamp, GloveInfo.

bool WriteVersion_2_4_0(BitStream& stream, const BrotocolVersion&, const Version& value)
{
    stream.Write(value.GetMajor());
    stream.Write(value.GetMinor());
    stream.Write(value.GetPatch());
    stream.Write(value.GetLabel());
    stream.Write(value.GetSHA());
    stream.Write(value.GetTag());
    return true;
}

bool ReadVersion_2_4_0(BitStream& stream, const BrotocolVersion&, Version& out)
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    std::string label;
    std::string sha;
    std::string tag;
    if (!stream.Read(major) || !stream.Read(minor) || !stream.Read(patch) || !stream.Read(label) ||
        !stream.Read(sha) || !stream.Read(tag))
    {
        return false;
    }
    out = Version(major, minor, patch, std::move(label), std::move(sha), std::move(tag));
    return true;
}

constexpr ValueLayout<Version> s_VersionLayouts[] = {
    {Versions::s_2_4_0, &WriteVersion_2_4_0, &ReadVersion_2_4_0},
};

bool WriteTimestamp_2_4_0(BitStream& stream, const BrotocolVersion&, const Timestamp& value)
{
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

constexpr ValueLayout<Timestamp> s_TimestampLayouts[] = {
    {Versions::s_2_4_0, &WriteTimestamp_2_4_0, &ReadTimestamp_2_4_0},
};

bool WriteGloveInfo_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const GloveInfo& value)
{
    stream.Write(value.GetDeviceID());
    return SideConversion::Write(stream, negotiated, value.GetSide()) &&
           DeviceFamilyConversion::Write(stream, negotiated, value.GetFamilyType());
}

bool ReadGloveInfo_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, GloveInfo& out)
{
    uint32_t deviceID = 0;
    Side side = Side::Invalid;
    DeviceFamilyType family = DeviceFamilyType::Unknown;
    if (!stream.Read(deviceID) || !SideConversion::Read(stream, negotiated, side) ||
        !DeviceFamilyConversion::Read(stream, negotiated, family))
    {
        return false;
    }
    out = GloveInfo(deviceID, side, family);
    return true;
}

constexpr ValueLayout<GloveInfo> s_GloveInfoLayouts[] = {
    {Versions::s_2_4_0, &WriteGloveInfo_2_4_0, &ReadGloveInfo_2_4_0},
};

// ---------------------------------------------------------------------------
// Raw samples.

void WriteQuaternion(BitStream& stream, const glm::quat& value)
{
    stream.Write(value.z);
    stream.Write(value.y);
    stream.Write(value.x);
    stream.Write(value.w);
}

bool ReadQuaternion(BitStream& stream, glm::quat& out)
{
    float w = 0;
    float x = 0;
    float y = 0;
    float z = 0;
    if (!stream.Read(z) || !stream.Read(y) || !stream.Read(x) || !stream.Read(w))
    {
        return false;
    }
    out = glm::quat(w, x, y, z);
    return true;
}

void WriteVector(BitStream& stream, const glm::vec3& value)
{
    stream.Write(value.z);
    stream.Write(value.y);
    stream.Write(value.x);
}

bool ReadVector(BitStream& stream, glm::vec3& out)
{
    float x = 0;
    float y = 0;
    float z = 0;
    if (!stream.Read(z) || !stream.Read(y) || !stream.Read(x))
    {
        return false;
    }
    out = glm::vec3(x, y, z);
    return true;
}

void WriteTransform(BitStream& stream, const Transform& value)
{
    WriteVector(stream, value.GetScale());
    WriteQuaternion(stream, value.GetRotation());
    WriteVector(stream, value.GetPosition());
}

bool ReadTransform(BitStream& stream, Transform& out)
{
    glm::vec3 scale(1.0f);
    glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 position(0.0f);
    if (!ReadVector(stream, scale) || !ReadQuaternion(stream, rotation) || !ReadVector(stream, position))
    {
        return false;
    }
    out = Transform(position, rotation, scale);
    return true;
}

const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);

// The element at index, or the fallback when the list is shorter than the
// layout expects.
template <typename List, typename Element>
const Element& ElementOr(const List& list, size_t index, const Element& fallback)
{
    return index < list.size() ? list[index] : fallback;
}

bool WriteTarvi_2_4_0(BitStream& stream, const BrotocolVersion&, const TarviGloveRaw* value)
{
    if (value == nullptr)
    {
        return false;
    }
    const RawFinger noFinger;
    for (size_t finger = 0; finger < TarviGloveRaw::s_DefaultFingerCount; ++finger)
    {
        const RawFinger& flex = ElementOr(value->GetFlex(), finger, noFinger);
        stream.Write(flex.GetMCPFlex());
        stream.Write(flex.GetPIPFlex());
    }
    for (size_t imu = 0; imu < TarviGloveRaw::s_DefaultIMUCount; ++imu)
    {
        WriteQuaternion(stream, ElementOr(value->GetIMUs(), imu, s_Identity));
    }
    return true;
}

bool ReadTarvi_2_4_0(BitStream& stream, const BrotocolVersion&, std::unique_ptr<TarviGloveRaw>& out)
{
    auto raw = std::make_unique<TarviGloveRaw>();
    for (uint64_t finger = 0; finger < TarviGloveRaw::s_DefaultFingerCount; ++finger)
    {
        float mcp = 0;
        float pip = 0;
        if (!stream.Read(mcp) || !stream.Read(pip))
        {
            return false;
        }
        raw->SetFlexData(finger * 2, mcp);
        raw->SetFlexData(finger * 2 + 1, pip);
    }
    for (uint64_t imu = 0; imu < TarviGloveRaw::s_DefaultIMUCount; ++imu)
    {
        glm::quat rotation;
        if (!ReadQuaternion(stream, rotation))
        {
            return false;
        }
        raw->SetIMUData(imu, rotation);
    }
    out = std::move(raw);
    return true;
}

constexpr OwnedLayout<TarviGloveRaw> s_TarviLayouts[] = {
    {Versions::s_2_4_0, &WriteTarvi_2_4_0, &ReadTarvi_2_4_0},
};

bool WriteTarvi3_2_4_0(BitStream& stream, const BrotocolVersion&, const Tarvi3GloveRaw* value)
{
    if (value == nullptr)
    {
        return false;
    }
    for (float flex : value->GetFlex())
    {
        stream.Write(flex);
    }
    for (const glm::quat& imu : value->GetIMUs())
    {
        WriteQuaternion(stream, imu);
    }
    for (uint32_t same : value->GetSameIMUData())
    {
        stream.Write(same);
    }
    return true;
}

bool ReadTarvi3_2_4_0(BitStream& stream, const BrotocolVersion&, std::unique_ptr<Tarvi3GloveRaw>& out)
{
    Tarvi3GloveRaw::FlexArray flex{};
    Tarvi3GloveRaw::IMUArray imus{};
    Tarvi3GloveRaw::SameIMUArray same{};
    for (float& value : flex)
    {
        if (!stream.Read(value))
        {
            return false;
        }
    }
    for (glm::quat& value : imus)
    {
        if (!ReadQuaternion(stream, value))
        {
            return false;
        }
    }
    for (uint32_t& value : same)
    {
        if (!stream.Read(value))
        {
            return false;
        }
    }
    out = std::make_unique<Tarvi3GloveRaw>(flex, imus, same);
    return true;
}

constexpr OwnedLayout<Tarvi3GloveRaw> s_Tarvi3Layouts[] = {
    {Versions::s_2_4_0, &WriteTarvi3_2_4_0, &ReadTarvi3_2_4_0},
};

bool WriteLumar_2_4_0(BitStream& stream, const BrotocolVersion&, const LumarGloveRaw* value)
{
    if (value == nullptr)
    {
        return false;
    }
    const Transform identity = Transform::Default();
    for (size_t sensor = 0; sensor < LumarGloveRaw::s_DefaultSensorCount; ++sensor)
    {
        WriteTransform(stream, ElementOr(value->GetSensorData(), sensor, identity));
    }
    WriteQuaternion(stream, value->GetImu());
    return true;
}

bool ReadLumar_2_4_0(BitStream& stream, const BrotocolVersion&, std::unique_ptr<LumarGloveRaw>& out)
{
    std::array<Transform, LumarGloveRaw::s_DefaultSensorCount> sensors{
        Transform::Default(), Transform::Default(), Transform::Default(), Transform::Default(), Transform::Default()};
    for (Transform& sensor : sensors)
    {
        if (!ReadTransform(stream, sensor))
        {
            return false;
        }
    }
    glm::quat imu;
    if (!ReadQuaternion(stream, imu))
    {
        return false;
    }
    out = std::make_unique<LumarGloveRaw>(sensors, imu);
    return true;
}

constexpr OwnedLayout<LumarGloveRaw> s_LumarLayouts[] = {
    {Versions::s_2_4_0, &WriteLumar_2_4_0, &ReadLumar_2_4_0},
};

// The kinds the protocol carries, by kind byte: the writer and the reader of
// each kind's body.
struct RawKind
{
    bool (*write)(BitStream&, const BrotocolVersion&, const GloveRaw*);
    bool (*read)(BitStream&, const BrotocolVersion&, std::unique_ptr<GloveRaw>&);
};

template <typename Raw, typename Conversion>
bool WriteRawKind(BitStream& stream, const BrotocolVersion& negotiated, const GloveRaw* value)
{
    return Conversion::Write(stream, negotiated, static_cast<const Raw*>(value));
}

template <typename Raw, typename Conversion>
bool ReadRawKind(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<GloveRaw>& out)
{
    std::unique_ptr<Raw> raw;
    if (!Conversion::Read(stream, negotiated, raw))
    {
        return false;
    }
    out = std::move(raw);
    return true;
}

constexpr std::array<RawKind, 3> s_RawKinds = {{
    {&WriteRawKind<TarviGloveRaw, TarviGloveRawConversion>, &ReadRawKind<TarviGloveRaw, TarviGloveRawConversion>},
    {&WriteRawKind<Tarvi3GloveRaw, Tarvi3GloveRawConversion>, &ReadRawKind<Tarvi3GloveRaw, Tarvi3GloveRawConversion>},
    {&WriteRawKind<LumarGloveRaw, LumarGloveRawConversion>, &ReadRawKind<LumarGloveRaw, LumarGloveRawConversion>},
}};

// The sample's kind byte when the protocol carries that kind.
bool KnownRawKind(const GloveRaw* value, size_t& kind)
{
    if (value == nullptr)
    {
        return false;
    }
    const auto number = static_cast<int32_t>(value->GetType());
    if (number < 0 || static_cast<size_t>(number) >= s_RawKinds.size())
    {
        return false;
    }
    kind = static_cast<size_t>(number);
    return true;
}

bool WriteGloveRaw_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const GloveRaw* value)
{
    if (value == nullptr)
    {
        return false;
    }
    size_t kind = 0;
    if (!KnownRawKind(value, kind))
    {
        stream.Write(static_cast<uint8_t>(value->GetType()));
        return false;
    }
    stream.Write(static_cast<uint8_t>(kind));
    return s_RawKinds[kind].write(stream, negotiated, value);
}

bool ReadGloveRaw_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<GloveRaw>& out)
{
    uint8_t kind = 0;
    if (!stream.Read(kind) || kind >= s_RawKinds.size())
    {
        return false;
    }
    return s_RawKinds[kind].read(stream, negotiated, out);
}

constexpr OwnedLayout<GloveRaw> s_GloveRawLayouts[] = {
    {Versions::s_2_4_0, &WriteGloveRaw_2_4_0, &ReadGloveRaw_2_4_0},
};

// ---------------------------------------------------------------------------
// Gloves.

bool WriteGlove_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const Glove* value)
{
    return value != nullptr && GloveInfoConversion::Write(stream, negotiated, value->GetInfo()) &&
           GloveRawConversion::Write(stream, negotiated, value->GetRaw());
}

// Info and sample; the glove takes the sample.
bool ReadGloveBody(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<Glove>& out)
{
    GloveInfo info;
    std::unique_ptr<GloveRaw> raw;
    if (!GloveInfoConversion::Read(stream, negotiated, info) || !GloveRawConversion::Read(stream, negotiated, raw))
    {
        return false;
    }
    out = std::make_unique<Glove>(info, raw.release());
    return true;
}

bool ReadGlove_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<Glove>& out)
{
    std::unique_ptr<Glove> glove;
    if (!ReadGloveBody(stream, negotiated, glove))
    {
        return false;
    }
    glove->SetGeneratedTime(Time::GetPreciseSystemTime());
    out = std::move(glove);
    return true;
}

bool WriteGlove_3_1_0(BitStream& stream, const BrotocolVersion& negotiated, const Glove* value)
{
    if (!WriteGlove_2_4_0(stream, negotiated, value))
    {
        return false;
    }
    const Timestamp generated = TimestampInfo(value->GetGeneratedTime()).ToTimestamp();
    return TimestampConversion::Write(stream, negotiated, generated);
}

bool ReadGlove_3_1_0(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<Glove>& out)
{
    std::unique_ptr<Glove> glove;
    Timestamp generated;
    if (!ReadGloveBody(stream, negotiated, glove) || !TimestampConversion::Read(stream, negotiated, generated))
    {
        return false;
    }
    glove->SetGeneratedTime(generated.ToUTCTimePoint());
    out = std::move(glove);
    return true;
}

constexpr OwnedLayout<Glove> s_GloveLayouts[] = {
    {Versions::s_2_4_0, &WriteGlove_2_4_0, &ReadGlove_2_4_0},
    {Versions::s_3_1_0, &WriteGlove_3_1_0, &ReadGlove_3_1_0},
};

// ---------------------------------------------------------------------------
// Landscape entries.

bool WriteGloveEntry_2_4_0(BitStream& stream, const BrotocolVersion& v, const GloveLandscapeData* value)
{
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
    stream.Write(value->GetBatteryPercentage());
    stream.Write(value->GetTransmissionStrength());
    return TimestampConversion::Write(stream, v, value->GetLastSeen());
}

bool ReadGloveEntry_2_4_0(BitStream& stream, const BrotocolVersion& v, std::unique_ptr<GloveLandscapeData>& out)
{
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
    if (!stream.Read(id) || !DeviceClassConversion::Read(stream, v, classType) ||
        !DeviceFamilyConversion::Read(stream, v, family) || !SideConversion::Read(stream, v, side) ||
        !stream.ReadBit(haptics) || !PairedStateConversion::Read(stream, v, paired) || !stream.Read(dongleID) ||
        !VersionConversion::Read(stream, v, hardware) || !VersionConversion::Read(stream, v, firmware) ||
        !TimestampConversion::Read(stream, v, firmwareTime) || !DeviceUpdateStatusConversion::Read(stream, v, status) ||
        !stream.Read(battery) || !stream.Read(strength) || !TimestampConversion::Read(stream, v, lastSeen))
    {
        return false;
    }
    out = std::make_unique<GloveLandscapeData>(id, classType, family, side, haptics, paired, dongleID,
                                               std::move(hardware), std::move(firmware), firmwareTime, status,
                                               battery, strength, std::vector<IMUCalibrationInfo>{}, lastSeen, false);
    return true;
}

constexpr OwnedLayout<GloveLandscapeData> s_GloveEntryLayouts[] = {
    {Versions::s_2_4_0, &WriteGloveEntry_2_4_0, &ReadGloveEntry_2_4_0},
};

bool WriteDongleEntry_2_4_0(BitStream& stream, const BrotocolVersion& v, const DongleLandscapeData* value)
{
    if (value == nullptr)
    {
        return false;
    }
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

constexpr OwnedLayout<DongleLandscapeData> s_DongleEntryLayouts[] = {
    {Versions::s_2_4_0, &WriteDongleEntry_2_4_0, &ReadDongleEntry_2_4_0},
};

// ---------------------------------------------------------------------------
// Device landscapes.

// The count byte and at most 255 entries of the map, in ascending id order.
template <typename Map, typename Conversion>
bool WriteEntries(BitStream& stream, const BrotocolVersion& negotiated, const Map& entries)
{
    const size_t count = std::min(entries.size(), DeviceLandscapeConversion::s_MaxEntries);
    stream.Write(static_cast<uint8_t>(count));
    size_t written = 0;
    for (const auto& entry : entries)
    {
        if (written == count)
        {
            break;
        }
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
    return WriteEntries<DeviceLandscape::GloveMap, GloveLandscapeDataConversion>(stream, negotiated,
                                                                                 value->GetGloves()) &&
           WriteEntries<DeviceLandscape::DongleMap, DongleLandscapeDataConversion>(stream, negotiated,
                                                                                   value->GetDongles());
}

bool ReadLandscape_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<DeviceLandscape>& out)
{
    std::string id;
    uint8_t gloveCount = 0;
    if (!stream.Read(id) || !stream.Read(gloveCount))
    {
        return false;
    }
    auto landscape = std::make_unique<DeviceLandscape>(std::move(id));
    for (uint8_t i = 0; i < gloveCount; ++i)
    {
        std::unique_ptr<GloveLandscapeData> glove;
        if (!GloveLandscapeDataConversion::Read(stream, negotiated, glove))
        {
            return false;
        }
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
    out = std::move(landscape);
    return true;
}

constexpr OwnedLayout<DeviceLandscape> s_LandscapeLayouts[] = {
    {Versions::s_2_4_0, &WriteLandscape_2_4_0, &ReadLandscape_2_4_0},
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

TimestampConversion::Table TimestampConversion::Layouts()
{
    return s_TimestampLayouts;
}

GloveInfoConversion::Table GloveInfoConversion::Layouts()
{
    return s_GloveInfoLayouts;
}

TarviGloveRawConversion::Table TarviGloveRawConversion::Layouts()
{
    return s_TarviLayouts;
}

Tarvi3GloveRawConversion::Table Tarvi3GloveRawConversion::Layouts()
{
    return s_Tarvi3Layouts;
}

LumarGloveRawConversion::Table LumarGloveRawConversion::Layouts()
{
    return s_LumarLayouts;
}

GloveRawConversion::Table GloveRawConversion::Layouts()
{
    return s_GloveRawLayouts;
}

GloveConversion::Table GloveConversion::Layouts()
{
    return s_GloveLayouts;
}

GloveLandscapeDataConversion::Table GloveLandscapeDataConversion::Layouts()
{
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

bool GloveConversion::CanWrite(const BrotocolVersion& negotiated, const Glove* value)
{
    size_t kind = 0;
    return value != nullptr && KnownRawKind(value->GetRaw(), kind) && Layouts().Choose(negotiated) != nullptr;
}

void GloveConversion::Write(BitStream& stream, const BrotocolVersion& negotiated, const Glove* value)
{
    Base::Write(stream, negotiated, value);
}

bool GloveConversion::Read(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<Glove>& out)
{
    return Base::Read(stream, negotiated, out);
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
    out.reset();
    Base::Read(stream, negotiated, out);
}
} // namespace Brotocol
} // namespace HubraLite
