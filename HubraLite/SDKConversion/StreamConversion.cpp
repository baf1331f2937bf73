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
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace SDKConversion
{
namespace
{
namespace Calibration = Definitions::Calibration;

template <typename T, size_t N>
constexpr size_t ArraySize(const T (&)[N]) noexcept
{
    return N;
}

// How many of count elements fit into an array of capacity elements.
constexpr size_t Clamp(size_t count, size_t capacity) noexcept
{
    return std::min(count, capacity);
}

KalvoTimestamp PackTime(std::chrono::system_clock::time_point time)
{
    Definitions::TimestampInfo info(time);
    KalvoTimestamp packed{};
    TimestampToWrapper(info.ToTimestamp(), packed);
    return packed;
}

std::chrono::system_clock::time_point UnpackTime(const KalvoTimestamp& packed)
{
    Definitions::Timestamp time;
    TimestampFromWrapper(packed, time);
    return time.ToUTCTimePoint();
}


// The first count proportions of a public record, count cut to its array.
template <size_t N>
std::vector<float> ProportionsFromWrapper(const float (&proportions)[N], uint32_t count)
{
    return std::vector<float>(proportions, proportions + Clamp(count, N));
}

// Fails when the engine has more proportions than the public array holds.
template <size_t N>
bool ProportionsToWrapper(const std::vector<float>& engine, float (&proportions)[N], uint32_t& count)
{
    if (engine.size() > N)
    {
        return false;
    }
    count = static_cast<uint32_t>(engine.size());
    std::copy(engine.begin(), engine.end(), proportions);
    return true;
}

glm::vec3 Vector3From(const KalvoVec3& wrapper)
{
    glm::vec3 value;
    Vector3FromWrapper(wrapper, value);
    return value;
}

glm::vec2 Vector2From(const KalvoVec2& wrapper)
{
    glm::vec2 value;
    Vector2FromWrapper(wrapper, value);
    return value;
}

glm::quat QuaternionFrom(const KalvoQuaternion& wrapper)
{
    glm::quat value;
    QuaternionFromWrapper(wrapper, value);
    return value;
}

// Public family numbers by the kind of sample a glove of that family carries.
enum class SampleKind
{
    None,
    Tarvi,
    Tarvi3,
    Lumar,
};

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
    wrapper.tarviImuCount = static_cast<uint32_t>(imuCount);
}

void Tarvi3ToWrapper(const Definitions::Tarvi3GloveRaw& raw, ::Glove& wrapper)
{
    const auto& flex = raw.GetFlex();
    std::copy_n(flex.begin(), Clamp(flex.size(), ArraySize(wrapper.tarvi3Flex)), wrapper.tarvi3Flex);
    const auto& imus = raw.GetIMUs();
    for (size_t imu = 0; imu < Clamp(imus.size(), ArraySize(wrapper.tarvi3Imus)); ++imu)
    {
        QuaternionToWrapper(imus[imu], wrapper.tarvi3Imus[imu]);
    }
    const auto& same = raw.GetSameIMUData();
    std::copy_n(same.begin(), Clamp(same.size(), ArraySize(wrapper.tarvi3SameImuData)), wrapper.tarvi3SameImuData);
}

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
    if (raw == nullptr)
    {
        wrapper.rawType = static_cast<::GloveRawType>(0);
        return false;
    }
    if (!GloveRawTypeToWrapper(raw->GetType(), wrapper.rawType))
    {
        return false;
    }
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
    return false;
}

Definitions::GloveRaw* TarviFromWrapper(const ::Glove& wrapper)
{
    auto raw = std::make_unique<Definitions::TarviGloveRaw>();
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

// Converts the four fingers and the thumb of a public profile with the line's
// own part conversions, then builds the engine profile from them with `make`.
// Nothing is written to `engine` unless every part converted; the profile
// owns its parts from then on.
template <typename Profile, typename Finger, typename Thumb, typename Wrapper, typename FingerFrom,
          typename ThumbFrom, typename Make>
bool ProfileFromParts(const Wrapper& wrapper, FingerFrom fingerFrom, ThumbFrom thumbFrom, Make make, Profile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    static_assert(Profile::s_FingerCount == HUBRASDK_PROFILE_FINGER_COUNT);
    std::array<std::unique_ptr<Finger>, Profile::s_FingerCount> fingers;
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        Finger* finger = nullptr;
        if (!fingerFrom(wrapper.fingers[index], &finger))
        {
            return false;
        }
        fingers[index].reset(finger);
    }
    Thumb* thumbPtr = nullptr;
    if (!thumbFrom(wrapper.thumb, &thumbPtr))
    {
        return false;
    }
    std::unique_ptr<Thumb> thumb(thumbPtr);

    std::array<Finger*, Profile::s_FingerCount> parts{};
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        parts[index] = fingers[index].get();
    }
    std::unique_ptr<Profile> profile = make(parts, thumb.get());
    for (auto& finger : fingers)
    {
        finger.release();
    }
    thumb.release();
    *engine = profile.release();
    return true;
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
        if (!ErgonomicsDataTypeToWrapper(type, slot))
        {
            continue;
        }
        const int64_t index = static_cast<int64_t>(slot);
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
    wrapper.dataCount = static_cast<uint32_t>(count);
    bool result = true;
    for (size_t index = 0; index < count; ++index)
    {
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
        return false;
    }
    engine.SetRaw(raw);
    engine.SetGeneratedTime(UnpackTime(wrapper.generatedTime));
    return true;
}

// Glove profiles, engine to public ---------------------------------------------

bool GloveProfileToWrapper(const Calibration::GloveProfile* engine, ::GloveProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    if (!SideToWrapper(engine->GetSide(), wrapper.side))
    {
        return false;
    }
    // Logs an unknown type itself.
    if (!GloveProfileTypeToWrapper(engine->GetProfileType(), wrapper.profileType))
    {
        return false;
    }
    wrapper.timestamp = PackTime(engine->GetInitTimestamp());
    switch (engine->GetProfileType())
    {
    case Calibration::GloveProfileType::Veldra:
        return VeldraProfileToWrapper(dynamic_cast<const Calibration::Veldra::Profile*>(engine),
                                      wrapper.veldraProfile);
    case Calibration::GloveProfileType::VeldraPro:
        return VeldraProProfileToWrapper(dynamic_cast<const Calibration::VeldraPro::Profile*>(engine),
                                         wrapper.veldraProProfile);
    default:
        return false;
    }
}

bool VeldraProfileToWrapper(const Calibration::Veldra::Profile* engine, ::VeldraProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    QuaternionToWrapper(engine->GetWristRotationOffset(), wrapper.wristRotationOffset);
    wrapper.palmWidth = engine->GetPalmWidth();
    const auto fingers = engine->GetFingerPtrs();
    static_assert(std::tuple_size_v<decltype(fingers)> == HUBRASDK_PROFILE_FINGER_COUNT);
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        if (!VeldraFingerProfileToWrapper(fingers[index], wrapper.fingers[index]))
        {
            return false;
        }
    }
    return VeldraThumbProfileToWrapper(engine->GetThumbPtr(), wrapper.thumb);
}

bool VeldraFingerProfileToWrapper(const Calibration::Veldra::FingerProfile* engine, ::VeldraFingerProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    QuaternionToWrapper(engine->GetSensorRotationOffset(), wrapper.sensorRotationOffset);
    if (!VeldraFingerCurveToWrapper(engine->GetFingerCurvePtr(), wrapper.fingerCurve))
    {
        return false;
    }
    Vector2ToWrapper(engine->GetRange(), wrapper.minMaxRange);
    Vector3ToWrapper(engine->GetMcpPosition(), wrapper.mcpPosition);
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    wrapper.cmcProportion = engine->GetCmcProportion();
    Vector3ToWrapper(engine->GetCoilToTipOffset(), wrapper.coilToTipOffset);
    return true;
}

bool VeldraFingerCurveToWrapper(const Calibration::Veldra::FingerCurve* engine, ::VeldraFingerCurve& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCenter(), wrapper.center);
    const std::vector<glm::vec3>& points = engine->GetPoints();
    const std::vector<glm::vec3>& normals = engine->GetNormals();
    if (points.size() > ArraySize(wrapper.points))
    {
        return false;
    }
    wrapper.pointCount = static_cast<uint32_t>(points.size());
    for (size_t index = 0; index < points.size(); ++index)
    {
        Vector3ToWrapper(points[index], wrapper.points[index]);
        const glm::vec3 normal = index < normals.size() ? normals[index] : glm::vec3(0.0f);
        Vector3ToWrapper(normal, wrapper.normals[index]);
    }
    return true;
}

bool VeldraThumbProfileToWrapper(const Calibration::Veldra::ThumbProfile* engine, ::VeldraThumbProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCmcPosition(), wrapper.cmcPosition);
    Vector3ToWrapper(engine->GetDefaultPosition(), wrapper.defaultPose);
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCoilToTipOffset(), wrapper.coilToTipOffset);
    return true;
}

bool VeldraProProfileToWrapper(const Calibration::VeldraPro::Profile* engine, ::VeldraProProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetWristPosition(), wrapper.wristPosition);
    QuaternionToWrapper(engine->GetWristRotationOffset(), wrapper.wristRotationOffset);
    const auto fingers = engine->GetFingerPtrs();
    static_assert(std::tuple_size_v<decltype(fingers)> == HUBRASDK_PROFILE_FINGER_COUNT);
    for (size_t index = 0; index < fingers.size(); ++index)
    {
        if (!VeldraProFingerProfileToWrapper(fingers[index], wrapper.fingers[index]))
        {
            return false;
        }
    }
    return VeldraProThumbProfileToWrapper(engine->GetThumbPtr(), wrapper.thumb);
}

bool VeldraProFingerProfileToWrapper(const Calibration::VeldraPro::FingerProfile* engine,
                                     ::VeldraProFingerProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCmcPosition(), wrapper.cmcPosition);
    Vector3ToWrapper(engine->GetMcpPosition(), wrapper.mcpPosition);
    wrapper.fingerLength = engine->GetFingerLength();
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    QuaternionToWrapper(engine->GetSensorRotationOffset(), wrapper.sensorRotationOffset);
    wrapper.sensorYOffset = engine->GetSensorYOffset();
    wrapper.sensorZOffset = engine->GetSensorZOffset();
    return true;
}

bool VeldraProThumbProfileToWrapper(const Calibration::VeldraPro::ThumbProfile* engine,
                                    ::VeldraProThumbProfile& wrapper)
{
    if (engine == nullptr)
    {
        return false;
    }
    Vector3ToWrapper(engine->GetCmcPosition(), wrapper.cmcPosition);
    wrapper.fingerLength = engine->GetFingerLength();
    if (!ProportionsToWrapper(engine->GetProportions(), wrapper.proportions, wrapper.proportionsCount))
    {
        return false;
    }
    QuaternionToWrapper(engine->GetSensorRotationOffset(), wrapper.sensorRotationOffset);
    wrapper.sensorYOffset = engine->GetSensorYOffset();
    wrapper.sensorZOffset = engine->GetSensorZOffset();
    return true;
}

// Glove profiles, public to engine ---------------------------------------------

bool GloveProfileFromWrapper(const ::GloveProfile& wrapper, Calibration::GloveProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    Definitions::Side side = Definitions::Side::Invalid;
    if (!SideFromWrapper(wrapper.side, side))
    {
        return false;
    }
    Calibration::GloveProfileType type = Calibration::GloveProfileType::Invalid;
    // Logs an unknown type itself; type 0 passes and is refused below.
    if (!GloveProfileTypeFromWrapper(wrapper.profileType, type))
    {
        return false;
    }
    const std::chrono::system_clock::time_point time = UnpackTime(wrapper.timestamp);
    switch (type)
    {
    case Calibration::GloveProfileType::Veldra:
    {
        Calibration::Veldra::Profile* profile = nullptr;
        if (!VeldraProfileFromWrapper(wrapper.veldraProfile, time, side, &profile))
        {
            return false;
        }
        *engine = profile;
        return true;
    }
    case Calibration::GloveProfileType::VeldraPro:
    {
        Calibration::VeldraPro::Profile* profile = nullptr;
        if (!VeldraProProfileFromWrapper(wrapper.veldraProProfile, time, side, &profile))
        {
            return false;
        }
        *engine = profile;
        return true;
    }
    default:
        return false;
    }
}

bool VeldraProfileFromWrapper(const ::VeldraProfile& wrapper,
                              std::chrono::system_clock::time_point initTimestamp,
                              Definitions::Side side,
                              Calibration::Veldra::Profile** engine)
{
    using namespace Calibration::Veldra;
    return ProfileFromParts<Profile, FingerProfile, ThumbProfile>(
        wrapper, &VeldraFingerProfileFromWrapper, &VeldraThumbProfileFromWrapper,
        [&](const auto& fingers, ThumbProfile* thumb) {
            return std::make_unique<Profile>(initTimestamp, side, QuaternionFrom(wrapper.wristRotationOffset),
                                             wrapper.palmWidth, fingers, thumb);
        },
        engine);
}

bool VeldraFingerCurveFromWrapper(const ::VeldraFingerCurve& wrapper, Calibration::Veldra::FingerCurve** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    const size_t count = Clamp(wrapper.pointCount, ArraySize(wrapper.points));
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> normals;
    points.reserve(count);
    normals.reserve(count);
    for (size_t index = 0; index < count; ++index)
    {
        points.push_back(Vector3From(wrapper.points[index]));
        normals.push_back(Vector3From(wrapper.normals[index]));
    }
    *engine = new Calibration::Veldra::FingerCurve(Vector3From(wrapper.center), std::move(points), std::move(normals));
    return true;
}

bool VeldraFingerProfileFromWrapper(const ::VeldraFingerProfile& wrapper,
                                    Calibration::Veldra::FingerProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    Calibration::Veldra::FingerCurve* curvePtr = nullptr;
    if (!VeldraFingerCurveFromWrapper(wrapper.fingerCurve, &curvePtr))
    {
        return false;
    }
    std::unique_ptr<Calibration::Veldra::FingerCurve> curve(curvePtr);
    const glm::quat rotation = QuaternionFrom(wrapper.sensorRotationOffset);
    const glm::vec2 range = Vector2From(wrapper.minMaxRange);
    const glm::vec3 mcp = Vector3From(wrapper.mcpPosition);
    const std::vector<float> proportions = ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount);
    const glm::vec3 coilToTip = Vector3From(wrapper.coilToTipOffset);
    *engine = new Calibration::Veldra::FingerProfile(rotation, curve.get(), range, mcp, proportions,
                                                     wrapper.cmcProportion, coilToTip);
    curve.release();
    return true;
}

bool VeldraThumbProfileFromWrapper(const ::VeldraThumbProfile& wrapper, Calibration::Veldra::ThumbProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    *engine = new Calibration::Veldra::ThumbProfile(Vector3From(wrapper.cmcPosition),
                                                    Vector3From(wrapper.defaultPose),
                                                    ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount),
                                                    Vector3From(wrapper.coilToTipOffset));
    return true;
}

bool VeldraProProfileFromWrapper(const ::VeldraProProfile& wrapper,
                                 std::chrono::system_clock::time_point initTimestamp,
                                 Definitions::Side side,
                                 Calibration::VeldraPro::Profile** engine)
{
    using namespace Calibration::VeldraPro;
    return ProfileFromParts<Profile, FingerProfile, ThumbProfile>(
        wrapper, &VeldraProFingerProfileFromWrapper, &VeldraProThumbProfileFromWrapper,
        [&](const auto& fingers, ThumbProfile* thumb) {
            return std::make_unique<Profile>(initTimestamp, side, Vector3From(wrapper.wristPosition),
                                             QuaternionFrom(wrapper.wristRotationOffset), fingers, thumb);
        },
        engine);
}

bool VeldraProFingerProfileFromWrapper(const ::VeldraProFingerProfile& wrapper,
                                       Calibration::VeldraPro::FingerProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    *engine = new Calibration::VeldraPro::FingerProfile(
        Vector3From(wrapper.mcpPosition), Vector3From(wrapper.cmcPosition), wrapper.fingerLength,
        ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount),
        QuaternionFrom(wrapper.sensorRotationOffset), wrapper.sensorYOffset, wrapper.sensorZOffset);
    return true;
}

bool VeldraProThumbProfileFromWrapper(const ::VeldraProThumbProfile& wrapper,
                                      Calibration::VeldraPro::ThumbProfile** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    *engine = new Calibration::VeldraPro::ThumbProfile(
        Vector3From(wrapper.cmcPosition), wrapper.fingerLength,
        ProportionsFromWrapper(wrapper.proportions, wrapper.proportionsCount),
        QuaternionFrom(wrapper.sensorRotationOffset), wrapper.sensorYOffset, wrapper.sensorZOffset);
    return true;
}

// Peers -------------------------------------------------------------------------

bool PeerInfoToWrapper(const Definitions::PeerInfo& engine, ::InterHubraPeerInfo& wrapper)
{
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
    engine = Definitions::PeerInfo(CharArrayToString(wrapper.name), CharArrayToString(wrapper.address), wrapper.port,
                                   version, lastSeen);
    return true;
}
} // namespace SDKConversion
} // namespace HubraLite
