#pragma once

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// JSON layouts of the Veldra glove profile, of the three captures recorded
// while a magnetic-sensor glove is calibrated, and of the profile-kind
// dispatcher that stores a profile of either kind together with its "type".
// The convention they follow is described in ConversionSupport.h:
//   static bool Write(Json::Value& json, const Version& version, const T* record);
//   static bool Read(const Json::Value& json, const Version& fileVersion, T** record);
//   static bool ReadData_a_b_c(const Json::Value& json, const Version& fileVersion, T** record);
//
// Writing sets the members of the layout in `json`, an object (or null) that
// may already hold other members. A successful read stores a new record in
// `*record` that the caller owns. A failed read returns false and leaves no
// object behind; every ReadData sets `*record` to null before it starts, except
// GloveProfileConversion, which leaves `*record` as it was.
//
// Members of the wrong JSON kind (a text where an object or a number belongs,
// an object where an array belongs) fail the read; nothing here raises on the
// content of a document. Arrays longer than the record holds (the four finger
// entries of the captures) have their extra elements ignored.
//
// JSON has no text for infinite numbers and NaN, and a float cannot hold a
// number beyond its range. The profile writers (here and in
// VeldraProProfileConversion.h) return false for a profile that holds a number
// that is not finite, after writing the members; the profile readers refuse an
// object that holds a number beyond the float range.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
class GloveProfile;

namespace Veldra
{
class Profile;
class FingerProfile;
class ThumbProfile;
class FingerCurve;
class HandPoseCalibrationData;
class FingerMotionCalibrationData;
class ThumbMotionCalibrationData;
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions

namespace FileDefinitions
{
// A profile of any kind as the object of its kind plus the member "type"
// ("invalid", "veldra" or "veldraPro").
class GloveProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_GloveProfileType = "type";
        };
    };

    // Writes "type", then the layout of the kind. A kind outside the known
    // kinds returns false with nothing set; kind Invalid leaves "type" =
    // "invalid" and returns false. A null profile returns false.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::GloveProfile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::GloveProfile** record);
    // Reads "type" and then the object with the reader of that kind. An
    // unknown or missing type, and "invalid", fail. On failure `*record` is
    // left as it was.
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::GloveProfile** record);
};

// Veldra::Profile: side, wrist rotation offset, palm width, the four fingers
// under their names and the thumb. The creation time is not stored: a read
// profile is created at the moment of reading.
class VeldraProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_Side = "side";
            static constexpr const char* s_WristRotationOffset = "wristRotationOffset";
            static constexpr const char* s_PalmWidth = "palmWidth";
            // Finger i of the profile is stored under entry i.
            static constexpr const char* s_Fingers[4] = {"index", "middle", "ring", "pinky"};
            static constexpr const char* s_Thumb = "thumb";
        };
    };

    // False, with nothing written, for a side outside 0 to 3; false when a
    // finger (or the thumb) is missing or cannot be written, in which case
    // later fingers and the thumb are not written; false when a number is not
    // finite.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::Profile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::Profile** record);
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::Profile** record);
};

class VeldraFingerProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_SensorRotationOffset = "sensorRotationOffset";
            static constexpr const char* s_Range = "minMaxRange";
            static constexpr const char* s_McpPosition = "mcpPosition";
            static constexpr const char* s_CoilToTipOffset = "coilToTipOffset";
            // An array of numbers, null when the finger has none.
            static constexpr const char* s_Proportions = "proportions";
            // One number, despite the plural key.
            static constexpr const char* s_CmcProportion = "cmcProportions";
            static constexpr const char* s_FingerCurve = "fingerCurve";
        };
    };

    // The result is that of the curve's writer (false for a finger without a
    // curve, whose "fingerCurve" is then not stored).
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::FingerProfile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::FingerProfile** record);
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::FingerProfile** record);
};

class VeldraThumbProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_CmcPosition = "cmcPosition";
            static constexpr const char* s_DefaultPose = "defaultPose";
            static constexpr const char* s_CoilToTipOffset = "coilToTipOffset";
            static constexpr const char* s_Proportions = "proportions";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::ThumbProfile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::ThumbProfile** record);
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::ThumbProfile** record);
};

// The fingertip path: centre, points in path order and their normals. The
// point and normal arrays are left out when empty; normals are read as stored.
class VeldraFingerCurveConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_Center = "center";
            static constexpr const char* s_Points = "points";
            static constexpr const char* s_Normals = "normals";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::FingerCurve* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::FingerCurve** record);
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::FingerCurve** record);
};

// A held pose. The capture writers accept a null record: they then write
// nothing and return true.
class HandPoseCalibrationDataConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_ImuRotation = "imuRotation";
            static constexpr const char* s_ThumbSensorTransform = "thumbSensorTransform";
            // Index, middle, ring, pinky.
            static constexpr const char* s_FingerSensorTransforms = "fingerSensorTransforms";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::HandPoseCalibrationData* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::HandPoseCalibrationData** record);
    // "fingerSensorTransforms" must be an array. Missing elements leave
    // identity transforms; elements beyond the fourth are ignored.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::HandPoseCalibrationData** record);
};

// The fingers opening and closing: one array of transforms per finger.
class FingerMotionCalibrationDataConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_FingerSensorTransforms = "fingerSensorTransforms";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::FingerMotionCalibrationData* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::FingerMotionCalibrationData** record);
    // "fingerSensorTransforms" must be an array of arrays. Fingers without an
    // element get an empty path; elements beyond the fourth are ignored.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::FingerMotionCalibrationData** record);
};

// The thumb sweeps: one array of transforms.
class ThumbMotionCalibrationDataConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_ThumbSensorTransforms = "thumbSensorTransforms";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::ThumbMotionCalibrationData* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::ThumbMotionCalibrationData** record);
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::ThumbMotionCalibrationData** record);
};
} // namespace FileDefinitions
} // namespace HubraLite
