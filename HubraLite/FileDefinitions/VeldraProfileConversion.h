#pragma once

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// JSON layouts of the Veldra glove profile: the profile with its four fingers
// (each with the path its fingertip travels) and its thumb. One layout, 3.0.0.
// The convention of ConversionSupport.h and GloveProfileConversions.h applies.
//
// Members of the wrong JSON kind (a text where an object or a number belongs,
// an object where an array belongs) fail the read; nothing here raises on the
// content of a document.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
class Profile;
class FingerProfile;
class ThumbProfile;
class FingerCurve;
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions

namespace FileDefinitions
{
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
} // namespace FileDefinitions
} // namespace HubraLite
