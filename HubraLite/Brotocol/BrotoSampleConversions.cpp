// The conversions of the glove samples: the raw samples of the three kinds
// and the gloves that carry them.
#include "HubraLite/Brotocol/BrotoConversions.h"

#include <array>
#include <utility>

#include "HubraLite/Brotocol/BrotoReadNotes.h"
#include "HubraLite/Definitions/Time.h"

namespace HubraLite
{
namespace Brotocol
{
using namespace Definitions;

namespace
{
// ---------------------------------------------------------------------------
// Raw samples.

void WriteQuaternion(BitStream& stream, const glm::quat& value)
{
    // The wire order is z, y, x, w, and ReadQuaternion takes the parts in that same order. All
    // four are plain floats, so a change on one side alone would mix up the axes without any read
    // failing.
    stream.Write(value.z);
    stream.Write(value.y);
    stream.Write(value.x);
    stream.Write(value.w);
}

// Assigns out only once all four parts have arrived, so a stream that ends early leaves the
// caller's value as it was.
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
    // The glm constructor takes w first, although w came last on the wire.
    out = glm::quat(w, x, y, z);
    return true;
}

// Three floats in the order z, y, x, mirrored by ReadVector.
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

// Scale, rotation, position: 3 + 4 + 3 = 10 floats, the reverse of the argument order of the
// Transform constructor that ReadTransform calls.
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

// No rotation: what WriteTarvi_2_4_0 sends for an IMU that the sample's list lacks.
const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);

// The element at index, or the fallback when the list is shorter than the
// layout expects.
template <typename List, typename Element>
const Element& ElementOr(const List& list, size_t index, const Element& fallback)
{
    // With 3 elements, index 2 gives the last one and index 3 the fallback. The result refers into
    // the list or to the fallback, so neither may end before the result is last used.
    return index < list.size() ? list[index] : fallback;
}

bool WriteTarvi_2_4_0(BitStream& stream, const BrotocolVersion&, const TarviGloveRaw* value)
{
    if (value == nullptr)
    {
        return false;
    }
    const RawFinger noFinger;
    // No count goes on the wire, so exactly s_DefaultFingerCount pairs must be written whatever
    // the list holds. A shorter list is filled up with a default finger and elements past the
    // count are left out; otherwise the reader would take flex values for IMU data.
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
    // Filled locally and handed over at the end: a read that fails midway frees the partial sample
    // and leaves out unchanged.
    auto raw = std::make_unique<TarviGloveRaw>();
    for (uint64_t finger = 0; finger < TarviGloveRaw::s_DefaultFingerCount; ++finger)
    {
        float mcp = 0;
        float pip = 0;
        if (!stream.Read(mcp) || !stream.Read(pip))
        {
            return false;
        }
        // The flex values are indexed flat, two to a finger with MCP first: finger 3 fills 6 and
        // 7. This is the same MCP, PIP order the writer uses within each finger.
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

constexpr BrotoOwnedLayout<TarviGloveRaw> s_TarviLayouts[] = {
    {Versions::s_2_4_0, &WriteTarvi_2_4_0, &ReadTarvi_2_4_0},
};

// Writes each container whole, with no count and no filling up. Their lengths must therefore equal
// those of the arrays ReadTarvi3_2_4_0 fills, and the order flex, IMUs, same-IMU values must match
// too.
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
    // The sizes of these array types alone decide how many values are taken from the stream, so
    // changing one changes the wire layout.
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

constexpr BrotoOwnedLayout<Tarvi3GloveRaw> s_Tarvi3Layouts[] = {
    {Versions::s_2_4_0, &WriteTarvi3_2_4_0, &ReadTarvi3_2_4_0},
};

bool WriteLumar_2_4_0(BitStream& stream, const BrotocolVersion&, const LumarGloveRaw* value)
{
    if (value == nullptr)
    {
        return false;
    }
    // Stands in for each sensor the list lacks, so that the hand's own IMU rotation after the
    // sensors stays at a fixed place.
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
    // Five defaults are spelled out: a sensor count below five would not compile, and a larger one
    // would leave the rest to Transform's default construction. Each is overwritten before the
    // sample is built.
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

constexpr BrotoOwnedLayout<LumarGloveRaw> s_LumarLayouts[] = {
    {Versions::s_2_4_0, &WriteLumar_2_4_0, &ReadLumar_2_4_0},
};

// The kinds the protocol carries, by kind byte: the writer and the reader of
// each kind's body.
struct RawKind
{
    // Both signatures use the base type GloveRaw so that one table can hold all kinds;
    // WriteRawKind and ReadRawKind convert to and from the concrete type.
    bool (*write)(BitStream&, const BrotocolVersion&, const GloveRaw*);
    bool (*read)(BitStream&, const BrotocolVersion&, std::unique_ptr<GloveRaw>&);
};

// The downcast is unchecked: value must really be a Raw. WriteGloveRaw_2_4_0 meets this by
// choosing the entry from the sample's own GetType.
template <typename Raw, typename Conversion>
bool WriteRawKind(BitStream& stream, const BrotocolVersion& negotiated, const GloveRaw* value)
{
    return Conversion::Write(stream, negotiated, static_cast<const Raw*>(value));
}

// The concrete reader needs a pointer of its exact type, hence the local one. After the move the
// sample is deleted through GloveRaw, which therefore needs a virtual destructor.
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

// The position in this table is both the kind byte on the wire and the number GetType gives: Tarvi
// 0, Tarvi3 1, Lumar 2. A new kind goes at the end, since reordering would make peers read a body
// with the wrong reader.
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
    // With three entries, 0 to 2 pass and 3 is refused. On a refusal kind keeps its former value.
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
        // An unknown kind still puts its number, cut to one byte, into the stream before the
        // false. A false result therefore does not mean that the stream is unchanged.
        stream.Write(static_cast<uint8_t>(value->GetType()));
        return false;
    }
    stream.Write(static_cast<uint8_t>(kind));
    return s_RawKinds[kind].write(stream, negotiated, value);
}

bool ReadGloveRaw_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<GloveRaw>& out)
{
    uint8_t kind = 0;
    // The byte comes from the peer and is used as an index, so the range test must come before the
    // table is touched.
    if (!stream.Read(kind) || kind >= s_RawKinds.size())
    {
        return false;
    }
    return s_RawKinds[kind].read(stream, negotiated, out);
}

constexpr BrotoOwnedLayout<GloveRaw> s_GloveRawLayouts[] = {
    {Versions::s_2_4_0, &WriteGloveRaw_2_4_0, &ReadGloveRaw_2_4_0},
};

// ---------------------------------------------------------------------------
// Gloves.

bool WriteGlove_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const Glove* value)
{
    // The parts are written in turn and the first failure stops the rest; info already written
    // stays in the stream when the sample then fails.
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
    // The release runs only after both reads succeeded; on the early return above, raw still owns
    // and frees the sample.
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
    // This layout carries no generation time, so the receiver's clock at the time of reading takes
    // its place.
    glove->SetGeneratedTime(Time::GetPreciseSystemTime());
    out = std::move(glove);
    return true;
}

bool WriteGlove_3_1_0(BitStream& stream, const BrotocolVersion& negotiated, const Glove* value)
{
    // The 3.1.0 layout is the 2.4.0 one with a time stamp appended, which is why both readers
    // share ReadGloveBody. The nested conversions still get the negotiated version, not 2.4.0.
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
    // The time stamp is part of the layout: if it is missing, the whole glove is refused, even
    // though its body was read.
    if (!ReadGloveBody(stream, negotiated, glove) || !TimestampConversion::Read(stream, negotiated, generated))
    {
        return false;
    }
    // Tested before converting, because ToUTCTimePoint is only of use for a stamp that names a
    // moment. A time-code is noted once per glove and the read still succeeds.
    if ((generated.GetTime() & Timestamp::s_TimecodeBit) != 0)
    {
        // A time-code names no moment: the glove keeps its time of receipt.
        BrotoReadNotes::NoteTimecodeGloveTime();
    }
    else
    {
        glove->SetGeneratedTime(generated.ToUTCTimePoint());
    }
    out = std::move(glove);
    return true;
}

constexpr BrotoOwnedLayout<Glove> s_GloveLayouts[] = {
    {Versions::s_2_4_0, &WriteGlove_2_4_0, &ReadGlove_2_4_0},
    {Versions::s_3_1_0, &WriteGlove_3_1_0, &ReadGlove_3_1_0},
};
} // namespace

// ---------------------------------------------------------------------------
// The tables of the conversions.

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

// Answers without touching a stream, which matters because a failed write can leave bytes behind.
// It covers a missing glove, a missing sample, a sample of unknown kind and a version with no
// layout.
bool GloveConversion::CanWrite(const BrotocolVersion& negotiated, const Glove* value)
{
    size_t kind = 0;
    return value != nullptr && KnownRawKind(value->GetRaw(), kind) && Layouts().Choose(negotiated) != nullptr;
}

// Gives no result, so a caller that must know whether the glove can be written asks CanWrite
// first.
void GloveConversion::Write(BitStream& stream, const BrotocolVersion& negotiated, const Glove* value)
{
    Base::Write(stream, negotiated, value);
}

bool GloveConversion::Read(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<Glove>& out)
{
    return Base::Read(stream, negotiated, out);
}
} // namespace Brotocol
} // namespace HubraLite
