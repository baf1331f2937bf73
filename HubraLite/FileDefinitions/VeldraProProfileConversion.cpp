#include "HubraLite/FileDefinitions/VeldraProProfileConversion.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/ProfileConversionMembers.h"
#include "HubraLite/FileLoader/FileLoaderUtils.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Side;
using Definitions::Version;
using Definitions::Calibration::Veldra::FingerMotionCalibrationData;
using Definitions::Calibration::Veldra::HandPoseCalibrationData;
using Definitions::Calibration::Veldra::ThumbMotionCalibrationData;
using Definitions::Calibration::VeldraPro::CalibrationData;
using Definitions::Calibration::VeldraPro::FingerMeasurements;
using Definitions::Calibration::VeldraPro::FingerProfile;
using Definitions::Calibration::VeldraPro::Measurements;
using Definitions::Calibration::VeldraPro::Profile;
using Definitions::Calibration::VeldraPro::ThumbMeasurements;
using Definitions::Calibration::VeldraPro::ThumbProfile;
using namespace ProfileMembers;

constexpr std::size_t s_FingerCount = Profile::s_FingerCount;

// Reader tables, newest layout first.
constexpr VersionedReader<Profile**> s_ProfileReaders[] = {
    {{3, 1, 0}, &VeldraProProfileConversion::ReadData_3_1_0},
    {{3, 0, 0}, &VeldraProProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<FingerProfile**> s_FingerProfileReaders[] = {
    {{3, 0, 0}, &VeldraProFingerProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<ThumbProfile**> s_ThumbProfileReaders[] = {
    {{3, 0, 0}, &VeldraProThumbProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<Measurements**> s_MeasurementsReaders[] = {
    {{3, 1, 0}, &VeldraProMeasurementsConversion::ReadData_3_1_0},
};
constexpr VersionedReader<FingerMeasurements**> s_FingerMeasurementsReaders[] = {
    {{3, 1, 0}, &VeldraProFingerMeasurementsConversion::ReadData_3_1_0},
};
constexpr VersionedReader<ThumbMeasurements**> s_ThumbMeasurementsReaders[] = {
    {{3, 1, 0}, &VeldraProThumbMeasurementsConversion::ReadData_3_1_0},
};
constexpr VersionedReader<CalibrationData**> s_CalibrationDataReaders[] = {
    {{3, 1, 0}, &VeldraProCalibrationDataConversion::ReadData_3_1_0},
};

// Several number members at once, each missing one reading 0.
struct FloatMember
{
    const char* key;
    float* value;
};

template <std::size_t N>
bool ReadFloats(const Json::Value& json, const FloatMember (&members)[N])
{
    for (const FloatMember& member : members)
    {
        if (!JSONMembers::ReadFloat(json, member.key, *member.value))
        {
            return false;
        }
    }
    return true;
}

// What the 3.0.0 and 3.1.0 layouts share: side, wrist and the five digits.
struct Geometry
{
    Side side = Side::Invalid;
    glm::vec3 wristPosition{0.0f};
    glm::quat wristRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers;
    std::unique_ptr<ThumbProfile> thumb;
};

bool ReadGeometry(const Json::Value& json, const Version& fileVersion, Geometry& geometry)
{
    using Keys = VeldraProProfileConversion::Keys::V3_0_0;
    if (!NumbersFitFloat(json) || !ReadObject<SideConversion>(json, Keys::s_Side, fileVersion, geometry.side) ||
        !ReadObject<Vector3Conversion>(json, Keys::s_WristPosition, fileVersion, geometry.wristPosition) ||
        !ReadObject<QuaternionConversion>(json, Keys::s_WristRotationOffset, fileVersion, geometry.wristRotationOffset))
    {
        return false;
    }
    for (std::size_t i = 0; i < s_FingerCount; ++i)
    {
        if (!ReadOwned<VeldraProFingerProfileConversion>(json, Keys::s_Fingers[i], fileVersion, geometry.fingers[i]))
        {
            return false;
        }
    }
    return ReadOwned<VeldraProThumbProfileConversion>(json, Keys::s_Thumb, fileVersion, geometry.thumb);
}

// A new profile created now from the geometry (taken over), the measurements
// and the captures.
Profile* MakeProfile(Geometry& geometry,
                     std::unique_ptr<Measurements> measurements,
                     std::unique_ptr<CalibrationData> calibrationData)
{
    std::array<FingerProfile*, s_FingerCount> fingers{};
    for (std::size_t i = 0; i < s_FingerCount; ++i)
    {
        fingers[i] = geometry.fingers[i].release();
    }
    return new Profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), geometry.side, geometry.wristPosition,
                       geometry.wristRotationOffset, fingers, geometry.thumb.release(), measurements.release(),
                       calibrationData.release());
}

// A capture of the packed document, written into a null value, so that an
// absent capture stays null.
template <typename Conversion, typename Record>
bool PackCapture(Json::Value& document, const char* key, const Version& version, const Record* capture)
{
    Json::Value value;
    if (!Conversion::Write(value, version, capture))
    {
        return false;
    }
    document[key] = std::move(value);
    return true;
}

// A capture of the unpacked document: a missing or null member (and any
// member of a document that is no object) leaves it absent.
template <typename Conversion, typename Record>
bool UnpackCapture(const Json::Value& document,
                   const char* key,
                   const Version& fileVersion,
                   std::unique_ptr<Record>& capture)
{
    if (!HasMember(document, key) || document[key].isNull())
    {
        return true;
    }
    Record* read = nullptr;
    if (!Conversion::Read(document[key], fileVersion, &read))
    {
        delete read;
        return false;
    }
    capture.reset(read);
    return true;
}
} // namespace

// VeldraProProfileConversion

bool VeldraProProfileConversion::Write(Json::Value& json, const Version& version, const Profile* record)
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
    if (!WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_WristPosition, version, record->GetWristPosition()) ||
        !WriteObject<QuaternionConversion>(json, Keys::V3_0_0::s_WristRotationOffset, version,
                                           record->GetWristRotationOffset()))
    {
        return false;
    }

    const std::array<const FingerProfile*, s_FingerCount> fingers = record->GetFingerPtrs();
    for (std::size_t i = 0; i < s_FingerCount; ++i)
    {
        Json::Value finger(Json::objectValue);
        if (!VeldraProFingerProfileConversion::Write(finger, version, fingers[i]))
        {
            return false;
        }
        json[Keys::V3_0_0::s_Fingers[i]] = std::move(finger);
    }
    Json::Value thumb(Json::objectValue);
    if (!VeldraProThumbProfileConversion::Write(thumb, version, record->GetThumbPtr()))
    {
        return false;
    }
    json[Keys::V3_0_0::s_Thumb] = std::move(thumb);

    if (record->GetMeasurementsPtr() != nullptr)
    {
        Json::Value measurements(Json::objectValue);
        if (!VeldraProMeasurementsConversion::Write(measurements, version, record->GetMeasurementsPtr()))
        {
            return false;
        }
        json[Keys::V3_1_0::s_Measurements] = std::move(measurements);
    }
    if (record->GetCalibrationDataPtr() != nullptr)
    {
        Json::Value packed;
        if (!VeldraProCalibrationDataConversion::Write(packed, version, record->GetCalibrationDataPtr()))
        {
            return false;
        }
        json[Keys::V3_1_0::s_CalibrationProfile] = std::move(packed);
    }
    return NumbersFitFloat(json);
}

bool VeldraProProfileConversion::Read(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    return ReadByVersion(s_ProfileReaders, json, fileVersion, record);
}

bool VeldraProProfileConversion::ReadData_3_1_0(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    Geometry geometry;
    if (!ReadGeometry(json, fileVersion, geometry))
    {
        return false;
    }
    std::unique_ptr<Measurements> measurements;
    if (HasMember(json, Keys::V3_1_0::s_Measurements) &&
        !ReadOwned<VeldraProMeasurementsConversion>(json, Keys::V3_1_0::s_Measurements, fileVersion, measurements))
    {
        return false;
    }
    std::unique_ptr<CalibrationData> calibrationData;
    if (!ReadOwned<VeldraProCalibrationDataConversion>(json, Keys::V3_1_0::s_CalibrationProfile, fileVersion,
                                                       calibrationData))
    {
        return false;
    }
    *record = MakeProfile(geometry, std::move(measurements), std::move(calibrationData));
    return true;
}

bool VeldraProProfileConversion::ReadData_3_0_0(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    Geometry geometry;
    if (!ReadGeometry(json, fileVersion, geometry))
    {
        return false;
    }
    *record = MakeProfile(geometry, nullptr, nullptr);
    return true;
}

// VeldraProFingerProfileConversion

bool VeldraProFingerProfileConversion::Write(Json::Value& json, const Version& version, const FingerProfile* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    if (!WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_McpPosition, version, record->GetMcpPosition()) ||
        !WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_CmcPosition, version, record->GetCmcPosition()))
    {
        return false;
    }
    SetFloat(json, Keys::V3_0_0::s_FingerLength, record->GetFingerLength());
    WriteFloatList(json, Keys::V3_0_0::s_Proportions, record->GetProportions());
    if (!WriteObject<QuaternionConversion>(json, Keys::V3_0_0::s_SensorRotationOffset, version,
                                           record->GetSensorRotationOffset()))
    {
        return false;
    }
    SetFloat(json, Keys::V3_0_0::s_SensorYOffset, record->GetSensorYOffset());
    SetFloat(json, Keys::V3_0_0::s_SensorZOffset, record->GetSensorZOffset());
    return true;
}

bool VeldraProFingerProfileConversion::Read(const Json::Value& json, const Version& fileVersion, FingerProfile** record)
{
    return ReadByVersion(s_FingerProfileReaders, json, fileVersion, record);
}

bool VeldraProFingerProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                      const Version& fileVersion,
                                                      FingerProfile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    glm::vec3 mcpPosition(0.0f);
    glm::vec3 cmcPosition(0.0f);
    float fingerLength = 0.0f;
    std::vector<float> proportions;
    glm::quat sensorRotationOffset(1.0f, 0.0f, 0.0f, 0.0f);
    float sensorYOffset = 0.0f;
    float sensorZOffset = 0.0f;
    if (!ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_McpPosition, fileVersion, mcpPosition) ||
        !ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_CmcPosition, fileVersion, cmcPosition) ||
        !JSONMembers::ReadFloat(json, Keys::V3_0_0::s_FingerLength, fingerLength) ||
        !ReadFloatList(json, Keys::V3_0_0::s_Proportions, proportions) ||
        !ReadObject<QuaternionConversion>(json, Keys::V3_0_0::s_SensorRotationOffset, fileVersion,
                                          sensorRotationOffset) ||
        !JSONMembers::ReadFloat(json, Keys::V3_0_0::s_SensorYOffset, sensorYOffset) ||
        !JSONMembers::ReadFloat(json, Keys::V3_0_0::s_SensorZOffset, sensorZOffset))
    {
        return false;
    }
    *record = new FingerProfile(mcpPosition, cmcPosition, fingerLength, std::move(proportions), sensorRotationOffset,
                                sensorYOffset, sensorZOffset);
    return true;
}

// VeldraProThumbProfileConversion

bool VeldraProThumbProfileConversion::Write(Json::Value& json, const Version& version, const ThumbProfile* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    if (!WriteObject<Vector3Conversion>(json, Keys::V3_0_0::s_CmcPosition, version, record->GetCmcPosition()))
    {
        return false;
    }
    SetFloat(json, Keys::V3_0_0::s_FingerLength, record->GetFingerLength());
    WriteFloatList(json, Keys::V3_0_0::s_Proportions, record->GetProportions());
    if (!WriteObject<QuaternionConversion>(json, Keys::V3_0_0::s_SensorRotationOffset, version,
                                           record->GetSensorRotationOffset()))
    {
        return false;
    }
    SetFloat(json, Keys::V3_0_0::s_SensorYOffset, record->GetSensorYOffset());
    SetFloat(json, Keys::V3_0_0::s_SensorZOffset, record->GetSensorZOffset());
    return true;
}

bool VeldraProThumbProfileConversion::Read(const Json::Value& json, const Version& fileVersion, ThumbProfile** record)
{
    return ReadByVersion(s_ThumbProfileReaders, json, fileVersion, record);
}

bool VeldraProThumbProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                     const Version& fileVersion,
                                                     ThumbProfile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    glm::vec3 cmcPosition(0.0f);
    float fingerLength = 0.0f;
    std::vector<float> proportions;
    glm::quat sensorRotationOffset(1.0f, 0.0f, 0.0f, 0.0f);
    float sensorYOffset = 0.0f;
    float sensorZOffset = 0.0f;
    if (!ReadObject<Vector3Conversion>(json, Keys::V3_0_0::s_CmcPosition, fileVersion, cmcPosition) ||
        !JSONMembers::ReadFloat(json, Keys::V3_0_0::s_FingerLength, fingerLength) ||
        !ReadFloatList(json, Keys::V3_0_0::s_Proportions, proportions) ||
        !ReadObject<QuaternionConversion>(json, Keys::V3_0_0::s_SensorRotationOffset, fileVersion,
                                          sensorRotationOffset) ||
        !JSONMembers::ReadFloat(json, Keys::V3_0_0::s_SensorYOffset, sensorYOffset) ||
        !JSONMembers::ReadFloat(json, Keys::V3_0_0::s_SensorZOffset, sensorZOffset))
    {
        return false;
    }
    *record = new ThumbProfile(cmcPosition, fingerLength, std::move(proportions), sensorRotationOffset, sensorYOffset,
                               sensorZOffset);
    return true;
}

// VeldraProMeasurementsConversion

bool VeldraProMeasurementsConversion::Write(Json::Value& json, const Version& version, const Measurements* record)
{
    if (record == nullptr)
    {
        return false;
    }
    json = Json::Value(Json::objectValue);
    json[Keys::V3_1_0::s_Recalculate] = Json::Value(record->GetRecalculate());
    SetFloat(json, Keys::V3_1_0::s_HandLength, record->GetHandLength());
    SetFloat(json, Keys::V3_1_0::s_HandWidth, record->GetHandWidth());
    SetFloat(json, Keys::V3_1_0::s_WristWidth, record->GetWristWidth());

    Json::Value fingers(Json::arrayValue);
    for (const FingerMeasurements* finger : record->GetFingerMeasurementPtrs())
    {
        // An absent finger record is written as null.
        Json::Value entry;
        if (finger != nullptr)
        {
            entry = Json::Value(Json::objectValue);
            if (!VeldraProFingerMeasurementsConversion::Write(entry, version, finger))
            {
                return false;
            }
        }
        fingers.append(std::move(entry));
    }
    json[Keys::V3_1_0::s_FingerMeasurements] = std::move(fingers);

    Json::Value thumb;
    if (record->GetThumbMeasurementsPtr() != nullptr)
    {
        thumb = Json::Value(Json::objectValue);
        if (!VeldraProThumbMeasurementsConversion::Write(thumb, version, record->GetThumbMeasurementsPtr()))
        {
            return false;
        }
    }
    json[Keys::V3_1_0::s_ThumbMeasurements] = std::move(thumb);
    return true;
}

bool VeldraProMeasurementsConversion::Read(const Json::Value& json, const Version& fileVersion, Measurements** record)
{
    return ReadByVersion(s_MeasurementsReaders, json, fileVersion, record);
}

bool VeldraProMeasurementsConversion::ReadData_3_1_0(const Json::Value& json,
                                                     const Version& fileVersion,
                                                     Measurements** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    bool recalculate = false;
    float handLength = 0.0f;
    float handWidth = 0.0f;
    float wristWidth = 0.0f;
    const FloatMember sizes[] = {
        {Keys::V3_1_0::s_HandLength, &handLength},
        {Keys::V3_1_0::s_HandWidth, &handWidth},
        {Keys::V3_1_0::s_WristWidth, &wristWidth},
    };
    if (!ReadBool(json, Keys::V3_1_0::s_Recalculate, recalculate) || !ReadFloats(json, sizes))
    {
        return false;
    }

    // Entries start absent; a missing member, a shorter array or a null
    // element leaves them so. The record holds four fingers: further elements
    // are ignored.
    std::array<std::unique_ptr<FingerMeasurements>, s_FingerCount> fingers;
    const Json::Value* array = nullptr;
    if (!JSONMembers::GetMember(json, Keys::V3_1_0::s_FingerMeasurements, array))
    {
        return false;
    }
    if (!array->isNull())
    {
        if (!array->isArray())
        {
            return false;
        }
        const std::size_t count = std::min<std::size_t>(array->size(), s_FingerCount);
        for (Json::ArrayIndex i = 0; i < count; ++i)
        {
            const Json::Value& element = (*array)[i];
            if (element.isNull())
            {
                continue;
            }
            FingerMeasurements* finger = nullptr;
            if (!VeldraProFingerMeasurementsConversion::Read(element, fileVersion, &finger))
            {
                delete finger;
                return false;
            }
            fingers[i].reset(finger);
        }
    }

    std::unique_ptr<ThumbMeasurements> thumb;
    const Json::Value* thumbMember = nullptr;
    if (!JSONMembers::GetMember(json, Keys::V3_1_0::s_ThumbMeasurements, thumbMember))
    {
        return false;
    }
    if (!thumbMember->isNull() &&
        !ReadOwned<VeldraProThumbMeasurementsConversion>(json, Keys::V3_1_0::s_ThumbMeasurements, fileVersion, thumb))
    {
        return false;
    }

    std::array<FingerMeasurements*, s_FingerCount> fingerPtrs{};
    for (std::size_t i = 0; i < s_FingerCount; ++i)
    {
        fingerPtrs[i] = fingers[i].release();
    }
    *record = new Measurements(recalculate, handLength, handWidth, wristWidth, fingerPtrs, thumb.release());
    return true;
}

// VeldraProFingerMeasurementsConversion

bool VeldraProFingerMeasurementsConversion::Write(Json::Value& json,
                                                  const Version& /*version*/,
                                                  const FingerMeasurements* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    SetFloat(json, Keys::V3_1_0::s_WristToMCPLength, record->GetWristToMCPLength());
    SetFloat(json, Keys::V3_1_0::s_MetacarpalLength, record->GetMetacarpalLength());
    SetFloat(json, Keys::V3_1_0::s_ProximalLength, record->GetProximalLength());
    SetFloat(json, Keys::V3_1_0::s_IntermediateLength, record->GetIntermediateLength());
    SetFloat(json, Keys::V3_1_0::s_DistalLength, record->GetDistalLength());
    SetFloat(json, Keys::V3_1_0::s_TipThickness, record->GetTipThickness());
    SetFloat(json, Keys::V3_1_0::s_TipToCasing, record->GetTipToCasing());
    return true;
}

bool VeldraProFingerMeasurementsConversion::Read(const Json::Value& json,
                                                 const Version& fileVersion,
                                                 FingerMeasurements** record)
{
    return ReadByVersion(s_FingerMeasurementsReaders, json, fileVersion, record);
}

bool VeldraProFingerMeasurementsConversion::ReadData_3_1_0(const Json::Value& json,
                                                           const Version& /*fileVersion*/,
                                                           FingerMeasurements** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    float values[7] = {};
    const FloatMember members[] = {
        {Keys::V3_1_0::s_WristToMCPLength, &values[0]}, {Keys::V3_1_0::s_MetacarpalLength, &values[1]},
        {Keys::V3_1_0::s_ProximalLength, &values[2]},   {Keys::V3_1_0::s_IntermediateLength, &values[3]},
        {Keys::V3_1_0::s_DistalLength, &values[4]},     {Keys::V3_1_0::s_TipThickness, &values[5]},
        {Keys::V3_1_0::s_TipToCasing, &values[6]},
    };
    if (!ReadFloats(json, members))
    {
        return false;
    }
    *record = new FingerMeasurements(values[0], values[1], values[2], values[3], values[4], values[5], values[6]);
    return true;
}

// VeldraProThumbMeasurementsConversion

bool VeldraProThumbMeasurementsConversion::Write(Json::Value& json,
                                                 const Version& /*version*/,
                                                 const ThumbMeasurements* record)
{
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    SetFloat(json, Keys::V3_1_0::s_MetacarpalLength, record->GetMetacarpalLength());
    SetFloat(json, Keys::V3_1_0::s_ProximalLength, record->GetProximalLength());
    SetFloat(json, Keys::V3_1_0::s_DistalLength, record->GetDistalLength());
    SetFloat(json, Keys::V3_1_0::s_TipThickness, record->GetTipThickness());
    SetFloat(json, Keys::V3_1_0::s_TipToCasing, record->GetTipToCasing());
    return true;
}

bool VeldraProThumbMeasurementsConversion::Read(const Json::Value& json,
                                                const Version& fileVersion,
                                                ThumbMeasurements** record)
{
    return ReadByVersion(s_ThumbMeasurementsReaders, json, fileVersion, record);
}

bool VeldraProThumbMeasurementsConversion::ReadData_3_1_0(const Json::Value& json,
                                                          const Version& /*fileVersion*/,
                                                          ThumbMeasurements** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    float values[5] = {};
    const FloatMember members[] = {
        {Keys::V3_1_0::s_MetacarpalLength, &values[0]}, {Keys::V3_1_0::s_ProximalLength, &values[1]},
        {Keys::V3_1_0::s_DistalLength, &values[2]},     {Keys::V3_1_0::s_TipThickness, &values[3]},
        {Keys::V3_1_0::s_TipToCasing, &values[4]},
    };
    if (!ReadFloats(json, members))
    {
        return false;
    }
    *record = new ThumbMeasurements(values[0], values[1], values[2], values[3], values[4]);
    return true;
}

// VeldraProCalibrationDataConversion

bool VeldraProCalibrationDataConversion::Write(Json::Value& json, const Version& version, const CalibrationData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    Json::Value document(Json::objectValue);
    if (!PackCapture<HandPoseCalibrationDataConversion>(document, Keys::V3_1_0::s_PalmPose, version,
                                                        record->GetPalmDataPtr()) ||
        !PackCapture<HandPoseCalibrationDataConversion>(document, Keys::V3_1_0::s_FistPose, version,
                                                        record->GetFistDataPtr()) ||
        !PackCapture<FingerMotionCalibrationDataConversion>(document, Keys::V3_1_0::s_FingerMotion, version,
                                                            record->GetFingerMotionDataPtr()) ||
        !PackCapture<ThumbMotionCalibrationDataConversion>(document, Keys::V3_1_0::s_ThumbMotion, version,
                                                           record->GetThumbMotionDataPtr()) ||
        !NumbersFitFloat(document))
    {
        return false;
    }

    std::vector<unsigned char> bytes;
    try
    {
        FileLoader::WriteToBytes(document, "", true, true, bytes);
    }
    catch (const std::exception&)
    {
        // Compression could not run (zlib set-up, memory): nothing is stored.
        return false;
    }
    json = Json::Value(std::string(bytes.begin(), bytes.end()));
    return true;
}

bool VeldraProCalibrationDataConversion::Read(const Json::Value& json,
                                              const Version& fileVersion,
                                              CalibrationData** record)
{
    return ReadByVersion(s_CalibrationDataReaders, json, fileVersion, record);
}

bool VeldraProCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                        const Version& fileVersion,
                                                        CalibrationData** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    std::string text;
    if (!JSONMembers::ReadText(json, text))
    {
        return false;
    }
    if (text.empty())
    {
        // No captures stored.
        return true;
    }

    // A text whose first character is outside the base64 alphabet decodes to
    // nothing, which is no compressed stream at all.
    const std::string compressed = FileLoader::DecodeBase64(text);
    if (compressed.empty())
    {
        return false;
    }
    Json::Value document;
    try
    {
        std::string parseError;
        // Whether the text parsed to the end is not examined: the captures are
        // taken from what the parser produced.
        (void)FileLoader::FromBytes(compressed, true, false, document, parseError, s_MaxPackedTextSize);
    }
    catch (const std::exception&)
    {
        // Data that is no gzip or zlib stream, or that inflates past the limit.
        return false;
    }

    if (!NumbersFitFloat(document))
    {
        return false;
    }

    std::unique_ptr<HandPoseCalibrationData> palm;
    std::unique_ptr<HandPoseCalibrationData> fist;
    std::unique_ptr<FingerMotionCalibrationData> fingerMotion;
    std::unique_ptr<ThumbMotionCalibrationData> thumbMotion;
    if (!UnpackCapture<HandPoseCalibrationDataConversion>(document, Keys::V3_1_0::s_PalmPose, fileVersion, palm) ||
        !UnpackCapture<HandPoseCalibrationDataConversion>(document, Keys::V3_1_0::s_FistPose, fileVersion, fist) ||
        !UnpackCapture<FingerMotionCalibrationDataConversion>(document, Keys::V3_1_0::s_FingerMotion, fileVersion,
                                                              fingerMotion) ||
        !UnpackCapture<ThumbMotionCalibrationDataConversion>(document, Keys::V3_1_0::s_ThumbMotion, fileVersion,
                                                             thumbMotion))
    {
        return false;
    }
    *record = new CalibrationData(palm.release(), fist.release(), fingerMotion.release(), thumbMotion.release());
    return true;
}
} // namespace FileDefinitions
} // namespace HubraLite
