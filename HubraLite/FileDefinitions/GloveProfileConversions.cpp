#include "HubraLite/FileDefinitions/GloveProfileConversions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/ProfileConversionMembers.h"
#include "HubraLite/FileDefinitions/VeldraProProfileConversion.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Side;
using Definitions::Transform;
using Definitions::Version;
using Definitions::Calibration::GloveProfile;
using Definitions::Calibration::GloveProfileType;
using Definitions::Calibration::Veldra::FingerCurve;
using Definitions::Calibration::Veldra::FingerMotionCalibrationData;
using Definitions::Calibration::Veldra::FingerProfile;
using Definitions::Calibration::Veldra::HandPoseCalibrationData;
using Definitions::Calibration::Veldra::Profile;
using Definitions::Calibration::Veldra::ThumbMotionCalibrationData;
using Definitions::Calibration::Veldra::ThumbProfile;
using namespace ProfileMembers;

constexpr std::size_t s_FingerCount = Profile::s_FingerCount;

// Reader tables, newest layout first.
constexpr VersionedReader<GloveProfile**> s_GloveProfileReaders[] = {
    {{3, 0, 0}, &GloveProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<Profile**> s_VeldraProfileReaders[] = {
    {{3, 0, 0}, &VeldraProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<FingerProfile**> s_VeldraFingerProfileReaders[] = {
    {{3, 0, 0}, &VeldraFingerProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<ThumbProfile**> s_VeldraThumbProfileReaders[] = {
    {{3, 0, 0}, &VeldraThumbProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<FingerCurve**> s_VeldraFingerCurveReaders[] = {
    {{3, 0, 0}, &VeldraFingerCurveConversion::ReadData_3_0_0},
};
constexpr VersionedReader<HandPoseCalibrationData**> s_HandPoseReaders[] = {
    {{3, 1, 0}, &HandPoseCalibrationDataConversion::ReadData_3_1_0},
};
constexpr VersionedReader<FingerMotionCalibrationData**> s_FingerMotionReaders[] = {
    {{3, 1, 0}, &FingerMotionCalibrationDataConversion::ReadData_3_1_0},
};
constexpr VersionedReader<ThumbMotionCalibrationData**> s_ThumbMotionReaders[] = {
    {{3, 1, 0}, &ThumbMotionCalibrationDataConversion::ReadData_3_1_0},
};

// Every element of the array as a vector, appended in order.
bool ReadVectorList(const Json::Value& array, const Version& fileVersion, std::vector<glm::vec3>& values)
{
    values.reserve(array.size());
    for (const Json::Value& element : array)
    {
        glm::vec3 value(0.0f);
        if (!Vector3Conversion::Read(element, fileVersion, value))
        {
            return false;
        }
        values.push_back(value);
    }
    return true;
}

// Every element of the array as a transform, appended in order.
bool ReadTransformList(const Json::Value& array, const Version& fileVersion, std::vector<Transform>& values)
{
    values.reserve(array.size());
    for (const Json::Value& element : array)
    {
        Transform value = Transform::Default();
        if (!TransformConversion::Read(element, fileVersion, value))
        {
            return false;
        }
        values.push_back(value);
    }
    return true;
}

// Each transform as an object appended to a new array.
bool WriteTransformList(const std::vector<Transform>& values, const Version& version, Json::Value& array)
{
    array = Json::Value(Json::arrayValue);
    for (const Transform& value : values)
    {
        Json::Value element(Json::objectValue);
        if (!TransformConversion::Write(element, version, value))
        {
            return false;
        }
        array.append(std::move(element));
    }
    return true;
}
} // namespace

// GloveProfileConversion

bool GloveProfileConversion::Write(Json::Value& json, const Version& version, const GloveProfile* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    const GloveProfileType type = record->GetProfileType();
    Json::Value typeText;
    if (!GloveProfileTypeConversion::Write(typeText, version, type))
    {
        return false;
    }
    json[Keys::V3_0_0::s_GloveProfileType] = typeText;

    switch (type)
    {
    case GloveProfileType::Veldra:
        return VeldraProfileConversion::Write(json, version, dynamic_cast<const Profile*>(record));
    case GloveProfileType::VeldraPro:
        return VeldraProProfileConversion::Write(
            json, version, dynamic_cast<const Definitions::Calibration::VeldraPro::Profile*>(record));
    case GloveProfileType::Invalid:
        break;
    }
    return false;
}

bool GloveProfileConversion::Read(const Json::Value& json, const Version& fileVersion, GloveProfile** record)
{
    return ReadByVersion(s_GloveProfileReaders, json, fileVersion, record);
}

bool GloveProfileConversion::ReadData_3_0_0(const Json::Value& json, const Version& fileVersion, GloveProfile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    const Json::Value* member = nullptr;
    GloveProfileType type = GloveProfileType::Invalid;
    if (!JSONMembers::GetMember(json, Keys::V3_0_0::s_GloveProfileType, member) ||
        !GloveProfileTypeConversion::Read(*member, fileVersion, type))
    {
        return false;
    }

    switch (type)
    {
    case GloveProfileType::Veldra:
    {
        Profile* profile = nullptr;
        if (!VeldraProfileConversion::Read(json, fileVersion, &profile))
        {
            return false;
        }
        *record = profile;
        return true;
    }
    case GloveProfileType::VeldraPro:
    {
        Definitions::Calibration::VeldraPro::Profile* profile = nullptr;
        if (!VeldraProProfileConversion::Read(json, fileVersion, &profile))
        {
            return false;
        }
        *record = profile;
        return true;
    }
    case GloveProfileType::Invalid:
        break;
    }
    return false;
}

// VeldraProfileConversion

bool VeldraProfileConversion::Write(Json::Value& json, const Version& version, const Profile* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    Json::Value side;
    if (!SideConversion::Write(side, version, record->GetSide()))
    {
        return false;
    }
    json[Keys::V3_0_0::s_Side] = side;
    if (!WriteObject<QuaternionConversion>(json, Keys::V3_0_0::s_WristRotationOffset, version,
                                           record->GetWristRotationOffset()))
    {
        return false;
    }
    SetFloat(json, Keys::V3_0_0::s_PalmWidth, record->GetPalmWidth());

    const std::array<const FingerProfile*, s_FingerCount> fingers = record->GetFingerPtrs();
    for (std::size_t i = 0; i < s_FingerCount; ++i)
    {
        Json::Value finger(Json::objectValue);
        if (!VeldraFingerProfileConversion::Write(finger, version, fingers[i]))
        {
            return false;
        }
        json[Keys::V3_0_0::s_Fingers[i]] = std::move(finger);
    }

    Json::Value thumb(Json::objectValue);
    if (!VeldraThumbProfileConversion::Write(thumb, version, record->GetThumbPtr()))
    {
        return false;
    }
    json[Keys::V3_0_0::s_Thumb] = std::move(thumb);
    return NumbersFitFloat(json);
}

bool VeldraProfileConversion::Read(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    return ReadByVersion(s_VeldraProfileReaders, json, fileVersion, record);
}

bool VeldraProfileConversion::ReadData_3_0_0(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;
    if (!NumbersFitFloat(json))
    {
        return false;
    }

    Side side = Side::Invalid;
    if (!ReadObject<SideConversion>(json, Keys::V3_0_0::s_Side, fileVersion, side))
    {
        return false;
    }
    glm::quat wristRotationOffset(1.0f, 0.0f, 0.0f, 0.0f);
    if (!ReadObject<QuaternionConversion>(json, Keys::V3_0_0::s_WristRotationOffset, fileVersion, wristRotationOffset))
    {
        return false;
    }
    float palmWidth = 0.0f;
    if (!JSONMembers::ReadFloat(json, Keys::V3_0_0::s_PalmWidth, palmWidth))
    {
        return false;
    }

    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers;
    for (std::size_t i = 0; i < s_FingerCount; ++i)
    {
        if (!ReadOwned<VeldraFingerProfileConversion>(json, Keys::V3_0_0::s_Fingers[i], fileVersion, fingers[i]))
        {
            return false;
        }
    }
    std::unique_ptr<ThumbProfile> thumb;
    if (!ReadOwned<VeldraThumbProfileConversion>(json, Keys::V3_0_0::s_Thumb, fileVersion, thumb))
    {
        return false;
    }

    std::array<FingerProfile*, s_FingerCount> fingerPtrs{};
    for (std::size_t i = 0; i < s_FingerCount; ++i)
    {
        fingerPtrs[i] = fingers[i].release();
    }
    *record = new Profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), side, wristRotationOffset, palmWidth,
                          fingerPtrs, thumb.release());
    return true;
}

// VeldraFingerProfileConversion

bool VeldraFingerProfileConversion::Write(Json::Value& json, const Version& version, const FingerProfile* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    if (!WriteObject<QuaternionConversion>(json, Keys::V3_0_0::s_SensorRotationOffset, version,
                                           record->GetSensorRotationOffset()) ||
        !WriteObject<Vector2Conversion>(json, Keys::V3_0_0::s_Range, version, record->GetRange()) ||
        !WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_McpPosition, version, record->GetMcpPosition()) ||
        !WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_CoilToTipOffset, version, record->GetCoilToTipOffset()))
    {
        return false;
    }
    WriteFloatList(json, Keys::V3_0_0::s_Proportions, record->GetProportions());
    SetFloat(json, Keys::V3_0_0::s_CmcProportion, record->GetCmcProportion());

    Json::Value curve(Json::objectValue);
    if (!VeldraFingerCurveConversion::Write(curve, version, record->GetFingerCurvePtr()))
    {
        return false;
    }
    json[Keys::V3_0_0::s_FingerCurve] = std::move(curve);
    return true;
}

bool VeldraFingerProfileConversion::Read(const Json::Value& json, const Version& fileVersion, FingerProfile** record)
{
    return ReadByVersion(s_VeldraFingerProfileReaders, json, fileVersion, record);
}

bool VeldraFingerProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                   const Version& fileVersion,
                                                   FingerProfile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    glm::quat sensorRotationOffset(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec2 range(0.0f);
    glm::vec3 mcpPosition(0.0f);
    glm::vec3 coilToTipOffset(0.0f);
    if (!ReadObject<QuaternionConversion>(json, Keys::V3_0_0::s_SensorRotationOffset, fileVersion,
                                          sensorRotationOffset) ||
        !ReadObject<Vector2Conversion>(json, Keys::V3_0_0::s_Range, fileVersion, range) ||
        !ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_McpPosition, fileVersion, mcpPosition) ||
        !ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_CoilToTipOffset, fileVersion, coilToTipOffset))
    {
        return false;
    }
    std::vector<float> proportions;
    float cmcProportion = 0.0f;
    if (!ReadFloatList(json, Keys::V3_0_0::s_Proportions, proportions) ||
        !JSONMembers::ReadFloat(json, Keys::V3_0_0::s_CmcProportion, cmcProportion))
    {
        return false;
    }
    std::unique_ptr<FingerCurve> curve;
    if (!ReadOwned<VeldraFingerCurveConversion>(json, Keys::V3_0_0::s_FingerCurve, fileVersion, curve))
    {
        return false;
    }

    *record = new FingerProfile(sensorRotationOffset, curve.release(), range, mcpPosition, proportions, cmcProportion,
                                coilToTipOffset);
    return true;
}

// VeldraThumbProfileConversion

bool VeldraThumbProfileConversion::Write(Json::Value& json, const Version& version, const ThumbProfile* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    if (!WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_CmcPosition, version, record->GetCmcPosition()) ||
        !WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_DefaultPose, version, record->GetDefaultPosition()) ||
        !WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_CoilToTipOffset, version, record->GetCoilToTipOffset()))
    {
        return false;
    }
    WriteFloatList(json, Keys::V3_0_0::s_Proportions, record->GetProportions());
    return true;
}

bool VeldraThumbProfileConversion::Read(const Json::Value& json, const Version& fileVersion, ThumbProfile** record)
{
    return ReadByVersion(s_VeldraThumbProfileReaders, json, fileVersion, record);
}

bool VeldraThumbProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                  const Version& fileVersion,
                                                  ThumbProfile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    glm::vec3 cmcPosition(0.0f);
    glm::vec3 defaultPosition(0.0f);
    glm::vec3 coilToTipOffset(0.0f);
    std::vector<float> proportions;
    if (!ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_CmcPosition, fileVersion, cmcPosition) ||
        !ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_DefaultPose, fileVersion, defaultPosition) ||
        !ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_CoilToTipOffset, fileVersion, coilToTipOffset) ||
        !ReadFloatList(json, Keys::V3_0_0::s_Proportions, proportions))
    {
        return false;
    }
    *record = new ThumbProfile(cmcPosition, defaultPosition, proportions, coilToTipOffset);
    return true;
}

// VeldraFingerCurveConversion

bool VeldraFingerCurveConversion::Write(Json::Value& json, const Version& version, const FingerCurve* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    if (!WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_Center, version, record->GetCenter()))
    {
        return false;
    }
    const std::pair<const char*, const std::vector<glm::vec3>*> lists[] = {
        {Keys::V3_0_0::s_Points, &record->GetPoints()},
        {Keys::V3_0_0::s_Normals, &record->GetNormals()},
    };
    for (const auto& list : lists)
    {
        // An empty list leaves its member out.
        for (const glm::vec3& value : *list.second)
        {
            Json::Value element(Json::objectValue);
            if (!Vector3Conversion::Write(element, version, value))
            {
                return false;
            }
            json[list.first].append(std::move(element));
        }
    }
    return true;
}

bool VeldraFingerCurveConversion::Read(const Json::Value& json, const Version& fileVersion, FingerCurve** record)
{
    return ReadByVersion(s_VeldraFingerCurveReaders, json, fileVersion, record);
}

bool VeldraFingerCurveConversion::ReadData_3_0_0(const Json::Value& json,
                                                 const Version& fileVersion,
                                                 FingerCurve** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    glm::vec3 center(0.0f);
    if (!ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_Center, fileVersion, center))
    {
        return false;
    }
    std::vector<glm::vec3> lists[2];
    const char* keys[2] = {Keys::V3_0_0::s_Points, Keys::V3_0_0::s_Normals};
    for (std::size_t i = 0; i < 2; ++i)
    {
        // A missing (null) member gives an empty list; any other value that
        // is no array is refused.
        const Json::Value* member = nullptr;
        if (!JSONMembers::GetMember(json, keys[i], member))
        {
            return false;
        }
        if (member->isNull())
        {
            continue;
        }
        if (!member->isArray() || !ReadVectorList(*member, fileVersion, lists[i]))
        {
            return false;
        }
    }

    auto curve = std::make_unique<FingerCurve>();
    curve->SetCenter(center);
    curve->SetPoints(lists[0]);
    curve->SetNormals(lists[1]);
    *record = curve.release();
    return true;
}

// HandPoseCalibrationDataConversion

bool HandPoseCalibrationDataConversion::Write(Json::Value& json,
                                              const Version& version,
                                              const HandPoseCalibrationData* record)
{
    if (record == nullptr)
    {
        return true;
    }
    if (!JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    if (!WriteObject<QuaternionConversion>(json, Keys::V3_1_0::s_ImuRotation, version, record->GetImuRotation()) ||
        !WriteObject<TransformConversion>(json, Keys::V3_1_0::s_ThumbSensorTransform, version,
                                          record->GetThumbSensorTransform()))
    {
        return false;
    }
    const auto& fingers = record->GetFingerSensorTransforms();
    Json::Value array;
    if (!WriteTransformList(std::vector<Transform>(fingers.begin(), fingers.end()), version, array))
    {
        return false;
    }
    json[Keys::V3_1_0::s_FingerSensorTransforms] = std::move(array);
    return true;
}

bool HandPoseCalibrationDataConversion::Read(const Json::Value& json,
                                             const Version& fileVersion,
                                             HandPoseCalibrationData** record)
{
    return ReadByVersion(s_HandPoseReaders, json, fileVersion, record);
}

bool HandPoseCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                       const Version& fileVersion,
                                                       HandPoseCalibrationData** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    glm::quat imuRotation(1.0f, 0.0f, 0.0f, 0.0f);
    Transform thumb = Transform::Default();
    if (!ReadObject<QuaternionConversion>(json, Keys::V3_1_0::s_ImuRotation, fileVersion, imuRotation) ||
        !ReadObject<TransformConversion>(json, Keys::V3_1_0::s_ThumbSensorTransform, fileVersion, thumb))
    {
        return false;
    }
    const Json::Value* array = nullptr;
    if (!GetArray(json, Keys::V3_1_0::s_FingerSensorTransforms, array))
    {
        return false;
    }
    std::array<Transform, s_FingerCount> fingers = {Transform::Default(), Transform::Default(), Transform::Default(),
                                                    Transform::Default()};
    // The record holds four fingers: further elements are ignored.
    const std::size_t count = std::min<std::size_t>(array->size(), s_FingerCount);
    for (Json::ArrayIndex i = 0; i < count; ++i)
    {
        if (!TransformConversion::Read((*array)[i], fileVersion, fingers[i]))
        {
            return false;
        }
    }
    *record = new HandPoseCalibrationData(imuRotation, thumb, fingers);
    return true;
}

// FingerMotionCalibrationDataConversion

bool FingerMotionCalibrationDataConversion::Write(Json::Value& json,
                                                  const Version& version,
                                                  const FingerMotionCalibrationData* record)
{
    if (record == nullptr)
    {
        return true;
    }
    if (!JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    Json::Value outer(Json::arrayValue);
    for (const std::vector<Transform>& path : record->GetFingerSensorTransforms())
    {
        Json::Value inner;
        if (!WriteTransformList(path, version, inner))
        {
            return false;
        }
        outer.append(std::move(inner));
    }
    json[Keys::V3_1_0::s_FingerSensorTransforms] = std::move(outer);
    return true;
}

bool FingerMotionCalibrationDataConversion::Read(const Json::Value& json,
                                                 const Version& fileVersion,
                                                 FingerMotionCalibrationData** record)
{
    return ReadByVersion(s_FingerMotionReaders, json, fileVersion, record);
}

bool FingerMotionCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                           const Version& fileVersion,
                                                           FingerMotionCalibrationData** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    const Json::Value* outer = nullptr;
    if (!GetArray(json, Keys::V3_1_0::s_FingerSensorTransforms, outer))
    {
        return false;
    }
    std::array<std::vector<Transform>, s_FingerCount> paths;
    // The record holds four fingers: further elements are ignored.
    const std::size_t count = std::min<std::size_t>(outer->size(), s_FingerCount);
    for (Json::ArrayIndex i = 0; i < count; ++i)
    {
        const Json::Value& inner = (*outer)[i];
        if (!inner.isArray() || !ReadTransformList(inner, fileVersion, paths[i]))
        {
            return false;
        }
    }
    *record = new FingerMotionCalibrationData(paths);
    return true;
}

// ThumbMotionCalibrationDataConversion

bool ThumbMotionCalibrationDataConversion::Write(Json::Value& json,
                                                 const Version& version,
                                                 const ThumbMotionCalibrationData* record)
{
    if (record == nullptr)
    {
        return true;
    }
    if (!JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    Json::Value array;
    if (!WriteTransformList(record->GetThumbSensorTransforms(), version, array))
    {
        return false;
    }
    json[Keys::V3_1_0::s_ThumbSensorTransforms] = std::move(array);
    return true;
}

bool ThumbMotionCalibrationDataConversion::Read(const Json::Value& json,
                                                const Version& fileVersion,
                                                ThumbMotionCalibrationData** record)
{
    return ReadByVersion(s_ThumbMotionReaders, json, fileVersion, record);
}

bool ThumbMotionCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                          const Version& fileVersion,
                                                          ThumbMotionCalibrationData** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    const Json::Value* array = nullptr;
    std::vector<Transform> path;
    if (!GetArray(json, Keys::V3_1_0::s_ThumbSensorTransforms, array) || !ReadTransformList(*array, fileVersion, path))
    {
        return false;
    }
    *record = new ThumbMotionCalibrationData(path);
    return true;
}
} // namespace FileDefinitions
} // namespace HubraLite
