/*
 * Moves live data between engine objects and the fixed-size public C records, in both directions
 * for gloves and peers and outwards only for the streams. Outgoing containers of variable length
 * are cut to the capacity of their public array before the copy. A glove going out passes through
 * RawToWrapper, which picks the value group by the sample's class. A glove coming in is rebuilt by
 * one of the FromWrapper helpers, picked by its public family number. Nothing is kept between
 * calls.
 */
#include "HubraLite/SDKConversion/StreamConversion.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/WrapperValues.h"

namespace HubraLite
{
namespace SDKConversion
{
using namespace WrapperValues;

namespace
{
// Public family numbers by the kind of sample a glove of that family carries.
enum class SampleKind
{
    None,
    Tarvi,
    Tarvi3,
    Lumar,
};

// Takes a plain number because a C caller can put any value into the enum field. Whatever has no
// case, such as 0, 6 or a negative number, ends as None, and GloveFromWrapper then refuses the
// glove.
SampleKind SampleKindOfFamily(int64_t family)
{
    switch (family)
    {
    case 1:
    case 2:
    case 3:
        return SampleKind::Tarvi;
    case 5:
        return SampleKind::Tarvi3;
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
        return SampleKind::Lumar;
    default:
        return SampleKind::None;
    }
}

void TarviToWrapper(const Definitions::TarviGloveRaw& raw, ::Glove& wrapper)
{
    const std::vector<Definitions::RawFinger>& fingers = raw.GetFlex();
    // The public array is flat with two slots per finger, so its capacity in fingers is half its
    // length. Finger 0 fills slots 0 and 1, finger 1 slots 2 and 3: first the MCP value, then the
    // PIP value.
    const size_t fingerCount = Clamp(fingers.size(), ArraySize(wrapper.tarviFlex) / 2);
    for (size_t finger = 0; finger < fingerCount; ++finger)
    {
        wrapper.tarviFlex[finger * 2] = fingers[finger].GetMCPFlex();
        wrapper.tarviFlex[finger * 2 + 1] = fingers[finger].GetPIPFlex();
    }
    const std::vector<glm::quat>& imus = raw.GetIMUs();
    const size_t imuCount = Clamp(imus.size(), ArraySize(wrapper.tarviImus));
    for (size_t imu = 0; imu < imuCount; ++imu)
    {
        QuaternionToWrapper(imus[imu], wrapper.tarviImus[imu]);
    }
    // Holds the number actually written, not the engine's, so a reader looping up to it stays
    // inside the array. Slots beyond it keep their earlier contents.
    wrapper.tarviImuCount = static_cast<uint32_t>(imuCount);
}

void Tarvi3ToWrapper(const Definitions::Tarvi3GloveRaw& raw, ::Glove& wrapper)
{
    const auto& flex = raw.GetFlex();
    // No count is written for this group, so slots past the copied values are left as the caller
    // had them.
    std::copy_n(flex.begin(), Clamp(flex.size(), ArraySize(wrapper.tarvi3Flex)), wrapper.tarvi3Flex);
    const auto& imus = raw.GetIMUs();
    for (size_t imu = 0; imu < Clamp(imus.size(), ArraySize(wrapper.tarvi3Imus)); ++imu)
    {
        QuaternionToWrapper(imus[imu], wrapper.tarvi3Imus[imu]);
    }
    const auto& same = raw.GetSameIMUData();
    std::copy_n(same.begin(), Clamp(same.size(), ArraySize(wrapper.tarvi3SameImuData)), wrapper.tarvi3SameImuData);
}

// Positions and rotations of the sensors go out as whole transforms; the single IMU rotation has a
// field of its own and needs no bound.
void LumarToWrapper(const Definitions::LumarGloveRaw& raw, ::Glove& wrapper)
{
    const std::vector<Definitions::Transform>& sensors = raw.GetSensorData();
    for (size_t sensor = 0; sensor < Clamp(sensors.size(), ArraySize(wrapper.lumarSensors)); ++sensor)
    {
        TransformToWrapper(sensors[sensor], wrapper.lumarSensors[sensor]);
    }
    QuaternionToWrapper(raw.GetImu(), wrapper.lumarImu);
}

// Writes the group of the sample's type; false when the sample is missing or
// of no known type.
bool RawToWrapper(const Definitions::GloveRaw* raw, ::Glove& wrapper)
{
    // A glove can exist without a sample. The type field is set to 0 so that it does not keep the
    // type of an earlier use of the record.
    if (raw == nullptr)
    {
        wrapper.rawType = static_cast<::GloveRawType>(0);
        return false;
    }
    if (!GloveRawTypeToWrapper(raw->GetType(), wrapper.rawType))
    {
        return false;
    }
    // The group follows the object's real class rather than GetType, so each helper gets a
    // reference that is valid for the members it reads.
    if (const auto* tarvi = dynamic_cast<const Definitions::TarviGloveRaw*>(raw))
    {
        TarviToWrapper(*tarvi, wrapper);
        return true;
    }
    if (const auto* tarvi3 = dynamic_cast<const Definitions::Tarvi3GloveRaw*>(raw))
    {
        Tarvi3ToWrapper(*tarvi3, wrapper);
        return true;
    }
    if (const auto* lumar = dynamic_cast<const Definitions::LumarGloveRaw*>(raw))
    {
        LumarToWrapper(*lumar, wrapper);
        return true;
    }
    // Reached by a sample of another class whose type did convert: rawType is then already
    // written, but no value group is.
    return false;
}

// The new sample's own container sizes set how much is read from the record. The unique_ptr frees
// the sample if a setter throws; on success release hands ownership to the caller.
Definitions::GloveRaw* TarviFromWrapper(const ::Glove& wrapper)
{
    auto raw = std::make_unique<Definitions::TarviGloveRaw>();
    // Engine fingers count double here because the index runs over the flat slots: five fingers
    // would give indices 0 to 9.
    const size_t flexCount = Clamp(raw->GetFlex().size() * 2, ArraySize(wrapper.tarviFlex));
    for (size_t index = 0; index < flexCount; ++index)
    {
        raw->SetFlexData(index, wrapper.tarviFlex[index]);
    }
    const size_t imuCount = Clamp(raw->GetIMUs().size(), ArraySize(wrapper.tarviImus));
    for (size_t index = 0; index < imuCount; ++index)
    {
        raw->SetIMUData(index, QuaternionFrom(wrapper.tarviImus[index]));
    }
    return raw.release();
}

Definitions::GloveRaw* Tarvi3FromWrapper(const ::Glove& wrapper)
{
    // The copies below use the engine's fixed sizes without a runtime bound, so these checks make
    // the build fail if the engine arrays outgrow the public ones.
    static_assert(Definitions::Tarvi3GloveRaw::s_FlexCount <= HUBRASDK_GLOVE_FLEX_COUNT);
    static_assert(Definitions::Tarvi3GloveRaw::s_IMUCount <= HUBRASDK_GLOVE_IMU_COUNT);
    Definitions::Tarvi3GloveRaw::FlexArray flex{};
    Definitions::Tarvi3GloveRaw::IMUArray imus{};
    Definitions::Tarvi3GloveRaw::SameIMUArray same{};
    std::copy_n(wrapper.tarvi3Flex, flex.size(), flex.begin());
    for (size_t index = 0; index < imus.size(); ++index)
    {
        imus[index] = QuaternionFrom(wrapper.tarvi3Imus[index]);
    }
    std::copy_n(wrapper.tarvi3SameImuData, same.size(), same.begin());
    return new Definitions::Tarvi3GloveRaw(flex, imus, same);
}

Definitions::GloveRaw* LumarFromWrapper(const ::Glove& wrapper)
{
    auto raw = std::make_unique<Definitions::LumarGloveRaw>();
    const size_t sensorCount = Clamp(raw->GetSensorData().size(), ArraySize(wrapper.lumarSensors));
    for (size_t index = 0; index < sensorCount; ++index)
    {
        const KalvoTransform& sensor = wrapper.lumarSensors[index];
        raw->UpdateSensorData(static_cast<uint32_t>(index), Vector3From(sensor.position),
                              QuaternionFrom(sensor.rotation));
    }
    raw->SetImu(QuaternionFrom(wrapper.lumarImu));
    return raw.release();
}

} // namespace

// Streams ---------------------------------------------------------------------

bool ErgonomicsDataToWrapper(const Definitions::ErgonomicsData* engine, ::ErgonomicsData& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    wrapper.id = engine->GetID();
    wrapper.isUserID = engine->IsUserID();
    for (const auto& [type, value] : engine->GetData())
    {
        ::ErgonomicsDataType slot;
        // The slot has no initial value and is read only after a successful conversion. A skipped
        // type does not turn the result false.
        if (!ErgonomicsDataTypeToWrapper(type, slot))
        {
            continue;
        }
        const int64_t index = static_cast<int64_t>(slot);
        // The sign is tested first, as a negative index cast to size_t would become a huge number.
        // Both tests together keep the write inside the array.
        if (index >= 0 && static_cast<size_t>(index) < ArraySize(wrapper.data))
        {
            wrapper.data[index] = value;
        }
    }
    return true;
}

bool ErgonomicsStreamToWrapper(const Definitions::ErgonomicsStream* engine, ::ErgonomicsStream& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    ErgonomicsStream_Init(&wrapper);
    const auto& entries = engine->GetData();
    const size_t count = Clamp(entries.size(), ArraySize(wrapper.data));
    // Null entries are counted too, so positions in the public array match those in the engine's
    // list.
    wrapper.dataCount = static_cast<uint32_t>(count);
    bool result = true;
    for (size_t index = 0; index < count; ++index)
    {
        // The conversion stands left of the && so that it runs for every entry; the other way
        // round, the first null entry would stop the later ones from being converted.
        result = ErgonomicsDataToWrapper(entries[index].get(), wrapper.data[index]) && result;
    }
    return result;
}

bool CopyGestureProbabilitiesToWrapper(const Definitions::GestureProbabilities& engine,
                                       ::GestureProbabilities& wrapper)
{
    GestureProbabilities_Init(&wrapper);
    wrapper.id = engine.GetID();
    wrapper.isUserID = engine.IsUserID();
    // This is the full engine count, not cut to an array, because no probabilities are copied
    // here.
    wrapper.totalGestureCount = static_cast<uint32_t>(engine.GetData().size());
    return true;
}

bool CopyExtraDataToWrapper(const Definitions::ExtraData& engine, ::ExtraDeviceData& wrapper)
{
    ExtraDeviceData_Init(&wrapper);
    wrapper.id = engine.GetID();
    QuaternionToWrapper(engine.GetWristRotation(), wrapper.wristRotation);
    const auto& endpoints = engine.GetEndpoints();
    const size_t count = Clamp(endpoints.size(), ArraySize(wrapper.endpoints));
    wrapper.endpointCount = static_cast<uint32_t>(count);
    for (size_t index = 0; index < count; ++index)
    {
        TransformToWrapper(endpoints[index], wrapper.endpoints[index]);
    }
    return true;
}

bool CopyRawDeviceDataToWrapper(const Definitions::RawDeviceData& engine, ::RawDeviceData& wrapper)
{
    RawDeviceData_Init(&wrapper);
    wrapper.id = engine.GetID();
    QuaternionToWrapper(engine.GetRotation(), wrapper.rotation);
    const auto& sensors = engine.GetSensorData();
    const size_t count = Clamp(sensors.size(), ArraySize(wrapper.sensors));
    wrapper.sensorCount = static_cast<uint32_t>(count);
    for (size_t index = 0; index < count; ++index)
    {
        TransformToWrapper(sensors[index], wrapper.sensors[index]);
    }
    return true;
}

// Glove samples ---------------------------------------------------------------

bool GloveToWrapper(const Definitions::Glove& engine, ::Glove& wrapper)
{
    const Definitions::GloveInfo& info = engine.GetInfo();
    wrapper.id = info.GetDeviceID();
    // The steps run from id to time and leave at the first failure, so a false result means
    // generatedTime was not written.
    if (!SideToWrapper(info.GetSide(), wrapper.side))
    {
        return false;
    }
    if (!DeviceFamilyTypeToWrapper(info.GetFamilyType(), wrapper.familyType))
    {
        return false;
    }
    if (!RawToWrapper(engine.GetRaw(), wrapper))
    {
        return false;
    }
    wrapper.generatedTime = PackTime(engine.GetGeneratedTime());
    return true;
}

bool GloveFromWrapper(const ::Glove& wrapper, Definitions::Glove& engine)
{
    Definitions::Side side = Definitions::Side::Invalid;
    const ::Side wrapperSide = wrapper.side;
    // The result is not checked: an unknown side does not refuse the glove. The same holds for the
    // family conversion below, since the switch decides on the public number.
    SideFromWrapper(wrapperSide, side);
    const ::DeviceFamilyType wrapperFamily = wrapper.familyType;
    Definitions::DeviceFamilyType family = Definitions::DeviceFamilyType::Unknown;
    DeviceFamilyTypeFromWrapper(wrapperFamily, family);
    engine.SetInfo(Definitions::GloveInfo(wrapper.id, side, family));

    Definitions::GloveRaw* raw = nullptr;
    switch (SampleKindOfFamily(static_cast<int64_t>(wrapperFamily)))
    {
    case SampleKind::Tarvi:
        raw = TarviFromWrapper(wrapper);
        break;
    case SampleKind::Tarvi3:
        raw = Tarvi3FromWrapper(wrapper);
        break;
    case SampleKind::Lumar:
        raw = LumarFromWrapper(wrapper);
        break;
    case SampleKind::None:
        // Leaves before SetRaw and SetGeneratedTime, so neither is called for such a family.
        return false;
    }
    // The helpers gave up ownership of the sample, so this pointer is the only one left to it.
    engine.SetRaw(raw);
    engine.SetGeneratedTime(UnpackTime(wrapper.generatedTime));
    return true;
}

// Peers -------------------------------------------------------------------------

bool PeerInfoToWrapper(const Definitions::PeerInfo& engine, ::InterHubraPeerInfo& wrapper)
{
    // The sizeof gives the full buffer size because name is an array inside the record; with a
    // pointer it would give the pointer's size.
    StringToCharPtr(engine.GetName(), wrapper.name, sizeof(wrapper.name));
    StringToCharPtr(engine.GetAddress(), wrapper.address, sizeof(wrapper.address));
    wrapper.port = engine.GetPort();
    VersionToWrapper(engine.GetVersion(), wrapper.version);
    TimestampToWrapper(engine.GetLastSeen(), wrapper.lastSeen);
    return true;
}

bool PeerInfoFromWrapper(const ::InterHubraPeerInfo& wrapper, Definitions::PeerInfo& engine)
{
    Definitions::Version version;
    VersionFromWrapper(wrapper.version, version);
    Definitions::Timestamp lastSeen;
    TimestampFromWrapper(wrapper.lastSeen, lastSeen);
    // The new value is built completely before the assignment, so an exception while making the
    // strings leaves the target unchanged.
    engine = Definitions::PeerInfo(CharArrayToString(wrapper.name), CharArrayToString(wrapper.address), wrapper.port,
                                   version, lastSeen);
    return true;
}
} // namespace SDKConversion
} // namespace HubraLite
